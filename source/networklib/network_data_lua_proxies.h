#pragma once
// The Lua classes of the network game's shared progression data: "NetworkPlayerDataLuaProxy" with the global
// "ThePlayerData" and "NetworkWorldDataLuaProxy" with the global "TheWorldData". The data managers come with
// network games; until then the objects have no methods.

#include "simlib/lunar.h"

#include <lua.hpp>

class NetworkPlayerDataLuaProxy
{
public:
    static const char sClassName[];
    static const Lunar<NetworkPlayerDataLuaProxy>::RegType sMethods[];
};

class NetworkWorldDataLuaProxy
{
public:
    static const char sClassName[];
    static const Lunar<NetworkWorldDataLuaProxy>::RegType sMethods[];
};

void RegisterNetworkPlayerDataLuaProxyLua(lua_State* L);
void RegisterNetworkWorldDataLuaProxyLua(lua_State* L);
