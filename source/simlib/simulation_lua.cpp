// The simulation's Lua state: its creation, the protected call every engine-to-Lua call goes through, the
// cached entry points and the reporting of script errors.

#include "simlib/lua_error_state.h"
#include "simlib/lua_host_globals.h"
#include "simlib/lua_script_loading.h"
#include "simlib/lua_state_setup.h"
#include "simlib/sim_log.h"
#include "simlib/sim_lua_proxy.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "systemlib/build_info.h"
#include "systemlib/clock.h"
#include "systemlib/settings.h"
#include "util/debugger.h"
#include "util/logger.h"
#include "util/string_hash.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace
{

struct EntryPointName
{
    // The global table holding the function, or null for a global function.
    const char* table;
    const char* name;
};

const EntryPointName kEntryPointNames[cSimulation::kEntryCount] = {
    {nullptr, "_TRACEBACK"},
    {"Updaters", "Update"},
    {nullptr, "Render"},
    {nullptr, "PostUpdate"},
    {nullptr, "PostPhysicsWallUpdate"},
    {nullptr, "OnPhysicsCollision"},
    {"Updaters", "WallUpdate"},
    {nullptr, "NetworkSerialize"},
    {nullptr, "NetworkDeserialize"},
    {nullptr, "CameraUpdate"},
    {nullptr, "PushEntityEvent"},
    {nullptr, "RemoveEntity"},
    {nullptr, "OnInputKey"},
    {nullptr, "OnInputText"},
    {nullptr, "OnMouseButton"},
    {nullptr, "OnGesture"},
    {nullptr, "OnFocusLost"},
    {nullptr, "OnFocusGained"},
};

// Argument 1: the simulation.
int SetUpState(lua_State* L)
{
    cSimulation* simulation = static_cast<cSimulation*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    OpenHostLibraries(L);
    SetHostGlobals(L, simulation->GetSimulationGame()->GetRunGlobalInit());
    RegisterTheSimLua(L, simulation);
    simulation->RegisterLua();
    // The entity hooks' names, kept by the registry; their references are the results.
    for (size_t i = 0; i < kEntityHookCount; ++i)
    {
        lua_pushstring(L, EntityHookName(EntityHook(i)));
        lua_pushinteger(L, luaL_ref(L, LUA_REGISTRYINDEX));
    }
    return int(kEntityHookCount);
}

// The functions below get the global's name as a Lua value, never as a pointer: a script's metamethod on the
// global table runs inside them and can reach them through the debug library (debug.getinfo) to call them
// with anything. The engine passes a string the registry keeps, so passing it makes nothing on the Lua heap.

// Moves the global named by argument 1 (looked up through any metamethods of the global table) into its place.
void ReplaceNameByGlobal(lua_State* L)
{
    lua_pushglobaltable(L);
    lua_pushvalue(L, 1);
    lua_gettable(L, -2);
    lua_replace(L, 1);
    lua_pop(L, 1);
}

// Argument 1: the global's name; the others are the call's. Calls the global with them; the lookup itself
// happens here, inside the protected call.
int CallNamedGlobal(lua_State* L)
{
    luaL_checkany(L, 1);
    const int nargs = lua_gettop(L) - 1;
    ReplaceNameByGlobal(L);
    lua_call(L, nargs, LUA_MULTRET);
    return lua_gettop(L);
}

// The same for a global the scripts may leave out: anything but a function gives no results (nils).
int CallNamedOptionalGlobal(lua_State* L)
{
    luaL_checkany(L, 1);
    const int nargs = lua_gettop(L) - 1;
    ReplaceNameByGlobal(L);
    if (lua_type(L, 1) != LUA_TFUNCTION)
        return 0;
    lua_call(L, nargs, LUA_MULTRET);
    return lua_gettop(L);
}

// Argument 1: the global's name; argument 2: its new value.
int SetNamedGlobal(lua_State* L)
{
    lua_settop(L, 2);
    lua_pushglobaltable(L);
    lua_insert(L, 1);
    lua_settable(L, 1);
    return 0;
}

// Puts the C function and the name below the call's nargs arguments on the top. A name the registry cannot
// keep (longer than it keeps) is pushed as a new string.
void PushNamedCall(lua_State* L, LuaGlobalNames& names, lua_CFunction function, const char* name, int nargs)
{
    const int reference = names.Find(L, name);
    lua_pushcfunction(L, function);
    if (reference != LUA_NOREF)
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    else
        lua_pushstring(L, name);
    lua_rotate(L, -(nargs + 2), 2);
}

// Results: a reference for each entry point, in entry-point order. A missing function (or a missing table
// around it) is cached as the reference of nil. The references come back as results, not through a pointer
// argument: a script's metamethod on the global table runs in here and can reach this function
// (debug.getinfo) to call it with any value.
int CacheEntryPointsProtected(lua_State* L)
{
    lua_settop(L, 0);
    luaL_checkstack(L, cSimulation::kEntryCount, nullptr);
    for (int i = 0; i < cSimulation::kEntryCount; ++i)
    {
        const EntryPointName& entry = kEntryPointNames[i];
        if (entry.table == nullptr)
        {
            lua_getglobal(L, entry.name);
        }
        else if (lua_getglobal(L, entry.table) == LUA_TTABLE)
        {
            lua_getfield(L, -1, entry.name);
            lua_remove(L, -2);
        }
        else
        {
            lua_pop(L, 1);
            lua_pushnil(L);
        }
        const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_pushinteger(L, reference);
    }
    return cSimulation::kEntryCount;
}

// Only string keys name namespaces; other keys are passed over without touching them.
int RegisterModNamespacesProtected(lua_State* L)
{
    if (lua_getglobal(L, "MOD_RPC") != LUA_TTABLE)
        return 0;
    lua_pushnil(L);
    while (lua_next(L, -2) != 0)
    {
        if (lua_type(L, -2) == LUA_TSTRING)
        {
            const char* key = lua_tostring(L, -2);
            HashedString name;
            name.SetRegistered(key);
            const char* registered = name.GetDebugString();
            if (name.GetHash() != 0 && std::strcmp(registered, "FROMNUM") != 0)
                SimLog(LogLevel_Normal, LogChannel_General, "Registering mod namespace \"%s\"", registered);
            else
                SimLog(LogLevel_Normal, LogChannel_General, "Failed to register mod namespace \"%s\"", key);
        }
        lua_pop(L, 1);
    }
    return 0;
}

// The error object's text; an error object that is no string is named by its type.
std::string ErrorObjectText(lua_State* L)
{
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    if (text != nullptr)
        return std::string(text, length);
    return std::string("(error object is a ") + luaL_typename(L, -1) + " value)";
}

// The traceback handler below the function at base, or 0 when there is none to use.
int InsertHandler(lua_State* L, int base, int reference)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    if (lua_type(L, -1) != LUA_TFUNCTION)
    {
        lua_pop(L, 1);
        return 0;
    }
    lua_insert(L, base);
    return base;
}

} // namespace

