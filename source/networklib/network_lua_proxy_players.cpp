// TheNet's rows for the players of a network game: adding, re-binding and removing local players, the player
// lists of the game and of each machine, the translations between PlayerID, InputID, EntityID and entity GUID,
// spawning the local characters, and chat and quest requests in a player's name. Outside a game (or without
// the manager a row needs) every row gives its neutral answer; only wrong argument types raise, and every
// argument a row reads is read before anything with a destructor is alive.

#include "networklib/network_chat_manager.h"
#include "networklib/network_lua_proxy.h"
#include "networklib/network_lua_proxy_helpers.h"
#include "networklib/network_lua_proxy_rows.h"
#include "networklib/network_manager.h"
#include "networklib/network_player_makers.h"
#include "networklib/network_player_manager.h"
#include "networklib/network_quest_manager.h"

#include "game/components/network_component.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/lua_args.h"
#include "simlib/simulation.h"
#include "util/logger.h"
#include "zarn_net/network_client.h"

#include <lua.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{

using netproxy::InGame;

// Makes no test for a running game. Rows that need one write InGame() ? Players() : nullptr and
// then handle a single null case.
NetworkPlayerManager* Players()
{
    return GetNetworkPlayerManager(gNetworkManager);
}

// The manager hands out a weak pointer; the lock keeps the client alive for as long as the row
// holds the result. Null means no manager or a client that is already gone.
std::shared_ptr<NetworkClient> LockClient()
{
    return gNetworkManager != nullptr ? gNetworkManager->GetClient().lock() : nullptr;
}

// The proxy's simulation when it has its replicated-entity manager (a network game with a room).
cSimulation* NetworkSimulation(const NetworkLuaProxy* self)
{
    cSimulation* simulation = netproxy::ProxySimulation(self);
    // The second test matters because a simulation can exist without replicated entities, and then
    // no EntityID can be turned into a GUID.
    return simulation != nullptr && simulation->GetNetworkEntityManager() != nullptr ? simulation : nullptr;
}

// Gives back the number of values pushed, 0 or 1, so a row can return the call directly. A null
// simulation needs no test here, as BoundGUID answers kNoBoundGUID for it.
int PushGUIDOfEntity(lua_State* L, const NetworkLuaProxy* self, uint32_t entityID)
{
    const uint32_t guid = netproxy::BoundGUID(NetworkSimulation(self), EntityID::FromValue(entityID));
    if (guid == netproxy::kNoBoundGUID)
        return 0;
    lua_pushinteger(L, lua_Integer(guid));
    return 1;
}

