#pragma once
// The module system of a host state: modules are Lua source found through the virtual file system (every
// candidate must pass the scripts' path rule), C libraries are never loaded from disk ("DLL Loading blocked
// for - <path>"), the C path is empty and the environment's LUA_PATH and LUA_CPATH are ignored.

#include <lua.hpp>

// Before the package library is opened: it then ignores the environment variables.
void IgnoreLuaEnvironmentVariables(lua_State* L);
// After the package library is opened (global "package"): replaces its searchers, searchpath and loadlib.
void InstallPackageRules(lua_State* L);
