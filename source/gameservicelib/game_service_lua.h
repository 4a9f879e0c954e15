#pragma once
// The Lua class "GameService" and its one object, the global "TheGameService", over the game's game service.
// Scripts cannot make further objects; the object goes with the Lua state, the service stays. Achievements
// come with the platform's game service library.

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

private:
    DuskHollowGameService* mService;
};

// Registers the class and sets "TheGameService"; the service must exist.
void RegisterGameServiceLua(DuskHollowGameService* service, lua_State* L);
