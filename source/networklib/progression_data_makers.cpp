#include "networklib/progression_data_makers.h"

#include "networklib/network_manager.h"
#include "networklib/network_player_data_manager.h"
#include "networklib/network_world_data_manager.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"

lua_State* SimulationNetworkScripts::GetLuaState()
{
    cSimulation* simulation = mGame != nullptr ? mGame->GetSimulation() : nullptr;
    return simulation != nullptr ? simulation->GetLuaState() : nullptr;
}

void SimulationNetworkScripts::CallLua(int nargs)
{
    // Only reached with the state GetLuaState gave, so a simulation exists.
    if (cSimulation* simulation = mGame != nullptr ? mGame->GetSimulation() : nullptr)
        simulation->CallLua(nargs, 0);
}

std::shared_ptr<NetworkScripts> MakeSimulationNetworkScripts(cSimulationGame* game)
{
    return std::make_shared<SimulationNetworkScripts>(game);
}

void RegisterProgressionDataMakers(cNetworkManager& manager, NetworkScriptsMaker scripts)
{
    cNetworkManager* network = &manager;
    manager.SetGameManagerMaker(
        NetworkGameManagerSlot::WorldData,
        [network, scripts](const NetworkGameManagerContext& context) -> std::unique_ptr<NetworkGameManager>
        {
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
