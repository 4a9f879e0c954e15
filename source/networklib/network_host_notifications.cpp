/*
 * Queues the host's messages as events arrive and passes them to the scripts once per frame, in
 * order of arrival. Each event also refreshes a map of player names, so a removal can still be
 * reported by name after the player's record is gone. Update works from the front of the queue and
 * stops at the first entry whose name is still awaited.
 */
#include "networklib/network_host_notifications.h"

#include "zarn_net/common/net_event.h"
#include "zarn_net/network_client.h"

#include <lua.hpp>

#include <vector>

NetworkHostNotifications::NetworkHostNotifications(std::weak_ptr<NetworkClient> client,
                                                   std::shared_ptr<NetLogger> logger, cSimulationGame* game)
    : mClient(std::move(client)), mLogger(std::move(logger)), mScripts(game)
{
}

NetworkHostNotifications::~NetworkHostNotifications() = default;

// Overwrites names but erases none, which is what keeps the name of a departed player available.
void NetworkHostNotifications::RememberNames(const NetworkClient& client)
{
    std::vector<PlayerID> players;
    client.GetPlayerIDs(players);
    std::string name;
    for (PlayerID player : players)
        if (client.GetPlayerName(player, name))
            mKnownNames[player] = name;
}

void NetworkHostNotifications::OnNetEvent(const NetEvent& event)
{
    std::shared_ptr<NetworkClient> client = mClient.lock();
    if (client != nullptr)
        RememberNames(*client);
    if (event.mType != NetEventType_HostMessage)
        return;
    Queued entry;
    entry.message = event.GetHostMessage();
    entry.player = event.GetPlayerID();
    // Copied now, because the map entry may hold another name by the time the message is
    // delivered.
    const auto known = mKnownNames.find(entry.player);
    if (known != mKnownNames.end())
        entry.lastKnownName = known->second;
    mQueue.push_back(std::move(entry));
}

void NetworkHostNotifications::Update()
{
    std::shared_ptr<NetworkClient> client = mClient.lock();
    if (client == nullptr || mScripts.GetLuaState() == nullptr)
        return;
    RememberNames(*client);
    std::string name;
    while (!mQueue.empty())
    {
        Queued& entry = mQueue.front();
        if (entry.message == kFeedbackRequested)
        {
            // Popped before the script call, so the entry is already off the queue while the
            // script runs.
            mQueue.pop_front();
            CallNetworkScript(&mScripts, "OnHostNotification",
                              [](lua_State* L)
                              {
                                  lua_pushinteger(L, kFeedbackRequested);
                                  return 1;
                              });
            continue;
        }
        if (!client->GetPlayerName(entry.player, name))
        {
            // A player who has gone keeps the name it had; one who is joining must be known by its own.
            const bool gone = entry.message == kPlayerRemoved || entry.message == kPlayerKicked;
            if (gone && !entry.lastKnownName.empty())
                name = entry.lastKnownName;
            else if (entry.retries < kMaxRetries)
            {
                // Sixty updates end here, raising retries from 0 to 60; the 61st finds 60 and
                // drops the entry.
                ++entry.retries;
                return;
            }
            else
            {
                mQueue.pop_front();
                continue;
            }
        }
        // Copied out first, since pop_front destroys the element that entry refers to.
        const int32_t message = entry.message;
        mQueue.pop_front();
        CallNetworkScript(&mScripts, "OnHostNotification",
                          [&](lua_State* L)
                          {
                              lua_pushinteger(L, message);
                              lua_pushlstring(L, name.data(), name.size());
                              return 2;
                          });
    }
}
