/*
 * Turns sound requests into network events and plays them through Lua handlers. Create copies the
 * caller's arguments into an event, holds the numbers to their wire widths and queues it; Handle
 * later finds the entity and pushes the arguments in the order the Lua function takes them. OnSave
 * and OnLoad share one field order and one set of bit widths, so a change to either needs the same
 * change in the other. Where a class compares events for a stop, it uses the names that identify
 * the sound and leaves volumes, counts and values out.
 */
#include "networklib/network_event_sound.h"

#include "networklib/network_event_types.h"
#include "zarn_sys/bit_stream.h"

using NetworkEventPayload::kVolumeBits;
using NetworkEventPayload::WriteEntity;
using NetworkEventPayload::WriteString;

namespace
{

// A std::string must not be built from a null pointer, so a missing name becomes an empty string
// before it reaches an event field.
std::string TextOrEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

constexpr float kLifetime = NetworkEvent::kDefaultLifetime;

// Returns the concrete type rather than the base, so that Create can fill the event's own fields
// before handing it over to the queue.
template <typename Event> std::unique_ptr<Event> MakeFor(EntityID entity)
{
    return std::make_unique<Event>(entity);
}

} // namespace

// Each type number must be paired with the class whose constructor passes that same number. With a
// wrong pair, a received payload would be read by another class's OnLoad.
void RegisterSoundEvents(NetworkEventFactory& factory)
{
    factory.Register<PlaySoundEvent>(NetworkEventType_PlaySound);
    factory.Register<PlaySoundDataEvent>(NetworkEventType_PlaySoundData);
    factory.Register<PlayCountedSoundEvent>(NetworkEventType_PlayCountedSound);
    factory.Register<PlayWindowedSoundEvent>(NetworkEventType_PlayWindowedSound);
    factory.Register<PlaySoundWithParamsEvent>(NetworkEventType_PlaySoundWithParams);
    factory.Register<KillSoundEvent>(NetworkEventType_KillSound);
    factory.Register<SetSoundInstanceParamEvent>(NetworkEventType_SetSoundInstanceParam);
}

// PlaySound ------------------------------------------------------------------------------------------------

PlaySoundEvent::PlaySoundEvent(EntityID entity)
    : SingleStringNetworkEvent(NetworkEventType_PlaySound, entity, true, kLifetime)
{
    // The payload and the Lua call are inherited from the single-string base; what this class
    // supplies is the function name.
    mHandler = "HandleNetEventPlaySound";
}

// PlaySoundData --------------------------------------------------------------------------------------------

PlaySoundDataEvent::PlaySoundDataEvent(EntityID entity)
    : NetworkEvent(NetworkEventType_PlaySoundData, entity, true, kLifetime)
{
}

uint32_t PlaySoundDataEvent::Create(EntityID entity, bool isSoundEvent, const char* name, const char* instanceName,
                                    EntityID instigator, int64_t volume, bool autoStop, int64_t maxCount,
                                    bool stopAtExitState)
{
    auto event = MakeFor<PlaySoundDataEvent>(entity);
    event->mIsSoundEvent = isSoundEvent;
    event->mName = TextOrEmpty(name);
    event->mInstanceName = TextOrEmpty(instanceName);
    event->mInstigator = instigator;
    // The clamp has to come before the cast. With 7 bits a volume of 300 is held to 127, while a
    // bare cast to uint8_t would quietly wrap it to 44.
    event->mVolume = uint8_t(ClampEventField(volume, kVolumeBits, "PlaySoundData", "volume"));
    event->mAutoStop = autoStop;
    event->mMaxCount = uint8_t(ClampEventField(maxCount, kVolumeBits, "PlaySoundData", "maxCount"));
    event->mStopAtExitState = stopAtExitState;
    return QueueNetworkEvent(std::move(event));
}

// Both names must agree: the same sound started under two instance names counts as two sounds.
// Volume, instigator and the flags play no part.
bool PlaySoundDataEvent::MatchesStopEvent(const NetworkEvent& candidate) const
{
    if (!MatchesStopHeader(candidate))
        return false;
    // The cast relies on the header check above having turned away events of other types.
    const auto& other = static_cast<const PlaySoundDataEvent&>(candidate);
    return other.mName == mName && other.mInstanceName == mInstanceName;
}

