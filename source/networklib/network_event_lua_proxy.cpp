#include "networklib/network_event_lua_proxy.h"

const char NetworkEventLuaProxy::sClassName[] = "NetworkEventProxy";

const Lunar<NetworkEventLuaProxy>::RegType NetworkEventLuaProxy::sMethods[] = {
    {nullptr, nullptr, nullptr},
};

void RegisterNetworkEventProxyLua(lua_State* L)
{
    Lunar<NetworkEventLuaProxy>::Register(L);
    Lunar<NetworkEventLuaProxy>::Push(L, new NetworkEventLuaProxy());
    lua_setglobal(L, "TheNetEvent");
}
