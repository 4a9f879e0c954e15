/*
 * Exposes the game service to Lua through a proxy object that checks the script's arguments and
 * forwards the calls. Both methods return no values, so a script does not learn whether an award
 * succeeded.
 */
#include "gameservicelib/game_service_lua.h"

#include "gameservicelib/game_service.h"
#include "util/logger.h"

const char GameServiceLuaProxy::sClassName[] = "GameService";

// The row of nulls ends the list; new methods go above it.
const Lunar<GameServiceLuaProxy>::RegType GameServiceLuaProxy::sMethods[] = {
    {"RegisterAchievement", &GameServiceLuaProxy::RegisterAchievement, nullptr},
    {"AwardAchievement", &GameServiceLuaProxy::AwardAchievement, nullptr},
    {nullptr, nullptr, nullptr},
};

void RegisterGameServiceLua(DuskHollowGameService* service, lua_State* L)
{
    ZARN_ASSERT(NULL != service);
    // The class must be registered before an object of it is pushed.
    Lunar<GameServiceLuaProxy>::Register(L);
    Lunar<GameServiceLuaProxy>::Push(L, new GameServiceLuaProxy(service));
    lua_setglobal(L, "TheGameService");
}

int GameServiceLuaProxy::RegisterAchievement(lua_State* L)
{
    // A missing argument raises a Lua error here, so the service is not called with a null name.
    const char* name = luaL_checkstring(L, 1);
    const char* platformId = luaL_checkstring(L, 2);
    if (ZARN_ASSERT(NULL != mService))
        mService->RegisterAchievement(name, platformId);
    return 0;
}

int GameServiceLuaProxy::AwardAchievement(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    if (ZARN_ASSERT(NULL != mService))
        mService->AwardAchievement(name);
    return 0;
}
