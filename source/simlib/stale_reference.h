#pragma once
// The report of a script calling through a proxy whose entity or component is gone.

#include <lua.hpp>

#include <cstdint>

class cSimulation;

// Logs "Stale <kind> Reference: GUID %u, %s:%d" with the calling script function's source and current line,
// at level 2 on the scripting channel. In a development build the simulation's script stack trace follows.
void ReportStaleLuaReference(lua_State* L, cSimulation* simulation, const char* kind, uint32_t guid);
