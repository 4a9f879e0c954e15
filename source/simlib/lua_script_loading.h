#pragma once
// Running script files and reporting what went wrong in them.

#include <lua.hpp>

#include <string>

// Loads the file through the virtual file system (its dbassert calls blanked, chunk name = the path) and
// runs it protected with the registry entry handlerRef as message handler. True on success, with the
// chunk's results left on the stack; false with the reasons logged and nothing left.
bool DoLuaFile(lua_State* L, const char* path, int handlerRef);

// "%s" at level 2, or "LuaError but no error string" for null.
void LogLuaErrorText(const char* text);
// "<source>:<line>" for every level of the state's call stack, innermost first.
void LogLuaCallstack(lua_State* L);
// The state's traceback from level 1.
std::string LuaTracebackString(lua_State* L);
// The panic function of every host state: logs "LUA: RUN-TIME ERROR %s"; the interpreter then aborts.
int LuaPanic(lua_State* L);
