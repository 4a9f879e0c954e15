#pragma once
// The simulation's replicated gameplay events of one room: made with the room's client, log and simulation
// sequence number, handed every network event, gated for remote data and updated at the end of every tick.
// The events, their blobs and their handlers are not here yet: the manager keeps what it was handed.

#include "networklib/net_event_receipts.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/network_client.h"

#include <cstdint>
#include <memory>

class cSimulationGame;

class NetworkEventManager
{
public:
    NetworkEventManager(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger,
                        uint16_t simSeqNr, cSimulationGame* game)
        : mClient(std::move(client)), mLogger(std::move(logger)), mSimSeqNr(simSeqNr), mGame(game)
    {
    }
    NetworkEventManager(const NetworkEventManager&) = delete;
    NetworkEventManager& operator=(const NetworkEventManager&) = delete;

    void HandleNetEvent(const NetEvent& event) { mReceipts.Add(event); }
    void SetReadyForRemoteData(bool ready) { mReadyForRemoteData = ready; }
    // Per tick: the local event blobs.
    void Update() { ++mUpdateCount; }

    uint16_t GetSimSeqNr() const { return mSimSeqNr; }
    bool IsReadyForRemoteData() const { return mReadyForRemoteData; }
    uint64_t GetUpdateCount() const { return mUpdateCount; }
    const NetEventReceipts& GetReceipts() const { return mReceipts; }
    cSimulationGame* GetGame() const { return mGame; }

private:
    std::weak_ptr<NetworkClient> mClient;
    std::shared_ptr<NetLogger> mLogger;
    uint16_t mSimSeqNr;
    cSimulationGame* mGame;
    bool mReadyForRemoteData = false;
    uint64_t mUpdateCount = 0;
    NetEventReceipts mReceipts;
};
