#include "simlib/sim_lua_proxy.h"

#include "simlib/entity_lua_proxy.h"
#include "simlib/entity_manager.h"
#include "simlib/lua_args.h"
#include "simlib/sim_log.h"
#include "simlib/simulation.h"
#include "systemlib/clock.h"
#include "systemlib/file_exists_checker.h"
#include "util/logger.h"

const char SimLuaProxy::sClassName[] = "Sim";

const Lunar<SimLuaProxy>::RegType SimLuaProxy::sMethods[] = {
    {"GetTick", &SimLuaProxy::GetTick, nullptr},
    {"GetSimTime", &SimLuaProxy::GetSimTime, nullptr},
    {"GetTickTime", &SimLuaProxy::GetTickTime, nullptr},
    {"GetRealTime", &SimLuaProxy::GetRealTime, nullptr},
    {"SetTimeScale", &SimLuaProxy::SetTimeScale, nullptr},
    {"GetTimeScale", &SimLuaProxy::GetTimeScale, nullptr},
    {"Quit", &SimLuaProxy::Quit, nullptr},
    {"RenderOneFrame", &SimLuaProxy::RenderOneFrame, nullptr},
    {"GetLuaError", &SimLuaProxy::GetLuaError, nullptr},
    {"ResetError", &SimLuaProxy::ResetError, nullptr},
    {"CreateEntity", &SimLuaProxy::CreateEntity, nullptr},
    // -- entity and prefab rows --
    // -- end entity and prefab rows --
    // -- persistent storage, files and settings rows --
    // -- end persistent storage rows --
    // -- simulation control and diagnostics rows --
    // -- end simulation control rows --
    // -- input, window and platform rows --
    // -- end input, window and platform rows --
    // -- rendering, camera and asset rows --
    // -- end rendering rows --
    // -- mods and workshop rows --
    // -- end mods rows --
    // -- game simulation and services rows --
    // -- end game simulation rows --
    {nullptr, nullptr, nullptr},
};

SimLuaProxy::SimLuaProxy(cSimulation* simulation)
    : mDownloadTempModsCompleteIdx(LUA_NOREF), mQueryTopModsCompleteIdx(LUA_NOREF), mSimulation(simulation)
{
}

SimLuaProxy::~SimLuaProxy()
{
    SimLogText(LogLevel_Normal, LogChannel_Network, "~SimLuaProxy()");
    // The checks the scripts queued report into a state that is going away.
    gFilesExistAsyncThread.Abort();
}

int SimLuaProxy::GetTick(lua_State* L)
{
    lua_pushnumber(L, lua_Number(mSimulation->GetTick()));
    return 1;
}

int SimLuaProxy::GetSimTime(lua_State* L)
{
    lua_pushnumber(L, lua_Number(mSimulation->GetSimTime()));
    return 1;
}

int SimLuaProxy::GetTickTime(lua_State* L)
{
    lua_pushnumber(L, lua_Number(cSimulation::kTickSeconds));
    return 1;
}

int SimLuaProxy::GetRealTime(lua_State* L)
{
    // Whole seconds of the process's running time, in milliseconds.
    const float milliseconds = float(zarn::GetTimeSinceStartMicroseconds() / 1000);
    const int64_t seconds = int64_t(milliseconds / 1000.0f);
    lua_pushnumber(L, lua_Number(seconds * 1000));
    return 1;
}

int SimLuaProxy::SetTimeScale(lua_State* L)
{
    mSimulation->SetTimeScale(float(luaL_checknumber(L, 1)));
    return 0;
}

int SimLuaProxy::GetTimeScale(lua_State* L)
{
    lua_pushnumber(L, lua_Number(mSimulation->GetTimeScale()));
    return 1;
}

int SimLuaProxy::Quit(lua_State*)
{
    mSimulation->RequestQuit();
    return 0;
}

int SimLuaProxy::RenderOneFrame(lua_State*)
{
    mSimulation->Update(0.0f, true, true);
    return 0;
}

int SimLuaProxy::GetLuaError(lua_State* L)
{
    const char* error = cSimulation::GetLastLuaError();
    if (error == nullptr)
        return 0;
    lua_pushstring(L, error);
    return 1;
}

int SimLuaProxy::ResetError(lua_State*)
{
    cSimulation::ClearLuaError();
    return 0;
}

int SimLuaProxy::CreateEntity(lua_State* L)
{
    cEntityManager* manager = mSimulation->GetEntityManager();
    if (manager == nullptr)
    {
        lua_pushnil(L);
        return 1;
    }
    return EntityLuaProxy::PushNewEntity(L, *manager);
}

void RegisterTheSimLua(lua_State* L, cSimulation* simulation)
{
    Lunar<SimLuaProxy>::Register(L);
    Lunar<SimLuaProxy>::Push(L, new SimLuaProxy(simulation));
    lua_setglobal(L, "TheSim");
    EntityLuaProxy::RegisterLuaClass(L);
}
