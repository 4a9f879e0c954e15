#pragma once
// One of the managers that exist only while a network game runs (host notifications, players, quests, the host
// state, chat, town props, world and player data). Each is made by StartGame with the game's client (held
// weakly), the shared log and the game, and destroyed by EndGame; the network manager hands it every network
// event of a frame and then updates it, each in a fixed order of the slots.

#include "zarn_net/common/net_event.h"

#include <cstdint>
#include <functional>
#include <memory>

class cSimulationGame;
class NetLogger;
class NetworkClient;

// The slots in the order the managers are made.
enum class NetworkGameManagerSlot : uint8_t
{
    HostNotifications,
    PlayerManager,
    QuestManager,
    HostState,
    ChatManager,
    TownPlacement,
    WorldData,
    PlayerData,
    Count,
};

class NetworkGameManager
{
public:
    virtual ~NetworkGameManager() = default;
    virtual void OnNetEvent(const NetEvent& event) { (void)event; }
    virtual void Update() {}
};

struct NetworkGameManagerContext
{
    std::weak_ptr<NetworkClient> client;
    std::shared_ptr<NetLogger> logger;
    cSimulationGame* game = nullptr;
};

using NetworkGameManagerMaker = std::function<std::unique_ptr<NetworkGameManager>(const NetworkGameManagerContext&)>;
