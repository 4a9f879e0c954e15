/*
 * Opens the standard libraries in a new state, narrows them to the host's rules and makes the
 * extra modules available to require. The order matters: the environment flag precedes the package
 * library, and the rules follow the loop because they change the tables it creates.
 */
#include "simlib/lua_state_setup.h"

#include "simlib/lua_chunk_loading.h"
#include "simlib/lua_coroutine_rules.h"
#include "simlib/lua_debug_rules.h"
#include "simlib/lua_io_library.h"
#include "simlib/lua_package_rules.h"
#include "simlib/lua_utf8_module.h"

extern "C"
{
#include <lua-lpeg.h>
}

namespace
{

void ReduceOsLibrary(lua_State* L)
{
    static const char* const kRemoved[] = {"execute", "exit", "getenv", "remove", "rename", "setlocale", "tmpname"};
    lua_getglobal(L, "os");
    for (const char* name : kRemoved)
    {
        // Assigning nil removes the field, so scripts see the function as absent.
        lua_pushnil(L);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
}

void Preload(lua_State* L, const char* name, lua_CFunction open)
{
    // The final 0 keeps the module out of the globals; it is only recorded as loaded, where
    // require finds it.
    luaL_requiref(L, name, open, 0);
    lua_pop(L, 1);
}

} // namespace

void OpenHostLibraries(lua_State* L)
{
    IgnoreLuaEnvironmentVariables(L);
    static const luaL_Reg kLibraries[] = {
        {LUA_GNAME, &luaopen_base},        {LUA_LOADLIBNAME, &luaopen_package}, {LUA_COLIBNAME, &luaopen_coroutine},
        {LUA_TABLIBNAME, &luaopen_table},  {LUA_IOLIBNAME, &luaopen_io},        {LUA_OSLIBNAME, &luaopen_os},
        {LUA_STRLIBNAME, &luaopen_string}, {LUA_MATHLIBNAME, &luaopen_math},    {LUA_UTF8LIBNAME, &luaopen_utf8},
        {LUA_DBLIBNAME, &luaopen_debug},
    };
    for (const luaL_Reg& library : kLibraries)
    {
        luaL_requiref(L, library.name, library.func, 1);
        lua_pop(L, 1);
    }
    ReduceOsLibrary(L);
    InstallCoroutineRules(L);
    InstallDebugRules(L);
    InstallVirtualFileIo(L);
    InstallChunkPolicy(L);
    InstallPackageRules(L);

    Preload(L, "lpeg", &luaopen_lpeg);
    Preload(L, "lua-utf8", &OpenLuaUtf8Module);

    // Runs after the debug rules, so the global takes debug.traceback as they leave it. Either
    // failure leaves one message, which is popped.
    if (luaL_loadstring(L, "_TRACEBACK = debug.traceback") == LUA_OK)
    {
        if (lua_pcall(L, 0, 0, 0) != LUA_OK)
            lua_pop(L, 1);
    }
    else
    {
        lua_pop(L, 1);
    }
}