void cSimulation::CreateLuaState()
{
    CloseLuaState();
    mAllocatorContext.blocks = &mLuaBlocks;
    lua_State* L = lua_newstate(&LuaAlloc, &mAllocatorContext);
    if (L == nullptr)
    {
        SimLogText(LogLevel_Error, LogChannel_Scripting, "Could not create the Lua state");
        return;
    }
    lua_atpanic(L, &LuaPanic);
    // The subclass registers its classes into GetLuaState() while the state is built. Built protected, so
    // that running out of memory while registering fails the reset instead of the process.
    mLuaState = L;
    lua_pushcfunction(L, &SetUpState);
    lua_pushlightuserdata(L, this);
    if (lua_pcall(L, 1, int(kEntityHookCount), 0) != LUA_OK)
    {
        LogLuaErrorText(lua_tostring(L, -1));
        mLuaState = nullptr;
        lua_close(L);
        return;
    }
    for (size_t i = 0; i < kEntityHookCount; ++i)
        mHookNames[i] = int32_t(lua_tointeger(L, int(i + 1) - int(kEntityHookCount) - 1));
    lua_pop(L, int(kEntityHookCount));
    mAllocatorContext.state = L;
}

void cSimulation::CloseLuaState()
{
    if (mLuaState == nullptr)
        return;
    OnLuaStateClosing();
    mAllocatorContext.state = nullptr;
    lua_gc(mLuaState, LUA_GCCOLLECT, 0);
    lua_close(mLuaState);
    mLuaState = nullptr;
    mHandlerInSlot = nullptr;
    mGlobalNames.Forget();
    std::fill(std::begin(mHookNames), std::end(mHookNames), LUA_NOREF);
    // References die with the state that issued them.
    std::fill(std::begin(mEntryPoints), std::end(mEntryPoints), LUA_NOREF);
    std::fill(std::begin(mInputCallbacks), std::end(mInputCallbacks), LUA_NOREF);
    mScreenSizeCallback = LUA_NOREF;
    mScreenshotReadyCallback = LUA_NOREF;
}

