// TheSim rows that drive the simulation's clock and reach the developer diagnostics: pause and step, reset,
// abort, printing, the profiler, memory statistics, logging options and build information.

#include "simlib/sim_lua_proxy.h"

#include "simlib/entity_manager.h"
#include "simlib/lua_allocator.h"
#include "simlib/lua_args.h"
#include "simlib/sim_log.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "systemlib/build_info.h"
#include "systemlib/clock.h"
#include "systemlib/memory_report.h"
#include "systemlib/profiler.h"
#include "util/logger.h"
#include "zarn/command_line_options.h"
#include "zarn/system_event.h"
#include "zarn/system_event_dispatcher.h"
#include "zarn_sys/log_print.h"

#include <spawn.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Gives scripts control over the running simulation and its diagnostics. Most calls forward to the
// simulation or to its game object; where the game is looked up it may be null, and the call then
// skips that step or answers with a default. Profiler zones and captures go through one global
// profiler pointer that may also be null. Two pieces of state outlive a call here: a stopwatch
// shared by the timer pair, and the debugger option that one call sets and another reads back.
extern char** environ;

namespace
{

// Where the profiler viewer sits beside a developer's checkout.
constexpr const char* kProfilerViewer = "../foreign/tools/tracy_bin/x64/Tracy.exe";

// 86400 seconds, the upper bound that Profile puts on a requested capture.
constexpr int32_t kLongestTimedProfileSeconds = 24 * 60 * 60;

// Built on first use and shared by StartTimer and StopTimer. There is only one, so a second
// StartTimer restarts the measurement for everyone using it.
cTimer& ScriptStopwatch()
{
    static cTimer sStopwatch;
    return sStopwatch;
}

} // namespace

// Only state 0 counts as playing; any other state answers false.
int SimLuaProxy::IsPlaying(lua_State* L)
{
    lua_pushboolean(L, mSimulation->GetGameState() == 0);
    return 1;
}

int SimLuaProxy::IsDebugPaused(lua_State* L)
{
    lua_pushboolean(L, mSimulation->GetGameState() == cSimulation::kStateDebugPaused);
    return 1;
}

int SimLuaProxy::DebugPause(lua_State*)
{
    if (cSimulationGame* game = mSimulation->GetSimulationGame())
        game->SetDebugPause(true);
    return 0;
}

// The new setting comes from the current game state, not from a stored flag, so it also undoes a
// pause set through DebugPause.
int SimLuaProxy::ToggleDebugPause(lua_State*)
{
    if (cSimulationGame* game = mSimulation->GetSimulationGame())
        game->SetDebugPause(mSimulation->GetGameState() != cSimulation::kStateDebugPaused);
    return 0;
}

int SimLuaProxy::Step(lua_State*)
{
    mSimulation->RequestSingleStep();
    return 0;
}

// The argument is checked before the game is looked up, so a bad one raises even when there is no
// game.
int SimLuaProxy::SetGameplayPause(lua_State* L)
{
    const bool paused = LuaCheckBoolean(L, 1);
    if (cSimulationGame* game = mSimulation->GetSimulationGame())
        game->SetGameplayPause(paused);
    return 0;
}

int SimLuaProxy::Reset(lua_State*)
{
    if (cSimulationGame* game = mSimulation->GetSimulationGame())
        game->RequestReset();
    // Marked whether or not a game exists to take the request.
    mSimulation->SetResetPending();
    return 0;
}

int SimLuaProxy::ForceAbort(lua_State*)
{
    SimLogText(LogLevel_Normal, LogChannel_General, "Force aborting...");
    cSimulationGame* game = mSimulation->GetSimulationGame();
    // The dispatcher is reached through the game; if either is missing, the log line is all that
    // happens.
    if (SystemEventDispatcher* dispatcher = game != nullptr ? game->GetSystemEventDispatcher() : nullptr)
        dispatcher->Dispatch(SystemEvent(SystemEvent_Abort));
    return 0;
}

int SimLuaProxy::ReloadAssets(lua_State*)
{
    mSimulation->ReloadAssets();
    return 0;
}

int SimLuaProxy::LuaPrint(lua_State* L)
{
    // The text is passed as an argument to "%s", so percent signs in a script's message are
    // printed and not read as format directives.
    SimLog(LogLevel_Normal, LogChannel_Network, "%s", luaL_checkstring(L, 1));
    return 0;
}