// The Lua function receives the entity's GUID, a table of sound settings, the instance name and
// the instigator's GUID, in that order.
uint32_t PlaySoundDataEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventPlaySoundData"))
        return 0;
    call.PushGUID();
    call.PushNewTable();
    // The flag has no field of its own in the table. The handler can tell the two kinds of sound
    // apart by which key holds the name.
    call.SetField(mIsSoundEvent ? "soundevent" : "fmodevent", mName);
    // SetField is also called with strings and bools, so the cast makes plain that this byte goes
    // in as an integer.
    call.SetField("volume", int64_t(mVolume));
    call.SetField("autostop", mAutoStop);
    // A count of 0 leaves the key out, so the handler sees nil. In Lua 0 is true, so a stored 0
    // would pass a simple test for a limit.
    if (mMaxCount != 0)
        call.SetField("sound_max_count", int64_t(mMaxCount));
    call.SetField("stopatexitstate", mStopAtExitState);
    call.PushString(mInstanceName);
    // The instigator is looked up on the machine that applies the event, and the result is pushed
    // even if it is 0 because the entity is not found here.
    call.PushInt(call.FindGUID(mInstigator));
    return call.Call();
}

void PlaySoundDataEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    WriteString(writer, mName);
    WriteEntity(writer, mInstigator);
    writer.WriteUInt8(mVolume, kVolumeBits);
    writer.WriteUInt8(mMaxCount, kVolumeBits);
    writer.WriteBool(mAutoStop);
    WriteString(writer, mInstanceName);
    writer.WriteBool(mStopAtExitState);
    writer.WriteBool(mIsSoundEvent);
}

bool PlaySoundDataEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    // The chain stops at the first read that fails, so later fields keep the values they had and
    // the load as a whole reports false.
    return in.String(mName, "mName") && in.Entity(mInstigator, "mInstigator") &&
           in.Bits(mVolume, kVolumeBits, "mVolume") && in.Bits(mMaxCount, kVolumeBits, "mMaxCount") &&
           in.Bool(mAutoStop, "mAutoStop") && in.String(mInstanceName, "mInstanceName") &&
           in.Bool(mStopAtExitState, "mStopAtExitState") && in.Bool(mIsSoundEvent, "mIsSoundEvent");
}

// PlayCountedSound -----------------------------------------------------------------------------------------

PlayCountedSoundEvent::PlayCountedSoundEvent(EntityID entity)
    : NetworkEvent(NetworkEventType_PlayCountedSound, entity, true, kLifetime)
{
}

// The instance name comes before the event name here, the reverse of PlaySoundData. Both are plain
// strings, so swapped arguments would still compile.
uint32_t PlayCountedSoundEvent::Create(EntityID entity, const char* instanceName, const char* eventName, int64_t volume,
                                       int64_t maxCount, bool stopAtExitState)
{
    auto event = MakeFor<PlayCountedSoundEvent>(entity);
    event->mInstanceName = TextOrEmpty(instanceName);
    event->mEventName = TextOrEmpty(eventName);
    event->mVolume = uint8_t(ClampEventField(volume, kVolumeBits, "PlayCountedSound", "volume"));
    event->mMaxCount = uint8_t(ClampEventField(maxCount, kVolumeBits, "PlayCountedSound", "maxCount"));
    event->mStopAtExitState = stopAtExitState;
    return QueueNetworkEvent(std::move(event));
}

// Only the instance name is compared. Two events with equal headers and empty instance names
// therefore match even if they play different sounds.
bool PlayCountedSoundEvent::MatchesStopEvent(const NetworkEvent& candidate) const
{
    return MatchesStopHeader(candidate) &&
           static_cast<const PlayCountedSoundEvent&>(candidate).mInstanceName == mInstanceName;
}

