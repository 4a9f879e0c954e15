/*
 * Carries visual effects from the machine that causes them to its peers as network events, and
 * plays each on arrival by calling a Lua handler on the event's entity. A static Create, or
 * HitShudder's Start, fills an event and queues it, first holding small integers to the bits they
 * travel in. OnSave and OnLoad are mirror images with no tags in the stream, so a change of order,
 * width or range in one must be made in the other. Handle looks the entity up afresh, pushes the
 * arguments in the order the handler takes them, and returns 0 when the entity or handler can't be
 * reached. Events that can be stopped are found by matching against a second event of the same
 * type, not by a stored handle.
 */
#include "networklib/network_event_effects.h"

#include "networklib/network_event_fields.h"
#include "networklib/network_event_types.h"
#include "networklib/network_serialization_helper.h"
#include "simlib/entity.h"
#include "simlib/network_entity_manager.h"
#include "simlib/sim_log.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "util/angles.h"
#include "util/logger.h"
#include "zarn_sys/bit_stream.h"

#include <cmath>

namespace
{

using NetworkEventFields::SetBoolField;
using NetworkEventFields::SetIntegerField;
using NetworkEventFields::SetNumberField;
using NetworkEventFields::SetStringField;
using NetworkEventPayload::WriteEntity;
using NetworkEventPayload::WriteString;

// The widths are shared by the clamp in Create, the writer and the reader. Three bits hold slots 0
// to 7, and two bits hold values 0 to 3.
constexpr int32_t kSlotBits = 3;
// Nine bits hold 0 to 511, the smallest width that fits whole degrees from 0 to 360. The values
// above 360 can still appear in a stream, which is why SpawnFXHit checks for them.
constexpr int32_t kRotationBits = 9;
constexpr int32_t kImpactBits = 2;
constexpr int32_t kOrientationBits = 2;
// Sixteen bits over [0, 2] give steps of about 0.00003, and a peer can't receive a scale outside
// that range.
constexpr int32_t kScorchBits = 16;
constexpr float kScorchMax = 2.0f;
constexpr float kRotationEpsilon = 1e-5f;

// Offset vectors and pairs over [-10, 10]; scale vectors and pairs over [-1, 5].
constexpr int32_t kOffsetVectorBits[3] = {12, 8, 12};
// The axes are x, y, z, and the height gets 8 bits where the others get 12. Over a range of 20
// that is a step of about 0.08 for y against about 0.005 for x and z.
constexpr float kOffsetVectorMin[3] = {-10.0f, -10.0f, -10.0f};
constexpr float kOffsetVectorMax[3] = {10.0f, 10.0f, 10.0f};
constexpr int32_t kScaleVectorBits[3] = {12, 8, 12};
constexpr float kScaleVectorMin[3] = {-1.0f, -1.0f, -1.0f};
constexpr float kScaleVectorMax[3] = {5.0f, 5.0f, 5.0f};
// These pairs hold x and a second ground or screen axis. Twelve bits over [-10, 10] step by about
// 0.005, and ten bits over [-1, 5] by about 0.006, both finer than the 0.01 tolerances below.
constexpr int32_t kOffsetPairBits[2] = {12, 12};
constexpr float kOffsetPairMin[2] = {-10.0f, -10.0f};
constexpr float kOffsetPairMax[2] = {10.0f, 10.0f};
constexpr int32_t kScalePairBits[2] = {10, 10};
constexpr float kScalePairMin[2] = {-1.0f, -1.0f};
constexpr float kScalePairMax[2] = {5.0f, 5.0f};

// The tolerances of the handlers' option tables: offsets count from 0.01 (height from 0.05), scales from 0.01 off 1.
constexpr float kOffsetTolerance = 0.01f;
// Larger than the others because of the coarse height: with steps of about 0.08, a height of 0 can
// come back up to about 0.04 away from 0. A tolerance of 0.01 would then hand the handler an
// offset nobody asked for.
constexpr float kHeightTolerance = 0.05f;
constexpr float kScaleTolerance = 0.01f;

void WriteOffsetVector(zarn::BitStreamWriter& writer, const zarn::Vector3& offset)
{
    NetworkSerializationHelper::SerializeQuantizedVector3(writer, offset, kOffsetVectorBits, kOffsetVectorMin,
                                                          kOffsetVectorMax);
}

// The default argument takes the line of the caller, so a failed read is reported where the field
// is read and not inside this helper. The same holds for the three readers below. Fail yields
// false, so each reader can stand in a chain of && conditions.
bool ReadOffsetVector(NetworkEventPayload::Reader& in, zarn::Vector3& out, const char* field,
                      int line = __builtin_LINE())
{
    return NetworkSerializationHelper::DeserializeQuantizedVector3(in.GetReader(), out, kOffsetVectorBits,
                                                                   kOffsetVectorMin, kOffsetVectorMax) ||
           in.Fail(field, line);
}

// The bits, min and max must be those the field was written with. A mismatch isn't noticed as an
// error by itself: it yields a wrong value, or shifts every field after it.
bool ReadQuantized(NetworkEventPayload::Reader& in, float& out, int32_t bits, float min, float max, const char* field,
                   int line = __builtin_LINE())
{
    return in.GetReader().ReadQuantizedFloat(out, bits, min, max) || in.Fail(field, line);
}

// Refuses a float that isn't finite, so a writer must clean its value first, as
// StartParticlesEvent::Create does for the angle and the duration.
bool ReadFloat(NetworkEventPayload::Reader& in, float& out, const char* field,
               int line = __builtin_LINE())
{
    return NetworkEventFields::ReadFiniteFloat(in.GetReader(), out) || in.Fail(field, line);
}

bool ReadHalf(NetworkEventPayload::Reader& in, float& out, const char* field,
              int line = __builtin_LINE())
{
    return in.GetReader().ReadHalfFloat(out) || in.Fail(field, line);
}

// "offx", "offy", "offz" of an option table, each where it is off 0 by more than its tolerance.
void SetOffsetFields(lua_State* L, const zarn::Vector3& offset)
{
    // A component within its tolerance is left out, so the handler finds nil there and not a tiny
    // number. For an offset of (0.005, 0.04, -0.2) only "offz" is set. The table to fill must be
    // on top of the Lua stack.
    if (std::fabs(offset.x) > kOffsetTolerance)
        SetNumberField(L, "offx", offset.x);
    if (std::fabs(offset.y) > kHeightTolerance)
        SetNumberField(L, "offy", offset.y);
    if (std::fabs(offset.z) > kOffsetTolerance)
        SetNumberField(L, "offz", offset.z);
}

bool DiffersFromOne(float value)
{
    return std::fabs(value - 1.0f) > kScaleTolerance;
}

// A finite value; what cannot travel as a number becomes 0.
float Finite(float value)
{
    // NaN fails the test as well as both infinities. It is applied before angles are normalized or
    // rounded, since converting a NaN to an integer, as the rotation's writer does, has no defined
    // result.
    return std::isfinite(value) ? value : 0.0f;
}

cSimulation* SimulationOf(cSimulationGame* game)
{
    return game != nullptr ? game->GetSimulation() : nullptr;
}

// The handler of the event's entity, or a warning with the simulation's tick when the entity is not here.
bool BeginOrWarn(NetworkEventLuaCall& call, cSimulationGame* game, EntityID entity, const char* handler,
                 const char* warning)
{
    // On success the call is open and the caller goes on to push the arguments and finish with
    // Call. On failure the caller must return without pushing anything.
    if (call.Begin(game, entity, handler))
        return true;
    // The warning is given only where a simulation with a network entity manager exists; without
    // one there is no entity table to have missed anything in. The warning text is a format string
    // and must take exactly two integers: first the tick, then the entity's network id.
    if (SimulationOf(game) != nullptr && SimulationOf(game)->GetNetworkEntityManager() != nullptr)
        SimLog(LogLevel_Warning, LogChannel_Network, warning, NetworkEventFields::TickOf(SimulationOf(game)),
               int32_t(entity.Value()));
    return false;
}

} // namespace

