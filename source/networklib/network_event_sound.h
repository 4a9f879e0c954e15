#pragma once
// The sound events (types 0 to 6): a sound that one machine starts on an entity is heard on every machine. All
// are one-shot, kept 2 s in their sender's blob. Each Create makes the event for the entity that plays the
// sound, applies it here and sends it; the handlers ("HandleNetEventPlaySound" and its siblings) play it.
//
// Payloads in wire order (strings at most 48 characters; volumes and counts 7 bits, window frames 4 bits;
// creation inputs outside their widths are clamped with a warning):
//   PlaySound            name
//   PlaySoundData        name, instigator EntityID, volume, max count, auto stop, instance name,
//                        stop at exit state, is sound event
//   PlayCountedSound     instance name, event name, volume, max count, stop at exit state
//   PlayWindowedSound    event name, volume, window frames, instigator EntityID (0 for none)
//   PlaySoundWithParams  event name, volume, auto stop, presence bit and parameter table
//   KillSound            name
//   SetSoundInstanceParam instance name, parameter name, tagged value

#include "networklib/network_event_machinery.h"
#include "networklib/network_lua_table.h"

#include <cstdint>
#include <memory>
#include <string>

class PlaySoundEvent final : public SingleStringNetworkEvent
{
public:
    // The received form is of no entity until its header is read.
    explicit PlaySoundEvent(EntityID entity = EntityID());
    static uint32_t Create(EntityID entity, const char* name) { return CreateNamed<PlaySoundEvent>(entity, name); }
};

class PlaySoundDataEvent final : public NetworkEvent
{
public:
    // The received form is of no entity until its header is read.
    explicit PlaySoundDataEvent(EntityID entity = EntityID());
    static uint32_t Create(EntityID entity, bool isSoundEvent, const char* name, const char* instanceName,
                           EntityID instigator, int64_t volume, bool autoStop, int64_t maxCount, bool stopAtExitState);
    bool MatchesStopEvent(const NetworkEvent& candidate) const override;
    uint32_t Handle(cSimulationGame* game) override;
    void HandleStop(cSimulationGame* game) override { (void)game; }
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    std::string mName;
    EntityID mInstigator;
    uint8_t mVolume = 0;
    uint8_t mMaxCount = 0;
    bool mAutoStop = false;
    std::string mInstanceName;
    bool mStopAtExitState = false;
    bool mIsSoundEvent = false;
};

class PlayCountedSoundEvent final : public NetworkEvent
{
public:
    // The received form is of no entity until its header is read.
    explicit PlayCountedSoundEvent(EntityID entity = EntityID());
    static uint32_t Create(EntityID entity, const char* instanceName, const char* eventName, int64_t volume,
                           int64_t maxCount, bool stopAtExitState);
    bool MatchesStopEvent(const NetworkEvent& candidate) const override;
    uint32_t Handle(cSimulationGame* game) override;
    void HandleStop(cSimulationGame* game) override { (void)game; }
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    std::string mInstanceName;
    std::string mEventName;
    uint8_t mVolume = 0;
    uint8_t mMaxCount = 0;
    bool mStopAtExitState = false;
};

class PlayWindowedSoundEvent final : public NetworkEvent
{
public:
    static constexpr int32_t kWindowFramesBits = 4;

    // The received form is of no entity until its header is read.
    explicit PlayWindowedSoundEvent(EntityID entity = EntityID());
    static uint32_t Create(EntityID entity, const char* eventName, int64_t volume, int64_t windowFrames,
                           EntityID instigator);
    uint32_t Handle(cSimulationGame* game) override;
    void HandleStop(cSimulationGame* game) override { (void)game; }
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    std::string mEventName;
    uint8_t mVolume = 0;
    uint8_t mWindowFrames = 0;
    EntityID mInstigatorEntityID;
};

class PlaySoundWithParamsEvent final : public NetworkEvent
{
public:
    // The received form is of no entity until its header is read.
    explicit PlaySoundWithParamsEvent(EntityID entity = EntityID());
    // Takes the parameter table, which may be null.
    static void Create(EntityID entity, const char* eventName, std::unique_ptr<NetworkLuaTable> params, int64_t volume,
                       bool autoStop);
    bool MatchesStopEvent(const NetworkEvent& candidate) const override;
    uint32_t Handle(cSimulationGame* game) override;
    void HandleStop(cSimulationGame* game) override { (void)game; }
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    std::string mEventName;
    uint8_t mVolume = 0;
    bool mAutoStop = false;
    std::unique_ptr<NetworkLuaTable> mParams;
};

class KillSoundEvent final : public SingleStringNetworkEvent
{
public:
    // The received form is of no entity until its header is read.
    explicit KillSoundEvent(EntityID entity = EntityID());
    static uint32_t Create(EntityID entity, const char* name) { return CreateNamed<KillSoundEvent>(entity, name); }
};

class SetSoundInstanceParamEvent final : public NetworkEvent
{
public:
    // The received form is of no entity until its header is read.
    explicit SetSoundInstanceParamEvent(EntityID entity = EntityID());
    // Takes the value; without one no event is made.
    static void Create(EntityID entity, const char* instanceName, const char* paramName,
                       std::unique_ptr<NetworkLuaTableValue> value);
    bool MatchesStopEvent(const NetworkEvent& candidate) const override;
    uint32_t Handle(cSimulationGame* game) override;
    void HandleStop(cSimulationGame* game) override { (void)game; }
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    std::string mInstanceName;
    std::string mParamName;
    std::unique_ptr<NetworkLuaTableValue> mValue;
};
