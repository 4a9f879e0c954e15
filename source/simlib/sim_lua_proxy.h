#pragma once
// The object behind the scripts' global TheSim (Lua class "Sim"): one per Lua state of a simulation, owned
// by its userdata. Scripts call its methods as TheSim:Name(...); the class cannot be constructed from Lua.

#include "simlib/lunar.h"

#include <cstdint>
#include <map>

class cSimulation;

class SimLuaProxy
{
public:
    static const char sClassName[];
    static const Lunar<SimLuaProxy>::RegType sMethods[];

    explicit SimLuaProxy(cSimulation* simulation);
    // Cancels what the scripts left pending with the process-wide services.
    ~SimLuaProxy();
    SimLuaProxy(const SimLuaProxy&) = delete;
    SimLuaProxy& operator=(const SimLuaProxy&) = delete;

    cSimulation* GetSimulation() const { return mSimulation; }

    // Simulation control and time.
    int GetTick(lua_State* L);
    int GetSimTime(lua_State* L);
    int GetTickTime(lua_State* L);
    int GetRealTime(lua_State* L);
    int SetTimeScale(lua_State* L);
    int GetTimeScale(lua_State* L);
    int Quit(lua_State* L);
    int RenderOneFrame(lua_State* L);
    // Script errors.
    int GetLuaError(lua_State* L);
    int ResetError(lua_State* L);
    // Entities.
    int CreateEntity(lua_State* L);
    // -- entity and prefab rows (sim_lua_proxy_entities.cpp) --
    // -- end entity and prefab rows --
    // -- persistent storage, files and settings rows (sim_lua_proxy_storage.cpp) --
    // -- end persistent storage rows --
    // -- simulation control and diagnostics rows (sim_lua_proxy_control.cpp) --
    // -- end simulation control rows --
    // -- input, window and platform rows (sim_lua_proxy_platform.cpp) --
    // -- end input, window and platform rows --
    // -- rendering, camera and asset rows (sim_lua_proxy_render.cpp) --
    // -- end rendering rows --
    // -- mods and workshop rows (sim_lua_proxy_mods.cpp) --
    // -- end mods rows --
    // -- game simulation and services rows (sim_lua_proxy_services.cpp) --
    // -- end game simulation rows --

    // Registry references of pending workshop callbacks (LUA_NOREF for none).
    int32_t mDownloadTempModsCompleteIdx;
    int32_t mQueryTopModsCompleteIdx;
    std::map<uint64_t, int32_t> mModNameQueryCallbacks;

private:
    cSimulation* mSimulation;
};

// Registers the classes "Sim" and "Entity" and sets the global TheSim to a new proxy of the simulation.
void RegisterTheSimLua(lua_State* L, cSimulation* simulation);