void cSimulation::PlaceTracebackHandler()
{
    lua_State* L = mLuaState;
    lua_rawgeti(L, LUA_REGISTRYINDEX, mEntryPoints[kEntryTraceback]);
    const bool usable = lua_type(L, -1) == LUA_TFUNCTION;
    if (mHandlerInSlot != nullptr && lua_gettop(L) >= 2 && lua_topointer(L, 1) == mHandlerInSlot)
    {
        if (usable)
            lua_replace(L, 1);
        else
            lua_settop(L, lua_gettop(L) - 1);
    }
    else if (usable)
    {
        lua_insert(L, 1);
    }
    else
    {
        lua_pop(L, 1);
    }
    mHandlerInSlot = usable ? lua_topointer(L, 1) : nullptr;
}

bool cSimulation::CallLua(int nargs, int nresults)
{
    lua_State* L = mLuaState;
    const int base = lua_gettop(L) - nargs;
    // Called from the engine's own level, the handler already waits in the first slot; called from inside
    // a binding (whose first slot is its own argument), it is put below the function for this call.
    int handler = 1;
    bool inserted = false;
    if (base <= 1 || mHandlerInSlot == nullptr || lua_topointer(L, 1) != mHandlerInSlot)
    {
        handler = InsertHandler(L, base, mEntryPoints[kEntryTraceback]);
        inserted = handler != 0;
    }
    const int status = lua_pcall(L, nargs, nresults, handler);
    if (inserted)
    {
        // With no results left the handler is on top; popping it is cheaper than taking it out from below.
        if (status == LUA_OK && nresults == 0)
            lua_pop(L, 1);
        else
            lua_remove(L, handler);
    }
    if (status == LUA_OK)
        return true;
    HandleLuaError();
    return false;
}

void cSimulation::HandleLuaError()
{
    lua_State* L = mLuaState;
    const std::string text = ErrorObjectText(L);
    LuaErrorState& errors = GetLuaErrorState();
    if (errors.firstError)
    {
        lua_pop(L, 1);
        if (!errors.secondErrorLogged)
        {
            errors.secondErrorLogged = true;
            SimLog(LogLevel_Normal, LogChannel_General, "Script Error after script error was thrown: %s", text.c_str());
        }
        return;
    }
    errors.firstError = true;
    errors.freezeTimer = kErrorFreezeSeconds;
    // A message starting with '#' is written for the player; anything else is shown as it stands.
    const bool formatted = !text.empty() && text[0] == '#';
    const std::string logText = formatted ? FormatLuaError(text.c_str(), false) : text;
    SimLogText(LogLevel_Error, LogChannel_General, logText.c_str());
    lua_pop(L, 1);
    const std::string displayText = formatted ? FormatLuaError(text.c_str(), true) : text;
    ReportLuaCrash(displayText.c_str(), logText.c_str());
    errors.lastError = displayText;
    CallDisplayError(displayText);
}

