#include "networklib/network_lua_proxy_rows.h"

#include "networklib/network_lua_proxy.h"

// Each binding file's table, declared here so that adding a file is two lines of this one.
extern const luaL_Reg kNetworkProxyRoomRows[];
extern const luaL_Reg kNetworkProxySocialRows[];
extern const luaL_Reg kNetworkProxyModeRows[];
extern const luaL_Reg kNetworkProxyDebugRows[];
extern const luaL_Reg kNetworkProxyPlayerRows[];
extern const luaL_Reg kNetworkProxySampleRows[];

namespace
{

// One entry a binding file, in the order of registration; a later row of the same name replaces an earlier one.
const luaL_Reg* const kRowTables[] = {
    kNetworkProxyRoomRows,
    kNetworkProxySocialRows,
    kNetworkProxyModeRows,
    kNetworkProxyDebugRows,
    kNetworkProxyPlayerRows,
    kNetworkProxySampleRows,
};

} // namespace

NetworkLuaProxy* NetworkProxySelf(lua_State* L)
{
    return Lunar<NetworkLuaProxy>::CheckSelf(L);
}

void AddNetworkProxyRows(lua_State* L)
{
    Lunar<NetworkLuaProxy>::AddRows(L, kRowTables);
}
