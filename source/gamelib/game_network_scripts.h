#pragma once
// The game's scripts for the network-game managers: the current simulation of the game object, reached at
// each call, since the simulation is made again with each reset of the scripts.

#include "networklib/progression_data_client.h"

class cGame;

class GameNetworkScripts final : public NetworkScripts
{
public:
    explicit GameNetworkScripts(cGame* game) : mGame(game) {}

    lua_State* GetLuaState() override;
    void CallLua(int nargs) override;

private:
    cGame* mGame;
};