// --- SwipeFXAttach -------------------------------------------------------------------------------------------

SwipeFXAttachEvent::SwipeFXAttachEvent() : EffectNetworkEvent(NetworkEventType_SwipeFXAttach, kDefaultLifetime) {}
SwipeFXAttachEvent::SwipeFXAttachEvent(EntityID entity)
    : EffectNetworkEvent(NetworkEventType_SwipeFXAttach, entity, true, kDefaultLifetime)
{
}

// A null name is turned into an empty one, because a std::string can't be assigned from a null
// pointer. A slot beyond three bits is held to the largest that fits, so 9 becomes 7; after that
// the cast to a byte loses nothing.
uint32_t SwipeFXAttachEvent::Create(EntityID entity, const char* name, bool isBackground, uint32_t slot,
                                    bool stopOnInterruptState)
{
    auto event = std::make_unique<SwipeFXAttachEvent>(entity);
    event->mName = name != nullptr ? name : "";
    event->mIsBackground = isBackground;
    event->mSlot = uint8_t(ClampEventField(slot, kSlotBits, "SwipeFXAttach", "mSlot"));
    event->mStopOnInterruptState = stopOnInterruptState;
    return QueueNetworkEvent(std::move(event));
}

// An attachment is identified by entity, slot and layer. The name and the interrupt flag aren't
// compared, so an event that differs only in those still matches.
bool SwipeFXAttachEvent::MatchesStopEvent(const NetworkEvent& candidate) const
{
    if (!MatchesStopHeader(candidate))
        return false;
    // The cast is valid only because MatchesStopHeader has already established that the candidate
    // has the same type. The header test must therefore stay first, here and in the other
    // matchers.
    const auto& other = static_cast<const SwipeFXAttachEvent&>(candidate);
    return other.mSlot == mSlot && other.mIsBackground == mIsBackground;
}

uint32_t SwipeFXAttachEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventFXAttach"))
        return 0;
    call.PushGUID();
    call.PushString(mName);
    call.PushBool(mIsBackground);
    call.PushInt(mSlot);
    call.PushBool(mStopOnInterruptState);
    return call.Call(true);
}

// Fields go out without names or tags. Writing the slot with its default width instead of
// kSlotBits, for example, would make the peer read the interrupt flag from the wrong bit.
void SwipeFXAttachEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    WriteString(writer, mName);
    writer.WriteBool(mIsBackground);
    writer.WriteUInt8(mSlot, kSlotBits);
    writer.WriteBool(mStopOnInterruptState);
}

bool SwipeFXAttachEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    // The helper wraps the same stream, so reads through it and reads directly from the reader
    // advance one shared position. The chain stops at the first failed field, leaving the later
    // fields as they were; the false result tells the caller not to use the event.
    NetworkEventPayload::Reader in(reader, logger);
    return in.String(mName, "mName") && in.Bool(mIsBackground, "mIsBackground") &&
           in.Bits(mSlot, kSlotBits, "mSlot") && in.Bool(mStopOnInterruptState, "mStopOnInterruptState");
}

// --- SwipeFXDetach -------------------------------------------------------------------------------------------

SwipeFXDetachEvent::SwipeFXDetachEvent() : EffectNetworkEvent(NetworkEventType_SwipeFXDetach, kDefaultLifetime) {}
SwipeFXDetachEvent::SwipeFXDetachEvent(EntityID entity)
    : EffectNetworkEvent(NetworkEventType_SwipeFXDetach, entity, true, kDefaultLifetime)
{
}

// No effect name is needed: the slot and the layer, the same pair that SwipeFXAttachEvent matches
// on, say which attachment is meant. The slot is clamped in the same way, so an attach and a
// detach given the same oversized slot still agree.
uint32_t SwipeFXDetachEvent::Create(EntityID entity, bool isBackground, uint32_t slot, bool removeOnDetach)
{
    auto event = std::make_unique<SwipeFXDetachEvent>(entity);
    event->mIsBackground = isBackground;
    event->mSlot = uint8_t(ClampEventField(slot, kSlotBits, "SwipeFXDetach", "mSlot"));
    event->mRemoveOnDetach = removeOnDetach;
    return QueueNetworkEvent(std::move(event));
}

bool SwipeFXDetachEvent::MatchesStopEvent(const NetworkEvent& candidate) const
{
    if (!MatchesStopHeader(candidate))
        return false;
    // The remove flag is left out of the comparison because it says what to do on detaching, not
    // which attachment is meant.
    const auto& other = static_cast<const SwipeFXDetachEvent&>(candidate);
    return other.mSlot == mSlot && other.mIsBackground == mIsBackground;
}

uint32_t SwipeFXDetachEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventFXDetach"))
        return 0;
    call.PushGUID();
    call.PushBool(mIsBackground);
    call.PushInt(mSlot);
    call.PushBool(mRemoveOnDetach);
    return call.Call();
}

void SwipeFXDetachEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    writer.WriteBool(mIsBackground);
    writer.WriteUInt8(mSlot, kSlotBits);
    writer.WriteBool(mRemoveOnDetach);
}

bool SwipeFXDetachEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    return in.Bool(mIsBackground, "mIsBackground") && in.Bits(mSlot, kSlotBits, "mSlot") &&
           in.Bool(mRemoveOnDetach, "mRemoveOnDetach");
}

