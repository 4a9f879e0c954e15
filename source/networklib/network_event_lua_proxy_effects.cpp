// TheNetEvent's effect, particle and animation methods: each reads its arguments, checks that this machine may
// speak for the entity, holds the values to what the event carries and creates the event; the methods that give
// a result hand back the local handler's.

#include "game/components/network_component.h"
#include "networklib/network_event_effects.h"
#include "networklib/network_event_lua_proxy.h"
#include "networklib/network_event_lua_proxy_rows.h"
#include "networklib/network_lua_table.h"
#include "simlib/sim_log.h"
#include "util/logger.h"

#include <algorithm>
#include <memory>

namespace
{

using namespace NetworkEventRows;

// Holds one offset component to Range::Offset before it goes into an event. CreateSpawnEffect
// skips this for absolute offsets, which are positions rather than distances from the entity.
float Offset(float value)
{
    return Clamp(Range::Offset, value);
}

// The counterpart of Offset for one scale component, held to Range::Scale.
float Scale(float value)
{
    return Clamp(Range::Scale, value);
}

// Only warns and stops nothing: the callers go on to PassesLocal, which decides whether the event
// is made. An entity that was not found gets no warning here.
void WarnWithoutNetwork(const char* method, const EventEntity& entity)
{
    // The GUID is logged as a signed number, so one above 2147483647 shows as negative: 4294967295
    // reads as -1.
    if (entity.entity != nullptr && entity.network == nullptr)
        SimLog(LogLevel_Warning, LogChannel_Network, "%s: Called on entity %d without network component", method,
               int32_t(entity.guid));
}

// Returns 1, the count of Lua results, so that a method can end with "return PushResult(...)". A
// result of 0 is still pushed as the number 0, which counts as true in a Lua condition; the
// methods' "return 0" paths give the script no value at all.
int PushResult(lua_State* L, uint32_t result)
{
    lua_pushinteger(L, lua_Integer(result));
    return 1;
}

// The options of FXSpawn as read, before anything is built from them.
struct SpawnOptions
{
    // The struct keeps to raw pointers and plain values, so a Lua error raised while the keys are
    // being read skips no destructor. The strings are borrowed, not copied, which is why the event
    // is created within the same method call.
    const char* name = nullptr;
    const char* followSymbol = nullptr;
    bool isOffsetAbsolute = false;
    float offset[3] = {};
    bool isChild = false;
    bool rotateZOffset = false;
    bool inheritRotation = false;
    float rotation = 0.0f;
    bool scaleTransform = false;
    // A scale of 1 on each axis leaves the size unchanged when the script gives none.
    float scale[3] = {1.0f, 1.0f, 1.0f};
    bool stopAtExitState = false;
    bool detachAtExitState = false;
    bool flipFacingAndRotation = false;
    // Kept as a signed 64-bit value so that CreateSpawnEffect can bound what the script gave
    // before narrowing it.
    int64_t orientation = SpawnEffectEvent::kNoOrientation;
};

// Turns the raw options into the event's own. It is a function apart from FXSpawn so that the
// event's Options object comes to life only after the last option has been read from Lua.
uint32_t CreateSpawnEffect(EntityID entity, const SpawnOptions& raw)
{
    SpawnEffectEvent::Options options;
    options.name = raw.name;
    // The symbol is optional, so null is possible here and becomes an empty string; name needs no
    // such step because FXSpawn reads it as a required key.
    options.followSymbol = raw.followSymbol != nullptr ? raw.followSymbol : "";
    options.isOffsetAbsolute = raw.isOffsetAbsolute;
    // An absolute offset goes through as the script gave it, while a relative one is clamped on
    // each axis separately, so a single axis out of range changes the direction as well as the
    // length.
    options.offset = raw.isOffsetAbsolute ? zarn::Vector3(raw.offset[0], raw.offset[1], raw.offset[2])
                                          : zarn::Vector3(Offset(raw.offset[0]), Offset(raw.offset[1]),
                                                          Offset(raw.offset[2]));
    options.isChild = raw.isChild;
    options.rotateZOffset = raw.rotateZOffset;
    options.inheritRotation = raw.inheritRotation;
    options.rotation = raw.rotation;
    options.scaleTransform = raw.scaleTransform;
    // Clamped whether or not scaleTransform is set.
    options.scale = zarn::Vector3(Scale(raw.scale[0]), Scale(raw.scale[1]), Scale(raw.scale[2]));
    options.stopAtExitState = raw.stopAtExitState;
    options.detachAtExitState = raw.detachAtExitState;
    options.flipFacingAndRotation = raw.flipFacingAndRotation;
    // Clamped before the cast, because the cast alone would turn -1 into 4294967295; this way -1
    // becomes 0, and anything above kNoOrientation becomes kNoOrientation, the same as giving no
    // orientation.
    options.orientation = uint32_t(std::clamp<int64_t>(raw.orientation, 0, SpawnEffectEvent::kNoOrientation));
    return SpawnEffectEvent::Create(entity, options);
}

// FXSpawn(guid, options) -> the handler's result.
int FXSpawn(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    // Without an options table the call ends quietly, with no value for the script and no log
    // line.
    if (!lua_istable(L, 2))
        return 0;
    SpawnOptions raw;
    raw.name = RequiredStringKey(L, 2, "fxname");
    raw.followSymbol = StringKey(L, 2, "followsymbol");
    raw.isOffsetAbsolute = FlagKey(L, 2, "offset_is_absolute", false);
    raw.offset[0] = NumberKey(L, 2, "offx", 0.0f);
    raw.offset[1] = NumberKey(L, 2, "offy", 0.0f);
    raw.offset[2] = NumberKey(L, 2, "offz", 0.0f);
    raw.isChild = FlagKey(L, 2, "ischild", false);
    raw.rotateZOffset = FlagKey(L, 2, "rotatezoffset", false);
    raw.inheritRotation = FlagKey(L, 2, "inheritrotation", false);
    raw.rotation = NumberKey(L, 2, "rotation", 0.0f);
    raw.scaleTransform = FlagKey(L, 2, "scale_applies_to_transform", false);
    raw.scale[0] = NumberKey(L, 2, "scalex", 1.0f);
    raw.scale[1] = NumberKey(L, 2, "scaley", 1.0f);
    raw.scale[2] = NumberKey(L, 2, "scalez", 1.0f);
    raw.stopAtExitState = FlagKey(L, 2, "stopatexitstate", false);
    raw.detachAtExitState = FlagKey(L, 2, "detachatexitstate", false);
    raw.flipFacingAndRotation = FlagKey(L, 2, "flipfacingandrotation", false);
    // A missing key gives kNoOrientation, not 0, since 0 is an orientation value of its own.
    raw.orientation = IntegerKey(L, 2, "orientation", SpawnEffectEvent::kNoOrientation);
    // The entity is looked up after the options are read, so a mistake in the table does not go
    // unnoticed just because the entity is missing or belongs to another machine.
    const EventEntity entity = Find(*self, guid);
    WarnWithoutNetwork("FXSpawn", entity);
    if (!PassesLocal(entity))
        return 0;
    return PushResult(L, CreateSpawnEffect(AnyEntityID(entity), raw));
}

// FXAttach(guid, name, isBackground, slot, stopOnInterruptState) -> the handler's result.
int FXAttach(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    const char* name = luaL_checkstring(L, 2);
    const bool isBackground = CheckFlag(L, 3);
    // Bounded while still 64 bits wide and narrowed only in the Create call. In the other order
    // 4294967297 would wrap to 1 before the range was applied.
    const int64_t slot = Clamp(Range::SwipeSlot, CheckTruncated(L, 4));
    const bool stopOnInterruptState = CheckFlag(L, 5);
    const EventEntity entity = Find(*self, guid);
    WarnWithoutNetwork("FXAttach", entity);
    if (!PassesLocal(entity))
        return 0;
    return PushResult(L, SwipeFXAttachEvent::Create(AnyEntityID(entity), name, isBackground, uint32_t(slot),
                                                    stopOnInterruptState));
}

// FXDetach(guid, isBackground, slot, removeOnDetach).
int FXDetach(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    const bool isBackground = CheckFlag(L, 2);
    // The same range as in FXAttach, so a slot number that was clamped there ends up as the same
    // slot here.
    const int64_t slot = Clamp(Range::SwipeSlot, CheckTruncated(L, 3));
    const bool removeOnDetach = CheckFlag(L, 4);
    const EventEntity entity = Find(*self, guid);
    WarnWithoutNetwork("FXDetach", entity);
    if (PassesLocal(entity))
        SwipeFXDetachEvent::Create(AnyEntityID(entity), isBackground, uint32_t(slot), removeOnDetach);
    return 0;
}

// A number element of a position or offsets table; a missing one is 0 unless required.
float Element(lua_State* L, int arg, int index, bool required)
{
    // Reads past any metatable and needs a table at arg, which both callers check first. arg must
    // be a positive index, since the pushed element shifts negative ones.
    const int type = lua_rawgeti(L, arg, index);
    // The type itself must be number, so a numeric string such as "3" is refused. With required
    // false, {1, nil, 2} reads as 1, 0, 2; with required true the nil raises an error.
    if (type != LUA_TNUMBER && (required || type != LUA_TNIL))
    {
        lua_pop(L, 1);
        // luaL_argerror does not return; the float conversion is there only to satisfy the return
        // type. The message names the element, because the argument number alone points at the
        // whole table.
        return float(luaL_argerror(L, arg, lua_pushfstring(L, "element %d: number expected", index)));
    }
    const float value = type == LUA_TNUMBER ? float(lua_tonumber(L, -1)) : 0.0f;
    // Restores the stack level, so a loop over the elements leaves the arguments where they were.
    lua_pop(L, 1);
    return value;
}

// FXDeath(guid, isFocusAttack, attackTargetGuid, fxName, offsets).
int FXDeath(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    const bool isFocusAttack = OptFlag(L, 2, false);
    const uint32_t targetGUID = OptGUID(L, 3, 0);
    const char* fxName = luaL_optstring(L, 4, nullptr);
    float offsets[3] = {};
    // Anything but a table, nil included, leaves the offsets at 0, but a table holding a
    // non-number among its first three elements raises an error.
    if (lua_istable(L, 5))
        for (int i = 0; i < 3; ++i)
            offsets[i] = Element(L, 5, i + 1, false);
    const EventEntity entity = Find(*self, guid);
    WarnWithoutNetwork("FXDeath", entity);
    // The local check concerns the dying entity alone. The attack target is looked up only once
    // that has passed, and it may belong to another machine.
    if (PassesLocal(entity))
        SpawnFXDeathEvent::Create(AnyEntityID(entity), isFocusAttack, AnyEntityID(Find(*self, targetGUID)), fxName,
                                  zarn::Vector3(offsets[0], offsets[1], offsets[2]));
    return 0;
}

// The attacker or target of FXHit: false, after the warning, for an entity without a Network component.
bool HitParty(const NetworkEventLuaProxy& self, uint32_t guid, const char* which, EntityID& id, bool& local)
{
    // Has three outcomes. An entity not found returns true with a default id, which FXHit turns
    // away by its IsValid check; one without a Network component warns and returns false;
    // otherwise id and local are filled from the component.
    const EventEntity party = Find(self, guid);
    // Both outputs are reset first, so they hold defined values on the early returns too.
    id = EntityID();
    local = false;
    if (party.entity == nullptr)
        return true;
    if (party.network == nullptr)
    {
        SimLog(LogLevel_Warning, LogChannel_Network, "FXHit: Called on non-networked %s GUID %d", which,
               int32_t(guid));
        return false;
    }
    id = party.network->GetEntityID();
    local = party.network->IsLocal();
    return true;
}

// FXHit(prefab, attackerGuid, targetGuid, offsetX, offsetY, rotation, hitstopLevel, isPowerHit) -> the handler's
// result, made by the machine of whichever of the two is its own.
int FXHit(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const char* prefab = luaL_checkstring(L, 1);
    const uint32_t attackerGUID = CheckGUID(L, 2);
    const uint32_t targetGUID = CheckGUID(L, 3);
    const float offsetX = Offset(float(luaL_optnumber(L, 4, 0.0)));
    const float offsetY = Offset(float(luaL_optnumber(L, 5, 0.0)));
    const float rotation = float(luaL_optnumber(L, 6, 0.0));
    const int64_t hitstopLevel = OptTruncated(L, 7, 0);
    const bool isPowerHit = OptFlag(L, 8, false);
    EntityID attacker;
    EntityID target;
    bool attackerLocal = false;
    bool targetLocal = false;
    // The attacker is checked first and a failure ends the test, so when both lack a component
    // only the attacker is logged.
    if (!HitParty(*self, attackerGUID, "attacker", attacker, attackerLocal) ||
        !HitParty(*self, targetGUID, "target", target, targetLocal))
        return 0;
    // Comes before the ownership test so that a missing entity, or a call outside a network game,
    // ends quietly instead of with the warning that neither is local.
    if (!attacker.IsValid() || !target.IsValid() || !InNetworkGame())
        return 0;
    if (!attackerLocal && !targetLocal)
    {
        SimLog(LogLevel_Warning, LogChannel_Network, "FXHit: Neither attacker GUID %d or target GUID %d are local entities.",
               int32_t(attackerGUID), int32_t(targetGUID));
        return 0;
    }
    // attackerLocal tells whose side made the event. When it is false the target is the local one,
    // as the test above has ruled out neither; when both are local it is true.
    return PushResult(L, SpawnFXHitEvent::Create(prefab, attacker, target, attackerLocal, offsetX, offsetY, rotation,
                                                 hitstopLevel, isPowerHit));
}

// FXScorchMark(guid, focus, exploScale, scorchScale, scorchRot, scorchFadeScale).
int FXScorchMark(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    const bool focus = OptFlag(L, 2, false);
    const float exploScale = float(luaL_optnumber(L, 3, 1.0));
    const float scorchScale = float(luaL_optnumber(L, 4, 1.0));
    // Rotation and fade scale are held to their ranges, the rotation before it is narrowed to 32
    // bits; the two size scales go on as given.
    const int64_t scorchRot = Clamp(Range::ScorchRotation, OptTruncated(L, 5, 0));
    const float fadeScale = Clamp(Range::ScorchFadeScale, float(luaL_optnumber(L, 6, 1.0)));
    // Takes the id from UsableEntityID instead of the PassesLocal check that FXSpawn uses, and
    // refuses without a log line of its own.
    const EntityID entity = UsableEntityID(Find(*self, guid));
    if (entity.IsValid() && InNetworkGame())
        SpawnFXScorchMarkEvent::Create(entity, focus, exploScale, scorchScale, uint32_t(scorchRot), fadeScale);
    return 0;
}

// The entity of the shudder rows: a local Network component, else nothing (with a warning for a remote one).
bool ShudderEntity(const NetworkEventLuaProxy& self, uint32_t guid, const char* method, EntityID& out)
{
    // Shared by the start and the stop so that both accept the same entities. A missing Network
    // component is refused silently.
    const EventEntity entity = Find(self, guid);
    if (entity.network == nullptr)
        return false;
    if (!entity.network->IsLocal())
    {
        SimLog(LogLevel_Warning, LogChannel_Network, "%s: Called on non-local entity %d", method, int32_t(guid));
        return false;
    }
    // Written only on success; the callers read it only when this returned true.
    out = entity.network->GetEntityID();
    return true;
}

// HitShudderStart(guid, shudderAmount, animFrames).
int HitShudderStart(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    const int64_t amount = CheckTruncated(L, 2);
    const int64_t frames = CheckTruncated(L, 3);
    EntityID entity;
    if (ShudderEntity(*self, guid, "HitShudderStart", entity))
        HitShudderEvent::Start(entity, amount, frames);
    return 0;
}

// HitShudderStop(guid).
int HitShudderStop(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    EntityID entity;
    if (ShudderEntity(*self, guid, "HitShudderStop", entity))
        HitShudderEvent::Stop(entity);
    return 0;
}

// The options of ParticlesStart as read, held as plain values and borrowed strings for the same
// reason as SpawnOptions. name is the effect, from the key "particlefxname", while instanceName
// comes from the key "name".
struct ParticleOptions
{
    const char* name = nullptr;
    const char* instanceName = nullptr;
    const char* followSymbol = nullptr;
    float offset[3] = {};
    float angle = 0.0f;
    bool isChild = false;
    float duration = 0.0f;
    bool useEntityFacing = false;
    bool renderInFront = false;
    bool stopAtExitState = false;
    bool detachAtExitState = false;
};

// Builds the event's options once reading is over, as CreateSpawnEffect does. There is no absolute
// mode here, so the offset is clamped on each axis in every case; angle and duration pass
// unchanged.
uint32_t CreateStartParticles(EntityID entity, const ParticleOptions& raw)
{
    StartParticlesEvent::Options options;
    options.name = raw.name;
    options.instanceName = raw.instanceName != nullptr ? raw.instanceName : "";
    options.followSymbol = raw.followSymbol != nullptr ? raw.followSymbol : "";
    options.offset = zarn::Vector3(Offset(raw.offset[0]), Offset(raw.offset[1]), Offset(raw.offset[2]));
    options.angle = raw.angle;
    options.isChild = raw.isChild;
    options.duration = raw.duration;
    options.useEntityFacing = raw.useEntityFacing;
    options.renderInFront = raw.renderInFront;
    options.stopAtExitState = raw.stopAtExitState;
    options.detachAtExitState = raw.detachAtExitState;
    return StartParticlesEvent::Create(entity, options);
}

// ParticlesStart(guid, options) -> the handler's result.
int ParticlesStart(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    if (!lua_istable(L, 2))
        return 0;
    ParticleOptions raw;
    raw.name = RequiredStringKey(L, 2, "particlefxname");
    raw.instanceName = StringKey(L, 2, "name");
    raw.followSymbol = StringKey(L, 2, "followsymbol");
    raw.offset[0] = NumberKey(L, 2, "offx", 0.0f);
    raw.offset[1] = NumberKey(L, 2, "offy", 0.0f);
    raw.offset[2] = NumberKey(L, 2, "offz", 0.0f);
    raw.angle = NumberKey(L, 2, "angle", 0.0f);
    raw.isChild = FlagKey(L, 2, "ischild", false);
    raw.duration = NumberKey(L, 2, "duration", 0.0f);
    raw.useEntityFacing = FlagKey(L, 2, "use_entity_facing", false);
    raw.renderInFront = FlagKey(L, 2, "render_in_front", false);
    raw.stopAtExitState = FlagKey(L, 2, "stopatexitstate", false);
    raw.detachAtExitState = FlagKey(L, 2, "detachatexitstate", false);
    const EventEntity entity = Find(*self, guid);
    WarnWithoutNetwork("ParticlesStart", entity);
    if (!PassesLocal(entity))
        return 0;
    return PushResult(L, CreateStartParticles(AnyEntityID(entity), raw));
}

// ParticlesStop(guid, name).
int ParticlesStop(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    // An omitted name is sent as an empty string, which is also what CreateStartParticles sends
    // when the options have no "name".
    const char* name = luaL_optstring(L, 2, "");
    const EventEntity entity = Find(*self, guid);
    WarnWithoutNetwork("ParticlesStop", entity);
    if (PassesLocal(entity))
        StopParticlesEvent::Create(AnyEntityID(entity), name);
    return 0;
}

// The event with its parameter table, made once every argument has been read.
uint32_t CreateParticlesOneShot(lua_State* L, EntityID entity, const zarn::Vector3& position, const char* fxName,
                                float lifetime)
{
    // Reads the parameters from stack index 5, so the caller must have set the stack to five slots
    // and left that one untouched.
    return ParticlesOneShotAtPositionEvent::Create(entity, position, fxName, lifetime,
                                                   NetworkLuaTable::CreateFromLua(L, 5));
}

// ParticlesOneShotAtPosition(guid, position, fxName, lifetime, params) -> the handler's result when not 0.
int ParticlesOneShotAtPosition(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    // A position that is no table is logged and ends the call, whereas a table with a missing or
    // non-number element raises a Lua error below.
    if (!lua_istable(L, 2))
    {
        SimLog(LogLevel_Error, LogChannel_Network, "Invalid location passed into ParticlesOneShotAtPosition");
        return 0;
    }
    float position[3] = {};
    // Lua counts from 1, hence i + 1. All three elements are required: {4, 0} fails at element 3
    // rather than placing the effect at 0.
    for (int i = 0; i < 3; ++i)
        position[i] = Element(L, 2, i + 1, true);
    const char* fxName = luaL_checkstring(L, 3);
    const float lifetime = float(luaL_checknumber(L, 4));
    // Makes index 5 exist for CreateParticlesOneShot: omitted params become nil there and extra
    // arguments are dropped. Slots 1 to 4 stay, which keeps the string behind fxName alive.
    lua_settop(L, 5);
    const EntityID entity = UsableEntityID(Find(*self, guid));
    if (!entity.IsValid())
        return 0;
    const uint32_t result =
        CreateParticlesOneShot(L, entity, zarn::Vector3(position[0], position[1], position[2]), fxName, lifetime);
    // A result of 0 gives the script no value, so it can test the result directly; a pushed 0
    // would count as true in Lua.
    return result != 0 ? PushResult(L, result) : 0;
}

// SGRunStopAutogen(guid).
int SGRunStopAutogen(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    const EventEntity entity = Find(*self, guid);
    WarnWithoutNetwork("SGRunStopAutogen", entity);
    if (PassesLocal(entity))
        SGRunStopAutogenEvent::Create(AnyEntityID(entity));
    return 0;
}

// PlayGroundImpact(guid, options) -> the handler's result.
int PlayGroundImpact(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    if (!lua_istable(L, 2))
        return 0;
    const char* followSymbol = StringKey(L, 2, "followsymbol");
    // Type and size share one range and both default to 1. They are clamped as 64-bit values,
    // before the casts in the Create call.
    const int64_t impactType = Clamp(Range::Impact, IntegerKey(L, 2, "impact_type", 1));
    const int64_t impactSize = Clamp(Range::Impact, IntegerKey(L, 2, "impact_size", 1));
    const bool inheritRotation = FlagKey(L, 2, "inheritrotation", false);
    // An impact lies on the ground plane, so the second component of both vectors is z; "offy" and
    // "scaley" are not read here.
    const zarn::Vector2 offset(Offset(NumberKey(L, 2, "offx", 0.0f)), Offset(NumberKey(L, 2, "offz", 0.0f)));
    const zarn::Vector2 scale(Scale(NumberKey(L, 2, "scalex", 1.0f)), Scale(NumberKey(L, 2, "scalez", 1.0f)));
    const EventEntity entity = Find(*self, guid);
    WarnWithoutNetwork("PlayGroundImpact", entity);
    if (!PassesLocal(entity))
        return 0;
    return PushResult(L, PlayGroundImpactEvent::Create(AnyEntityID(entity), followSymbol, uint32_t(impactType),
                                                       uint32_t(impactSize), inheritRotation, offset, scale));
}

} // namespace

// The names scripts call and the functions behind them; a method written above stays out of reach
// until it has a row here. The pair of nulls marks the end for code that walks the array. extern
// is needed because a const array at namespace scope is otherwise private to its source file in
// C++.
extern const luaL_Reg kNetworkEventEffectRows[] = {
    {"FXSpawn", FXSpawn},
    {"FXAttach", FXAttach},
    {"FXDetach", FXDetach},
    {"FXDeath", FXDeath},
    {"FXHit", FXHit},
    {"FXScorchMark", FXScorchMark},
    {"HitShudderStart", HitShudderStart},
    {"HitShudderStop", HitShudderStop},
    {"ParticlesStart", ParticlesStart},
    {"ParticlesStop", ParticlesStop},
    {"ParticlesOneShotAtPosition", ParticlesOneShotAtPosition},
    {"SGRunStopAutogen", SGRunStopAutogen},
    {"PlayGroundImpact", PlayGroundImpact},
    {nullptr, nullptr},
};
