#pragma once
// The debug library of a host state keeps its standard contents, with one limit: a script cannot change the
// metatable of a userdata (full or light). The engine's classes and the standard libraries (io files, lpeg
// patterns) tell their objects apart by the metatable, so a script that could set one could make any userdata,
// or a raw pointer it got from debug.getupvalue, pass for a file or an engine object.

#include <lua.hpp>

// After the debug library is opened (global "debug"): replaces its setmetatable.
void InstallDebugRules(lua_State* L);
