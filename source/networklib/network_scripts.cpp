/*
 * Reaches Lua through whichever simulation the game has at the moment of the call, keeping only
 * the game pointer, so a reset leaves no stale state here.
 */
#include "networklib/network_scripts.h"

#include "simlib/simulation.h"
#include "simlib/simulation_game.h"

// The state belongs to the current simulation, so callers must not keep it across a reset.
lua_State* SimulationNetworkScripts::GetLuaState()
{
    cSimulation* simulation = mGame != nullptr ? mGame->GetSimulation() : nullptr;
    return simulation != nullptr ? simulation->GetLuaState() : nullptr;
}

bool SimulationNetworkScripts::CallLua(int nargs, int nresults)
{
    // Only reached with the state GetLuaState gave, so a simulation exists.
    cSimulation* simulation = mGame != nullptr ? mGame->GetSimulation() : nullptr;
    return simulation != nullptr && simulation->CallLua(nargs, nresults);
}

std::shared_ptr<NetworkScripts> MakeSimulationNetworkScripts(cSimulationGame* game)
{
    return std::make_shared<SimulationNetworkScripts>(game);
}
