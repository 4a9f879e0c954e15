#include "simlib/lua_debug_rules.h"

namespace
{

// debug.setmetatable(value, table or nil) -> value. Replaced whole rather than wrapped: a wrapper would keep
// the unrestricted function reachable as its upvalue.
int SetMetatable(lua_State* L)
{
    const int metatable = lua_type(L, 2);
    luaL_argexpected(L, metatable == LUA_TNIL || metatable == LUA_TTABLE, 2, "nil or table");
    const int target = lua_type(L, 1);
    if (target == LUA_TUSERDATA || target == LUA_TLIGHTUSERDATA)
        return luaL_argerror(L, 1, "the metatable of a userdata cannot be changed");
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

} // namespace

void InstallDebugRules(lua_State* L)
{
    lua_getglobal(L, "debug");
    lua_pushcfunction(L, &SetMetatable);
    lua_setfield(L, -2, "setmetatable");
    lua_pop(L, 1);
}
