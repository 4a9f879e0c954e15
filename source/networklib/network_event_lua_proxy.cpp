#include "networklib/network_event_lua_proxy.h"

#include "networklib/network_event_lua_proxy_rows.h"
#include "networklib/network_manager.h"
#include "util/logger.h"

const char NetworkEventLuaProxy::sClassName[] = "NetworkEventProxy";

const Lunar<NetworkEventLuaProxy>::RegType NetworkEventLuaProxy::sMethods[] = {
    {nullptr, nullptr, nullptr},
};

void RegisterNetworkEventProxyLua(lua_State* L, cSimulation* simulation)
{
    // The methods find the events' manager through the network manager at every call; one registered before it
    // exists is reported, and its methods make nothing until it does.
    ZARN_ASSERT_TEXT(cNetworkManager::Exists(), cNetworkManager::kExistsAssertion);
    Lunar<NetworkEventLuaProxy>::Register(L);
    AddNetworkEventProxyRows(L);
    Lunar<NetworkEventLuaProxy>::Push(L, new NetworkEventLuaProxy(simulation));
    lua_setglobal(L, "TheNetEvent");
}
