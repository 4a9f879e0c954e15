#pragma once
// The Lua classes of the network game's shared progression data: "NetworkPlayerDataLuaProxy" with the global
// "ThePlayerData" and "NetworkWorldDataLuaProxy" with the global "TheWorldData". Every method looks its
// manager up through the network manager at the call, so the objects outlive games; outside a network game
// the questions of validity answer false and the rest give no value.
//
// Arguments are read and checked before anything is built in C++: a wrong type raises the standard argument
// error, a player id is truncated toward zero.

#include "simlib/lunar.h"

#include <lua.hpp>

class NetworkPlayerDataLuaProxy
{
public:
    static const char sClassName[];
    static const Lunar<NetworkPlayerDataLuaProxy>::RegType sMethods[];

    int IsValidForAllPlayers(lua_State* L);
    int IsValid(lua_State* L);
    int ResetUnlocks(lua_State* L);
    int SetIsUnlocked(lua_State* L);
    int IsUnlocked(lua_State* L);
    int GetSaveData(lua_State* L);
    int SetLoadData(lua_State* L);
    int GetAllUnlocked(lua_State* L);
    int ResetAscension(lua_State* L);
    int SetAscensionLevelCompleted(lua_State* L);
    int GetCompletedAscensionLevel(lua_State* L);
    int GetAllAscensionData(lua_State* L);
    int ResetCosmetics(lua_State* L);
    int SetCosmeticIsUnlocked(lua_State* L);
    int IsCosmeticUnlocked(lua_State* L);
    int GetAllUnlockedCosmetics(lua_State* L);
    int ResetHeartLevels(lua_State* L);
    int SetHeartLevel(lua_State* L);
    int GetHeartLevel(lua_State* L);
    int GetAllHeartLevelData(lua_State* L);
    int SetCharacterCreatorBodyPart(lua_State* L);
    int GetCharacterCreatorBodyPart(lua_State* L);
    int GetCharacterCreatorBodyParts(lua_State* L);
    int SetCharacterCreatorColorGroup(lua_State* L);
    int GetCharacterCreatorColorGroup(lua_State* L);
    int GetCharacterCreatorColorGroups(lua_State* L);
    int SetCharacterCreatorSpecies(lua_State* L);
    int GetCharacterCreatorSpecies(lua_State* L);
    int IsCharacterCreatorDataValid(lua_State* L);
    int GetSize(lua_State* L);
    int IsCategorySynced(lua_State* L);
};

class NetworkWorldDataLuaProxy
{
public:
    static const char sClassName[];
    static const Lunar<NetworkWorldDataLuaProxy>::RegType sMethods[];

    int IsValid(lua_State* L);
    int ResetUnlocks(lua_State* L);
    int SetIsUnlocked(lua_State* L);
    int IsUnlocked(lua_State* L);
    int GetSaveData(lua_State* L);
    int SetLoadData(lua_State* L);
    int GetAllUnlocked(lua_State* L);
    int GetSize(lua_State* L);
};

void RegisterNetworkPlayerDataLuaProxyLua(lua_State* L);
void RegisterNetworkWorldDataLuaProxyLua(lua_State* L);
