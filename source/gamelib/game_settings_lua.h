#pragma once
// The calls the game-settings loader makes into its Lua state. Each runs protected: a script error, a
// metamethod or running out of memory comes back as a status, never as a jump through the caller.

#include <lua.hpp>

#include <string>

namespace gamesettingslua
{

enum class Status
{
    Ok,
    // The scripts' object or function is not there.
    Missing,
    // The call raised an error; its text is in the error argument.
    Failed,
};

// Opens the host libraries and sets the build constants.
Status OpenState(lua_State* L, std::string& error);
// Loads and runs the chunk text.
Status RunChunk(lua_State* L, const char* chunk, std::string& error);
// Calls TheGameSettings:LoadAsReadOnly(contents).
Status CallLoadAsReadOnly(lua_State* L, const std::string& contents, std::string& error);
// Calls TheGameSettings:Get(key) and leaves its one result on the stack (nothing unless Ok).
Status CallGet(lua_State* L, const char* key, std::string& error);

} // namespace gamesettingslua
