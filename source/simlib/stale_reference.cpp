/*
 * Logs an error naming the script line that called through a dead proxy, then adds a script stack
 * trace when the app version is -1.
 */
#include "simlib/stale_reference.h"

#include "simlib/sim_log.h"
#include "simlib/simulation.h"
#include "systemlib/build_info.h"
#include "util/logger.h"

void ReportStaleLuaReference(lua_State* L, cSimulation* simulation, const char* kind, uint32_t guid)
{
    lua_Debug frame{};
    const char* source = "?";
    int line = -1;
    // Level 0 is the running C function, so level 1 is its caller; if either lookup fails, "?" and
    // -1 stand.
    if (lua_getstack(L, 1, &frame) != 0 && lua_getinfo(L, "nSl", &frame) != 0)
    {
        source = frame.short_src;
        line = frame.currentline;
    }
    SimLog(LogLevel_Error, LogChannel_Scripting, "Stale %s Reference: GUID %u, %s:%d", kind, guid, source, line);
    if (simulation != nullptr && BuildInfo::GetAppVersion() == -1)
        simulation->LuaStackTraceToLog();
}
