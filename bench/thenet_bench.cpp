// TheNet:IsInGame() from a script against an empty Lua C function called the same way: a method row of a class
// bound like "NetworkProxy", with the same object check, so the difference is what the row itself does. For
// scale, the same empty function as a plain method of a userdata, without the check. Each iteration is 1,000
// calls from one Lua loop.

#include "networklib/network_lua_proxy.h"
#include "networklib/network_manager.h"
#include "simlib/lunar.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <string>

namespace
{

int EmptyMethod(lua_State*)
{
    return 0;
}

class EmptyProxy
{
public:
    int IsInGame(lua_State*) { return 0; }

    static const char sClassName[];
    static const Lunar<EmptyProxy>::RegType sMethods[];
};

const char EmptyProxy::sClassName[] = "EmptyProxy";
const Lunar<EmptyProxy>::RegType EmptyProxy::sMethods[] = {
    {"IsInGame", &EmptyProxy::IsInGame, nullptr},
    {nullptr, nullptr, nullptr},
};

struct TheNetScripts
{
    TheNetScripts()
    {
        gNetworkManager = &manager;
        luaL_openlibs(L);
        RegisterNetworkProxyLua(L);
        lua_newuserdatauv(L, sizeof(void*), 0);
        lua_newtable(L);
        lua_newtable(L);
        lua_pushcfunction(L, &EmptyMethod);
        lua_setfield(L, -2, "IsInGame");
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "Empty");
        Lunar<EmptyProxy>::Register(L);
        // Lua owns it, as it owns TheNet's object.
        Lunar<EmptyProxy>::Push(L, new EmptyProxy());
        lua_setglobal(L, "EmptyRow");
    }
    ~TheNetScripts()
    {
        lua_close(L);
        gNetworkManager = nullptr;
    }
    // The loop as a function kept in the registry.
    int Loop(const char* object)
    {
        const std::string code = std::string("local o = ") + object +
                                 " return function() for i = 1, 1000 do o:IsInGame() end end";
        luaL_dostring(L, code.c_str());
        return luaL_ref(L, LUA_REGISTRYINDEX);
    }
    void Run(benchmark::State& state, const char* object)
    {
        const int loop = Loop(object);
        for (auto _ : state)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, loop);
            lua_call(L, 0, 0);
        }
        state.SetItemsProcessed(state.iterations() * 1000);
    }

    cNetworkManager manager;
    lua_State* L = luaL_newstate();
};

void BM_TheNetIsInGame(benchmark::State& state)
{
    TheNetScripts scripts;
    scripts.Run(state, "TheNet");
}
BENCHMARK(BM_TheNetIsInGame);

void BM_EmptyRowSameWay(benchmark::State& state)
{
    TheNetScripts scripts;
    scripts.Run(state, "EmptyRow");
}
BENCHMARK(BM_EmptyRowSameWay);

void BM_EmptyPlainMethod(benchmark::State& state)
{
    TheNetScripts scripts;
    scripts.Run(state, "Empty");
}
BENCHMARK(BM_EmptyPlainMethod);

} // namespace
