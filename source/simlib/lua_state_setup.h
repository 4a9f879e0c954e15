#pragma once
// The libraries of a host state and its rules on what code may run. Every Lua state of the program is
// opened this way: the simulation's and the game settings'.
//
// Opened as globals, in this order: the base library, package, coroutine, table, io, os, string, math, utf8
// and debug. "os" keeps only clock, date, difftime and time; "io" has no popen and opens files through the
// virtual file system; coroutine.close is bounded in nesting; debug.setmetatable leaves userdata alone; only
// Lua source is loaded, and no C library. "lpeg" and "lua-utf8" are preloaded for
// require. "_TRACEBACK" is debug.traceback, the message handler of the host's protected calls.

#include <lua.hpp>

void OpenHostLibraries(lua_State* L);
