#include "networklib/network_event_lua_proxy.h"

#include "networklib/network_event_lua_proxy_rows.h"

const char NetworkEventLuaProxy::sClassName[] = "NetworkEventProxy";

const Lunar<NetworkEventLuaProxy>::RegType NetworkEventLuaProxy::sMethods[] = {
    {nullptr, nullptr, nullptr},
};

void RegisterNetworkEventProxyLua(lua_State* L, cSimulation* simulation)
{
    Lunar<NetworkEventLuaProxy>::Register(L);
    AddNetworkEventProxyRows(L);
    Lunar<NetworkEventLuaProxy>::Push(L, new NetworkEventLuaProxy(simulation));
    lua_setglobal(L, "TheNetEvent");
}
