#include "gamelib/raw_imgui_lua_proxy.h"

const char RawImguiLuaProxy::sClassName[] = "RawImgui";

const Lunar<RawImguiLuaProxy>::RegType RawImguiLuaProxy::sMethods[] = {
    {nullptr, nullptr, nullptr},
};

void RegisterRawImguiLua(lua_State* L, cGame* game)
{
    Lunar<RawImguiLuaProxy>::Register(L);
    Lunar<RawImguiLuaProxy>::Push(L, new RawImguiLuaProxy(game));
    lua_setglobal(L, "TheRawImgui");
}
