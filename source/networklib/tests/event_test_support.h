#pragma once
// What the network event tests share: an event class without payload that records every time it is applied or
// stopped (it takes the place of a type's own class in the factory while a test runs), entities the tests
// place, and two machines' event managers over recording clients, between which the tests carry Events blobs.

#include "networklib/network_event.h"
#include "networklib/network_event_entities.h"
#include "networklib/network_event_manager.h"
#include "networklib/network_event_types.h"
#include "simlib/simulation_game.h"
#include "support/recording_net_logger.h"
#include "support/recording_network_client.h"
#include "zarn_net/util/net_clock.h"
#include "zarn_sys/log_print.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace eventtest
{

// One call of a recorded event: "apply 3" or "stop 3" (its sequence number), with the machine that ran it.
struct HandledCall
{
    std::string what;
    uint16_t seqNr = 0;
    cSimulationGame* game = nullptr;
    bool operator==(const HandledCall& other) const = default;
};

inline std::vector<HandledCall>& HandledCalls()
{
    static std::vector<HandledCall> sCalls;
    return sCalls;
}

// What a recorded event's handler does besides recording: its result, and an action of the test's.
inline uint32_t& HandlerResult()
{
    static uint32_t sResult = 0;
    return sResult;
}
inline std::function<void(const NetworkEvent&)>& HandlerAction()
{
    static std::function<void(const NetworkEvent&)> sAction;
    return sAction;
}

// The type a recorded event stands in for: a type without payload, so that an event takes 7 bytes one-shot and
// 8 persistent.
constexpr uint32_t kRecordedType = NetworkEventType_StopEffect;

class RecordedEvent final : public NetworkEvent
{
public:
    explicit RecordedEvent(EntityID entity = EntityID(), bool isOneShot = true, uint32_t type = kRecordedType)
        : NetworkEvent(type, entity, isOneShot, kDefaultLifetime)
    {
    }
    uint32_t Handle(cSimulationGame* game) override
    {
        HandledCalls().push_back({"apply", mSeqNr, game});
        if (HandlerAction())
            HandlerAction()(*this);
        return HandlerResult();
    }
    void HandleStop(cSimulationGame* game) override
    {
        HandledCalls().push_back({"stop", mSeqNr, game});
        if (HandlerAction())
            HandlerAction()(*this);
    }
    void OnSave(zarn::BitStreamWriter&) const override {}
    bool OnLoad(zarn::BitStreamReader&, const std::shared_ptr<NetLogger>&) override { return true; }
};

// The recorded class in the factory for the life of the object, the type's own class again afterwards.
class RecordedEventsInFactory
{
public:
    RecordedEventsInFactory() : mPrevious(GetNetworkEventFactory().Get(kRecordedType))
    {
        GetNetworkEventFactory().Register<RecordedEvent>(kRecordedType);
        HandledCalls().clear();
        HandlerResult() = 0;
        HandlerAction() = nullptr;
    }
    ~RecordedEventsInFactory()
    {
        GetNetworkEventFactory().Register(kRecordedType, mPrevious);
        HandledCalls().clear();
        HandlerAction() = nullptr;
    }

private:
    NetworkEventFactory::Maker mPrevious;
};

class PlacedEntities final : public NetworkEventEntities
{
public:
    bool Find(EntityID entity, NetworkEventEntity& out) const override
    {
        const auto found = entities->find(entity);
        if (found == entities->end())
            return false;
        out = found->second;
        return true;
    }
    std::shared_ptr<std::map<EntityID, NetworkEventEntity>> entities =
        std::make_shared<std::map<EntityID, NetworkEventEntity>>();
};

// The verbose network lines on for the life of the object.
class VerboseNetworkLog
{
public:
    VerboseNetworkLog() : mWasOn(zarn::IsLoggingOptionEnabled(zarn::LoggingOption_VerboseNetwork))
    {
        zarn::EnableLoggingOption(zarn::LoggingOption_VerboseNetwork);
    }
    ~VerboseNetworkLog()
    {
        if (!mWasOn)
            zarn::DisableLoggingOption(zarn::LoggingOption_VerboseNetwork);
    }

private:
    bool mWasOn;
};

// One machine of the game: its recording client, log, entities and event manager.
struct EventMachine
{
    EventMachine(ClientID id, uint16_t simSeqNr = 7)
        : client(std::make_shared<zarntest::RecordingNetworkClient>(id == HostClientID)),
          logger(std::make_shared<zarntest::RecordingNetLogger>())
    {
        client->SetLocalClientID(id);
        auto placed = std::make_unique<PlacedEntities>();
        entities = placed->entities;
        manager = std::make_unique<NetworkEventManager>(client, logger, simSeqNr, game, clock, std::move(placed));
    }

    // The entity as this machine knows it: controlled by the owner, with the history numbers given.
    void Place(EntityID entity, ClientID owner, bool hasHistory = false, uint8_t latest = 0, uint8_t current = 0)
    {
        NetworkEventEntity placed;
        placed.owner = owner;
        placed.hasHistory = hasHistory;
        placed.latestHistorySeqNr = latest;
        placed.currentHistorySeqNr = current;
        (*entities)[entity] = placed;
    }

    // The last data this machine set for each of its blobs.
    std::map<uint16_t, std::vector<uint8_t>> LastBlobData() const
    {
        std::map<uint16_t, std::vector<uint8_t>> out;
        for (const auto& call : client->GetCalls(zarntest::RecordingNetworkClient::Op::SetBlobData))
            out[call.blob] = call.bytes;
        return out;
    }

    // Hands the blob's bytes to this machine as sent by the machine.
    void Receive(ClientID sender, uint16_t blob, const std::vector<uint8_t>& bytes)
    {
        NetEvent event = NetEvent::CreateBlobDataUpdated(1, BlobID(blob), bytes);
        event.mClientID = sender;
        manager->HandleNetEvent(event);
    }

    // Every Events blob of the sender as last set, handed to this machine.
    void ReceiveAllFrom(ClientID senderID, const EventMachine& sender)
    {
        for (const auto& [blob, bytes] : sender.LastBlobData())
            Receive(senderID, blob, bytes);
    }

    std::shared_ptr<zarntest::RecordingNetworkClient> client;
    std::shared_ptr<zarntest::RecordingNetLogger> logger;
    cSimulationGame gameObject;
    cSimulationGame* game = &gameObject;
    ManualNetClock clock;
    std::shared_ptr<std::map<EntityID, NetworkEventEntity>> entities;
    std::unique_ptr<NetworkEventManager> manager;
};

} // namespace eventtest