// --- SpawnFXDeath --------------------------------------------------------------------------------------------

SpawnFXDeathEvent::SpawnFXDeathEvent() : EffectNetworkEvent(NetworkEventType_SpawnFXDeath, kDefaultLifetime) {}
SpawnFXDeathEvent::SpawnFXDeathEvent(EntityID entity)
    : EffectNetworkEvent(NetworkEventType_SpawnFXDeath, entity, true, kDefaultLifetime)
{
}

// The offsets are kept at full precision here, while a peer gets them back rounded to the steps of
// the offset vector. The creating machine and its peers can therefore differ by about 0.04 in
// height.
uint32_t SpawnFXDeathEvent::Create(EntityID entity, bool isFocusAttack, EntityID attackTarget, const char* fxName,
                                   const zarn::Vector3& offsets)
{
    auto event = std::make_unique<SpawnFXDeathEvent>(entity);
    event->mIsFocusAttack = isFocusAttack;
    event->mAttackTargetEntityID = attackTarget;
    event->mFxName = fxName != nullptr ? fxName : "";
    event->mOffsets = offsets;
    return QueueNetworkEvent(std::move(event));
}

uint32_t SpawnFXDeathEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!BeginOrWarn(call, game, mEntityID, "HandleNetEventFXDeath", "<%d> FXDeath: Could not find GUID for entity netID=%d"))
        return 0;
    call.PushGUID();
    call.PushBool(mIsFocusAttack);
    // The attack's target may be absent on this machine without stopping the effect; FindGUID's
    // result is passed on as it is. SpawnFXHitEvent is stricter and gives up when its second
    // entity is missing.
    call.PushInt(call.FindGUID(mAttackTargetEntityID));
    if (!mFxName.empty())
        call.PushString(mFxName);
    // This test is against exact zero, while the keys inside use the tolerances. Offsets of (0,
    // 0.04, 0) therefore give the handler a table with no keys, which is what a height of zero may
    // look like after its trip through 8 bits. The keys are "x", "y" and "z", not the "offx"
    // family of the option tables.
    if (mOffsets.x != 0.0f || mOffsets.y != 0.0f || mOffsets.z != 0.0f)
    {
        call.PushNewTable();
        lua_State* L = call.GetLuaState();
        if (std::fabs(mOffsets.x) > kOffsetTolerance)
            SetNumberField(L, "x", mOffsets.x);
        if (std::fabs(mOffsets.y) > kHeightTolerance)
            SetNumberField(L, "y", mOffsets.y);
        if (std::fabs(mOffsets.z) > kOffsetTolerance)
            SetNumberField(L, "z", mOffsets.z);
    }
    return call.Call();
}

void SpawnFXDeathEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    writer.WriteBool(mIsFocusAttack);
    WriteEntity(writer, mAttackTargetEntityID);
    WriteString(writer, mFxName);
    WriteOffsetVector(writer, mOffsets);
}

bool SpawnFXDeathEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    return in.Bool(mIsFocusAttack, "mIsFocusAttack") && in.Entity(mAttackTargetEntityID, "mAttackTargetEntityID") &&
           in.String(mFxName, "mFxName") && ReadOffsetVector(in, mOffsets, "mOffsets");
}

// --- SpawnFXHit ----------------------------------------------------------------------------------------------

SpawnFXHitEvent::SpawnFXHitEvent() : EffectNetworkEvent(NetworkEventType_SpawnFXHit, kDefaultLifetime) {}
SpawnFXHitEvent::SpawnFXHitEvent(EntityID entity)
    : EffectNetworkEvent(NetworkEventType_SpawnFXHit, entity, true, kDefaultLifetime)
{
}

// The event belongs to whichever entity is the source of the effect, and the other one travels in
// the payload. With useAttackerAsSource false, the target becomes the event's entity and the
// attacker goes into mOtherID. The flag must travel too, since Handle needs it to tell the two
// apart again.
uint32_t SpawnFXHitEvent::Create(const char* prefab, EntityID attacker, EntityID target, bool useAttackerAsSource,
                                 float offsetX, float offsetY, float rotation, int64_t hitstopLevel, bool isPowerHit)
{
    auto event = std::make_unique<SpawnFXHitEvent>(useAttackerAsSource ? attacker : target);
    event->mPrefab = prefab != nullptr ? prefab : "";
    event->mOtherID = useAttackerAsSource ? target : attacker;
    event->mUseAttackerAsSource = useAttackerAsSource;
    event->mOffset = zarn::Vector2(Finite(offsetX), Finite(offsetY));
    // The value is made finite before it is normalized, and the result is kept with its fraction
    // here. Only the stream rounds it to whole degrees, so a peer may turn the effect by up to
    // half a degree differently.
    event->mRotation = NormalizeAngleDegrees(Finite(rotation));
    event->mHitstopLevel = uint8_t(ClampEventField(hitstopLevel, 8, "SpawnFXHit", "mHitstopLevel"));
    event->mIsPowerHit = isPowerHit;
    return QueueNetworkEvent(std::move(event));
}

uint32_t SpawnFXHitEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    // Both entities must exist here, since the handler is given the attacker and the target
    // together. FindGUID is asked only after Begin has succeeded, and 0 stands for an entity that
    // wasn't found.
    const bool found = call.Begin(game, mEntityID, "HandleNetEventFXHit");
    const uint32_t other = found ? call.FindGUID(mOtherID) : 0;
    if (!found || other == 0)
    {
        // Begin succeeded but Call will not be reached, so the value Begin left on the Lua stack
        // has to be removed by hand. Without the pop each such hit would leave one more value
        // behind.
        if (found)
            lua_pop(call.GetLuaState(), 1);
        SimLog(LogLevel_Warning, LogChannel_Network,
               "<%d> FXHit: Could not find GUID for either attacker netID=%d or target netID=%d",
               NetworkEventFields::TickOf(SimulationOf(game)), int32_t(mEntityID.Value()), int32_t(mOtherID.Value()));
        return 0;
    }
    call.PushString(mPrefab);
    // The handler takes the attacker first and the target second, whichever of them owns the
    // event. If the target is the event's entity, the first argument is the looked-up other and
    // the second is the call's own GUID.
    call.PushInt(mUseAttackerAsSource ? call.GetGUID() : other);
    call.PushInt(mUseAttackerAsSource ? other : call.GetGUID());
    call.PushNumber(mOffset.x);
    call.PushNumber(mOffset.y);
    call.PushNumber(mRotation);
    call.PushInt(mHitstopLevel);
    call.PushBool(mIsPowerHit);
    return call.Call(true);
}

void SpawnFXHitEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    WriteString(writer, mPrefab);
    WriteEntity(writer, mOtherID);
    writer.WriteBool(mUseAttackerAsSource);
    NetworkSerializationHelper::SerializeQuantizedVector2(writer, mOffset, kOffsetPairBits, kOffsetPairMin,
                                                          kOffsetPairMax);
    // Whole degrees are shifted by 180 so that they are written as an unsigned number: -90.4 is
    // rounded to -90 and goes out as 90. The clamp keeps the sum within 0 to 360; a value below
    // -180 would otherwise wrap to a huge unsigned number.
    const float degrees = std::clamp(std::round(NormalizeAngleDegrees(Finite(mRotation))), -180.0f, 180.0f);
    writer.WriteUInt32(uint32_t(int32_t(degrees) + 180), kRotationBits);
    writer.WriteUInt8(mHitstopLevel);
    writer.WriteBool(mIsPowerHit);
}

bool SpawnFXHitEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    if (!in.String(mPrefab, "mPrefab") || !in.Entity(mOtherID, "mOtherID") ||
        !in.Bool(mUseAttackerAsSource, "mUseAttackerAsSource"))
        return false;
    // Vectors have no method on the helper, so they are read from the reader itself and a failure
    // is reported through in.Fail. This has to happen exactly between the flag and the rotation,
    // as in OnSave.
    if (!NetworkSerializationHelper::DeserializeQuantizedVector2(reader, mOffset, kOffsetPairBits, kOffsetPairMin,
                                                                 kOffsetPairMax))
        return in.Fail("mOffset");
    uint32_t rotation = 0;
    // A sender writes whole degrees from 0 to 360; more names no heading.
    if (!reader.ReadUInt32(rotation, kRotationBits) || rotation > 360)
        return in.Fail("rotval");
    // Takes back the shift made by OnSave: 90 becomes -90, 0 becomes -180 and 360 becomes 180.
    mRotation = float(rotation) - 180.0f;
    return in.Bits(mHitstopLevel, 8, "mHitstopLevel") && in.Bool(mIsPowerHit, "mIsPowerHit");
}

// --- SpawnFXScorchMark ---------------------------------------------------------------------------------------

SpawnFXScorchMarkEvent::SpawnFXScorchMarkEvent()
    : EffectNetworkEvent(NetworkEventType_SpawnFXScorchMark, kDefaultLifetime)
{
}
SpawnFXScorchMarkEvent::SpawnFXScorchMarkEvent(EntityID entity)
    : EffectNetworkEvent(NetworkEventType_SpawnFXScorchMark, entity, true, kDefaultLifetime)
{
}

// The rotation is an integer held to nine bits, so 600 becomes 511. The three scales are stored
// unchanged, but peers receive them only within [0, 2].
uint32_t SpawnFXScorchMarkEvent::Create(EntityID entity, bool focus, float exploScale, float scorchScale,
                                        uint32_t scorchRot, float scorchFadeScale)
{
    auto event = std::make_unique<SpawnFXScorchMarkEvent>(entity);
    event->mFocus = focus;
    event->mExploScale = exploScale;
    event->mScorchScale = scorchScale;
    event->mScorchRot = ClampEventField(scorchRot, kRotationBits, "SpawnFXScorchMark", "mScorchRot");
    event->mScorchFadeScale = scorchFadeScale;
    return QueueNetworkEvent(std::move(event));
}

uint32_t SpawnFXScorchMarkEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!BeginOrWarn(call, game, mEntityID, "HandleNetEventFXScorchMark",
                     "<%d> FXScorchMark: Could not find GUID for entityID=%d"))
        return 0;
    call.PushGUID();
    call.PushBool(mFocus);
    call.PushNumber(mExploScale);
    call.PushNumber(mScorchScale);
    call.PushInt(mScorchRot);
    call.PushNumber(mScorchFadeScale);
    return call.Call();
}

void SpawnFXScorchMarkEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    writer.WriteBool(mFocus);
    writer.WriteQuantizedFloat(mExploScale, kScorchBits, 0.0f, kScorchMax);
    writer.WriteQuantizedFloat(mScorchScale, kScorchBits, 0.0f, kScorchMax);
    writer.WriteUInt32(mScorchRot, kRotationBits);
    writer.WriteQuantizedFloat(mScorchFadeScale, kScorchBits, 0.0f, kScorchMax);
}

bool SpawnFXScorchMarkEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    if (!in.Bool(mFocus, "mFocus") || !ReadQuantized(in, mExploScale, kScorchBits, 0.0f, kScorchMax, "mExploScale") ||
        !ReadQuantized(in, mScorchScale, kScorchBits, 0.0f, kScorchMax, "mScorchScale"))
        return false;
    // The rotation is held in 32 bits and is read directly, where the smaller fields go through
    // in.Bits. Any nine-bit value is accepted, matching the clamp in Create, which also lets
    // values above 360 through.
    if (!reader.ReadUInt32(mScorchRot, kRotationBits))
        return in.Fail("mScorchRot");
    return ReadQuantized(in, mScorchFadeScale, kScorchBits, 0.0f, kScorchMax, "mScorchFadeScale");
}

// --- HitShudder ----------------------------------------------------------------------------------------------

HitShudderEvent::HitShudderEvent() : NetworkEvent(NetworkEventType_HitShudder, kDefaultLifetime) {}
// Both numbers are clamped here and not in Start, so every event built for an entity is already
// fit for its 8-bit fields. An amount of 300 becomes 255.
HitShudderEvent::HitShudderEvent(EntityID entity, int64_t shudderAmount, int64_t animFrames)
    : NetworkEvent(NetworkEventType_HitShudder, entity, false, kDefaultLifetime),
      mShudderAmount(uint8_t(ClampEventField(shudderAmount, 8, "HitShudder", "mShudderAmount"))),
      mAnimFrames(uint8_t(ClampEventField(animFrames, 8, "HitShudder", "mAnimFrames")))
{
}

// Type and entity are enough: the amount and the frames are ignored, which lets Stop match a
// running shudder without knowing the values it was started with. It also means that shudders on
// the same entity can't be told apart.
bool HitShudderEvent::MatchesStopEvent(const NetworkEvent& candidate) const
{
    return MatchesStopHeader(candidate);
}

// The result of queueing is dropped because nobody needs it to end the shudder; Stop finds it by
// its entity.
void HitShudderEvent::Start(EntityID entity, int64_t shudderAmount, int64_t animFrames)
{
    QueueNetworkEvent(std::make_unique<HitShudderEvent>(entity, shudderAmount, animFrames));
}

