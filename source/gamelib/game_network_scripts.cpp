#include "gamelib/game_network_scripts.h"

#include "gamelib/game.h"
#include "simlib/simulation.h"

lua_State* GameNetworkScripts::GetLuaState()
{
    cSimulation* simulation = mGame != nullptr ? mGame->GetSimulation() : nullptr;
    return simulation != nullptr ? simulation->GetLuaState() : nullptr;
}

void GameNetworkScripts::CallLua(int nargs)
{
    // Only reached with the state GetLuaState gave, so a simulation exists.
    if (cSimulation* simulation = mGame != nullptr ? mGame->GetSimulation() : nullptr)
        simulation->CallLua(nargs, 0);
}
