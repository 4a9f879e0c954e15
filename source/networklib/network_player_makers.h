#pragma once
// The network manager's makers of the per-game managers around the players (the player manager, the host
// notifications, the chat and the quests), and the running game's instances of them.

class cNetworkManager;
class NetworkChatManager;
class NetworkHostNotifications;
class NetworkQuestManager;

// The managers over the game's client and game; the player manager asks the game's player data whether a
// player's character-creator data is known, the quests use the General string registry.
void RegisterPlayerMakers(cNetworkManager& manager);

// Null outside a game, without a network manager, or when the slot holds another kind (the player manager's
// accessor is in network_player_manager.h).
NetworkHostNotifications* GetNetworkHostNotifications(const cNetworkManager* manager);
NetworkChatManager* GetNetworkChatManager(const cNetworkManager* manager);
NetworkQuestManager* GetNetworkQuestManager(const cNetworkManager* manager);