// Turns ids into a Lua list from index 1: 4 and 9 become t[1] = 4 and t[2] = 9, and no ids become
// an empty table, not nil. Callers pass vectors of PlayerID, which works only while PlayerID is
// the same type as int32_t.
int PushIDList(lua_State* L, const std::vector<int32_t>& ids)
{
    lua_createtable(L, int(ids.size()), 0);
    lua_Integer index = 0;
    for (int32_t id : ids)
    {
        lua_pushinteger(L, id);
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

// The client's player slots, in its order, that pass the filter; an empty list without a client.
template <typename Filter> std::vector<PlayerID> ClientPlayers(Filter filter)
{
    std::vector<PlayerID> out;
    if (std::shared_ptr<NetworkClient> client = LockClient())
    {
        client->GetPlayerIDs(out);
        // The filter says which players to keep while remove_if wants those to drop, hence the
        // negation. The remaining players keep the client's order, which GetLocalDebugPlayer
        // relies on for its pick.
        out.erase(std::remove_if(out.begin(), out.end(), [&](PlayerID player) { return !filter(*client, player); }),
                  out.end());
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// Requests

int RequestAddPlayer(lua_State* L)
{
    NetworkProxySelf(L);
    // Read before the game is tested, so a wrong type raises in every state, while a missing game
    // or manager simply answers false.
    const InputID input = LuaCheckInt32(L, 1);
    NetworkPlayerManager* players = InGame() ? Players() : nullptr;
    lua_pushboolean(L, players != nullptr && players->RequestAddPlayer(input));
    return 1;
}

int RequestChangePlayerInputID(lua_State* L)
{
    NetworkProxySelf(L);
    // The id is handed on as read; it does not go through CheckPlayerID, which would turn values
    // outside 0 to 254 into none.
    const PlayerID player = LuaCheckInt32(L, 1);
    const InputID input = LuaCheckInt32(L, 2);
    NetworkPlayerManager* players = InGame() ? Players() : nullptr;
    lua_pushboolean(L, players != nullptr && players->RequestChangePlayerInputID(player, input));
    return 1;
}

int RequestRemovePlayer(lua_State* L)
{
    NetworkProxySelf(L);
    // The argument is optional: nil or nothing stands for InvalidPlayerID, which still goes to the
    // manager as the request's player.
    const PlayerID player = lua_isnoneornil(L, 1) ? InvalidPlayerID : LuaCheckInt32(L, 1);
    NetworkPlayerManager* players = InGame() ? Players() : nullptr;
    // The record goes with the player's PlayerRemoved event.
    lua_pushboolean(L, players != nullptr && players->RequestRemovePlayer(player, false));
    // The second result echoes the argument, whether or not the request was taken: a call with 3
    // gives the answer and 3, a call without a player gives the answer and nil.
    if (player == InvalidPlayerID)
        lua_pushnil(L);
    else
        lua_pushinteger(L, player);
    return 2;
}

int SpawnLocalPlayers(lua_State* L)
{
    NetworkProxySelf(L);
    LogPrintf(LogLevel_Normal, LogChannel_Network, "SpawnLocalPlayers\n");
    // Asks for the manager alone, without testing for a game. The log line above is written even
    // when there is no manager to spawn anything.
    if (NetworkPlayerManager* players = Players())
        players->SpawnLocalPlayers();
    return 0;
}

int ClientRequestCompleteQuest(lua_State* L)
{
    NetworkProxySelf(L);
    const PlayerID player = LuaCheckInt32(L, 1);
    // Leaves before the three strings are read, so outside a game, or for no player, missing
    // strings raise nothing.
    if (!InGame() || player == InvalidPlayerID)
        return 0;
    // The pointers belong to Lua and stay valid while the arguments are on the stack, which covers
    // the request below.
    const char* first = luaL_checkstring(L, 2);
    const char* second = luaL_checkstring(L, 3);
    const char* third = luaL_checkstring(L, 4);
    if (NetworkQuestManager* quests = GetNetworkQuestManager(gNetworkManager))
        quests->RequestCompleteQuest(player, first, second, third);
    return 0;
}

int SendChatMessage(lua_State* L)
{
    NetworkProxySelf(L);
    size_t length = 0;
    // The explicit length keeps zero bytes inside the text. The std::string is built only after
    // this read, the last step that may raise for a wrong argument.
    const char* text = luaL_checklstring(L, 1, &length);
    NetworkChatManager* chat = GetNetworkChatManager(gNetworkManager);
    // An empty message is dropped silently, as is one sent without a chat manager.
    if (length > 0 && chat != nullptr)
        chat->SendChatMessage(std::string(text, length));
    return 0;
}

int SendChatWhisper(lua_State* L)
{
    NetworkProxySelf(L);
    const ClientID target = LuaCheckInt32(L, 1);
    // Tested before the text is read, so a whisper to nobody returns quietly even if the text is
    // missing.
    if (target == InvalidClientID)
        return 0;
    size_t length = 0;
    const char* text = luaL_checklstring(L, 2, &length);
    NetworkChatManager* chat = GetNetworkChatManager(gNetworkManager);
    if (length > 0 && chat != nullptr)
        chat->SendChatWhisper(target, std::string(text, length));
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// The players of the game

int IsValidPlayer(lua_State* L)
{
    NetworkProxySelf(L);
    const PlayerID player = LuaCheckInt32(L, 1);
    NetworkPlayerManager* players = InGame() ? Players() : nullptr;
    // Outside a game no player is valid, so the answer is false rather than nil.
    lua_pushboolean(L, players != nullptr && players->IsValidPlayer(player));
    return 1;
}

// Not the same as netproxy::IsLocalPlayer, which takes a PlayerID and asks the player manager;
// this row asks the client.
int IsLocalPlayer(lua_State* L)
{
    NetworkProxySelf(L);
    const PlayerID player = LuaCheckInt32(L, 1);
    if (!InGame())
        return 0;
    const std::shared_ptr<NetworkClient> client = LockClient();
    // Three outcomes: nil outside a game, true in a game without a client, and otherwise the
    // client's own answer.
    lua_pushboolean(L, client == nullptr || client->IsLocalPlayer(player));
    return 1;
}

int GetPlayerName(lua_State* L)
{
    NetworkProxySelf(L);
    const PlayerID player = LuaCheckInt32(L, 1);
    // A negative id leaves the client null, so it shares the exit of a missing game or client.
    const std::shared_ptr<NetworkClient> client = InGame() && player >= 0 ? LockClient() : nullptr;
    std::string name;
    // An empty name counts as no name, so scripts get nil and never an empty string.
    if (client == nullptr || !client->GetPlayerName(player, name) || name.empty())
        return 0;
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

// Gives the entities of the players as the scripts hold them in "Ents". The way is PlayerID,
// EntityID, entity, GUID, then the entry under that GUID.
int GetAllPlayers(lua_State* L)
{
    const NetworkLuaProxy* self = NetworkProxySelf(L);
    // Pushed before any test, so the early return below still hands the scripts an empty list.
    lua_newtable(L);
    cSimulation* simulation = InGame() ? NetworkSimulation(self) : nullptr;
    NetworkPlayerManager* players = Players();
    if (simulation == nullptr || players == nullptr)
        return 1;
    // Absolute positions are kept for both tables, because the pushes in the loop shift every
    // relative index.
    const int result = lua_gettop(L);
    lua_getglobal(L, "Ents");
    const int ents = lua_gettop(L);
    std::vector<PlayerID> ids;
    players->GetAllPlayerIDs(ids);
    lua_Integer count = 0;
    for (PlayerID player : ids)
    {
        const uint32_t entityID = players->GetEntityID(player);
        // EntityID 0 means the player has no character, so the look-up is skipped. Such a player,
        // or one whose entity is not found here, takes up no index.
        const cEntity* entity = entityID != 0 ? FindReplicatedEntity(simulation, entityID) : nullptr;
        if (entity == nullptr)
            continue;
        ++count;
        // Each branch pushes exactly one value for lua_rawseti to take off; without the nil it
        // would consume a slot that belongs to something else.
        if (lua_istable(L, ents))
            lua_rawgeti(L, ents, lua_Integer(entity->GetGUID()));
        else
            lua_pushnil(L);
        lua_rawseti(L, result, count);
    }
    // Removes "Ents", leaving the result on top as the returned value.
    lua_pop(L, 1);
    return 1;
}

int GetAllPlayerIDs(lua_State* L)
{
    const NetworkLuaProxy* self = NetworkProxySelf(L);
    std::vector<PlayerID> ids;
    NetworkPlayerManager* players = Players();
    // The guard matches GetAllPlayers, but the ids are listed whether or not a player has an
    // entity, so this list can be the longer one.
    if (InGame() && NetworkSimulation(self) != nullptr && players != nullptr)
        players->GetAllPlayerIDs(ids);
    return PushIDList(L, ids);
}

int GetNrPlayers(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkPlayerManager* players = InGame() ? Players() : nullptr;
    // Never below 1: without a game or manager this machine counts as a single player, and a
    // manager that reports 0 gives 1 too.
    lua_pushinteger(L, std::max<int32_t>(players != nullptr ? players->GetNrPlayers() : 1, 1));
    return 1;
}

int GetNrLocalPlayers(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkPlayerManager* players = InGame() ? Players() : nullptr;
    // The same lower bound of 1 as in GetNrPlayers, applied to this machine's players.
    lua_pushinteger(L, std::max<int32_t>(players != nullptr ? players->GetNrLocalPlayers() : 1, 1));
    return 1;
}

int GetNrRemotePlayers(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkPlayerManager* players = InGame() ? Players() : nullptr;
    // Subtracts the manager's own counts, not the bounded ones of the two rows above: 4 players
    // with 1 local give 3, and without a manager the result is 0.
    lua_pushinteger(L, players != nullptr ? players->GetNrPlayers() - players->GetNrLocalPlayers() : 0);
    return 1;
}

// ---------------------------------------------------------------------------------------------------------
// Look-ups

int FindPlayerIDForLocalInputID(lua_State* L)
{
    NetworkProxySelf(L);
    const InputID input = LuaCheckInt32(L, 1);
    // The invalid input is refused up front and shares the null path, so one test below covers a
    // missing game, manager or player.
    NetworkPlayerManager* players = InGame() && input != InvalidInputID ? Players() : nullptr;
    const PlayerID player = players != nullptr ? players->FindPlayerIDForLocalInputID(input) : InvalidPlayerID;
    if (player == InvalidPlayerID)
        return 0;
    lua_pushinteger(L, player);
    return 1;
}

int FindGUIDForPlayerID(lua_State* L)
{
    const NetworkLuaProxy* self = NetworkProxySelf(L);
    const PlayerID player = LuaCheckInt32(L, 1);
    NetworkPlayerManager* players = player != InvalidPlayerID ? Players() : nullptr;
    // Goes from PlayerID to EntityID to GUID; 0 stands for no entity and ends the row with nil. No
    // test for a game is made here, only for the manager.
    const uint32_t entityID = players != nullptr ? players->GetEntityID(player) : 0;
    return entityID != 0 ? PushGUIDOfEntity(L, self, entityID) : 0;
}

int FindGUIDForEntityID(lua_State* L)
{
    const NetworkLuaProxy* self = NetworkProxySelf(L);
    const uint32_t entityID = uint32_t(LuaCheckInt32(L, 1));
    // Zero is no entity, so it never reaches the look-up. An id that is not bound on this machine
    // also gives nil.
    return entityID != 0 && InGame() ? PushGUIDOfEntity(L, self, entityID) : 0;
}

int FindGUIDForLocalInputID(lua_State* L)
{
    const NetworkLuaProxy* self = NetworkProxySelf(L);
    const InputID input = LuaCheckInt32(L, 1);
    NetworkPlayerManager* players = input != InvalidInputID && InGame() ? Players() : nullptr;
    // The manager maps the input straight to the entity, so the PlayerID in between does not show
    // up here.
    const uint32_t entityID = players != nullptr ? players->FindEntityIDForLocalInputID(input) : 0;
    return entityID != 0 ? PushGUIDOfEntity(L, self, entityID) : 0;
}

int FindInputIDForPlayerID(lua_State* L)
{
    NetworkProxySelf(L);
    const PlayerID player = LuaCheckInt32(L, 1);
    NetworkPlayerManager* players = player != InvalidPlayerID ? Players() : nullptr;
    if (players == nullptr)
        return 0;
    // Once the manager and the player id pass the guard there is a result, whatever the manager
    // answers; nil tells nothing about whether the player has an input.
    lua_pushinteger(L, players->GetInputID(player));
    return 1;
}

int FindInputIDForGUID(lua_State* L)
{
    const NetworkLuaProxy* self = NetworkProxySelf(L);
    // Without a player manager the argument is not even read.
    NetworkPlayerManager* players = Players();
    if (players == nullptr)
        return 0;
    const uint32_t guid = uint32_t(LuaCheckInt32(L, 1));
    const cSimulation* simulation = netproxy::ProxySimulation(self);
    const cEntityManager* entities = simulation != nullptr ? simulation->GetEntityManager() : nullptr;
    const cEntity* entity = entities != nullptr ? entities->FindEntity(guid) : nullptr;
    // Only an entity of this machine has an input here, and the player behind it is known through
    // its network component; a remote or purely local entity without one gives nil.
    if (entity == nullptr || !entity->IsLocal() || entity->GetNetworkComponent() == nullptr)
        return 0;
    lua_pushinteger(L, players->GetInputID(entity->GetNetworkComponent()->GetPlayerID()));
    return 1;
}

int FindEntityIDForPlayerID(lua_State* L)
{
    NetworkProxySelf(L);
    const PlayerID player = LuaCheckInt32(L, 1);
    NetworkPlayerManager* players = player != InvalidPlayerID ? Players() : nullptr;
    if (players == nullptr)
        return 0;
    // A player without a character shows as 0 here, not as nil, so scripts must compare with 0.
    lua_pushinteger(L, lua_Integer(players->GetEntityID(player)));
    return 1;
}

int FindClientIDForPlayerID(lua_State* L)
{
    NetworkProxySelf(L);
    const PlayerID player = LuaCheckInt32(L, 1);
    NetworkPlayerManager* players = player != InvalidPlayerID ? Players() : nullptr;
    if (players == nullptr)
        return 0;
    lua_pushinteger(L, players->GetClientID(player));
    return 1;
}

// ---------------------------------------------------------------------------------------------------------
// The client's view

int GetClientID(lua_State* L)
{
    NetworkProxySelf(L);
    // Needs only a living client, not a running game, unlike most look-ups by input.
    const std::shared_ptr<NetworkClient> client = LockClient();
    if (client == nullptr)
        return 0;
    lua_pushinteger(L, client->GetLocalClientID());
    return 1;
}

int GetPlayerList(lua_State* L)
{
    NetworkProxySelf(L);
    // The filter keeps all players, so this is the client's list as it stands.
    return PushIDList(L, ClientPlayers([](const NetworkClient&, PlayerID) { return true; }));
}

int GetLocalPlayerList(lua_State* L)
{
    NetworkProxySelf(L);
    return PushIDList(L, ClientPlayers([](const NetworkClient& client, PlayerID player)
                                       { return client.IsLocalPlayer(player); }));
}

int GetRemotePlayerList(lua_State* L)
{
    NetworkProxySelf(L);
    return PushIDList(L, ClientPlayers([](const NetworkClient& client, PlayerID player)
                                       { return !client.IsLocalPlayer(player); }));
}

int GetPlayerListForClient(lua_State* L)
{
    NetworkProxySelf(L);
    const ClientID owner = LuaCheckInt32(L, 1);
    // No owner gives an empty list instead of nil, so a caller can loop over the result without a
    // test.
    if (owner == InvalidClientID)
        return PushIDList(L, {});
    return PushIDList(L, ClientPlayers([owner](const NetworkClient& client, PlayerID player)
                                       { return client.IsPlayerOfClient(player, owner); }));
}

int GetLocalDebugPlayer(lua_State* L)
{
    NetworkProxySelf(L);
    const std::vector<PlayerID> locals =
        ClientPlayers([](const NetworkClient& client, PlayerID player) { return client.IsLocalPlayer(player); });
    if (locals.empty())
        return 0;
    // The first local player in the client's order; on a machine with several the others are not
    // considered.
    lua_pushinteger(L, locals.front());
    return 1;
}

} // namespace

// The extern on the definition gives the const array external linkage, which it would otherwise
// lack. The null pair at the end marks where the rows stop.
extern const luaL_Reg kNetworkProxyPlayerRows[] = {
    {"RequestAddPlayer", RequestAddPlayer},
    {"RequestChangePlayerInputID", RequestChangePlayerInputID},
    {"RequestRemovePlayer", RequestRemovePlayer},
    {"IsValidPlayer", IsValidPlayer},
    {"IsLocalPlayer", IsLocalPlayer},
    {"GetPlayerName", GetPlayerName},
    {"GetAllPlayers", GetAllPlayers},
    {"GetAllPlayerIDs", GetAllPlayerIDs},
    {"GetNrPlayers", GetNrPlayers},
    {"GetNrLocalPlayers", GetNrLocalPlayers},
    {"GetNrRemotePlayers", GetNrRemotePlayers},
    {"FindPlayerIDForLocalInputID", FindPlayerIDForLocalInputID},
    {"FindGUIDForPlayerID", FindGUIDForPlayerID},
    {"FindGUIDForEntityID", FindGUIDForEntityID},
    {"FindGUIDForLocalInputID", FindGUIDForLocalInputID},
    {"FindInputIDForPlayerID", FindInputIDForPlayerID},
    {"FindInputIDForGUID", FindInputIDForGUID},
    {"FindEntityIDForPlayerID", FindEntityIDForPlayerID},
    {"FindClientIDForPlayerID", FindClientIDForPlayerID},
    {"ClientRequestCompleteQuest", ClientRequestCompleteQuest},
    {"SpawnLocalPlayers", SpawnLocalPlayers},
    {"GetClientID", GetClientID},
    {"GetPlayerList", GetPlayerList},
    {"GetLocalPlayerList", GetLocalPlayerList},
    {"GetRemotePlayerList", GetRemotePlayerList},
    {"GetPlayerListForClient", GetPlayerListForClient},
    {"GetLocalDebugPlayer", GetLocalDebugPlayer},
    {"SendChatMessage", SendChatMessage},
    {"SendChatWhisper", SendChatWhisper},
    {nullptr, nullptr},
};
