#pragma once
// The Lua class "GameService" and its one object, the global "TheGameService", over the game's game service:
// scripts register their achievements by name and award them. Scripts cannot make further objects; the
// object goes with the Lua state, the service stays.

#include "simlib/lunar.h"

#include <lua.hpp>

class DuskHollowGameService;

class GameServiceLuaProxy
{
public:
    static const char sClassName[];
    static const Lunar<GameServiceLuaProxy>::RegType sMethods[];

    explicit GameServiceLuaProxy(DuskHollowGameService* service) : mService(service) {}
    DuskHollowGameService* GetService() const { return mService; }

    // RegisterAchievement(name, platformId)
    int RegisterAchievement(lua_State* L);
    // AwardAchievement(name)
    int AwardAchievement(lua_State* L);

private:
    DuskHollowGameService* mService;
};

// Registers the class and sets "TheGameService"; the service must exist.
void RegisterGameServiceLua(DuskHollowGameService* service, lua_State* L);
