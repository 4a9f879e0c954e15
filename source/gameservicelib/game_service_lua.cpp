#include "gameservicelib/game_service_lua.h"

#include "util/logger.h"

const char GameServiceLuaProxy::sClassName[] = "GameService";

const Lunar<GameServiceLuaProxy>::RegType GameServiceLuaProxy::sMethods[] = {
    {nullptr, nullptr, nullptr},
};

void RegisterGameServiceLua(DuskHollowGameService* service, lua_State* L)
{
    ZARN_ASSERT(NULL != service);
    Lunar<GameServiceLuaProxy>::Register(L);
    Lunar<GameServiceLuaProxy>::Push(L, new GameServiceLuaProxy(service));
    lua_setglobal(L, "TheGameService");
}
