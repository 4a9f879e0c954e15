/*
 * Answers the host state from whichever simulation exists at the moment of the call and starts a
 * run through a global Lua function; without a simulation it reports no entity manager, and
 * without a Lua state the start is dropped.
 */
#include "simlib/simulation_host_state_scripts.h"

#include "networklib/network_lua_table.h"
#include "simlib/simulation.h"

#include <lua.hpp>

bool cSimulationHostStateScripts::HasNetworkEntityManager() const
{
    cSimulation* simulation = mSimulation ? mSimulation() : nullptr;
    return simulation != nullptr && simulation->GetNetworkEntityManager() != nullptr;
}

void cSimulationHostStateScripts::CallStartRun(uint8_t mode, const NetworkLuaTable* runParams,
                                               const NetworkLuaTable* questParams)
{
    cSimulation* simulation = mSimulation ? mSimulation() : nullptr;
    lua_State* L = simulation != nullptr ? simulation->GetLuaState() : nullptr;
    if (L == nullptr)
        return;
    lua_getglobal(L, "OnNetworkClientStartRun");
    lua_pushinteger(L, mode);
    for (const NetworkLuaTable* table : {runParams, questParams})
    {
        // A missing table goes as an empty one, keeping the argument count at three.
        if (table != nullptr)
            table->PushToLua(L);
        else
            lua_newtable(L);
    }
    simulation->CallLua(3, 0);
}
