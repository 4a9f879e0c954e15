#include "gamelib/game_settings_lua.h"

#include "simlib/lua_chunk_loading.h"
#include "simlib/lua_host_globals.h"
#include "simlib/lua_state_setup.h"

#include <cstring>

namespace gamesettingslua
{

namespace
{

constexpr const char* kSettingsGlobal = "TheGameSettings";

// Arguments: nothing.
int OpenStateProtected(lua_State* L)
{
    OpenHostLibraries(L);
    SetBuildConstantGlobals(L);
    return 0;
}

// The protected calls hand their status back as a result, not through a pointer argument: the scripts'
// functions they call can reach them (debug.getinfo) and call them with any value.

// Argument: the save's contents. Result: the status. The settings object and its method are looked up in
// here, so that a metamethod raising an error is caught like the call itself.
int LoadAsReadOnlyProtected(lua_State* L)
{
    lua_settop(L, 1);
    lua_getglobal(L, kSettingsGlobal);
    if (!lua_istable(L, -1))
    {
        lua_pushinteger(L, lua_Integer(Status::Missing));
        return 1;
    }
    lua_getfield(L, -1, "LoadAsReadOnly");
    if (!lua_isfunction(L, -1))
    {
        lua_pushinteger(L, lua_Integer(Status::Missing));
        return 1;
    }
    lua_pushvalue(L, -2);
    lua_pushvalue(L, 1);
    lua_call(L, 2, 0);
    lua_pushinteger(L, lua_Integer(Status::Ok));
    return 1;
}

// Argument: the key. Results: the status and Get's one result.
int GetProtected(lua_State* L)
{
    lua_settop(L, 1);
    lua_getglobal(L, kSettingsGlobal);
    if (!lua_istable(L, -1))
    {
        lua_pushinteger(L, lua_Integer(Status::Missing));
        return 1;
    }
    lua_getfield(L, -1, "Get");
    lua_pushvalue(L, -2);
    lua_pushvalue(L, 1);
    lua_call(L, 2, 1);
    lua_pushinteger(L, lua_Integer(Status::Ok));
    lua_insert(L, -2);
    return 2;
}

// The status a protected call above returned, which it leaves on the stack.
Status StatusResult(lua_State* L, int index)
{
    return lua_tointeger(L, index) == lua_Integer(Status::Ok) ? Status::Ok : Status::Missing;
}

Status TakeError(lua_State* L, std::string& error)
{
    const char* text = lua_tostring(L, -1);
    error = text != nullptr ? text : "(error object is not a string)";
    lua_pop(L, 1);
    return Status::Failed;
}

} // namespace

Status OpenState(lua_State* L, std::string& error)
{
    lua_pushcfunction(L, &OpenStateProtected);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK)
        return TakeError(L, error);
    return Status::Ok;
}

Status RunChunk(lua_State* L, const char* chunk, std::string& error)
{
    const int top = lua_gettop(L);
    if (LuaLoadBufferChecked(L, chunk, std::strlen(chunk), chunk, "t") != LUA_OK ||
        lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK)
        return TakeError(L, error);
    lua_settop(L, top);
    return Status::Ok;
}

Status CallLoadAsReadOnly(lua_State* L, const std::string& contents, std::string& error)
{
    lua_pushcfunction(L, &LoadAsReadOnlyProtected);
    lua_pushlstring(L, contents.data(), contents.size());
    if (lua_pcall(L, 1, 1, 0) != LUA_OK)
        return TakeError(L, error);
    const Status status = StatusResult(L, -1);
    lua_pop(L, 1);
    return status;
}

Status CallGet(lua_State* L, const char* key, std::string& error)
{
    lua_pushcfunction(L, &GetProtected);
    lua_pushstring(L, key);
    if (lua_pcall(L, 1, 2, 0) != LUA_OK)
        return TakeError(L, error);
    const Status status = StatusResult(L, -2);
    lua_remove(L, -2);
    if (status != Status::Ok)
        lua_pop(L, 1);
    return status;
}

} // namespace gamesettingslua
