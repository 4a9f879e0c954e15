#pragma once
// The Lua class "NetworkEventProxy" and its one object, the global "TheNetEvent", through which the scripts
// create replicated gameplay events. The object holds the simulation it was registered with; its methods are
// kept by family in binding files of their own (network_event_lua_proxy_rows.h).

#include "simlib/lunar.h"

#include <lua.hpp>

class cSimulation;

class NetworkEventLuaProxy
{
public:
    explicit NetworkEventLuaProxy(cSimulation* simulation = nullptr) : mSimulation(simulation) {}

    static const char sClassName[];
    static const Lunar<NetworkEventLuaProxy>::RegType sMethods[];

    cSimulation* GetSimulation() const { return mSimulation; }

private:
    cSimulation* mSimulation;
};

// "TheNetEvent", holding the simulation. The network manager should exist by then.
void RegisterNetworkEventProxyLua(lua_State* L, cSimulation* simulation = nullptr);