void HitShudderEvent::Stop(EntityID entity)
{
    // This event is only a pattern to match against. Its zeros are placeholders, which is harmless
    // because MatchesStopEvent doesn't look at them.
    StopNetworkEvent(std::make_unique<HitShudderEvent>(entity, 0, 0));
}

uint32_t HitShudderEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!BeginOrWarn(call, game, mEntityID, "HandleNetEventHitShudderStart",
                     "<%d> FXHit: Could not find GUID for entity netID=%d"))
        return 0;
    call.PushGUID();
    call.PushInt(mShudderAmount);
    call.PushInt(mAnimFrames);
    return call.Call();
}

// The entity is looked up again, since it may have gone between the start and the stop. The stop
// has its own Lua handler, which gets the GUID alone because the amount and the frames of a
// pattern mean nothing.
void HitShudderEvent::HandleStop(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!BeginOrWarn(call, game, mEntityID, "HandleNetEventHitShudderStop",
                     "<%d> FXHit: Could not find GUID for entity netID=%d"))
        return;
    call.PushGUID();
    call.Call();
}

void HitShudderEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    writer.WriteUInt8(mShudderAmount);
    writer.WriteUInt8(mAnimFrames);
}

bool HitShudderEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    return in.Bits(mShudderAmount, 8, "mShudderAmount") && in.Bits(mAnimFrames, 8, "mAnimFrames");
}

// --- StartParticles ------------------------------------------------------------------------------------------

StartParticlesEvent::StartParticlesEvent() : EffectNetworkEvent(NetworkEventType_StartParticles, kDefaultLifetime) {}
StartParticlesEvent::StartParticlesEvent(EntityID entity)
    : EffectNetworkEvent(NetworkEventType_StartParticles, entity, true, kDefaultLifetime)
{
}

uint32_t StartParticlesEvent::Create(EntityID entity, const Options& options)
{
    auto event = std::make_unique<StartParticlesEvent>(entity);
    event->mOptions = options;
    // The peers refuse what is not a number; the creating machine applies what they will see.
    event->mOptions.angle = Finite(options.angle);
    event->mOptions.duration = Finite(options.duration);
    return QueueNetworkEvent(std::move(event));
}

// The instance name, not the particle effect's name, tells emitters on one entity apart. Two
// emitters named "left" and "right" can play the same effect and still be matched separately,
// while those with an empty instance name all match each other.
bool StartParticlesEvent::MatchesStopEvent(const NetworkEvent& candidate) const
{
    return MatchesStopHeader(candidate) &&
           static_cast<const StartParticlesEvent&>(candidate).mOptions.instanceName == mOptions.instanceName;
}

uint32_t StartParticlesEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventParticlesStart"))
        return 0;
    call.PushGUID();
    // The setters below write into this table, so it must stay on top of the stack until they are
    // done. Only options away from their default are set; the handler sees nil for the rest.
    call.PushNewTable();
    lua_State* L = call.GetLuaState();
    const Options& o = mOptions;
    // The key names cross over: the effect's name goes under "particlefxname", and "name" is the
    // instance name, the one MatchesStopEvent compares.
    SetStringField(L, "particlefxname", o.name);
    if (!o.instanceName.empty())
        SetStringField(L, "name", o.instanceName);
    if (!o.followSymbol.empty())
        SetStringField(L, "followsymbol", o.followSymbol);
    SetOffsetFields(L, o.offset);
    if (o.angle != 0.0f)
        SetNumberField(L, "angle", o.angle);
    if (o.isChild)
        SetBoolField(L, "ischild", true);
    // Zero and negative durations are both left out, so the handler sees no time limit in either
    // case.
    if (o.duration > 0.0f)
        SetNumberField(L, "duration", o.duration);
    if (o.useEntityFacing)
        SetBoolField(L, "use_entity_facing", true);
    if (o.renderInFront)
        SetBoolField(L, "render_in_front", true);
    if (o.stopAtExitState)
        SetBoolField(L, "stopatexitstate", true);
    if (o.detachAtExitState)
        SetBoolField(L, "detachatexitstate", true);
    return call.Call(true);
}

void StartParticlesEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    // The angle and the duration travel as full floats, unlike the quantized offset, so they
    // arrive unchanged. They must be finite, because OnLoad rejects the whole event otherwise.
    const Options& o = mOptions;
    WriteString(writer, o.name);
    WriteString(writer, o.instanceName);
    WriteString(writer, o.followSymbol);
    WriteOffsetVector(writer, o.offset);
    writer.WriteFloat(o.angle);
    writer.WriteBool(o.isChild);
    writer.WriteFloat(o.duration);
    writer.WriteBool(o.useEntityFacing);
    writer.WriteBool(o.renderInFront);
    writer.WriteBool(o.stopAtExitState);
    writer.WriteBool(o.detachAtExitState);
}

bool StartParticlesEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    Options& o = mOptions;
    return in.String(o.name, "mName") && in.String(o.instanceName, "mInstanceName") &&
           in.String(o.followSymbol, "mFollowSymbol") && ReadOffsetVector(in, o.offset, "mOffset") &&
           ReadFloat(in, o.angle, "mAngle") && in.Bool(o.isChild, "mIsChild") && ReadFloat(in, o.duration, "mDuration") &&
           in.Bool(o.useEntityFacing, "mUseEntityFacing") && in.Bool(o.renderInFront, "mRenderInFront") &&
           in.Bool(o.stopAtExitState, "mStopAtExitState") && in.Bool(o.detachAtExitState, "mDetachAtExitState");
}

// --- StopParticles -------------------------------------------------------------------------------------------

StopParticlesEvent::StopParticlesEvent() : SingleStringNetworkEvent(NetworkEventType_StopParticles, kDefaultLifetime) {}
StopParticlesEvent::StopParticlesEvent(EntityID entity)
    : SingleStringNetworkEvent(NetworkEventType_StopParticles, entity, true, kDefaultLifetime)
{
}

uint32_t StopParticlesEvent::Create(EntityID entity, const char* name)
{
    auto event = std::make_unique<StopParticlesEvent>(entity);
    event->mName = name != nullptr ? name : "";
    return QueueNetworkEvent(std::move(event));
}

uint32_t StopParticlesEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventParticlesStop"))
        return 0;
    call.PushGUID();
    // Without a name the handler is called with the GUID alone, so it sees nil as its second
    // argument. The name itself is the base class's string, which is why no save or load appears
    // for this event here.
    if (!mName.empty())
        call.PushString(mName);
    return call.Call();
}

// --- ParticlesOneShotAtPosition ------------------------------------------------------------------------------

