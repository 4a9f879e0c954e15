/*
 * Answers what TheNet's rows ask before they act: whether a game runs, whether this machine hosts
 * it, and which player or entity a script's number stands for. The look-ups start at
 * gNetworkManager or a proxy and test the pointers on their way, so a missing link ends in a
 * neutral answer (null, false, an invalid id or kNoBoundGUID). From a script's number to its
 * entity the path is CheckEntityID, BoundGUID, then PushEntsEntry.
 */
#include "networklib/network_lua_proxy_helpers.h"

#include "networklib/network_lua_proxy.h"
#include "networklib/network_manager.h"
#include "networklib/network_player_manager.h"
#include "simlib/lua_args.h"
#include "simlib/network_entity_manager.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "util/logger.h"

#include <memory>

namespace netproxy
{

NetworkHostState* InGameHostState()
{
    return gNetworkManager != nullptr && gNetworkManager->IsInGame() ? gNetworkManager->GetHostState() : nullptr;
}

bool InGame()
{
    return gNetworkManager != nullptr && gNetworkManager->IsInGame();
}

bool InGameAsHost()
{
    return InGame() && gNetworkManager->IsHost();
}

PlayerID CheckPlayerID(lua_State* L, int index)
{
    const int32_t value = LuaCheckInt32(L, index);
    // The upper bound is exclusive: 254 is the highest id that passes, while -1, 255 and 300 all
    // become none.
    return value >= 0 && value < int32_t(InvalidPlayerID) ? PlayerID(value) : InvalidPlayerID;
}

EntityID CheckEntityID(lua_State* L, int index)
{
    const int32_t value = LuaCheckInt32(L, index);
    // Zero leaves before the range test, so a plain "no entity" logs no warning.
    if (value == 0)
        return EntityID();
    // The id travels in 24 bits: a wider one would be refused by every writer of the host state.
    if (value < 0 || uint32_t(value) > cNetworkEntityManager::kMaxEntityID)
    {
        LogPrintf(LogLevel_Warning, LogChannel_Network, "TheNet: %d is no EntityID; taken as none.\n", int(value));
        return EntityID();
    }
    return EntityID::FromValue(uint32_t(value));
}

cSimulation* ManagerSimulation()
{
    cSimulationGame* game = gNetworkManager != nullptr ? gNetworkManager->GetGame() : nullptr;
    return game != nullptr ? game->GetSimulation() : nullptr;
}

cSimulation* ProxySimulation(const NetworkLuaProxy* self)
{
    return self != nullptr && self->GetSimulation() != nullptr ? self->GetSimulation() : ManagerSimulation();
}

uint32_t BoundGUID(const cSimulation* simulation, EntityID entity)
{
    const cNetworkEntityManager* entities = simulation != nullptr ? simulation->GetNetworkEntityManager() : nullptr;
    if (entities == nullptr || !entity.IsValid())
        return kNoBoundGUID;
    return entities->FindGUID(entity.Value());
}

bool PushEntsEntry(lua_State* L, uint32_t guid)
{
    lua_getglobal(L, "Ents");
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return false;
    }
    // A raw read runs no metamethod of "Ents". Lua turns whole float keys into integers, so
    // entries stored under 100.0 are found by 100 as well.
    lua_rawgeti(L, -1, lua_Integer(guid));
    lua_remove(L, -2);
    if (lua_isnil(L, -1))
    {
        // Takes the nil off again, so a false answer leaves the stack as it was.
        lua_pop(L, 1);
        return false;
    }
    return true;
}

bool IsLocalPlayer(PlayerID player)
{
    const NetworkPlayerManager* players = GetNetworkPlayerManager(gNetworkManager);
    return players != nullptr && players->IsLocalPlayer(player);
}

bool IsKnownPlayer(PlayerID player)
{
    const NetworkPlayerManager* players = GetNetworkPlayerManager(gNetworkManager);
    return players != nullptr && players->IsValidPlayer(player);
}

EntityID PlayerEntityID(PlayerID player)
{
    const NetworkPlayerManager* players = GetNetworkPlayerManager(gNetworkManager);
    return players != nullptr ? EntityID::FromValue(players->GetEntityID(player)) : EntityID();
}

} // namespace netproxy
