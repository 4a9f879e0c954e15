#pragma once
// The Lua class "NetworkProxy" and its one object, the global "TheNet": the scripts' view of the network
// game. Every method asks the network manager at the time of the call, so the object stays usable across
// games and before the first one; without a network manager it answers as outside a network game.

#include "simlib/lunar.h"

#include <lua.hpp>

class NetworkLuaProxy
{
public:
    static const char sClassName[];
    static const Lunar<NetworkLuaProxy>::RegType sMethods[];

    // IsInGame() -> whether a network game runs.
    int IsInGame(lua_State* L);
    // IsHost() -> whether this machine hosts the game; true outside one.
    int IsHost(lua_State* L);
    // StartGame(inputIDs, gameType, third): starts a game of the type named "local", "friends", "joincode"
    // (third: the user-group ids), "invitejoincode" (third: the join code) or "invite" (third: the lobby);
    // inputIDs is a list or one number. Every argument is checked before anything is logged or started.
    int StartGame(lua_State* L);
    // EndGame(): leaves the running game.
    int EndGame(lua_State* L);
};

void RegisterNetworkProxyLua(lua_State* L);
