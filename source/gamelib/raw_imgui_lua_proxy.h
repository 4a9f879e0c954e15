#pragma once
// The Lua class "RawImgui" and its one object, the global "TheRawImgui": the scripts' direct way into Dear
// ImGui's developer windows. The widget methods come with the developer tools; until then the object only
// carries its game.

#include "simlib/lunar.h"

#include <lua.hpp>

class cGame;

class RawImguiLuaProxy
{
public:
    static const char sClassName[];
    static const Lunar<RawImguiLuaProxy>::RegType sMethods[];

    explicit RawImguiLuaProxy(cGame* game) : mGame(game) {}
    cGame* GetGame() const { return mGame; }

private:
    cGame* mGame;
};

// The game may be null (a simulation without a game).
void RegisterRawImguiLua(lua_State* L, cGame* game);
