// One TheRawImgui:Text call from a script, against ImGui::Text from C++ plus a call of an empty Lua C function
// (what the binding adds on top of the widget is the method lookup, the object check and the argument read).
// Both restart the ImGui frame every 1,000 calls, so that neither draw list grows without bound.

#include "gamelib/imgui_glue.h"
#include "gamelib/raw_imgui_lua_proxy.h"
#include "platform/gfx/bgfx.h"

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <lua.hpp>

namespace
{

constexpr int kCallsPerFrame = 1000;

struct ImguiScripts
{
    ImguiScripts()
    {
        bgfx::Init init;
        init.type = bgfx::RendererType::Direct3D11;
        bgfx::init(init);
        ImGui_Init();
        L = luaL_newstate();
        luaL_openlibs(L);
        RegisterRawImguiLua(L, nullptr);
        NewFrame();
    }
    ~ImguiScripts()
    {
        EndFrame();
        lua_close(L);
        ImGui_Shutdown();
        bgfx::shutdown();
    }
    void NewFrame()
    {
        ImGui_NewFrame(1.0f / 60.0f, 1280, 720);
        ImGui::Begin("bench");
    }
    void EndFrame()
    {
        ImGui::End();
        ImGui_EndFrameWithoutDrawing();
    }
    void Cycle(int& calls)
    {
        if (++calls % kCallsPerFrame == 0)
        {
            EndFrame();
            NewFrame();
        }
    }
    lua_State* L = nullptr;
};

int EmptyFunction(lua_State*)
{
    return 0;
}

void BM_RawImguiText(benchmark::State& state)
{
    ImguiScripts scripts;
    lua_State* L = scripts.L;
    luaL_dostring(L, "local imgui = TheRawImgui return function() imgui:Text('hello') end");
    const int function = luaL_ref(L, LUA_REGISTRYINDEX);
    int calls = 0;
    for (auto _ : state)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, function);
        lua_call(L, 0, 0);
        scripts.Cycle(calls);
    }
}
BENCHMARK(BM_RawImguiText);

void BM_ImguiTextAndEmptyLuaCall(benchmark::State& state)
{
    ImguiScripts scripts;
    lua_State* L = scripts.L;
    int calls = 0;
    for (auto _ : state)
    {
        lua_pushcfunction(L, &EmptyFunction);
        lua_call(L, 0, 0);
        ImGui::Text("hello");
        scripts.Cycle(calls);
    }
}
BENCHMARK(BM_ImguiTextAndEmptyLuaCall);

} // namespace
