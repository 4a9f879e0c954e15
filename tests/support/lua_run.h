#pragma once
// Running script text in a test's Lua state and reading back what it returned.

#include <lua.hpp>

#include <string>

namespace zarntest
{

// Runs the chunk protected (traceback as handler) and gives its results joined by "|" (each by tostring),
// or "error: <message>" when it failed. The stack is left as it was.
inline std::string RunLua(lua_State* L, const std::string& code)
{
    const int top = lua_gettop(L);
    std::string out;
    lua_getglobal(L, "debug");
    if (lua_istable(L, -1))
        lua_getfield(L, -1, "traceback");
    else
        lua_pushnil(L);
    lua_remove(L, -2);
    const int handler = lua_gettop(L);
    const bool hasHandler = lua_isfunction(L, handler);
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != LUA_OK)
    {
        out = std::string("error: ") + lua_tostring(L, -1);
        lua_settop(L, top);
        return out;
    }
    if (lua_pcall(L, 0, LUA_MULTRET, hasHandler ? handler : 0) != LUA_OK)
    {
        const char* message = lua_tostring(L, -1);
        out = std::string("error: ") + (message != nullptr ? message : "?");
        lua_settop(L, top);
        return out;
    }
    for (int i = handler + 1; i <= lua_gettop(L); ++i)
    {
        if (i > handler + 1)
            out += "|";
        size_t length = 0;
        const char* text = luaL_tolstring(L, i, &length);
        out.append(text, length);
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    return out;
}

} // namespace zarntest