int SimLuaProxy::Hook(lua_State*)
{
    SimLogText(LogLevel_Normal, LogChannel_General, "HOOK!");
    return 0;
}

int SimLuaProxy::ValidateHeap(lua_State*)
{
    SimLogText(LogLevel_Normal, LogChannel_General, "Not implemented: TheSim:ValidateHeap");
    return 0;
}

int SimLuaProxy::Crash(lua_State*)
{
    // The fault handlers write the crash report; abort reaches them should the signal be ignored.
    std::raise(SIGSEGV);
    std::abort();
}

int SimLuaProxy::DebugPushJsonMessage(lua_State* L)
{
    const char* json = luaL_checkstring(L, 1);
    // The handler runs on the simulation's own Lua state, which need not be the calling one, for
    // instance inside a coroutine. The function is pushed before its argument, as a Lua call
    // requires, and CallLua is told of one argument and no results.
    lua_State* main = mSimulation->GetLuaState();
    lua_getglobal(main, "ProcessJsonMessage");
    lua_pushstring(main, json);
    mSimulation->CallLua(1, 0);
    return 0;
}

int SimLuaProxy::SetInstanceParameters(lua_State* L)
{
    // A missing argument becomes the empty string, and the simulation and the game both receive
    // it.
    const char* text = luaL_optstring(L, 1, "");
    mSimulation->SetInstanceParameters(text);
    if (cSimulationGame* game = mSimulation->GetSimulationGame())
        game->SetInstanceParameters(text);
    return 0;
}

int SimLuaProxy::ToggleFrameProfiler(lua_State*)
{
    // The pointer is loaded once and that copy is both tested and used, so a change in between
    // cannot turn it null. The acquire load pairs with a release store by whoever publishes the
    // profiler.
    if (cProfiler* profiler = gProfiler.load(std::memory_order_acquire))
        profiler->ToggleCapture();
    return 0;
}

int SimLuaProxy::LaunchProfiler(lua_State*)
{
    // posix_spawn takes an array of non-const char pointers ended by a null, hence the local
    // arrays. It does not search PATH, so the relative path is resolved from the working
    // directory.
    char program[] = "../foreign/tools/tracy_bin/x64/Tracy.exe";
    char option[] = "-a";
    char address[] = "127.0.0.1";
    char* argv[] = {program, option, address, nullptr};
    pid_t child = 0;
    // posix_spawn returns an error number directly, and 0 means the child was started.
    if (posix_spawn(&child, program, nullptr, nullptr, argv, environ) != 0)
    {
        std::printf("ERROR: Could not run '%s -a 127.0.0.1'!\n", kProfilerViewer);
        std::fflush(stdout);
    }
    return 0;
}

int SimLuaProxy::Profile(lua_State* L)
{
    const lua_Number seconds = luaL_optnumber(L, 1, 30.0);
    // NaN names no duration, and past a day the float countdown would no longer shrink by a frame's time:
    // either would leave a capture running for good.
    luaL_argcheck(L, !std::isnan(seconds), 1, "not a number");
    // With no argument the capture lasts 30 seconds; a request for 100000 is cut to 86400.
    mSimulation->StartProfilerCapture(std::min(LuaNumberToInt32(seconds), kLongestTimedProfileSeconds));
    return 0;
}

// Pushes the countdown as a number, not a boolean. Lua treats 0 as true, so a script has to
// compare the result with 0.
int SimLuaProxy::IsProfiling(lua_State* L)
{
    lua_pushnumber(L, lua_Number(mSimulation->GetProfilerCountdown()));
    return 1;
}

int SimLuaProxy::ProfilerPush(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    char zone[128];
    // The prefix takes 5 of the 128 bytes and the terminator one, so a name longer than 122 bytes
    // is cut short.
    std::snprintf(zone, sizeof(zone), "lua: %s", name);
    if (cProfiler* profiler = gProfiler.load(std::memory_order_acquire))
        profiler->BeginZone(zone, __FILE__, __LINE__);
    return 0;
}

// Closes a zone opened by ProfilerPush. Nothing here counts them, so scripts must pair the two
// calls, early returns included.
int SimLuaProxy::ProfilerPop(lua_State*)
{
    if (cProfiler* profiler = gProfiler.load(std::memory_order_acquire))
        profiler->EndZone();
    return 0;
}

