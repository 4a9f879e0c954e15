#include "networklib/network_lua_proxy.h"

#include "networklib/network_manager.h"

const char NetworkLuaProxy::sClassName[] = "NetworkProxy";

const Lunar<NetworkLuaProxy>::RegType NetworkLuaProxy::sMethods[] = {
    {"IsHost", &NetworkLuaProxy::IsHost, nullptr},
    {"IsInGame", &NetworkLuaProxy::IsInGame, nullptr},
    {nullptr, nullptr, nullptr},
};

void RegisterNetworkProxyLua(lua_State* L)
{
    Lunar<NetworkLuaProxy>::Register(L);
    Lunar<NetworkLuaProxy>::Push(L, new NetworkLuaProxy());
    lua_setglobal(L, "TheNet");
}

int NetworkLuaProxy::IsInGame(lua_State* L)
{
    lua_pushboolean(L, gNetworkManager != nullptr && gNetworkManager->IsInGame());
    return 1;
}

int NetworkLuaProxy::IsHost(lua_State* L)
{
    lua_pushboolean(L, gNetworkManager == nullptr || gNetworkManager->IsHost());
    return 1;
}
