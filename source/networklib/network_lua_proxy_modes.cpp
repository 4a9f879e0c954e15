// TheNet's rows of what follows a room: power drops and the selection they start, the players' interface data
// of a game-mode period, done results, run statuses and item drops every player of the room picks up. The
// state and its rules are the host state's; these rows guard, check the ranges and give back the Lua shapes.

#include "networklib/network_host_state.h"
#include "networklib/network_lua_proxy.h"
#include "networklib/network_lua_proxy_helpers.h"
#include "networklib/network_lua_proxy_rows.h"
#include "networklib/network_lua_table.h"
#include "networklib/network_manager.h"
#include "simlib/lua_args.h"
#include "zarn_net/common/net_assert.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace
{

using namespace netproxy;

// The power-drop types and run statuses the host state knows.
constexpr int32_t kPowerDropTypeMin = 0;
constexpr int32_t kPowerDropTypeMax = 4;
constexpr int32_t kRunPlayerStatusMin = 0;
constexpr int32_t kRunPlayerStatusMax = 2;

// The drop is bound to an entity of this machine's replicated-entity manager.
bool IsBoundDrop(const NetworkLuaProxy* self, EntityID drop)
{
    // BoundGUID also answers kNoBoundGUID for an invalid id or a missing simulation, so this one
    // comparison covers those cases too.
    return BoundGUID(ProxySimulation(self), drop) != kNoBoundGUID;
}

// Host only. The arguments are read after the guard, so on a client a wrong argument type raises
// nothing.
int SpawnPowerDrop(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkHostState* hostState = InGameHostState();
    if (!InGameAsHost() || hostState == nullptr)
        return 0;
    const EntityID drop = CheckEntityID(L, 1);
    const int32_t dropType = LuaCheckInt32(L, 2);
    // The range is inclusive, 0 to 4: a type of -1 or 5 is reported and the drop is not spawned.
    if (!ZARN_NET_ASSERT_MSG(dropType >= kPowerDropTypeMin && dropType <= kPowerDropTypeMax,
                             "(pdt >= PowerDropType::_Min) && (pdt <= PowerDropType::_Max)"))
        return 0;
    // An id of 0, or one CheckEntityID has already warned about, ends here without a further
    // message.
    if (drop.IsValid())
        hostState->SpawnPowerDrop(drop, dropType);
    return 0;
}

// ActivatePowerDrop and PickupDrop: a player of this machine and a drop it knows.
int DropOfPlayer(lua_State* L, void (NetworkHostState::*operation)(EntityID, PlayerID))
{
    // The arguments are read before any guard, so a wrong type raises outside a game too. The
    // member pointer is the sole difference between the two rows; there is no host test, so a
    // client's scripts can call both.
    const NetworkLuaProxy* self = NetworkProxySelf(L);
    const EntityID drop = CheckEntityID(L, 1);
    const PlayerID player = CheckPlayerID(L, 2);
    NetworkHostState* hostState = InGameHostState();
    // IsBoundDrop comes last because it has to walk to the simulation; the cheaper tests settle
    // the other cases first.
    if (player != InvalidPlayerID && drop.IsValid() && hostState != nullptr && IsBoundDrop(self, drop))
        (hostState->*operation)(drop, player);
    return 0;
}

int ActivatePowerDrop(lua_State* L)
{
    return DropOfPlayer(L, &NetworkHostState::ActivatePowerDrop);
}

int PickupDrop(lua_State* L)
{
    return DropOfPlayer(L, &NetworkHostState::PickupDrop);
}

// The scripts get nil in each of these cases: no game, no host state, no valid active drop, or a
// drop that is not bound on this machine. The last three meet in the one kNoBoundGUID test, as an
// invalid EntityID passes through BoundGUID unharmed.
int GetActivePowerDropGUID(lua_State* L)
{
    const NetworkLuaProxy* self = NetworkProxySelf(L);
    if (!InGame())
        return 0;
    NetworkHostState* hostState = gNetworkManager->GetHostState();
    const EntityID drop = hostState != nullptr ? hostState->GetActivePowerDrop() : EntityID();
    const uint32_t guid = BoundGUID(ProxySimulation(self), drop);
    if (guid == kNoBoundGUID)
        return 0;
    // A float, as "Ents" is keyed by the scripts' numbers.
    lua_pushnumber(L, lua_Number(guid));
    return 1;
}

int SetPlayerUIData(lua_State* L)
{
    NetworkProxySelf(L);
    const PlayerID player = CheckPlayerID(L, 1);
    // Built after the player is read: a Lua error raised while the unique_ptr is alive could skip
    // its destructor and leak the table.
    std::unique_ptr<NetworkLuaTable> data = NetworkLuaTable::CreateFromLua(L, 2);
    NetworkHostState* hostState = InGameHostState();
    // Ownership goes to the host state only when all three conditions hold; otherwise the table is
    // freed on return.
    if (player != InvalidPlayerID && data != nullptr && hostState != nullptr)
        hostState->SetPlayerUIData(player, std::move(data));
    return 0;
}

int GetPlayerUIData(lua_State* L)
{
    NetworkProxySelf(L);
    const PlayerID player = CheckPlayerID(L, 1);
    NetworkHostState* hostState = InGameHostState();
    if (player == InvalidPlayerID || hostState == nullptr)
        return 0;
    // PushPlayerUIData both pushes the value and tells whether it did, and that answer becomes the
    // number of Lua results.
    return hostState->PushPlayerUIData(player, L) ? 1 : 0;
}

int SetPlayerDone(lua_State* L)
{
    NetworkProxySelf(L);
    const PlayerID player = CheckPlayerID(L, 1);
    // The result has no range check here, unlike the run status; the number goes to the host state
    // as read.
    const int32_t result = LuaCheckInt32(L, 2);
    NetworkHostState* hostState = InGameHostState();
    if (player != InvalidPlayerID && hostState != nullptr)
        hostState->SetPlayerDone(player, result);
    return 0;
}

int GetPlayerDoneResult(lua_State* L)
{
    NetworkProxySelf(L);
    const PlayerID player = CheckPlayerID(L, 1);
    if (player == InvalidPlayerID || !InGame())
        return 0;
    NetworkHostState* hostState = gNetworkManager->GetHostState();
    // In a game without a host state the answer is 0, while outside a game the row returns
    // nothing, so scripts can tell the two apart.
    lua_pushinteger(L, hostState != nullptr ? hostState->GetPlayerDoneResult(player) : 0);
    return 1;
}

int AreAllPlayersDone(lua_State* L)
{
    NetworkProxySelf(L);
    if (!InGame())
        return 0;
    NetworkHostState* hostState = gNetworkManager->GetHostState();
    // A missing host state counts as done, so a script waiting for the players is not held up by
    // it.
    lua_pushboolean(L, hostState == nullptr || hostState->AreAllPlayersDone());
    return 1;
}

int GetCurrentGameMode(lua_State* L)
{
    NetworkProxySelf(L);
    if (!InGame())
        return 0;
    NetworkHostState* hostState = gNetworkManager->GetHostState();
    // Two results, the mode and its sequence number. Without a host state they are 0 and 0;
    // outside a game both are nil for the caller.
    lua_pushinteger(L, hostState != nullptr ? hostState->GetGameMode() : 0);
    lua_pushinteger(L, hostState != nullptr ? hostState->GetGameModeSeqNr() : 0);
    return 2;
}

int GetSelectingPlayerIDs(lua_State* L)
{
    NetworkProxySelf(L);
    if (!InGame())
        return 0;
    NetworkHostState* hostState = gNetworkManager->GetHostState();
    // Pushed before the host state is tested, so within a game the scripts get a table in either
    // case, if need be an empty one.
    lua_newtable(L);
    if (hostState == nullptr)
        return 1;
    // The index rises only for players the player manager knows, which keeps the list free of
    // holes: 3, 7, 5 with 7 unknown becomes {3, 5}.
    lua_Integer next = 1;
    for (PlayerID player : hostState->GetSelectingPlayers())
        if (IsKnownPlayer(player))
        {
            lua_pushinteger(L, player);
            lua_rawseti(L, -2, next++);
        }
    return 1;
}

int GetCurrentSelectingPlayerID(lua_State* L)
{
    NetworkProxySelf(L);
    if (!InGame())
        return 0;
    NetworkHostState* hostState = gNetworkManager->GetHostState();
    const PlayerID player = hostState != nullptr ? hostState->GetCurrentSelectingPlayer() : InvalidPlayerID;
    // With nobody selecting this pushes the number 255, not nil, and the second result is false.
    // Scripts must compare with the invalid id instead of testing for nil.
    lua_pushinteger(L, player);
    lua_pushboolean(L, player != InvalidPlayerID && IsLocalPlayer(player));
    return 2;
}

int GetCurrentSelectingPlayerUIData(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkHostState* hostState = InGameHostState();
    if (hostState == nullptr)
        return 0;
    // The id comes from the same host state that holds the data, so the row reads no argument and
    // works for a remote player's selection as well.
    return hostState->PushPlayerUIData(hostState->GetCurrentSelectingPlayer(), L) ? 1 : 0;
}

int SetRunPlayerStatus(lua_State* L)
{
    NetworkProxySelf(L);
    if (!InGame())
        return 0;
    const PlayerID player = CheckPlayerID(L, 1);
    // A machine sets the status of its own players only. The status is read after this test, so
    // for a remote player a wrong second argument raises nothing.
    if (player == InvalidPlayerID || !IsLocalPlayer(player))
        return 0;
    const int32_t status = LuaCheckInt32(L, 2);
    // Valid statuses are 0, 1 and 2; anything else is reported and the old status stays.
    if (!ZARN_NET_ASSERT_MSG(status >= kRunPlayerStatusMin && status <= kRunPlayerStatusMax,
                             "(rps >= RunPlayerStatus::_Min) && (rps <= RunPlayerStatus::_Max)"))
        return 0;
    if (NetworkHostState* hostState = gNetworkManager->GetHostState())
        hostState->SetRunPlayerStatus(player, status);
    return 0;
}

int GetRunPlayerStatus(lua_State* L)
{
    NetworkProxySelf(L);
    if (!InGameAsHost())
        return 0;
    std::map<PlayerID, int32_t> statuses;
    if (NetworkHostState* hostState = gNetworkManager->GetHostState())
        hostState->GetRunPlayerStatuses(statuses);
    // The table is keyed by PlayerID, not a sequence: statuses 1 for player 2 and 0 for player 5
    // give t[2] = 1 and t[5] = 0. Scripts should walk it with pairs, as its length says nothing.
    // The size is therefore reserved in the hash part.
    lua_createtable(L, 0, int(statuses.size()));
    for (const auto& [player, status] : statuses)
    {
        lua_pushinteger(L, status);
        lua_rawseti(L, -2, player);
    }
    return 1;
}

int SpawnDropForAllPlayers(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkHostState* hostState = InGameHostState();
    // Both tests are needed: the first refuses clients, the second covers a host whose host state
    // is not there.
    if (!InGameAsHost() || hostState == nullptr)
        return 0;
    const EntityID drop = CheckEntityID(L, 1);
    if (drop.IsValid())
        hostState->SpawnDropForAllPlayers(drop);
    return 0;
}

int GetRemainingPlayersForDrop(lua_State* L)
{
    NetworkProxySelf(L);
    const EntityID drop = CheckEntityID(L, 1);
    NetworkHostState* hostState = InGameHostState();
    std::vector<PlayerID> remaining;
    // A false answer gives nil. A true answer with nobody in the list gives an empty table, so
    // scripts can tell the two apart.
    if (!drop.IsValid() || hostState == nullptr || !hostState->GetRemainingPlayersForDrop(drop, remaining))
        return 0;
    lua_createtable(L, int(remaining.size()), 0);
    for (size_t i = 0; i < remaining.size(); ++i)
    {
        lua_pushinteger(L, remaining[i]);
        // Lua lists start at 1, hence the shift from the vector's index.
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
    return 1;
}

} // namespace

// A const object at namespace scope has internal linkage by default; this declaration makes the
// array visible to other source files.
extern const luaL_Reg kNetworkProxyModeRows[];
// The strings are the names scripts call, so changing one breaks its callers, while the C++ names
// are free. No length travels with the array: the null pair marks its end and must stay last.
const luaL_Reg kNetworkProxyModeRows[] = {
    {"SpawnPowerDrop", &SpawnPowerDrop},
    {"ActivatePowerDrop", &ActivatePowerDrop},
    {"GetActivePowerDropGUID", &GetActivePowerDropGUID},
    {"SetPlayerUIData", &SetPlayerUIData},
    {"GetPlayerUIData", &GetPlayerUIData},
    {"SetPlayerDone", &SetPlayerDone},
    {"GetPlayerDoneResult", &GetPlayerDoneResult},
    {"AreAllPlayersDone", &AreAllPlayersDone},
    {"GetCurrentGameMode", &GetCurrentGameMode},
    {"GetSelectingPlayerIDs", &GetSelectingPlayerIDs},
    {"GetCurrentSelectingPlayerID", &GetCurrentSelectingPlayerID},
    {"GetCurrentSelectingPlayerUIData", &GetCurrentSelectingPlayerUIData},
    {"SetRunPlayerStatus", &SetRunPlayerStatus},
    {"GetRunPlayerStatus", &GetRunPlayerStatus},
    {"SpawnDropForAllPlayers", &SpawnDropForAllPlayers},
    {"PickupDrop", &PickupDrop},
    {"GetRemainingPlayersForDrop", &GetRemainingPlayersForDrop},
    {nullptr, nullptr},
};