int SimLuaProxy::StartTimer(lua_State*)
{
    ScriptStopwatch().Reset();
    return 0;
}

// Reads the stopwatch without resetting it, so repeated calls all measure from the same
// StartTimer.
int SimLuaProxy::StopTimer(lua_State* L)
{
    lua_pushnumber(L, lua_Number(ScriptStopwatch().GetElapsedSeconds()));
    return 1;
}

int SimLuaProxy::SetMemoryTracking(lua_State* L)
{
    mSimulation->SetAllocationHotspotTracking(LuaCheckBoolean(L, 1));
    return 0;
}

int SimLuaProxy::DumpMemoryStats(lua_State*)
{
    DumpLuaAllocationHotspots();
    return 0;
}

int SimLuaProxy::DumpMemInfo(lua_State*)
{
    LogMemoryStatus(true);
    return 0;
}

int SimLuaProxy::SetMemInfoTrackingInterval(lua_State* L)
{
    SetMemoryReportInterval(LuaCheckInt32(L, 1));
    return 0;
}

int SimLuaProxy::EnableLoggingOption(lua_State* L)
{
    zarn::EnableLoggingOption(uint32_t(luaL_checkinteger(L, 1)));
    return 0;
}

int SimLuaProxy::DisableLoggingOption(lua_State* L)
{
    zarn::DisableLoggingOption(uint32_t(luaL_checkinteger(L, 1)));
    return 0;
}

int SimLuaProxy::IsLoggingOptionEnabled(lua_State* L)
{
    lua_pushboolean(L, zarn::IsLoggingOptionEnabled(uint32_t(luaL_checkinteger(L, 1))));
    return 1;
}

int SimLuaProxy::ShouldInitDebugger(lua_State* L)
{
    lua_pushboolean(L, gCommandLineOptions.mEnableLuaDebugger);
    return 1;
}

int SimLuaProxy::UseDebuggerNextRestart(lua_State* L)
{
    const bool enabled = LuaCheckBoolean(L, 1);
    SimLog(LogLevel_Normal, LogChannel_General,
           "[Debug] UseDebuggerNextRestart(%i): beware that lua debugger causes degraded performance.",
           enabled ? 1 : 0);
    // ShouldInitDebugger reads this same option, so the choice shows the next time a script asks.
    gCommandLineOptions.mEnableLuaDebugger = enabled;
    return 0;
}

int SimLuaProxy::GetBuildDate(lua_State* L)
{
    lua_pushnumber(L, lua_Number(BuildInfo::GetBuildTimestamp()));
    return 1;
}

int SimLuaProxy::GetNumLaunches(lua_State* L)
{
    lua_pushnumber(L, lua_Number(cSimulation::GetNumLaunches()));
    return 1;
}

int SimLuaProxy::TogglePerfGraph(lua_State*)
{
    cSimulationGame* game = mSimulation->GetSimulationGame();
    // The graph can be toggled only where the application version is -1; elsewhere the call does
    // nothing.
    if (game != nullptr && BuildInfo::GetAppVersion() == -1)
        game->TogglePerfGraph();
    return 0;
}

int SimLuaProxy::GetFPS(lua_State* L)
{
    cSimulationGame* game = mSimulation->GetSimulationGame();
    lua_pushnumber(L, lua_Number(game != nullptr ? game->GetFPS() : 0.0f));
    return 1;
}

int SimLuaProxy::SavePerfStats(lua_State*)
{
    if (cSimulationGame* game = mSimulation->GetSimulationGame())
        game->SavePerfStats();
    return 0;
}

int SimLuaProxy::DoNothing(lua_State*)
{
    return 0;
}

int SimLuaProxy::SendProfileStats(lua_State* L)
{
    // The arguments are checked but not used. The first may be of any type; the second must be a
    // string, a number or absent. The converted text left on the stack is dropped because the call
    // returns no values.
    luaL_tolstring(L, 1, nullptr);
    luaL_optstring(L, 2, "");
    return 0;
}

int SimLuaProxy::IgnoreText(lua_State* L)
{
    luaL_tolstring(L, 1, nullptr);
    return 0;
}

int SimLuaProxy::HasPlayerSkeletons(lua_State* L)
{
    lua_pushboolean(L, true);
    return 1;
}
