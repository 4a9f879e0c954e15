#pragma once
// The host's notifications about players (added, removed, kicked) and its feedback request, as the transport
// delivers them (HostMessage events), handed to the scripts' "OnHostNotification"(message, playerName), or
// "OnHostNotification"(3) for the feedback request. A notification can come before its player's name is known
// here: it waits for the name, holding back those behind it, for up to 61 updates. A player who has left is
// named by the name this machine last knew for it. Main thread only.

#include "networklib/network_game_manager.h"
#include "networklib/progression_data_makers.h"
#include "zarn_net/common/network_ids.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

class NetworkHostNotifications final : public NetworkGameManager
{
public:
    enum Message : int32_t
    {
        kPlayerAdded = 0,
        kPlayerRemoved = 1,
        kPlayerKicked = 2,
        kFeedbackRequested = 3,
    };
    static constexpr int32_t kMaxRetries = 60;

    NetworkHostNotifications(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger,
                             cSimulationGame* game);
    ~NetworkHostNotifications() override;

    void OnNetEvent(const NetEvent& event) override;
    // Once per frame: the waiting notifications whose names are known, in order; nothing (the queue kept)
    // without a client or a simulation.
    void Update() override;

    size_t GetQueuedCount() const { return mQueue.size(); }

private:
    struct Queued
    {
        int32_t message = 0;
        PlayerID player = InvalidPlayerID;
        int32_t retries = 0;
        // The name known when the notification came, for a player who has gone since.
        std::string lastKnownName;
    };
    void RememberNames(const NetworkClient& client);

    std::weak_ptr<NetworkClient> mClient;
    std::shared_ptr<NetLogger> mLogger;
    SimulationNetworkScripts mScripts;
    std::deque<Queued> mQueue;
    std::map<PlayerID, std::string> mKnownNames;
};
