#include "simlib/lua_coroutine_rules.h"

namespace
{

// Closes in progress, outermost first. Lua states are used on the main thread only, and a close always
// returns to its caller (its handlers run protected), so one count serves every state.
int sNestedCloses = 0;

enum class CoroutineStatus
{
    Running,
    Suspended,
    Normal,
    Dead,
};

CoroutineStatus StatusOf(lua_State* L, lua_State* co)
{
    if (L == co)
        return CoroutineStatus::Running;
    switch (lua_status(co))
    {
    case LUA_YIELD:
        return CoroutineStatus::Suspended;
    case LUA_OK:
    {
        lua_Debug frame;
        if (lua_getstack(co, 0, &frame) != 0)
            return CoroutineStatus::Normal;
        // Not started yet when its function is still waiting on its stack.
        return lua_gettop(co) == 0 ? CoroutineStatus::Dead : CoroutineStatus::Suspended;
    }
    default:
        return CoroutineStatus::Dead;
    }
}

// coroutine.close(co) -> true, or false and the error object. Replaced whole rather than wrapped: a wrapper
// would keep the unbounded function reachable as its upvalue.
int Close(lua_State* L)
{
    lua_State* co = lua_tothread(L, 1);
    luaL_argexpected(L, co != nullptr, 1, "coroutine");
    const CoroutineStatus status = StatusOf(L, co);
    if (status == CoroutineStatus::Running)
        return luaL_error(L, "cannot close a running coroutine");
    if (status == CoroutineStatus::Normal)
        return luaL_error(L, "cannot close a normal coroutine");
    if (sNestedCloses >= kMaxNestedCoroutineCloses)
        return luaL_error(L, "C stack overflow");
    ++sNestedCloses;
    const int result = lua_resetthread(co);
    --sNestedCloses;
    if (result == LUA_OK)
    {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushboolean(L, 0);
    lua_xmove(co, L, 1);
    return 2;
}

} // namespace

void InstallCoroutineRules(lua_State* L)
{
    lua_getglobal(L, "coroutine");
    lua_pushcfunction(L, &Close);
    lua_setfield(L, -2, "close");
    lua_pop(L, 1);
}
