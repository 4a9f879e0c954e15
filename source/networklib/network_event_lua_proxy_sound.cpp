// TheNetEvent's sound methods: sounds played, counted, windowed, killed and tuned on an entity this machine speaks
// for (its own, or a minimal one), with volumes and counts held to what the events carry.

#include "game/components/network_component.h"
#include "networklib/network_event_lua_proxy.h"
#include "networklib/network_event_lua_proxy_rows.h"
#include "networklib/network_event_sound.h"
#include "networklib/network_lua_table.h"
#include "simlib/entity.h"
#include "simlib/sim_log.h"
#include "util/logger.h"

#include <memory>

namespace
{

using namespace NetworkEventRows;

// The entity of a sound row: nothing for a missing one, a warning for one this machine may not speak for.
bool SoundEntity(const EventEntity& entity, const char* method, EntityID& out)
{
    // Also covers a GUID of 0, for which Find leaves the entity null.
    if (entity.entity == nullptr)
        return false;
    // Three cases share this warning: no component, a component neither local nor minimal, and no
    // network game.
    if (!PassesLocalOrMinimal(entity))
    {
        SimLog(LogLevel_Warning, LogChannel_Network, "%s: Called on entity %d without network component", method,
               int32_t(entity.guid));
        return false;
    }
    // The gate has shown network to be non-null. The output is written only on success, so callers
    // read it only after true.
    out = entity.network->GetEntityID();
    return true;
}

// PlaySound(guid, name).
int PlaySound(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    const char* name = luaL_checkstring(L, 2);
    EntityID entity;
    if (SoundEntity(Find(*self, guid), "PlaySound", entity))
        PlaySoundEvent::Create(entity, name);
    return 0;
}

// PlaySoundData(guid, data, instanceName, instigatorGuid) -> the sound's instance name, when it has one.
int PlaySoundData(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    const char* instanceName = luaL_optstring(L, 3, nullptr);
    const uint32_t instigatorGUID = OptGUID(L, 4, 0);
    // Anything but a table ends the row quietly, but only after the other arguments were checked,
    // so a wrong type for the instigator raises even then.
    if (!lua_istable(L, 2))
        return 0;
    const char* name = StringKey(L, 2, "soundevent");
    const char* fmodEvent = StringKey(L, 2, "fmodevent");
    // fmodevent wins when both keys are present: with soundevent "a" and fmodevent "b", the name
    // is "b" and this flag is false. With neither key the name stays null and the row stops at the
    // gate below.
    const bool isSoundEvent = fmodEvent == nullptr;
    if (fmodEvent != nullptr)
        name = fmodEvent;
    const int64_t volume = Clamp(Range::Volume, IntegerKey(L, 2, "volume", 100));
    const bool autoStop = FlagKey(L, 2, "autostop", true);
    const int64_t maxCount = Clamp(Range::SoundMaxCount, IntegerKey(L, 2, "sound_max_count", 0));
    const bool stopAtExitState = FlagKey(L, 2, "stopatexitstate", false);

    EntityID instigator;
    // The instigator is optional: a GUID of 0, a missing entity or one that fails the gate leaves
    // the EntityID at its default and the sound still goes out. Only an entity without the
    // component is logged.
    const EventEntity instigating = Find(*self, instigatorGUID);
    if (instigating.entity != nullptr && instigating.network == nullptr)
        SimLog(LogLevel_Warning, LogChannel_Network, "PlaySoundData: Instigator %d does not have a network component",
               int32_t(instigatorGUID));
    else if (PassesLocalOrMinimal(instigating))
        instigator = instigating.network->GetEntityID();

    const EventEntity entity = Find(*self, guid);
    EntityID id;
    // The name is tested first, so a table without either event key ends here without
    // SoundEntity's warning.
    if (name == nullptr || !SoundEntity(entity, "PlaySoundData", id))
        return 0;
    PlaySoundDataEvent::Create(id, isSoundEvent, name, instanceName, instigator, volume, autoStop, maxCount,
                               stopAtExitState);
    // A name given by the script is handed back as it is and takes precedence over the generated
    // one.
    if (instanceName != nullptr)
    {
        lua_pushstring(L, instanceName);
        return 1;
    }
    // Without an instance name, a maxCount of 3 on GUID 1200 returns "auto__1200__", while a
    // maxCount of 0 returns nothing.
    if (maxCount == 0)
        return 0;
    // A counted sound needs a name to be counted by: the entity's own.
    lua_pushfstring(L, "auto__%d__", int(guid));
    return 1;
}

// PlaySoundWithParams(guid, eventName, params, volume, autostop).
int PlaySoundWithParams(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    const char* eventName = luaL_checkstring(L, 2);
    const int64_t volume = Clamp(Range::Volume, OptTruncated(L, 4, 100));
    const bool autoStop = OptFlag(L, 5, false);
    // Pads omitted arguments with nil, so index 3 is a real stack slot for CreateFromLua even when
    // the script passed only two arguments.
    lua_settop(L, 5);
    // This row skips SoundEntity, so a refused entity is not logged, and the network game has to
    // be tested separately below.
    const EntityID entity = UsableEntityID(Find(*self, guid));
    if (entity.IsValid() && InNetworkGame())
        PlaySoundWithParamsEvent::Create(entity, eventName, NetworkLuaTable::CreateFromLua(L, 3), volume, autoStop);
    return 0;
}

// PlayCountedSound(guid, data).
int PlayCountedSound(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    if (!lua_istable(L, 2))
        return 0;
    const char* instanceName = StringKey(L, 2, "name");
    // Raises when the key is missing, unlike PlaySoundData, where fmodevent can stand in for it.
    // The optional name above may reach the event as null.
    const char* eventName = RequiredStringKey(L, 2, "soundevent");
    const int64_t volume = Clamp(Range::Volume, IntegerKey(L, 2, "volume", 100));
    // The default is 1, not the 0 of PlaySoundData, so a table without maxcount still asks for a
    // counted sound. A value of 200 is held to 127.
    const int64_t maxCount = Clamp(Range::SoundMaxCount, IntegerKey(L, 2, "maxcount", 1));
    const bool stopAtExitState = FlagKey(L, 2, "stopatexitstate", false);
    EntityID entity;
    if (SoundEntity(Find(*self, guid), "PlayCountedSound", entity))
        PlayCountedSoundEvent::Create(entity, instanceName, eventName, volume, maxCount, stopAtExitState);
    return 0;
}

// PlayWindowedSound(guid, eventName, volume, windowFrames, instigatorGuid).
int PlayWindowedSound(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    const char* eventName = luaL_checkstring(L, 2);
    const int64_t volume = Clamp(Range::Volume, OptTruncated(L, 3, 100));
    // Truncation comes before the clamp: 3.9 gives 3 frames, 20 gives 15, and an omitted argument
    // gives 5.
    const int64_t frames = Clamp(Range::WindowFrames, OptTruncated(L, 4, 5));
    const uint32_t instigatorGUID = OptGUID(L, 5, 0);
    const EventEntity instigating = Find(*self, instigatorGUID);
    // A warning only: the sound is still created, and AnyEntityID gives no instigator for such an
    // entity.
    if (instigating.entity != nullptr && instigating.network == nullptr)
        SimLog(LogLevel_Warning, LogChannel_Network,
               "PlayWindowedSound: Called using instigator entity %d without network component", int32_t(instigatorGUID));
    EntityID entity;
    // AnyEntityID also accepts an instigator that belongs to another machine, where PlaySoundData
    // takes only a local or minimal one.
    if (SoundEntity(Find(*self, guid), "PlayWindowedSound", entity))
        PlayWindowedSoundEvent::Create(entity, eventName, volume, frames, AnyEntityID(instigating));
    return 0;
}

// KillSound(guid, name).
int KillSound(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    const char* name = luaL_checkstring(L, 2);
    EntityID entity;
    if (SoundEntity(Find(*self, guid), "KillSound", entity))
        KillSoundEvent::Create(entity, name);
    return 0;
}

// SetSoundInstanceParam(guid, instanceName, paramName, value): a value of no kind a table can carry sets nothing.
int SetSoundInstanceParam(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    const char* instanceName = luaL_checkstring(L, 2);
    const char* paramName = luaL_checkstring(L, 3);
    // An omitted value becomes nil at index 4 instead of an absent argument.
    lua_settop(L, 4);
    const EntityID entity = UsableEntityID(Find(*self, guid));
    if (!entity.IsValid() || !InNetworkGame())
        return 0;
    // Built after the argument checks and the gate, because a Lua error raised by longjmp would
    // skip the unique_ptr's destructor.
    std::unique_ptr<NetworkLuaTableValue> value = NetworkLuaTableValue::CreateFromLua(L, 4);
    if (value != nullptr)
        SetSoundInstanceParamEvent::Create(entity, instanceName, paramName, std::move(value));
    return 0;
}

} // namespace

// A const array at namespace scope has internal linkage by default; extern lets the registration
// code link to it. The null row marks the end, since the table carries no length.
extern const luaL_Reg kNetworkEventSoundRows[] = {
    {"PlaySound", PlaySound},
    {"PlaySoundData", PlaySoundData},
    {"PlaySoundWithParams", PlaySoundWithParams},
    {"PlayCountedSound", PlayCountedSound},
    {"PlayWindowedSound", PlayWindowedSound},
    {"KillSound", KillSound},
    {"SetSoundInstanceParam", SetSoundInstanceParam},
    {nullptr, nullptr},
};
