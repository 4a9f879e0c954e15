/*
 * Gives the network manager a maker for each of four per-game manager slots and looks up the
 * instances those slots hold. Each maker receives a context with the client, logger and game and
 * returns the new manager. The accessors all go through SlotManager, which gives null when there
 * is no matching instance, so callers must be ready for null.
 */
#include "networklib/network_player_makers.h"

#include "networklib/network_chat_manager.h"
#include "networklib/network_game_client.h"
#include "networklib/network_host_notifications.h"
#include "networklib/network_manager.h"
#include "networklib/network_player_data_manager.h"
#include "networklib/network_player_manager.h"
#include "networklib/network_quest_manager.h"

namespace
{

// The dynamic_cast covers two cases at once: an empty slot stays null, and a slot holding another
// type becomes null.
template <typename Manager> Manager* SlotManager(const cNetworkManager* manager, NetworkGameManagerSlot slot)
{
    return manager != nullptr ? dynamic_cast<Manager*>(manager->GetGameManager(slot)) : nullptr;
}

} // namespace

NetworkPlayerManager* GetNetworkPlayerManager(const cNetworkManager* manager)
{
    return SlotManager<NetworkPlayerManager>(manager, NetworkGameManagerSlot::PlayerManager);
}

NetworkHostNotifications* GetNetworkHostNotifications(const cNetworkManager* manager)
{
    return SlotManager<NetworkHostNotifications>(manager, NetworkGameManagerSlot::HostNotifications);
}

NetworkChatManager* GetNetworkChatManager(const cNetworkManager* manager)
{
    return SlotManager<NetworkChatManager>(manager, NetworkGameManagerSlot::ChatManager);
}

NetworkQuestManager* GetNetworkQuestManager(const cNetworkManager* manager)
{
    return SlotManager<NetworkQuestManager>(manager, NetworkGameManagerSlot::QuestManager);
}

void RegisterPlayerMakers(cNetworkManager& manager)
{
    // The makers outlive this call, so those that need the network manager capture this pointer by
    // value. The manager must stay at this address while they can still run.
    cNetworkManager* network = &manager;
    manager.SetGameManagerMaker(
        NetworkGameManagerSlot::PlayerManager,
        [network](const NetworkGameManagerContext& context) -> std::unique_ptr<NetworkGameManager>
        {
            // The player-data manager is looked up at each call rather than captured once, so it
            // may be made after the player manager, or be missing, without leaving a stale
            // pointer. Without it, or without a record of the player, the answer is false.
            auto characterReady = [network](PlayerID player)
            {
                auto* data = SlotManager<NetworkPlayerDataManager>(network, NetworkGameManagerSlot::PlayerData);
                const CharacterCreatorData* creator = data != nullptr ? data->GetCharacterCreatorData(player) : nullptr;
                return creator != nullptr && creator->IsValid();
            };
            // If the client is gone or is not a NetworkGameClient, the cast yields an empty
            // pointer, and the player manager then behaves as it does without a client.
            return std::make_unique<NetworkPlayerManager>(
                std::dynamic_pointer_cast<NetworkGameClient>(context.client.lock()), context.logger, context.game,
                characterReady);
        });
    manager.SetGameManagerMaker(NetworkGameManagerSlot::HostNotifications,
                                [](const NetworkGameManagerContext& context) -> std::unique_ptr<NetworkGameManager> {
                                    return std::make_unique<NetworkHostNotifications>(context.client, context.logger,
                                                                                      context.game);
                                });
    manager.SetGameManagerMaker(NetworkGameManagerSlot::ChatManager,
                                [](const NetworkGameManagerContext& context) -> std::unique_ptr<NetworkGameManager> {
                                    return std::make_unique<NetworkChatManager>(context.client, context.logger,
                                                                                context.game);
                                });
    manager.SetGameManagerMaker(
        NetworkGameManagerSlot::QuestManager,
        [network](const NetworkGameManagerContext& context) -> std::unique_ptr<NetworkGameManager>
        {
            // Only the address of the General registry is passed on, so the registry must outlive
            // the quest manager.
            return std::make_unique<NetworkQuestManager>(context.client, context.logger, context.game,
                                                         &network->GetStringRegistry(StringRegistryType::General));
        });
}
