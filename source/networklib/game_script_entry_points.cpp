/*
 * Looks up a global Lua function by name and runs it through the simulation without arguments or
 * results.
 */
#include "networklib/game_script_entry_points.h"

#include "simlib/simulation.h"

#include <lua.hpp>

bool CallGameScript(cSimulation& simulation, const char* name)
{
    lua_State* L = simulation.GetLuaState();
    if (L == nullptr)
        return false;
    if (lua_getglobal(L, name) != LUA_TFUNCTION)
    {
        // lua_getglobal pushes a value even when the name is undefined, so it is popped to keep
        // the stack level.
        lua_pop(L, 1);
        return false;
    }
    return simulation.CallLua(0, 0);
}
