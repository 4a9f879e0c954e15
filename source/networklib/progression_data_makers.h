#pragma once
// The network manager's makers of the world-data and player-data managers of each network game, and the
// scripts they call: the game's current simulation, reached at each call, since the simulation is made again
// with each reset of the scripts.

#include "networklib/progression_data_client.h"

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

// A game's client that carries no progression data (one that is not a ProgressionDataClient) gets managers
// that answer as outside a lobby: they hold the client as gone.
void RegisterProgressionDataMakers(cNetworkManager& manager);