void cSimulation::CallDisplayError(const std::string& text)
{
    lua_State* L = mLuaState;
    const int top = lua_gettop(L);
    PushNamedCall(L, mGlobalNames, &CallNamedGlobal, "DisplayError", 0);
    lua_pushlstring(L, text.data(), text.size());
    const int handler = InsertHandler(L, top + 1, mEntryPoints[kEntryTraceback]);
    if (lua_pcall(L, 2, 0, handler) != LUA_OK)
        LogLuaErrorText(lua_tostring(L, -1));
    // Whatever happened in there, the caller's stack is as it was.
    lua_settop(L, top);
}

bool cSimulation::PushGlobalFunction(int32_t key)
{
    lua_State* L = mLuaState;
    if (key == LUA_NOREF)
        return false;
    // A raw read finds what the scripts' own lookup would whenever there is something to find (an index
    // metamethod of the globals table only answers for absent names), and it raises nothing and makes
    // nothing on the Lua heap. The globals table stays below the function until the call is over.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_rawgeti(L, LUA_REGISTRYINDEX, key);
    if (lua_rawget(L, -2) != LUA_TFUNCTION)
    {
        lua_pop(L, 2);
        return false;
    }
    return true;
}

void cSimulation::CallEntityFunction(EntityHook hook, uint32_t guid, const int64_t* arguments, int count)
{
    if (mLuaState == nullptr || size_t(hook) >= kEntityHookCount)
        return;
    if (!lua_checkstack(mLuaState, count + 3))
        return;
    // Hooks run for every entity woken; the function pushed first spares moving the arguments under it.
    const bool pushed = PushGlobalFunction(mHookNames[size_t(hook)]);
    lua_pushinteger(mLuaState, lua_Integer(guid));
    for (int i = 0; i < count; ++i)
        lua_pushinteger(mLuaState, lua_Integer(arguments[i]));
    if (pushed)
    {
        CallLua(count + 1, 0);
        lua_pop(mLuaState, 1);
    }
    else
    {
        CallGlobal(EntityHookName(hook), count + 1);
    }
}

bool cSimulation::CallGlobal(const char* name, int nargs, int nresults)
{
    // A global function is called at once, like an entry point; anything else is looked up by name inside the
    // protected call, where its metamethods may run and fail.
    if (PushGlobalFunction(name))
    {
        lua_State* L = mLuaState;
        lua_rotate(L, -(nargs + 2), 2);
        const bool ok = CallLua(nargs, nresults);
        lua_remove(L, -(ok ? nresults : 0) - 1);
        return ok;
    }
    PushNamedCall(mLuaState, mGlobalNames, &CallNamedGlobal, name, nargs);
    return CallLua(nargs + 1, nresults);
}

bool cSimulation::CallOptionalGlobal(const char* name, int nargs, int nresults)
{
    PushNamedCall(mLuaState, mGlobalNames, &CallNamedOptionalGlobal, name, nargs);
    return CallLua(nargs + 1, nresults);
}

bool cSimulation::SetGlobalProtected(const char* name)
{
    PushNamedCall(mLuaState, mGlobalNames, &SetNamedGlobal, name, 1);
    return CallLua(2, 0);
}

bool cSimulation::HasEntryPoint(EntryPoint which) const
{
    return mLuaState != nullptr && mEntryPoints[which] != LUA_NOREF;
}

void cSimulation::PushEntryPoint(EntryPoint which)
{
    lua_rawgeti(mLuaState, LUA_REGISTRYINDEX, mEntryPoints[which]);
}

bool cSimulation::CallEntryPoint(EntryPoint which)
{
    if (!HasEntryPoint(which))
        return false;
    const MicrosecondTimer timer;
    PushEntryPoint(which);
    const bool ok = CallLua(0, 0);
    mLuaSecondsThisFrame += timer.GetElapsedSeconds();
    return ok;
}

