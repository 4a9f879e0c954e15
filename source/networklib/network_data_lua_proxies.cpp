#include "networklib/network_data_lua_proxies.h"

const char NetworkPlayerDataLuaProxy::sClassName[] = "NetworkPlayerDataLuaProxy";

const Lunar<NetworkPlayerDataLuaProxy>::RegType NetworkPlayerDataLuaProxy::sMethods[] = {
    {nullptr, nullptr, nullptr},
};

const char NetworkWorldDataLuaProxy::sClassName[] = "NetworkWorldDataLuaProxy";

const Lunar<NetworkWorldDataLuaProxy>::RegType NetworkWorldDataLuaProxy::sMethods[] = {
    {nullptr, nullptr, nullptr},
};

void RegisterNetworkPlayerDataLuaProxyLua(lua_State* L)
{
    Lunar<NetworkPlayerDataLuaProxy>::Register(L);
    Lunar<NetworkPlayerDataLuaProxy>::Push(L, new NetworkPlayerDataLuaProxy());
    lua_setglobal(L, "ThePlayerData");
}

void RegisterNetworkWorldDataLuaProxyLua(lua_State* L)
{
    Lunar<NetworkWorldDataLuaProxy>::Register(L);
    Lunar<NetworkWorldDataLuaProxy>::Push(L, new NetworkWorldDataLuaProxy());
    lua_setglobal(L, "TheWorldData");
}