uint32_t PlayCountedSoundEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventPlayCountedSound"))
        return 0;
    call.PushGUID();
    call.PushNewTable();
    call.SetField("soundevent", mEventName);
    // An unnamed instance gets no key at all, so the handler finds nil rather than an empty
    // string, which Lua would treat as true.
    if (!mInstanceName.empty())
        call.SetField("name", mInstanceName);
    call.SetField("volume", int64_t(mVolume));
    // Passed even when it is 0, unlike the count of PlaySoundData, so the handler has to deal with
    // 0 itself.
    call.SetField("maxcount", int64_t(mMaxCount));
    call.SetField("stopatexitstate", mStopAtExitState);
    return call.Call();
}

void PlayCountedSoundEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    WriteString(writer, mInstanceName);
    WriteString(writer, mEventName);
    writer.WriteUInt8(mVolume, kVolumeBits);
    writer.WriteUInt8(mMaxCount, kVolumeBits);
    writer.WriteBool(mStopAtExitState);
}

bool PlayCountedSoundEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    return in.String(mInstanceName, "mInstanceName") && in.String(mEventName, "mEventName") &&
           in.Bits(mVolume, kVolumeBits, "mVolume") && in.Bits(mMaxCount, kVolumeBits, "mMaxCount") &&
           in.Bool(mStopAtExitState, "mStopAtExitState");
}

// PlayWindowedSound ----------------------------------------------------------------------------------------

PlayWindowedSoundEvent::PlayWindowedSoundEvent(EntityID entity)
    : NetworkEvent(NetworkEventType_PlayWindowedSound, entity, true, kLifetime)
{
}

uint32_t PlayWindowedSoundEvent::Create(EntityID entity, const char* eventName, int64_t volume, int64_t windowFrames,
                                        EntityID instigator)
{
    auto event = MakeFor<PlayWindowedSoundEvent>(entity);
    event->mEventName = TextOrEmpty(eventName);
    event->mVolume = uint8_t(ClampEventField(volume, kVolumeBits, "PlayWindowedSound", "volume"));
    // Four bits hold 0 to 15, so a window of 20 frames is held to 15 here, before the event is
    // queued.
    event->mWindowFrames =
        uint8_t(ClampEventField(windowFrames, kWindowFramesBits, "PlayWindowedSound", "windowFrames"));
    event->mInstigatorEntityID = instigator;
    return QueueNetworkEvent(std::move(event));
}

uint32_t PlayWindowedSoundEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventPlayWindowedSound"))
        return 0;
    call.PushGUID();
    call.PushString(mEventName);
    call.PushInt(mVolume);
    call.PushInt(mWindowFrames);
    // The instigator is the last argument, so it can be left out without moving the others. A Lua
    // handler then sees nil in its place, both for no instigator and for one this machine doesn't
    // know.
    const uint32_t instigator = call.FindGUID(mInstigatorEntityID);
    if (instigator != 0)
        call.PushInt(instigator);
    return call.Call();
}

void PlayWindowedSoundEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    WriteString(writer, mEventName);
    writer.WriteUInt8(mVolume, kVolumeBits);
    writer.WriteUInt8(mWindowFrames, kWindowFramesBits);
    WriteEntity(writer, mInstigatorEntityID);
}

bool PlayWindowedSoundEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    // An instigator unknown to this machine is no reason to reject the event: its ID is read here,
    // and Handle looks up the GUID later.
    return in.String(mEventName, "mEventName") && in.Bits(mVolume, kVolumeBits, "mVolume") &&
           in.Bits(mWindowFrames, kWindowFramesBits, "mWindowFrames") &&
           in.Entity(mInstigatorEntityID, "mInstigatorEntityID");
}

// PlaySoundWithParams --------------------------------------------------------------------------------------

PlaySoundWithParamsEvent::PlaySoundWithParamsEvent(EntityID entity)
    : NetworkEvent(NetworkEventType_PlaySoundWithParams, entity, true, kLifetime)
{
}

// The event takes over the table, so the caller's pointer is empty afterwards. The queue's result
// is dropped, so callers get no number back as they do from PlaySoundData.
void PlaySoundWithParamsEvent::Create(EntityID entity, const char* eventName, std::unique_ptr<NetworkLuaTable> params,
                                      int64_t volume, bool autoStop)
{
    auto event = MakeFor<PlaySoundWithParamsEvent>(entity);
    event->mEventName = TextOrEmpty(eventName);
    event->mParams = std::move(params);
    event->mVolume = uint8_t(ClampEventField(volume, kVolumeBits, "PlaySoundWithParams", "volume"));
    event->mAutoStop = autoStop;
    QueueNetworkEvent(std::move(event));
}

