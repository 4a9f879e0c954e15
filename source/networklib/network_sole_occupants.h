#pragma once
// The host's list of sole-occupant circles for one room, carried to the clients' scripts. Made by the
// simulation with the room's client, log and simulation sequence number, handed every network event and
// gated for remote data. The blob and the circles are not here yet: the tracker keeps what it was handed.

#include "networklib/net_event_receipts.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/network_client.h"

#include <cstdint>
#include <memory>

class cSimulationGame;

class NetworkSoleOccupants
{
public:
    NetworkSoleOccupants(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger,
                         uint16_t simSeqNr, cSimulationGame* game)
        : mClient(std::move(client)), mSimSeqNr(simSeqNr), mLogger(std::move(logger)), mGame(game)
    {
    }
    NetworkSoleOccupants(const NetworkSoleOccupants&) = delete;
    NetworkSoleOccupants& operator=(const NetworkSoleOccupants&) = delete;

    void HandleNetEvent(const NetEvent& event) { mReceipts.Add(event); }
    void SetReadyForRemoteData(bool ready) { mReadyForRemoteData = ready; }

    uint16_t GetSimSeqNr() const { return mSimSeqNr; }
    bool IsReadyForRemoteData() const { return mReadyForRemoteData; }
    const NetEventReceipts& GetReceipts() const { return mReceipts; }
    cSimulationGame* GetGame() const { return mGame; }

private:
    std::weak_ptr<NetworkClient> mClient;
    uint16_t mSimSeqNr;
    std::shared_ptr<NetLogger> mLogger;
    cSimulationGame* mGame;
    bool mReadyForRemoteData = false;
    NetEventReceipts mReceipts;
};