ParticlesOneShotAtPositionEvent::ParticlesOneShotAtPositionEvent()
    : EffectNetworkEvent(NetworkEventType_ParticlesOneShotAtPosition, kDefaultLifetime)
{
}
ParticlesOneShotAtPositionEvent::ParticlesOneShotAtPositionEvent(EntityID entity)
    : EffectNetworkEvent(NetworkEventType_ParticlesOneShotAtPosition, entity, true, kDefaultLifetime)
{
}

// Takes ownership of the parameter table, which afterwards lives as long as the event.
uint32_t ParticlesOneShotAtPositionEvent::Create(EntityID entity, const zarn::Vector3& position, const char* fxName,
                                                 float lifetime, std::unique_ptr<NetworkLuaTable> params)
{
    auto event = std::make_unique<ParticlesOneShotAtPositionEvent>(entity);
    event->mPosition = position;
    event->mFxName = fxName != nullptr ? fxName : "";
    event->mFxLifetime = lifetime;
    // A table nested too deeply is dropped, but the effect is still queued. Because the event
    // itself loses the table, the creating machine also plays the effect without parameters and
    // doesn't differ from its peers.
    if (params != nullptr && NetworkEventFields::TableDepth(*params) > NetworkEventFields::kMaxPeerTableDepth)
    {
        SimLog(LogLevel_Warning, LogChannel_Network,
               "ParticlesOneShotAtPosition: params nest deeper than %d levels and are not sent",
               NetworkEventFields::kMaxPeerTableDepth);
        params.reset();
    }
    event->mParams = std::move(params);
    return QueueNetworkEvent(std::move(event));
}

uint32_t ParticlesOneShotAtPositionEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!BeginOrWarn(call, game, mEntityID, "HandleNetEventParticlesOneShotAtPosition",
                     "<%d> ParticlesOneShotAtPosition: Could not find GUID for entityID=%d"))
        return 0;
    call.PushGUID();
    call.PushNewTable();
    lua_State* L = call.GetLuaState();
    const float position[3] = {mPosition.x, mPosition.y, mPosition.z};
    for (int i = 0; i < 3; ++i)
    {
        // Builds a plain Lua array of x, y, z at indices 1 to 3, as Lua counts from 1. After the
        // push the table lies at -2, and lua_rawseti pops the number again, so the table is back
        // on top for the next round.
        lua_pushnumber(L, position[i]);
        lua_rawseti(L, -2, i + 1);
    }
    call.PushString(mFxName);
    call.PushNumber(mFxLifetime);
    call.PushTable(mParams.get());
    return call.Call(true);
}

void ParticlesOneShotAtPositionEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    NetworkSerializationHelper::SerializePosition(writer, mPosition);
    WriteString(writer, mFxName);
    // A half float keeps about three significant digits, so a lifetime of 10.01 reaches a peer as
    // about 10.008. The creating machine uses the value it was given.
    writer.WriteHalfFloat(mFxLifetime);
    // Starts with a flag that says whether a table follows, which OnLoad reads as hasParams.
    NetworkEventPayload::WriteOptionalTable(writer, mParams.get());
}

bool ParticlesOneShotAtPositionEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    if (!NetworkSerializationHelper::DeserializePosition(reader, mPosition))
        return in.Fail("mPosition");
    bool hasParams = false;
    if (!in.String(mFxName, "mFxName") || !ReadHalf(in, mFxLifetime, "mLifetime") || !in.Bool(hasParams, "hasParams"))
        return false;
    // The table is the last field, so it can be left out entirely when the flag is false; mParams
    // is then cleared.
    mParams = hasParams ? NetworkEventFields::ReadTable(reader, logger) : nullptr;
    return true;
}

// --- SpawnEffect ---------------------------------------------------------------------------------------------

SpawnEffectEvent::SpawnEffectEvent() : EffectNetworkEvent(NetworkEventType_SpawnEffect, kDefaultLifetime) {}
SpawnEffectEvent::SpawnEffectEvent(EntityID entity)
    : EffectNetworkEvent(NetworkEventType_SpawnEffect, entity, true, kDefaultLifetime)
{
}

uint32_t SpawnEffectEvent::Create(EntityID entity, const Options& options)
{
    auto event = std::make_unique<SpawnEffectEvent>(entity);
    event->mOptions = options;
    event->mOptions.rotation = NormalizeAngleDegrees(Finite(options.rotation));
    // kNoOrientation is a marker and not an orientation, so it must bypass the clamp. Clamped to
    // two bits it would turn into an ordinary value from 0 to 3, and the effect would be given an
    // orientation that nobody chose.
    if (options.orientation != kNoOrientation)
        event->mOptions.orientation = ClampEventField(options.orientation, kOrientationBits, "SpawnEffect", "mOrientation");
    return QueueNetworkEvent(std::move(event));
}

// Effects on one entity are told apart by name only. Two with the same name but different offsets
// or symbols match the same stop.
bool SpawnEffectEvent::MatchesStopEvent(const NetworkEvent& candidate) const
{
    return MatchesStopHeader(candidate) && static_cast<const SpawnEffectEvent&>(candidate).mOptions.name == mOptions.name;
}

uint32_t SpawnEffectEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventEffectStart"))
        return 0;
    call.PushGUID();
    call.PushNewTable();
    lua_State* L = call.GetLuaState();
    const Options& o = mOptions;
    SetStringField(L, "fxname", o.name);
    if (!o.followSymbol.empty())
        SetStringField(L, "followsymbol", o.followSymbol);
    // An absolute offset is a place, so each component is set even if it is 0; leaving one out
    // would lose a real coordinate. A relative offset of about 0 changes nothing and may be left
    // out.
    if (o.isOffsetAbsolute)
    {
        SetBoolField(L, "offset_is_absolute", true);
        SetNumberField(L, "offx", o.offset.x);
        SetNumberField(L, "offy", o.offset.y);
        SetNumberField(L, "offz", o.offset.z);
    }
    else
    {
        SetOffsetFields(L, o.offset);
    }
    if (o.isChild)
        SetBoolField(L, "ischild", true);
    if (o.rotateZOffset)
        SetBoolField(L, "rotatezoffset", true);
    if (o.inheritRotation)
        SetBoolField(L, "inheritrotation", true);
    if (o.rotation != 0.0f)
        SetNumberField(L, "rotation", o.rotation);
    if (o.scaleTransform)
        SetBoolField(L, "scale_applies_to_transform", true);
    if (DiffersFromOne(o.scale.x))
        SetNumberField(L, "scalex", o.scale.x);
    // The height scale is passed on only if the scale applies to the transform, while x and z are
    // passed on either way. A scale of (1, 2, 1) without that flag therefore leaves no trace in
    // the table.
    if (o.scaleTransform && DiffersFromOne(o.scale.y))
        SetNumberField(L, "scaley", o.scale.y);
    if (DiffersFromOne(o.scale.z))
        SetNumberField(L, "scalez", o.scale.z);
    if (o.stopAtExitState)
        SetBoolField(L, "stopatexitstate", true);
    if (o.detachAtExitState)
        SetBoolField(L, "detachatexitstate", true);
    if (o.flipFacingAndRotation)
        SetBoolField(L, "flipfacingandrotation", true);
    if (o.orientation != kNoOrientation)
        SetIntegerField(L, "orientation", o.orientation);
    return call.Call(true);
}

void SpawnEffectEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    const Options& o = mOptions;
    WriteString(writer, o.name);
    WriteString(writer, o.followSymbol);
    writer.WriteBool(o.isOffsetAbsolute);
    // An absolute position can lie far outside [-10, 10], which the quantized form can't express,
    // so it goes as half floats. The flag written just before tells the reader which of the two
    // forms follows.
    if (o.isOffsetAbsolute)
        NetworkSerializationHelper::SerializeHalfVector3(writer, o.offset);
    else
        WriteOffsetVector(writer, o.offset);
    writer.WriteBool(o.isChild);
    writer.WriteBool(o.rotateZOffset);
    writer.WriteBool(o.inheritRotation);
    // A rotation within 0.00001 of 0 counts as the default. The default given here must be the
    // same as the one in OnLoad, where it fills in for the value.
    NetworkSerializationHelper::SerializeHalfFloatOrDefault(writer, o.rotation, 0.0f, kRotationEpsilon);
    writer.WriteBool(o.scaleTransform);
    NetworkSerializationHelper::SerializeQuantizedVector3(writer, o.scale, kScaleVectorBits, kScaleVectorMin,
                                                          kScaleVectorMax);
    writer.WriteBool(o.stopAtExitState);
    writer.WriteBool(o.detachAtExitState);
    writer.WriteBool(o.flipFacingAndRotation);
    // The flag is true when there is no orientation, and the two bits follow only when it is
    // false. The marker itself is never put into the two-bit field.
    writer.WriteBool(o.orientation == kNoOrientation);
    // Holds the value to 3, the largest that two bits can take, even if the options were not
    // filled by Create.
    if (o.orientation != kNoOrientation)
        writer.WriteUInt32(std::min<uint32_t>(o.orientation, (1u << kOrientationBits) - 1), kOrientationBits);
}

bool SpawnEffectEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    Options& o = mOptions;
    if (!in.String(o.name, "mName") || !in.String(o.followSymbol, "mFollowSymbol") ||
        !in.Bool(o.isOffsetAbsolute, "mIsOffsetAbsolute"))
        return false;
    // The flag just read picks the decoder. The two forms take different numbers of bits, so
    // choosing the wrong one would also spoil every field after the offset.
    if (o.isOffsetAbsolute ? !NetworkSerializationHelper::DeserializeHalfVector3(reader, o.offset)
                           : !NetworkSerializationHelper::DeserializeQuantizedVector3(
                                 reader, o.offset, kOffsetVectorBits, kOffsetVectorMin, kOffsetVectorMax))
        return in.Fail("mOffset");
    if (!in.Bool(o.isChild, "mIsChild") || !in.Bool(o.rotateZOffset, "mRotateZOffset") ||
        !in.Bool(o.inheritRotation, "mInheritRotation"))
        return false;
    if (!NetworkSerializationHelper::DeserializeHalfFloatOrDefault(reader, 0.0f, o.rotation))
        return in.Fail("mRotation");
    if (!in.Bool(o.scaleTransform, "mScaleTransform"))
        return false;
    if (!NetworkSerializationHelper::DeserializeQuantizedVector3(reader, o.scale, kScaleVectorBits, kScaleVectorMin,
                                                                 kScaleVectorMax))
        return in.Fail("mScale");
    bool useDefault = false;
    if (!in.Bool(o.stopAtExitState, "mStopAtExitState") || !in.Bool(o.detachAtExitState, "mDetachAtExitState") ||
        !in.Bool(o.flipFacingAndRotation, "mFlipFacingAndRotation") || !in.Bool(useDefault, "useOrientationDefault"))
        return false;
    // Nothing follows the flag in this case, and the orientation keeps the value the event was
    // built with. Reading two more bits here would take them from whatever comes next in the
    // stream.
    if (useDefault)
        return true;
    uint8_t orientation = 0;
    if (!in.Bits(orientation, kOrientationBits, "mOrientation"))
        return false;
    o.orientation = orientation;
    return true;
}

// --- StopEffect ----------------------------------------------------------------------------------------------

StopEffectEvent::StopEffectEvent() : EffectNetworkEvent(NetworkEventType_StopEffect, kDefaultLifetime) {}

uint32_t StopEffectEvent::Handle(cSimulationGame* game)
{
    (void)game;
    return 0;
}

// This event has no fields of its own to read, so it takes no bits from the stream and can't fail.
bool StopEffectEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    (void)reader;
    (void)logger;
    return true;
}

// --- SGRunStopAutogen ----------------------------------------------------------------------------------------

SGRunStopAutogenEvent::SGRunStopAutogenEvent()
    : EffectNetworkEvent(NetworkEventType_SGRunStopAutogen, kDefaultLifetime)
{
}
SGRunStopAutogenEvent::SGRunStopAutogenEvent(EntityID entity)
    : EffectNetworkEvent(NetworkEventType_SGRunStopAutogen, entity, true, kDefaultLifetime)
{
}

uint32_t SGRunStopAutogenEvent::Create(EntityID entity)
{
    return QueueNetworkEvent(std::make_unique<SGRunStopAutogenEvent>(entity));
}

// A one-shot request with nothing running afterwards, so no stop ever matches it.
bool SGRunStopAutogenEvent::MatchesStopEvent(const NetworkEvent& candidate) const
{
    (void)candidate;
    return false;
}

uint32_t SGRunStopAutogenEvent::Handle(cSimulationGame* game)
{
    // Each step may be null while a game is starting or ending, so the chain passes a null on to
    // the single test below. The entity itself is needed here, before any Lua call is opened, to
    // learn whether this machine runs it.
    const cSimulation* simulation = SimulationOf(game);
    const cNetworkEntityManager* entities = simulation != nullptr ? simulation->GetNetworkEntityManager() : nullptr;
    const cEntity* entity = entities != nullptr ? entities->GetEntity(mEntityID) : nullptr;
    // The machine that runs the entity's state graph stops its own run.
    if (entity == nullptr || entity->IsLocalOrMinimal())
        return 0;
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventSGRunStopAutogen"))
        return 0;
    call.PushGUID();
    return call.Call();
}

