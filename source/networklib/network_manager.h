#pragma once
// The process-wide network-game manager. Network games, lobbies and the host state are not here yet: the
// manager is in a game only while a client was put in for it, counts as the host otherwise, and holds the
// registries the simulation numbers its replicated types with.

#include "mureonline/discord_manager.h"
#include "mureonline/lobby_service.h"
#include "networklib/discord_event.h"
#include "networklib/network_host_state.h"
#include "networklib/network_component_registry.h"
#include "networklib/network_string_registry.h"
#include "networklib/network_tag_registry.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/network_client.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class cGame;
class MureOnline;

class cNetworkManager
{
public:
    // Makes the lobby service and Discord with the shared log.
    cNetworkManager();
    void SetGame(cGame* game) { mGame = game; }
    // The game's online client, once it has one: the lobby service sends through it.
    void SetOnlineClient(MureOnline* online) { mLobbyService->SetOnlineClient(online); }
    cGame* GetGame() const { return mGame; }
    // The launch arguments a notification of this instance carries.
    void CreateNotificationSource(const char* arguments)
    {
        mNotificationSource = arguments != nullptr ? arguments : "";
    }
    const std::string& GetNotificationSource() const { return mNotificationSource; }
    // Once per frame, after the account manager: drives the mod workshop, the lobby service's client and
    // Discord, whose events of this frame are in GetDiscordEvents until the next Update.
    void Update();
    // Shared with the network game's lobby manager, which may outlive a frame of the manager's own.
    const std::shared_ptr<LobbyService>& GetLobbyService() const { return mLobbyService; }
    DiscordManager* GetDiscordManager() const { return mDiscordManager.get(); }
    std::vector<DiscordEvent>& GetDiscordEvents() { return mDiscordEvents; }

    // In a network game while a peer-to-peer client exists; without one this machine counts as the host.
    bool IsInGame() const { return mClient != nullptr; }
    bool IsHost() const { return mClient == nullptr || mClient->IsHost(); }
    // Debug text of the network state, for the overlay.
    std::string GetNetStatsString() const { return std::string(); }
    // The network game's host state; null outside a game.
    NetworkHostState* GetHostState() const { return mHostState.get(); }
    void SetHostState(std::unique_ptr<NetworkHostState> hostState) { mHostState = std::move(hostState); }
    NetworkTagRegistry& GetTagRegistry() { return mTagRegistry; }
    NetworkComponentRegistry& GetComponentRegistry() { return mComponentRegistry; }
    // The registry of the type; a type outside the three is a failed check and gives the General registry.
    NetworkStringRegistry& GetStringRegistry(StringRegistryType type);

    // What the simulation's network managers are made with: the client (weakly, it goes with the game) and the
    // shared log, and the room's simulation sequence number once one is known.
    std::weak_ptr<NetworkClient> GetClient() const { return mClient; }
    const std::shared_ptr<NetLogger>& GetLogger() const { return mLogger; }
    bool HasSimSeqNr() const { return mSimSeqNrValid; }
    uint16_t GetSimSeqNr() const { return mSimSeqNr; }
    void MarkSimSeqNrValid() { mSimSeqNrValid = true; }

    // Until games can be started and rooms loaded, tests stand a client and a room in for them.
    void SetClientForTesting(std::shared_ptr<NetworkClient> client) { mClient = std::move(client); }
    void SetLoggerForTesting(std::shared_ptr<NetLogger> logger) { mLogger = std::move(logger); }
    void SetSimSeqNrForTesting(uint16_t sequence)
    {
        mSimSeqNr = sequence;
        mSimSeqNrValid = true;
    }

private:
    std::shared_ptr<NetLogger> mLogger = std::make_shared<NetLogger>();
    std::shared_ptr<LobbyService> mLobbyService;
    std::unique_ptr<DiscordManager> mDiscordManager;
    std::vector<DiscordEvent> mDiscordEvents;
    std::shared_ptr<NetworkClient> mClient;
    std::unique_ptr<NetworkHostState> mHostState;
    cGame* mGame = nullptr;
    std::string mNotificationSource;
    bool mSimSeqNrValid = false;
    uint16_t mSimSeqNr = 0;
    NetworkTagRegistry mTagRegistry{mLogger};
    NetworkComponentRegistry mComponentRegistry{mLogger};
    NetworkStringRegistry mStringRegistries[size_t(StringRegistryType::COUNT)] = {
        {StringRegistryType::General, mLogger},
        {StringRegistryType::PlayerData, mLogger},
        {StringRegistryType::WorldData, mLogger},
    };
};

// The network manager while the game object exists.
extern cNetworkManager* gNetworkManager;