bool cSimulation::CallEntryPoint(EntryPoint which, float argument)
{
    if (!HasEntryPoint(which))
        return false;
    const MicrosecondTimer timer;
    PushEntryPoint(which);
    lua_pushnumber(mLuaState, lua_Number(argument));
    const bool ok = CallLua(1, 0);
    mLuaSecondsThisFrame += timer.GetElapsedSeconds();
    return ok;
}

void cSimulation::CacheEntryPoints()
{
    lua_pushcfunction(mLuaState, &CacheEntryPointsProtected);
    if (!CallLua(0, kEntryCount))
        return;
    const int first = lua_gettop(mLuaState) - kEntryCount + 1;
    for (int i = 0; i < kEntryCount; ++i)
    {
        if (mEntryPoints[i] != LUA_NOREF)
            luaL_unref(mLuaState, LUA_REGISTRYINDEX, mEntryPoints[i]);
        mEntryPoints[i] = int32_t(lua_tointeger(mLuaState, first + i));
    }
    lua_pop(mLuaState, kEntryCount);
}

void cSimulation::RegisterModNamespaces()
{
    lua_pushcfunction(mLuaState, &RegisterModNamespacesProtected);
    CallLua(0, 0);
}

void cSimulation::LuaStackTraceToLog()
{
    // A help for script authors that scripts need not define: without it, nothing is written, and a misuse
    // a script guarded with pcall stays guarded.
    if (mLuaState != nullptr)
        CallOptionalGlobal("StackTraceToLog", 0, 0);
}

const char* cSimulation::GetLastLuaError()
{
    const LuaErrorState& errors = GetLuaErrorState();
    return errors.firstError ? errors.lastError.c_str() : nullptr;
}

void cSimulation::ClearLuaError()
{
    LuaErrorState& errors = GetLuaErrorState();
    errors.lastError.clear();
    errors.firstError = false;
    errors.secondErrorLogged = false;
    errors.freezeTimer = 0.0f;
}

std::string cSimulation::FormatLuaError(const char* text, bool displayMode)
{
    std::string result;
    if (text == nullptr)
        return result;
    // A final line feed ends the last line; it does not start an empty one.
    for (const char* line = text; *line != '\0';)
    {
        const char* end = std::strchr(line, '\n');
        const std::string_view view(line, end != nullptr ? size_t(end - line) : std::strlen(line));
        if (!view.empty() && view[0] == '@')
        {
            if (displayMode)
                result += "    ";
            result.append(view.substr(1));
            result += '\n';
        }
        else if (!view.empty() && view[0] == '#')
        {
            result.append(view.substr(1));
            result += '\n';
        }
        else if (!displayMode)
        {
            result.append(view);
            result += '\n';
        }
        if (end == nullptr)
            break;
        line = end + 1;
    }
    return result;
}

void cSimulation::ReportLuaCrash(const char* displayText, const char* logText)
{
    if (!mGame->GetOnlineEnabled())
    {
        SimLogText(LogLevel_Normal, LogChannel_General,
                   "Lua Crash reports are NOT being sent because data collection was turned off. ");
        return;
    }
    if (mGame->IsGameDataModified())
    {
        SimLogText(LogLevel_Normal, LogChannel_General,
                   "NOTE: Lua Crash reports are NOT being sent because modified game data was detected. ");
        return;
    }
    const bool reportByDefault = BuildInfo::GetAppVersion() >= 0;
    const bool report =
        gSettings != nullptr ? gSettings->GetBool("developer", "report_lua_crash", reportByDefault) : reportByDefault;
    if (report && !zarn::IsDebuggerAttached())
    {
        mGame->PackLuaCrashReport(displayText, logText);
        return;
    }
    SimLogText(LogLevel_Normal, LogChannel_General,
               "NOTE: Lua Crash reports are NOT being sent because the settings have report_lua_crash set to false. ");
}
