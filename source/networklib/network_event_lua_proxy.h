#pragma once
// The Lua class "NetworkEventProxy" and its one object, the global "TheNetEvent", through which the scripts
// will create replicated gameplay events. The events come with the network event manager; until then the
// object has no methods.

#include "simlib/lunar.h"

#include <lua.hpp>

class NetworkEventLuaProxy
{
public:
    static const char sClassName[];
    static const Lunar<NetworkEventLuaProxy>::RegType sMethods[];
};

void RegisterNetworkEventProxyLua(lua_State* L);
