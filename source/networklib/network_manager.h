#pragma once
// The process-wide network-game manager. Network games, lobbies and the host state are not here yet: the
// manager is never in a game, counts as the host, and holds the registries the simulation numbers its
// replicated types with.

#include "networklib/network_component_registry.h"
#include "networklib/network_tag_registry.h"

#include <string>

class cGame;
class NetworkHostState;

class cNetworkManager
{
public:
    void SetGame(cGame* game) { mGame = game; }
    cGame* GetGame() const { return mGame; }
    // The launch arguments a notification of this instance carries.
    void CreateNotificationSource(const char* arguments)
    {
        mNotificationSource = arguments != nullptr ? arguments : "";
    }
    const std::string& GetNotificationSource() const { return mNotificationSource; }
    // Once per frame, after the account manager.
    void Update() {}

    bool IsInGame() const { return false; }
    bool IsHost() const { return true; }
    NetworkHostState* GetHostState() const { return nullptr; }
    NetworkTagRegistry& GetTagRegistry() { return mTagRegistry; }
    NetworkComponentRegistry& GetComponentRegistry() { return mComponentRegistry; }

private:
    cGame* mGame = nullptr;
    std::string mNotificationSource;
    NetworkTagRegistry mTagRegistry;
    NetworkComponentRegistry mComponentRegistry;
};

// The network manager while the game object exists.
extern cNetworkManager* gNetworkManager;
