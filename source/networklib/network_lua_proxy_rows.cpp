#include "networklib/network_lua_proxy_rows.h"

#include "networklib/network_lua_proxy.h"

// Each binding file's table, declared here so that adding a file is two lines of this one.
extern const luaL_Reg kNetworkProxyRoomRows[];
extern const luaL_Reg kNetworkProxySocialRows[];
extern const luaL_Reg kNetworkProxyModeRows[];
extern const luaL_Reg kNetworkProxyDebugRows[];
extern const luaL_Reg kNetworkProxyPlayerRows[];

namespace
{

// One entry a binding file, in the order of registration; a later row of the same name replaces an earlier one.
const luaL_Reg* const kRowTables[] = {
    kNetworkProxyRoomRows,
    kNetworkProxySocialRows,
    kNetworkProxyModeRows,
    kNetworkProxyDebugRows,
    kNetworkProxyPlayerRows,
};

} // namespace

NetworkLuaProxy* NetworkProxySelf(lua_State* L)
{
    NetworkLuaProxy* self = Lunar<NetworkLuaProxy>::Check(L, 1);
    lua_remove(L, 1);
    return self;
}

void AddNetworkProxyRows(lua_State* L)
{
    lua_getglobal(L, NetworkLuaProxy::sClassName);
    for (const luaL_Reg* rows : kRowTables)
    {
        for (const luaL_Reg* row = rows; row != nullptr && row->name != nullptr; ++row)
        {
            lua_pushcfunction(L, row->func);
            lua_setfield(L, -2, row->name);
        }
    }
    lua_pop(L, 1);
}
