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

// Arguments: the status to fill, the save's contents. The settings object and its method are looked up in
// here, so that a metamethod raising an error is caught like the call itself.
int LoadAsReadOnlyProtected(lua_State* L)
{
    Status* status = static_cast<Status*>(lua_touserdata(L, 1));
    lua_getglobal(L, kSettingsGlobal);
    if (!lua_istable(L, -1))
    {
        *status = Status::Missing;
        return 0;
    }
    lua_getfield(L, -1, "LoadAsReadOnly");
    if (!lua_isfunction(L, -1))
    {
        *status = Status::Missing;
        return 0;
    }
    lua_pushvalue(L, -2);
    lua_pushvalue(L, 2);
    lua_call(L, 2, 0);
    *status = Status::Ok;
    return 0;
}

// Arguments: the status to fill, the key. Returns Get's one result.
int GetProtected(lua_State* L)
{
    Status* status = static_cast<Status*>(lua_touserdata(L, 1));
    lua_getglobal(L, kSettingsGlobal);
    if (!lua_istable(L, -1))
    {
        *status = Status::Missing;
        return 0;
    }
    lua_getfield(L, -1, "Get");
    lua_pushvalue(L, -2);
    lua_pushvalue(L, 2);
    lua_call(L, 2, 1);
    *status = Status::Ok;
    return 1;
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
    Status status = Status::Failed;
    lua_pushcfunction(L, &LoadAsReadOnlyProtected);
    lua_pushlightuserdata(L, &status);
    lua_pushlstring(L, contents.data(), contents.size());
    if (lua_pcall(L, 2, 0, 0) != LUA_OK)
        return TakeError(L, error);
    return status;
}

Status CallGet(lua_State* L, const char* key, std::string& error)
{
    Status status = Status::Failed;
    lua_pushcfunction(L, &GetProtected);
    lua_pushlightuserdata(L, &status);
    lua_pushstring(L, key);
    if (lua_pcall(L, 2, 1, 0) != LUA_OK)
        return TakeError(L, error);
    if (status != Status::Ok)
        lua_pop(L, 1);
    return status;
}

} // namespace gamesettingslua