bool SGRunStopAutogenEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    (void)reader;
    (void)logger;
    return true;
}

// --- PlayGroundImpact ----------------------------------------------------------------------------------------

PlayGroundImpactEvent::PlayGroundImpactEvent()
    : EffectNetworkEvent(NetworkEventType_PlayGroundImpact, kDefaultLifetime)
{
}
PlayGroundImpactEvent::PlayGroundImpactEvent(EntityID entity)
    : EffectNetworkEvent(NetworkEventType_PlayGroundImpact, entity, true, kDefaultLifetime)
{
}

// The pairs lie on the ground: x is the first component and z is held in the one called y. Type
// and size are each held to two bits, so 5 goes out as 3.
uint32_t PlayGroundImpactEvent::Create(EntityID entity, const char* followSymbol, uint32_t impactType,
                                       uint32_t impactSize, bool inheritRotation, const zarn::Vector2& offsetXZ,
                                       const zarn::Vector2& scaleXZ)
{
    auto event = std::make_unique<PlayGroundImpactEvent>(entity);
    event->mFollowSymbol = followSymbol != nullptr ? followSymbol : "";
    event->mImpactType = uint8_t(ClampEventField(impactType, kImpactBits, "PlayGroundImpact", "mImpactType"));
    event->mImpactSize = uint8_t(ClampEventField(impactSize, kImpactBits, "PlayGroundImpact", "mImpactSize"));
    event->mInheritRotation = inheritRotation;
    event->mOffsetXZ = offsetXZ;
    event->mScaleXZ = scaleXZ;
    return QueueNetworkEvent(std::move(event));
}

// An impact is played once and is never stopped, whatever the candidate is.
bool PlayGroundImpactEvent::MatchesStopEvent(const NetworkEvent& candidate) const
{
    (void)candidate;
    return false;
}

uint32_t PlayGroundImpactEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventPlayGroundImpact"))
        return 0;
    call.PushGUID();
    call.PushNewTable();
    lua_State* L = call.GetLuaState();
    if (!mFollowSymbol.empty())
        SetStringField(L, "followsymbol", mFollowSymbol);
    // Type and size are set even when 0, because 0 is one of their ordinary values and not a sign
    // that the option is missing.
    SetIntegerField(L, "impact_type", mImpactType);
    SetIntegerField(L, "impact_size", mImpactSize);
    if (mInheritRotation)
        SetBoolField(L, "inheritrotation", true);
    if (std::fabs(mOffsetXZ.x) > kOffsetTolerance)
        SetNumberField(L, "offx", mOffsetXZ.x);
    // The second component is the z axis, so it goes under "offz" and is tested with the ground
    // tolerance, not the larger one for heights. The same goes for "scalez" below, and no height
    // is sent at all.
    if (std::fabs(mOffsetXZ.y) > kOffsetTolerance)
        SetNumberField(L, "offz", mOffsetXZ.y);
    if (DiffersFromOne(mScaleXZ.x))
        SetNumberField(L, "scalex", mScaleXZ.x);
    if (DiffersFromOne(mScaleXZ.y))
        SetNumberField(L, "scalez", mScaleXZ.y);
    return call.Call(true);
}

void PlayGroundImpactEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    WriteString(writer, mFollowSymbol);
    writer.WriteUInt8(mImpactType, kImpactBits);
    writer.WriteUInt8(mImpactSize, kImpactBits);
    writer.WriteBool(mInheritRotation);
    // Offset and scale use different widths as well as ranges, 12 bits against 10, so their tables
    // can't be exchanged between the two calls.
    NetworkSerializationHelper::SerializeQuantizedVector2(writer, mOffsetXZ, kOffsetPairBits, kOffsetPairMin,
                                                          kOffsetPairMax);
    NetworkSerializationHelper::SerializeQuantizedVector2(writer, mScaleXZ, kScalePairBits, kScalePairMin,
                                                          kScalePairMax);
}

bool PlayGroundImpactEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    if (!in.String(mFollowSymbol, "mFollowSymbol") || !in.Bits(mImpactType, kImpactBits, "mImpactType") ||
        !in.Bits(mImpactSize, kImpactBits, "mImpactSize") || !in.Bool(mInheritRotation, "mInheritRotation"))
        return false;
    if (!NetworkSerializationHelper::DeserializeQuantizedVector2(reader, mOffsetXZ, kOffsetPairBits, kOffsetPairMin,
                                                                 kOffsetPairMax))
        return in.Fail("mOffsetXZ");
    // A scale of 1 lies a third of the way through [-1, 5]. Any small rounding on the way stays
    // below the 0.01 that DiffersFromOne allows, so an unscaled impact still arrives as unscaled.
    if (!NetworkSerializationHelper::DeserializeQuantizedVector2(reader, mScaleXZ, kScalePairBits, kScalePairMin,
                                                                 kScalePairMax))
        return in.Fail("mScaleXZ");
    return true;
}

void RegisterEffectEvents(NetworkEventFactory& factory)
{
    // Each class must be registered under the same type that its constructors pass to the base.
    // The stop matchers compare that type and then cast to the class, so a crossed pair would make
    // them read the wrong object. A new effect event needs its line here as well as its class.
    factory.Register<SwipeFXAttachEvent>(NetworkEventType_SwipeFXAttach);
    factory.Register<SwipeFXDetachEvent>(NetworkEventType_SwipeFXDetach);
    factory.Register<SpawnFXDeathEvent>(NetworkEventType_SpawnFXDeath);
    factory.Register<SpawnFXHitEvent>(NetworkEventType_SpawnFXHit);
    factory.Register<SpawnFXScorchMarkEvent>(NetworkEventType_SpawnFXScorchMark);
    factory.Register<HitShudderEvent>(NetworkEventType_HitShudder);
    factory.Register<StartParticlesEvent>(NetworkEventType_StartParticles);
    factory.Register<StopParticlesEvent>(NetworkEventType_StopParticles);
    factory.Register<ParticlesOneShotAtPositionEvent>(NetworkEventType_ParticlesOneShotAtPosition);
    factory.Register<SpawnEffectEvent>(NetworkEventType_SpawnEffect);
    factory.Register<StopEffectEvent>(NetworkEventType_StopEffect);
    factory.Register<SGRunStopAutogenEvent>(NetworkEventType_SGRunStopAutogen);
    factory.Register<PlayGroundImpactEvent>(NetworkEventType_PlayGroundImpact);
}