// The parameters are not compared: the same event name with two different tables still matches.
bool PlaySoundWithParamsEvent::MatchesStopEvent(const NetworkEvent& candidate) const
{
    return MatchesStopHeader(candidate) &&
           static_cast<const PlaySoundWithParamsEvent&>(candidate).mEventName == mEventName;
}

uint32_t PlaySoundWithParamsEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventPlaySoundWithParams"))
        return 0;
    call.PushGUID();
    call.PushString(mEventName);
    // Called for a null table too. Two more arguments follow, and the handler tells them apart by
    // position alone.
    call.PushTable(mParams.get());
    call.PushInt(mVolume);
    call.PushBool(mAutoStop);
    return call.Call();
}

void PlaySoundWithParamsEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    WriteString(writer, mEventName);
    writer.WriteUInt8(mVolume, kVolumeBits);
    writer.WriteBool(mAutoStop);
    // The table is written last although Handle passes it third: the wire order and the argument
    // order are independent, and only OnLoad has to follow this one.
    NetworkEventPayload::WriteOptionalTable(writer, mParams.get());
}

bool PlaySoundWithParamsEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    return in.String(mEventName, "mEventName") && in.Bits(mVolume, kVolumeBits, "mVolume") &&
           in.Bool(mAutoStop, "mAutoStop") && in.OptionalTable(mParams, "hasParams");
}

// KillSound ------------------------------------------------------------------------------------------------

KillSoundEvent::KillSoundEvent(EntityID entity)
    : SingleStringNetworkEvent(NetworkEventType_KillSound, entity, true, kLifetime)
{
    // HandleStop is empty in the play events that define it here, so stopping those silences
    // nothing. Ending a sound by name takes this event of its own.
    mHandler = "HandleNetEventKillSound";
}

// SetSoundInstanceParam ------------------------------------------------------------------------------------

SetSoundInstanceParamEvent::SetSoundInstanceParamEvent(EntityID entity)
    : NetworkEvent(NetworkEventType_SetSoundInstanceParam, entity, true, kLifetime)
{
}

void SetSoundInstanceParamEvent::Create(EntityID entity, const char* instanceName, const char* paramName,
                                        std::unique_ptr<NetworkLuaTableValue> value)
{
    if (value == nullptr)
        return;
    auto event = MakeFor<SetSoundInstanceParamEvent>(entity);
    event->mInstanceName = TextOrEmpty(instanceName);
    event->mParamName = TextOrEmpty(paramName);
    event->mValue = std::move(value);
    QueueNetworkEvent(std::move(event));
}

// The value is left out on purpose of matching: setting one parameter of one instance to 0.2 and
// later to 0.8 gives two events that match each other.
bool SetSoundInstanceParamEvent::MatchesStopEvent(const NetworkEvent& candidate) const
{
    if (!MatchesStopHeader(candidate))
        return false;
    const auto& other = static_cast<const SetSoundInstanceParamEvent&>(candidate);
    return other.mInstanceName == mInstanceName && other.mParamName == mParamName;
}

uint32_t SetSoundInstanceParamEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    // The value is tested before Begin, which puts the function on the Lua stack. Leaving at this
    // point needs no cleanup, and the dereference below is sure to have a value.
    if (mValue == nullptr || !call.Begin(game, mEntityID, "HandleNetEventSetSoundInstanceParam"))
        return 0;
    call.PushGUID();
    call.PushString(mInstanceName);
    call.PushString(mParamName);
    call.PushValue(*mValue);
    return call.Call();
}

void SetSoundInstanceParamEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    WriteString(writer, mInstanceName);
    WriteString(writer, mParamName);
    if (mValue != nullptr)
        NetworkEventPayload::WriteValue(writer, *mValue);
}

bool SetSoundInstanceParamEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    return in.String(mInstanceName, "mInstanceName") && in.String(mParamName, "mParamName") &&
           in.Value(mValue, "mValue");
}
