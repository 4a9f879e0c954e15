/*
 * Installs one lambda for each of two manager slots; when run, it builds the manager from the
 * game's context, the scripts made for that game and the string registry of its kind.
 */
#include "networklib/progression_data_makers.h"

#include "networklib/network_manager.h"
#include "networklib/network_player_data_manager.h"
#include "networklib/network_world_data_manager.h"
#include "networklib/progression_data_client.h"

void RegisterProgressionDataMakers(cNetworkManager& manager, NetworkScriptsMaker scripts)
{
    // Copied into the lambdas, which stay in use after this call returns; the network manager must
    // still exist when they run.
    cNetworkManager* network = &manager;
    manager.SetGameManagerMaker(
        NetworkGameManagerSlot::WorldData,
        [network, scripts](const NetworkGameManagerContext& context) -> std::unique_ptr<NetworkGameManager>
        {
            // An expired client and a failed cast both give a null pointer here, so the manager's
            // later locks find no client.
            return std::make_unique<NetworkWorldDataManager>(
                std::dynamic_pointer_cast<ProgressionDataClient>(context.client.lock()), context.logger,
                scripts(context.game),
                &network->GetStringRegistry(StringRegistryType::WorldData));
        });
    manager.SetGameManagerMaker(
        NetworkGameManagerSlot::PlayerData,
        [network, scripts](const NetworkGameManagerContext& context) -> std::unique_ptr<NetworkGameManager>
        {
            return std::make_unique<NetworkPlayerDataManager>(
                std::dynamic_pointer_cast<ProgressionDataClient>(context.client.lock()), context.logger,
                scripts(context.game),
                &network->GetStringRegistry(StringRegistryType::PlayerData));
        });
}
