#pragma once
// What TheNet's binding files share: the guards of a network game, the scripts' identifiers read the way every
// row reads them, and the entities the replicated-entity manager binds as the scripts see them ("Ents").

#include "zarn_net/common/network_ids.h"
#include "zarn_net/entity/entity_id.h"

#include <lua.hpp>

#include <cstdint>

class cSimulation;
class NetworkHostState;
class NetworkLuaProxy;

namespace netproxy
{

// What the replicated-entity manager answers for an EntityID it does not bind.
constexpr uint32_t kNoBoundGUID = 0xFFFFFFFFu;

bool InGame();
// In a game and its host.
bool InGameAsHost();
// The host state in a game; null outside one.
NetworkHostState* InGameHostState();

// A number truncated toward zero; anything a PlayerID cannot hold is none (255).
PlayerID CheckPlayerID(lua_State* L, int index);
// A number truncated toward zero; 0, and anything wider than the 24 bits an EntityID travels in (with a
// warning), is none.
EntityID CheckEntityID(lua_State* L, int index);

// The simulation of the network manager's game; null without one.
cSimulation* ManagerSimulation();
// The proxy's simulation, else the network manager's.
cSimulation* ProxySimulation(const NetworkLuaProxy* self);
// The GUID of the entity bound to the EntityID; kNoBoundGUID without a replicated-entity manager.
uint32_t BoundGUID(const cSimulation* simulation, EntityID entity);
// Pushes "Ents"[guid] and answers true; pushes nothing when "Ents" does not hold it.
bool PushEntsEntry(lua_State* L, uint32_t guid);

// The player manager's answers (none without one): local, known, and the player's character's EntityID.
bool IsLocalPlayer(PlayerID player);
bool IsKnownPlayer(PlayerID player);
EntityID PlayerEntityID(PlayerID player);

} // namespace netproxy
