#pragma once
// "TheNet" is one class whose rows are kept by theme in binding files of their own (players, rooms, social,
// debugging, ...). Each such file defines its rows as a luaL_Reg table ended by {nullptr, nullptr} and names it in
// network_lua_proxy_rows.cpp; registration adds them to the class table after the class's own rows.
//
// A row is a plain Lua C function called as a method: it takes its object with NetworkProxySelf, which checks the
// first argument the way the class's own rows do and removes it, so the row reads its own arguments from index 1.

#include <lua.hpp>

class NetworkLuaProxy;

NetworkLuaProxy* NetworkProxySelf(lua_State* L);

// Adds the rows of every binding file to the class table "NetworkProxy" (registered before).
void AddNetworkProxyRows(lua_State* L);
