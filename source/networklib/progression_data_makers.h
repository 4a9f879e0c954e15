#pragma once
// The network manager's makers of the world-data and player-data managers of each network game, and the
// scripts they call: the game's current simulation, reached at each call, since the simulation is made again
// with each reset of the scripts.

#include "networklib/progression_data_client.h"

#include <functional>
#include <memory>

class cNetworkManager;
class cSimulationGame;

class SimulationNetworkScripts final : public NetworkScripts
{
public:
    explicit SimulationNetworkScripts(cSimulationGame* game) : mGame(game) {}

    lua_State* GetLuaState() override;
    void CallLua(int nargs) override;

private:
    cSimulationGame* mGame;
};

// The scripts the managers of one game call, made with the game.
using NetworkScriptsMaker = std::function<std::shared_ptr<NetworkScripts>(cSimulationGame* game)>;

// The game's scripts: its current simulation.
std::shared_ptr<NetworkScripts> MakeSimulationNetworkScripts(cSimulationGame* game);

// A game's client that carries no progression data (one that is not a ProgressionDataClient, as a test's
// recorder may be) gets managers that answer as outside a lobby: they hold the client as gone.
void RegisterProgressionDataMakers(cNetworkManager& manager,
                                   NetworkScriptsMaker scripts = &MakeSimulationNetworkScripts);
