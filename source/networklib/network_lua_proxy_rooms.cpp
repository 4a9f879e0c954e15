// TheNet's rows of runs and rooms: run requests and starts, room loads and changes, the room's lock,
// completion, threat level, travel history and focal points, the room's sequence number and the sole-occupant
// circles. The state is the host state's; these rows guard, read the scripts' arguments and give back the
// Lua shapes. Host rows outside a game or on a client change nothing (eight of them say so in the log).

#include "networklib/network_lua_proxy_helpers.h"

#include "game/components/network_component.h"
#include "networklib/game_script_entry_points.h"
#include "networklib/network_host_state.h"
#include "networklib/network_lua_proxy.h"
#include "networklib/network_lua_proxy_rows.h"
#include "networklib/network_lua_table.h"
#include "networklib/network_manager.h"
#include "networklib/network_sole_occupants.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/lua_args.h"
#include "simlib/network_entity_manager.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "util/logger.h"
#include "zarn_net/common/net_assert.h"

#include <memory>
#include <utility>
#include <vector>

namespace
{

using namespace netproxy;

// The message covers both reasons for a refusal, being a client and being outside a game, because
// InGameAsHost does not tell them apart.
void Warn(const char* method)
{
    LogPrintf(LogLevel_Normal, LogChannel_General, "Warning: Called Network %s as client or not in a network game\n",
              method);
}

// Pushes the table, or a new empty one without it.
void PushTableOrEmpty(lua_State* L, const NetworkLuaTable* table)
{
    if (table != nullptr)
        table->PushToLua(L);
    else
        lua_newtable(L);
}

// Leaves one table on the stack of the given state, which need not be the caller's:
// ClientDoRoomChange passes the simulation's. Every lua_setfield takes its value off, so the table
// is at -2 each time.
void PushRoomRecord(lua_State* L, const NetworkRoomData& room)
{
    lua_createtable(L, 0, 6);
    lua_pushinteger(L, room.m_actionID);
    lua_setfield(L, -2, "actionID");
    lua_pushstring(L, room.m_worldPrefab.c_str());
    lua_setfield(L, -2, "worldPrefab");
    lua_pushstring(L, room.m_sceneGenPrefab.c_str());
    lua_setfield(L, -2, "sceneGenPrefab");
    lua_pushinteger(L, room.m_roomID);
    lua_setfield(L, -2, "roomID");
    // This field is the number of players, not the list; scripts get the ids from
    // GetPlayerIDsOnRoomChange.
    lua_pushinteger(L, lua_Integer(room.m_playersOnRoomChange.size()));
    lua_setfield(L, -2, "playersOnRoomChange");
    lua_pushboolean(L, room.m_forceReset);
    lua_setfield(L, -2, "forceReset");
}

// The room's players, none without the host state's side.
const std::vector<PlayerID>* RoomPlayers(NetworkHostState* hostState)
{
    // The result points into the host state's own record and is no copy. It must not be kept past
    // anything that can change or end that record.
    const NetworkRoomData* room = hostState != nullptr ? hostState->GetRoomData() : nullptr;
    return room != nullptr ? &room->m_playersOnRoomChange : nullptr;
}

// The run record of a request or a start: the tables are the scripts' arguments at 1 and 2 (the quest's only
// when asked).
NetworkRunData RunFromLua(lua_State* L, int runIndex, int questIndex, uint8_t mode)
{
    NetworkRunData run;
    run.m_mode = mode;
    run.m_runParams = NetworkLuaTable::CreateFromLua(L, runIndex);
    // An index of 0 means there is no quest table. The quest parameters then stay unset, and the
    // getters show them to the scripts as an empty table.
    if (questIndex > 0)
        run.m_questParams = NetworkLuaTable::CreateFromLua(L, questIndex);
    return run;
}

int RequestRun(lua_State* L)
{
    NetworkProxySelf(L);
    if (!InGame())
    {
        LogPrintf(LogLevel_Normal, LogChannel_General,
                  "Warning: Called Network RequestRun when not in a network game\n");
        return 0;
    }
    const PlayerID player = CheckPlayerID(L, 1);
    NetworkHostState* hostState = gNetworkManager->GetHostState();
    // Only a player of this machine can ask for a run from here; other ids are ignored without a
    // message.
    if (player == InvalidPlayerID || !IsLocalPlayer(player) || hostState == nullptr)
        return 0;
    // The player takes argument 1, so the tables are at 2 and 3, one place later than in StartRun.
    // A request is made with mode 0, the mode HostStartRun uses.
    hostState->RequestRun(player, RunFromLua(L, 2, 3, 0));
    return 0;
}

int CancelRunRequest(lua_State* L)
{
    NetworkProxySelf(L);
    if (!InGame())
        return 0;
    const PlayerID player = CheckPlayerID(L, 1);
    NetworkHostState* hostState = gNetworkManager->GetHostState();
    // The same rule as for RequestRun: a machine withdraws requests only in the name of its own
    // players.
    if (player != InvalidPlayerID && IsLocalPlayer(player) && hostState != nullptr)
        hostState->CancelRunRequest(player);
    return 0;
}

int GetRequestedRunData(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkHostState* hostState = InGameHostState();
    if (hostState == nullptr || hostState->GetImplementation() == nullptr)
        return 0;
    // Both outputs start out as "none", so the test below also holds if GetRequestedRun writes
    // nothing.
    PlayerID player = InvalidPlayerID;
    const NetworkRunData* run = nullptr;
    hostState->GetRequestedRun(player, run);
    if (player == InvalidPlayerID || run == nullptr)
        return 0;
    // Five results in a fixed order: player, mode, sequence number, run parameters, quest
    // parameters. Scripts unpack them by position, and the last two are tables even when the run
    // has none.
    lua_pushinteger(L, player);
    lua_pushinteger(L, run->m_mode);
    lua_pushinteger(L, run->m_seqNr);
    PushTableOrEmpty(L, run->m_runParams.get());
    PushTableOrEmpty(L, run->m_questParams.get());
    return 5;
}

int HostSetStartRunImminent(lua_State* L)
{
    NetworkProxySelf(L);
    if (InGameAsHost() && gNetworkManager->GetHostState() != nullptr)
        gNetworkManager->GetHostState()->SetStartRunImminent();
    return 0;
}

int IsStartRunImminent(lua_State* L)
{
    NetworkProxySelf(L);
    if (!InGame())
        return 0;
    NetworkHostState* hostState = gNetworkManager->GetHostState();
    // False in a game without a host state, nil outside a game.
    lua_pushboolean(L, hostState != nullptr && hostState->IsStartRunImminent());
    return 1;
}

// Shared body of the two starts. The mode decides the arguments too: mode 0 reads a quest table at
// 2, any other mode reads the run table alone.
int StartRun(lua_State* L, const char* method, uint8_t mode)
{
    NetworkProxySelf(L);
    NetworkHostState* hostState = InGameHostState();
    if (!InGameAsHost())
    {
        Warn(method);
        return 0;
    }
    // The run is built inside the call and handed over as a temporary, so no row keeps a second
    // owner of its tables.
    if (hostState != nullptr)
        hostState->SetMapData(RunFromLua(L, 1, mode == 0 ? 2 : 0, mode));
    return 0;
}

int HostStartRun(lua_State* L)
{
    return StartRun(L, "HostStartRun", 0);
}

int HostStartArena(lua_State* L)
{
    return StartRun(L, "HostStartArena", 1);
}

int GetRunData(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkHostState* hostState = InGameHostState();
    const NetworkRunData* run = hostState != nullptr ? hostState->GetRunData() : nullptr;
    if (run == nullptr)
        return 0;
    // Four results, the same tail as GetRequestedRunData without the player. Nil as the first one
    // tells scripts there is no run.
    lua_pushinteger(L, run->m_mode);
    lua_pushinteger(L, run->m_seqNr);
    PushTableOrEmpty(L, run->m_runParams.get());
    PushTableOrEmpty(L, run->m_questParams.get());
    return 4;
}

int HostLoadRoom(lua_State* L)
{
    NetworkProxySelf(L);
    if (!InGameAsHost())
    {
        Warn("HostLoadRoom");
        return 0;
    }
    // Arguments are read only on the host; on a client the row warns and returns before a wrong
    // one could raise.
    const int32_t actionID = LuaCheckInt32(L, 1);
    const char* worldPrefab = luaL_checkstring(L, 2);
    const char* sceneGenPrefab = luaL_checkstring(L, 3);
    const int32_t roomID = LuaCheckInt32(L, 4);
    const bool forceReset = LuaOptBoolean(L, 5, false);
    // The casts keep the low 8 bits of the action and the low 16 of the room: 256 would arrive as
    // action 0 and 65537 as room 1. Scripts have to stay within 0 to 255 and 0 to 65535.
    gNetworkManager->HostLoadRoom(uint8_t(actionID), worldPrefab, sceneGenPrefab, uint16_t(roomID), forceReset);
    return 0;
}

int GetRoomData(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkHostState* hostState = InGameHostState();
    const NetworkRoomData* room = hostState != nullptr ? hostState->GetRoomData() : nullptr;
    if (room == nullptr)
        return 0;
    PushRoomRecord(L, *room);
    return 1;
}

int GetPlayerIDsOnRoomChange(lua_State* L)
{
    NetworkProxySelf(L);
    const std::vector<PlayerID>* players = RoomPlayers(InGameHostState());
    // Without a record the list is empty rather than nil, so scripts can loop over it at once.
    lua_createtable(L, players != nullptr ? int(players->size()) : 0, 0);
    if (players != nullptr)
        for (size_t i = 0; i < players->size(); ++i)
        {
            lua_pushinteger(L, (*players)[i]);
            lua_rawseti(L, -2, lua_Integer(i + 1));
        }
    return 1;
}

int GetPlayersOnRoomChange(lua_State* L)
{
    const NetworkLuaProxy* self = NetworkProxySelf(L);
    const cSimulation* simulation = ProxySimulation(self);
    // The replicated-entity manager is needed to get from a player to a GUID; without it the
    // answer is an empty list.
    if (!InGame() || simulation == nullptr || simulation->GetNetworkEntityManager() == nullptr)
    {
        lua_newtable(L);
        return 1;
    }
    lua_newtable(L);
    // Kept as an absolute index because PushEntsEntry puts the entity above the table.
    const int result = lua_gettop(L);
    lua_Integer next = 1;
    if (const std::vector<PlayerID>* players = RoomPlayers(gNetworkManager->GetHostState()))
        for (PlayerID player : *players)
        {
            const uint32_t guid = BoundGUID(simulation, PlayerEntityID(player));
            // PushEntsEntry pushes nothing when it answers false, so there is nothing to take off
            // then. The index rises only with a stored entity: players 1, 2, 3 with no entity for
            // 2 give a list of two without a hole.
            if (guid != kNoBoundGUID && PushEntsEntry(L, guid))
                lua_rawseti(L, result, next++);
        }
    return 1;
}

int WasPlayerInLastRoomChange(lua_State* L)
{
    NetworkProxySelf(L);
    const PlayerID player = CheckPlayerID(L, 1);
    const std::vector<PlayerID>* players = RoomPlayers(InGameHostState());
    // The answer is true or nil, never false; a missing record and an absent player look the same
    // to scripts.
    if (players == nullptr || player == InvalidPlayerID)
    {
        lua_pushnil(L);
        return 1;
    }
    for (PlayerID present : *players)
        if (present == player)
        {
            lua_pushboolean(L, 1);
            return 1;
        }
    lua_pushnil(L);
    return 1;
}

int GetNrPlayersOnRoomChange(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkHostState* hostState = InGameHostState();
    const size_t count = hostState != nullptr ? hostState->GetNrPlayersOnRoomChange() : 1;
    // At least 1, also outside a game, in line with GetNrPlayers: a lone machine counts as one
    // player.
    lua_pushinteger(L, lua_Integer(count > 0 ? count : 1));
    return 1;
}

int HostSetRoomChangeImminent(lua_State* L)
{
    NetworkProxySelf(L);
    // Read before the guard: a wrong text is the scripts' error on every machine.
    const char* text = luaL_checkstring(L, 1);
    NetworkHostState* hostState = InGameHostState();
    if (InGameAsHost() && hostState != nullptr)
        hostState->SetRoomChangeImminent(text);
    return 0;
}

int GetRoomChangeImminent(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkHostState* hostState = InGameHostState();
    const char* text = hostState != nullptr ? hostState->GetRoomChangeImminent() : nullptr;
    // Nil means no text is set or there is no host state.
    if (text == nullptr)
        return 0;
    lua_pushstring(L, text);
    return 1;
}

int HostSetRoomLockState(lua_State* L)
{
    NetworkProxySelf(L);
    if (!InGameAsHost())
    {
        Warn("HostSetRoomLockState");
        return 0;
    }
    const bool locked = LuaCheckBoolean(L, 1);
    if (NetworkHostState* hostState = gNetworkManager->GetHostState())
        hostState->SetRoomLockState(locked);
    return 0;
}

int GetRoomLockState(lua_State* L)
{
    NetworkProxySelf(L);
    if (!InGame())
        return 0;
    NetworkHostState* hostState = gNetworkManager->GetHostState();
    // A missing host state counts as locked, so scripts do not open a room whose state is unknown.
    // Outside a game the row gives nil instead.
    lua_pushboolean(L, hostState == nullptr || hostState->GetRoomLockState());
    return 1;
}

int HostSetRoomCompleteState(lua_State* L)
{
    const NetworkLuaProxy* self = NetworkProxySelf(L);
    if (!InGameAsHost())
    {
        Warn("HostSetRoomCompleteState");
        return 0;
    }
    NetworkRoomCompleteState state;
    state.m_isRoomComplete = LuaCheckBoolean(L, 1);
    // Optional, 0 when nil or absent. The cast keeps 8 bits, so the count has to stay within 0 to
    // 255.
    state.m_enemyHighWater = uint8_t(luaL_opt(L, LuaCheckInt32, 2, 0));
    const int32_t lastEnemyGUID = luaL_opt(L, LuaCheckInt32, 3, 0);
    // GUID 0 stands for no last enemy and skips the look-up, leaving m_lastEnemy as the new state
    // has it.
    if (lastEnemyGUID != 0)
    {
        const cSimulation* simulation = ProxySimulation(self);
        const cEntity* entity = simulation != nullptr && simulation->GetEntityManager() != nullptr
                                    ? simulation->GetEntityManager()->FindEntity(uint32_t(lastEnemyGUID))
                                    : nullptr;
        const cNetworkComponent* network = entity != nullptr ? entity->GetNetworkComponent() : nullptr;
        // The scripts' GUID is stored as an EntityID. An entity that is gone, or that has no
        // network component, leaves no last enemy, and the rest of the state is still set.
        state.m_lastEnemy = network != nullptr ? network->GetEntityID() : EntityID();
    }
    if (NetworkHostState* hostState = gNetworkManager->GetHostState())
        hostState->SetRoomCompleteState(state);
    return 0;
}

int GetRoomCompleteState(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkHostState* hostState = InGameHostState();
    const NetworkRoomCompleteState* state = hostState != nullptr ? hostState->GetRoomCompleteState() : nullptr;
    if (state == nullptr)
        return 0;
    // Four results: sequence number, complete flag, enemy high water, last enemy. The last is an
    // EntityID, not the GUID passed to HostSetRoomCompleteState; FindGUIDForEntityID turns it
    // back.
    lua_pushinteger(L, state->m_lastRoomCompleteSeqNr);
    lua_pushboolean(L, state->m_isRoomComplete);
    lua_pushinteger(L, state->m_enemyHighWater);
    lua_pushinteger(L, lua_Integer(state->m_lastEnemy.Value()));
    return 4;
}

int HostSetThreatLevel(lua_State* L)
{
    NetworkProxySelf(L);
    if (!InGameAsHost())
    {
        Warn("HostSetThreatLevel");
        return 0;
    }
    const int32_t level = LuaCheckInt32(L, 1);
    // The level is cut to 8 bits on the way, so values beyond 255 would wrap: 256 becomes 0.
    if (NetworkHostState* hostState = gNetworkManager->GetHostState())
        hostState->SetThreatLevel(uint8_t(level));
    return 0;
}

int GetThreatLevel(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkHostState* hostState = InGameHostState();
    // Gives a number in every state, 0 without a game or host state, so scripts can do arithmetic
    // with it unchecked.
    lua_pushinteger(L, hostState != nullptr ? hostState->GetThreatLevel() : 0);
    return 1;
}

int HostSetRoomTravelHistory(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkHostState* hostState = InGameHostState();
    if (!InGameAsHost() || hostState == nullptr)
        return 0;
    // When no table comes out of the argument the call is skipped and the former history stays.
    // Otherwise the host state becomes the owner.
    if (std::unique_ptr<NetworkLuaTable> history = NetworkLuaTable::CreateFromLua(L, 1))
        hostState->SetRoomTravelHistory(std::move(history));
    return 0;
}

int GetRoomTravelHistory(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkHostState* hostState = InGameHostState();
    // The host state pushes the values itself and gives back how many, which is passed straight on
    // to Lua.
    return hostState != nullptr ? hostState->PushRoomTravelHistory(L) : 0;
}

int HostEndRun(lua_State* L)
{
    NetworkProxySelf(L);
    if (!InGameAsHost())
    {
        Warn("HostEndRun");
        return 0;
    }
    // The host state refuses a mode that is none, with its warning.
    const int32_t mode = LuaCheckInt32(L, 1);
    if (NetworkHostState* hostState = gNetworkManager->GetHostState())
        hostState->EndRun(NetworkHostStateGameMode(uint32_t(mode)));
    return 0;
}

int HostSetFocalPointEntitiesForEdgeDetection(lua_State* L)
{
    const NetworkLuaProxy* self = NetworkProxySelf(L);
    NetworkHostState* hostState = InGameHostState();
    if (!InGameAsHost() || hostState == nullptr)
        return 0;
    // The GUIDs are read into a block the Lua state owns: reading a field may raise, and nothing with a
    // destructor may live here then.
    size_t count = 0;
    // First of two passes: it only counts the table entries, so that the block can be allocated
    // once at its full size. An argument that is no table leaves the count at 0 and so clears the
    // focal points with an empty list.
    if (lua_istable(L, 1))
    {
        lua_pushnil(L);
        while (lua_next(L, 1) != 0)
        {
            if (lua_istable(L, -1))
                ++count;
            // Takes off the value but leaves the key, which lua_next needs to find the following
            // pair.
            lua_pop(L, 1);
        }
    }
    // The extra byte keeps the size above zero for an empty list. The block stays on the stack
    // until the row returns, which stops the garbage collector from freeing it while guids is in
    // use.
    auto* guids = static_cast<uint32_t*>(lua_newuserdatauv(L, count * sizeof(uint32_t) + 1, 0));
    size_t taken = 0;
    if (count > 0)
    {
        lua_pushnil(L);
        while (lua_next(L, 1) != 0)
        {
            // Reading "GUID" can run a metamethod, and that could alter the table between the
            // passes; the bound keeps the writes inside the block even then.
            if (lua_istable(L, -1) && taken < count)
            {
                lua_getfield(L, -1, "GUID");
                // An entry without a numeric GUID raises a Lua error here, before the host state
                // is touched, so the former focal points stay in place.
                guids[taken++] = uint32_t(LuaNumberToInt32(luaL_checknumber(L, -1)));
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
    }
    const cSimulation* simulation = ProxySimulation(self);
    const cEntityManager* manager = simulation != nullptr ? simulation->GetEntityManager() : nullptr;
    // Created only after the last read that may raise.
    std::vector<EntityID> entities;
    for (size_t i = 0; i < taken; ++i)
    {
        const cEntity* entity = manager != nullptr ? manager->FindEntity(guids[i]) : nullptr;
        const cNetworkComponent* network = entity != nullptr ? entity->GetNetworkComponent() : nullptr;
        // Entities that are gone or have no network component are left out, as they have no id to
        // share: three GUIDs with one such entity send two ids.
        if (network != nullptr)
            entities.push_back(network->GetEntityID());
    }
    hostState->SetFocalPointEntities(std::move(entities));
    return 0;
}

int GetFocalPointEntitiesForEdgeDetection(lua_State* L)
{
    const NetworkLuaProxy* self = NetworkProxySelf(L);
    if (!InGame())
        return 0;
    // At most three, so the list is copied onto the stack frame and nothing with a destructor stays.
    EntityID focal[3];
    size_t count = 0;
    if (NetworkHostState* hostState = gNetworkManager->GetHostState())
    {
        // The inner block ends the vector's life before the Lua calls below, any of which may
        // raise. Entries after the third are ignored.
        std::vector<EntityID> list;
        hostState->GetFocalPointEntities(list);
        for (EntityID entity : list)
            if (count < 3)
                focal[count++] = entity;
    }
    if (count == 0)
        return 0;
    const cSimulation* simulation = ProxySimulation(self);
    // The result is a set, not a list: the entities are the keys and true is the value, so scripts
    // test t[entity] and walk it with pairs.
    lua_createtable(L, 0, int(count));
    const int result = lua_gettop(L);
    for (size_t i = 0; i < count; ++i)
    {
        const uint32_t guid = BoundGUID(simulation, focal[i]);
        // An entity the scripts no longer hold is left out: a nil key would stop the caller's script.
        if (guid == kNoBoundGUID || !PushEntsEntry(L, guid))
            continue;
        // The entity is already on the stack as the key; lua_rawset takes both it and this value
        // off, so each round ends with the table on top.
        lua_pushboolean(L, 1);
        lua_rawset(L, result);
    }
    return 1;
}

int ConfirmRoomLoadReady(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkHostState* hostState = InGameHostState();
    if (hostState == nullptr)
        return 0;
    // Asking without a room is reported; nothing is confirmed then.
    if (!ZARN_NET_ASSERT_MSG(gNetworkManager->HasSimSeqNr(), "mSimSeqNr.m_isValid"))
        return 0;
    // The sequence number says which room the confirmation is for, so it is taken at the moment of
    // the call.
    hostState->ConfirmRoomLoadReady(gNetworkManager->GetSimSeqNr());
    return 0;
}

int IsReadyToStartRoom(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkHostState* hostState = InGameHostState();
    // Without a host state there is nobody to wait for, so the answer is true, outside a game as
    // well.
    lua_pushboolean(L, hostState == nullptr || hostState->IsReadyToStartRoom());
    return 1;
}

int StartingRoom(lua_State* L)
{
    NetworkProxySelf(L);
    if (gNetworkManager != nullptr)
        gNetworkManager->StartingRoom();
    return 0;
}

int GetSimSequenceNumber(lua_State* L)
{
    NetworkProxySelf(L);
    const bool known = InGame() && gNetworkManager->HasSimSeqNr();
    // 0 stands for an unknown number; it is asked for only when the manager says it has one.
    lua_pushinteger(L, known ? gNetworkManager->GetSimSeqNr() : 0);
    return 1;
}

int DevInitSimSeqNr(lua_State* L)
{
    NetworkProxySelf(L);
    if (gNetworkManager != nullptr)
        gNetworkManager->MarkSimSeqNrValid();
    return 0;
}

int ClientDoRoomChange(lua_State* L)
{
    NetworkProxySelf(L);
    // Checked before the room change is accepted: an error for a wrong argument then leaves the
    // manager's state alone.
    luaL_checktype(L, 1, LUA_TFUNCTION);
    if (gNetworkManager == nullptr || !gNetworkManager->AcceptRoomChange())
        return 0;
    // The host state and its record are used without null tests, on the strength of the yes from
    // AcceptRoomChange; keep this line behind that test.
    const NetworkRoomData* room = gNetworkManager->GetHostState()->GetRoomData();
    // The callback may end the game, and the record with it.
    const bool forceReset = room->m_forceReset;
    cSimulation* simulation = ManagerSimulation();
    lua_State* main = simulation != nullptr ? simulation->GetLuaState() : nullptr;
    if (main != nullptr)
    {
        lua_pushvalue(L, 1);
        // The row may be called from a coroutine, while CallLua works on the simulation's main
        // state. Lua can move values only between threads of one state, which these two are.
        if (main != L)
            lua_xmove(L, main, 1);
        // Pushed after the function, so it lies above it as the single argument that CallLua(1, 0)
        // announces; no results are expected back.
        PushRoomRecord(main, *room);
        simulation->CallLua(1, 0);
    }
    // Comes after the callback and runs even without a simulation to call it in, so an accepted
    // change is always followed by the reset.
    gNetworkManager->ResetForRoomChange(forceReset);
    return 0;
}

int DoWorldReset(lua_State* L)
{
    NetworkProxySelf(L);
    // Passes true, where DoResetAction passes false; ClientDoRoomChange takes the same flag from
    // the room's record.
    if (gNetworkManager != nullptr)
        gNetworkManager->ResetForRoomChange(true);
    // The value is not used, but must be a number when given; it is looked at only after the reset.
    luaL_optnumber(L, 1, 1);
    // Fetched after the reset, so the script runs in the simulation the manager holds by then. A
    // wrong argument above raises first, and the script is then not called.
    if (cSimulation* simulation = ManagerSimulation())
        CallGameScript(*simulation, GameScript::kWorldResetFromSim);
    return 0;
}

int DoResetAction(lua_State* L)
{
    NetworkProxySelf(L);
    if (gNetworkManager != nullptr)
        gNetworkManager->ResetForRoomChange(false);
    return 0;
}

int SetSoleOccupantCircles(lua_State* L)
{
    NetworkLuaProxy* self = NetworkProxySelf(L);
    if (!ZARN_NET_ASSERT_MSG(gNetworkManager != nullptr,
                             "cNetworkManager::Exists() && \"Network manager not yet instantiated!\""))
        return 0;
    cSimulation* simulation = ManagerSimulation();
    // The proxy takes the manager's simulation even if it is null, so it does not go on using one
    // the manager no longer has.
    self->SetSimulation(simulation);
    if (simulation == nullptr)
        return 0;
    luaL_checktype(L, 1, LUA_TTABLE);
    const lua_Integer length = lua_Integer(lua_rawlen(L, 1));
    // Read into a block the Lua state owns: a type error raises out of here, and nothing with a destructor
    // may live here then.
    auto* block = static_cast<NetworkSoleOccupants::Circle*>(
        lua_newuserdatauv(L, size_t(length) * sizeof(NetworkSoleOccupants::Circle) + 1, 0));
    for (lua_Integer i = 1; i <= length; ++i)
    {
        lua_rawgeti(L, 1, i);
        luaL_checktype(L, -1, LUA_TTABLE);
        lua_getfield(L, -1, "center");
        luaL_checktype(L, -1, LUA_TTABLE);
        NetworkSoleOccupants::Circle& circle = block[i - 1];
        // The stack holds entry, center here. After x is pushed the center is at -2 for y, and
        // after y the entry is at -4 for the radius. That makes five values, which the pop below
        // removes; a further field means changing these indices and that count.
        lua_getfield(L, -1, "x");
        // Missing numbers become 0, whereas a missing center or an entry that is no table raises
        // an error above.
        circle.centerX = LuaOptFloat(L, -1, 0.0f);
        lua_getfield(L, -2, "y");
        circle.centerY = LuaOptFloat(L, -1, 0.0f);
        lua_getfield(L, -4, "radius");
        circle.radius = LuaOptFloat(L, -1, 0.0f);
        lua_pop(L, 5);
    }
    // Copied once all reads are done, so an error halfway leaves the former circles untouched. An
    // empty table gives an empty vector, which is still passed on and replaces them.
    const std::vector<NetworkSoleOccupants::Circle> circles(block, block + length);
    if (NetworkSoleOccupants* tracker = simulation->GetNetworkSoleOccupants())
        tracker->SetCircles(circles);
    return 0;
}

} // namespace

// As with the other row arrays, this gives the const array below external linkage so that other
// source files can refer to it.
extern const luaL_Reg kNetworkProxyRoomRows[];
// Scripts find the rows by these strings, so they must match what the scripts call. The null pair
// has to remain the last entry.
const luaL_Reg kNetworkProxyRoomRows[] = {
    {"GetPlayerIDsOnRoomChange", &GetPlayerIDsOnRoomChange},
    {"GetPlayersOnRoomChange", &GetPlayersOnRoomChange},
    {"WasPlayerInLastRoomChange", &WasPlayerInLastRoomChange},
    {"GetNrPlayersOnRoomChange", &GetNrPlayersOnRoomChange},
    {"ConfirmRoomLoadReady", &ConfirmRoomLoadReady},
    {"IsReadyToStartRoom", &IsReadyToStartRoom},
    {"StartingRoom", &StartingRoom},
    {"GetSimSequenceNumber", &GetSimSequenceNumber},
    {"GetRunData", &GetRunData},
    {"GetRequestedRunData", &GetRequestedRunData},
    {"GetRoomData", &GetRoomData},
    {"GetRoomLockState", &GetRoomLockState},
    {"GetRoomCompleteState", &GetRoomCompleteState},
    {"GetThreatLevel", &GetThreatLevel},
    {"GetRoomTravelHistory", &GetRoomTravelHistory},
    {"RequestRun", &RequestRun},
    {"CancelRunRequest", &CancelRunRequest},
    {"HostSetStartRunImminent", &HostSetStartRunImminent},
    {"IsStartRunImminent", &IsStartRunImminent},
    {"HostStartRun", &HostStartRun},
    {"HostStartArena", &HostStartArena},
    {"HostSetRoomChangeImminent", &HostSetRoomChangeImminent},
    {"GetRoomChangeImminent", &GetRoomChangeImminent},
    {"HostLoadRoom", &HostLoadRoom},
    {"HostSetRoomLockState", &HostSetRoomLockState},
    {"HostSetRoomCompleteState", &HostSetRoomCompleteState},
    {"HostSetThreatLevel", &HostSetThreatLevel},
    {"HostSetRoomTravelHistory", &HostSetRoomTravelHistory},
    {"HostEndRun", &HostEndRun},
    {"HostSetFocalPointEntitiesForEdgeDetection", &HostSetFocalPointEntitiesForEdgeDetection},
    {"GetFocalPointEntitiesForEdgeDetection", &GetFocalPointEntitiesForEdgeDetection},
    {"ClientDoRoomChange", &ClientDoRoomChange},
    {"DoWorldReset", &DoWorldReset},
    {"DoResetAction", &DoResetAction},
    {"DevInitSimSeqNr", &DevInitSimSeqNr},
    {"SetSoleOccupantCircles", &SetSoleOccupantCircles},
    {nullptr, nullptr},
};
