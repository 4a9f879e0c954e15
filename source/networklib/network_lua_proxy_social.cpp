/*
 * Gives Lua scripts the social side of the network: friends and groups in game, kicks and bans,
 * town prop requests and privileges, and the Discord sharing setting. A row takes the proxy off
 * the stack, reaches its service through gNetworkManager, then turns the answer into Lua values or
 * hands checked arguments on. A missing service usually means no result, which a script sees as
 * nil. Lua errors may leave a function without running destructors, so argument checks that can
 * raise come before a client is locked or a container is built. The friends list shares one
 * refresh timer across calls.
 */
#include "networklib/network_lua_proxy_social.h"

#include "mureonline/discord_manager.h"
#include "mureonline/lobby_service.h"
#include "networklib/friend_avatar_cache.h"
#include "networklib/network_endpoint_client.h"
#include "networklib/network_lua_proxy_helpers.h"
#include "networklib/network_lua_proxy_rows.h"
#include "networklib/network_manager.h"
#include "networklib/network_town_placement_manager.h"
#include "simlib/lua_args.h"
#include "util/logger.h"
#include "zarn_net/friends/friends_manager.h"
#include "zarn_net/network_client.h"
#include "zarn_net/util/net_clock.h"

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace
{

// A made-up group id that is matched as text before an id is parsed as an endpoint; its name and
// picture are fixed in PushUserGroups.
constexpr const char* kPublicGroupID = "QuorlanPublic";
// Four seconds. The comparison is strict, so a call exactly 4000000 after the start does not
// refresh yet.
constexpr int64_t kFriendsRefreshMicroseconds = 4000000;

// Null selects the system clock; a set clock is borrowed and has to outlive its use here.
const NetClock* sSocialClock = nullptr;
// Kept apart from the start time because 0 may be a real reading of a clock.
bool sRefreshTimerStarted = false;
int64_t sRefreshTimerStart = 0;

const NetClock& SocialClock() { return sSocialClock != nullptr ? *sSocialClock : SystemNetClock(); }

// The game's client when it is one that reaches the machines' endpoints, with the client held for the call.
struct EndpointClient
{
    std::shared_ptr<NetworkClient> client;
    // Points into the object that client holds, so it must not outlive this struct. Null when
    // there is no client or it is of another kind.
    NetworkEndpointClient* endpoints = nullptr;

    // A non-null endpoints implies a non-null client, which is why the second test may dereference
    // it.
    bool IsHost() const { return endpoints != nullptr && client->IsHost(); }
};

EndpointClient LockEndpointClient()
{
    EndpointClient locked;
    if (gNetworkManager != nullptr)
        locked.client = gNetworkManager->GetClient().lock();
    // The cast of a null pointer gives null, so a missing client needs no branch of its own.
    locked.endpoints = dynamic_cast<NetworkEndpointClient*>(locked.client.get());
    return locked;
}

// The temporary lock is released before this returns. Rows ask it first and read arguments
// afterwards, so an error raised by an argument leaves no client held.
bool IsClientHost() { return LockEndpointClient().IsHost(); }

// Null both without a network manager and when the slot holds nothing of this type. A non-null
// result therefore also proves that gNetworkManager is set.
NetworkTownPlacementManager* TownPlacement()
{
    if (gNetworkManager == nullptr)
        return nullptr;
    return dynamic_cast<NetworkTownPlacementManager*>(
        gNetworkManager->GetGameManager(NetworkGameManagerSlot::TownPlacement));
}

// The town-prop rows are the game's own calls: without a network manager the game is broken, which is reported.
NetworkTownPlacementManager* CheckedTownPlacement()
{
    ZARN_ASSERT_TEXT(cNetworkManager::Exists(), cNetworkManager::kExistsAssertion);
    return TownPlacement();
}

DiscordManager* Discord() { return gNetworkManager != nullptr ? gNetworkManager->GetDiscordManager() : nullptr; }

FriendsManager* Friends() { return gNetworkManager != nullptr ? gNetworkManager->GetFriendsManager().get() : nullptr; }

const char* AvatarOf(const IPEndpoint& identity)
{
    return gNetworkManager != nullptr ? gNetworkManager->GetFriendAvatarCache().GetAvatarTexture(identity) : nullptr;
}

// Expects the table on top of the stack and leaves it there. The explicit length keeps zero bytes
// inside the value.
void SetStringField(lua_State* L, const char* key, const std::string& value)
{
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, key);
}

// A privilege level from a script's number; -1 for anything but 0, 1 and 2.
int32_t ToLevel(lua_Number value)
{
    // Compares before converting, so 1.5 becomes -1 instead of being cut to 1, and a NaN or a huge
    // number never reaches the cast.
    return value == 0 || value == 1 || value == 2 ? int32_t(value) : -1;
}

// The user-group records of the ids, in order, at the indices 1, 2, ...; ids without a name are left out.
void PushUserGroups(lua_State* L, FriendsManager& friends, const std::vector<std::string>& ids)
{
    // The id count is just a size hint, as ids may be skipped. The index advances for written
    // records alone, so the list has no holes: of three ids with a nameless second, the records
    // land at 1 and 2.
    lua_createtable(L, int(ids.size()), 0);
    lua_Integer index = 0;
    for (const std::string& id : ids)
    {
        if (id == kPublicGroupID)
        {
            lua_createtable(L, 0, 3);
            SetStringField(L, "name", "Quorlan Public");
            SetStringField(L, "id", kPublicGroupID);
            SetStringField(L, "avatarfilename", "images/ui_dkh/quorlan_public.tex");
            lua_rawseti(L, -2, ++index);
            continue;
        }
        IPEndpoint group;
        if (!IPEndpoint::FromString(id.c_str(), group) || group.IsEmpty())
            continue;
        const std::string name = friends.GetGroupName(group);
        if (name.empty())
            continue;
        lua_createtable(L, 0, 3);
        SetStringField(L, "name", name);
        SetStringField(L, "id", id);
        // Without a texture the field stays absent, so scripts must expect nil.
        if (const char* avatar = AvatarOf(group))
            SetStringField(L, "avatarfilename", avatar);
        lua_rawseti(L, -2, ++index);
    }
}

// Refreshing is driven by the calls themselves. The first call starts the timer without
// invalidating anything; a later one more than four seconds after the start invalidates the
// friends data before reading it. With a start at 1000000, a call at 5000000 reads what is there
// and one at 5000001 refreshes.
int GetFriendsPlayingThisGame(lua_State* L)
{
    NetworkProxySelf(L);
    FriendsManager* friends = Friends();
    const int64_t now = SocialClock().NowMicroseconds();
    if (!sRefreshTimerStarted)
    {
        sRefreshTimerStarted = true;
        sRefreshTimerStart = now;
    }
    else if (now - sRefreshTimerStart > kFriendsRefreshMicroseconds)
    {
        // Restarts from now instead of adding the interval, so a long pause between calls costs
        // one refresh and not a series. The timer moves on even when there is no friends manager.
        sRefreshTimerStart = now;
        if (friends != nullptr)
            friends->Invalidate();
    }
    // Stays empty without a friends manager, which is what allows the loop below to use friends
    // unchecked.
    std::vector<FriendInGame> inGame;
    if (friends != nullptr)
        friends->GetFriendsInGame(inGame);
    lua_createtable(L, int(inGame.size()), 0);
    lua_Integer index = 0;
    for (const FriendInGame& entry : inGame)
    {
        lua_createtable(L, 0, 3);
        const std::string name = friends->GetEndpointPersonaName(entry.friendEndpoint);
        // The name is always set, with "-" standing in for an unknown one; lobby and picture may
        // be missing.
        SetStringField(L, "name", name.empty() ? std::string("-") : name);
        if (!entry.lobby.IsEmpty())
            SetStringField(L, "lobby", entry.lobby.ToString());
        if (const char* avatar = AvatarOf(entry.friendEndpoint))
            SetStringField(L, "avatarfilename", avatar);
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

// Without a friends manager the script gets nil, not an empty table. Otherwise the public group
// comes first, ahead of the user's own groups.
int GetUserGroups(lua_State* L)
{
    NetworkProxySelf(L);
    FriendsManager* friends = Friends();
    if (friends == nullptr)
        return 0;
    std::vector<IPEndpoint> groups;
    friends->GetGroups(groups);
    std::vector<std::string> ids{kPublicGroupID};
    for (const IPEndpoint& group : groups)
        ids.push_back(group.ToString());
    PushUserGroups(L, *friends, ids);
    return 1;
}

int GetUserGroupGamesPlayingThisGame(lua_State* L)
{
    NetworkProxySelf(L);
    if (gNetworkManager == nullptr)
    {
        lua_pushliteral(L, "??");
        lua_newtable(L);
        return 2;
    }
    FriendsManager* friends = Friends();
    const std::vector<GroupGame>& games = gNetworkManager->GetUserGroupGames();
    const std::string& region = gNetworkManager->GetRegion();
    lua_pushlstring(L, region.data(), region.size());
    lua_createtable(L, int(games.size()), 0);
    for (size_t i = 0; i < games.size(); ++i)
    {
        const GroupGame& game = games[i];
        lua_createtable(L, 0, 6);
        // Name and UserGroups need the friends manager; without it both fields are absent while
        // the rest of the record is still filled.
        if (friends != nullptr)
        {
            // The host's persona name is preferred, then the lobby's name, then "Unknown".
            std::string name = friends->GetEndpointPersonaName(game.hostIdentity);
            if (name.empty())
                name = !game.lobbyName.empty() ? game.lobbyName : std::string("Unknown");
            SetStringField(L, "Name", name);
        }
        SetStringField(L, "LobbyID", game.platformId.ToString());
        lua_pushinteger(L, game.playerSlotsRemaining);
        lua_setfield(L, -2, "SlotsRemaining");
        lua_pushinteger(L, game.progression);
        lua_setfield(L, -2, "Progression");
        SetStringField(L, "Region", game.region);
        if (friends != nullptr)
        {
            // Leaves the group list on top with the game record beneath it, which is the layout
            // the setfield after it needs.
            PushUserGroups(L, *friends, game.steamGroupIds);
            lua_setfield(L, -2, "UserGroups");
        }
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
    return 2;
}

// The argument is checked before the manager, so a wrong type raises even when there is nothing to
// record it in.
int AddRecentlyJoinedUserGroupGame(lua_State* L)
{
    NetworkProxySelf(L);
    const char* id = luaL_checkstring(L, 1);
    if (gNetworkManager != nullptr)
        gNetworkManager->AddRecentUserGroupGame(id);
    return 0;
}

// Answers false without a network manager, after the same argument check.
int HasRecentlyJoinedUserGroupGame(lua_State* L)
{
    NetworkProxySelf(L);
    const char* id = luaL_checkstring(L, 1);
    lua_pushboolean(L, gNetworkManager != nullptr && gNetworkManager->HasRecentUserGroupGame(id));
    return 1;
}

// Tests for the host twice. The first test lets go of its client before the argument check, which
// may raise; the second is needed because the client was not held in between and may have changed.
int KickClient(lua_State* L)
{
    NetworkProxySelf(L);
    if (!IsClientHost())
        return 0;
    const ClientID client = LuaCheckInt32(L, 1);
    EndpointClient locked = LockEndpointClient();
    // The host cannot kick itself.
    if (!locked.IsHost() || client == locked.client->GetLocalClientID())
        return 0;
    LogPrintf(LogLevel_Normal, LogChannel_Network, "Kicking Client %d out of the game.", int(client));
    locked.endpoints->KickClient(client);
    return 0;
}

// Nil on a machine that is not the host, an empty table for a host with no bans. The client stays
// locked while the list is read, since the list is a reference obtained through it.
int GetBlackList(lua_State* L)
{
    NetworkProxySelf(L);
    EndpointClient locked = LockEndpointClient();
    if (!locked.IsHost())
        return 0;
    const std::vector<BannedListEntry>& banned = locked.endpoints->GetBannedList();
    lua_createtable(L, int(banned.size()), 0);
    for (size_t i = 0; i < banned.size(); ++i)
    {
        lua_createtable(L, 0, 2);
        SetStringField(L, "ip", banned[i].endpoint.ToString());
        SetStringField(L, "name", banned[i].name);
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
    return 1;
}

// Follows the order of KickClient: host test, argument, then lock and test again. Text that is
// empty or does not parse as an endpoint is ignored without an error.
int RemoveFromBlackList(lua_State* L)
{
    NetworkProxySelf(L);
    if (!IsClientHost())
        return 0;
    const char* text = luaL_checkstring(L, 1);
    IPEndpoint endpoint;
    if (text[0] == '\0' || !IPEndpoint::FromString(text, endpoint))
        return 0;
    EndpointClient locked = LockEndpointClient();
    if (!locked.IsHost())
        return 0;
    // Who was banned stays out of the log.
    LogPrintf(LogLevel_Normal, LogChannel_Network, "Removing %s from blacklist.", IPEndpoint::ToLogString());
    locked.endpoints->RemoveFromBannedList(endpoint);
    return 0;
}

int ResetBlackList(lua_State* L)
{
    NetworkProxySelf(L);
    {
        // Only the host's lobby keeps a list; the stored one goes on every machine.
        EndpointClient locked = LockEndpointClient();
        // A machine that is not the host skips this step and still runs the reset below.
        if (locked.IsHost())
            locked.endpoints->ClearBannedList();
    }
    if (gNetworkManager != nullptr)
        gNetworkManager->ResetBanList();
    return 0;
}

// Every argument is read before the null test, so a wrong type raises whether or not the town
// manager exists. An empty prop name is dropped silently.
int RequestPlaceTownProp(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkTownPlacementManager* town = CheckedTownPlacement();
    const PlayerID player = netproxy::CheckPlayerID(L, 1);
    size_t length = 0;
    const char* name = luaL_checklstring(L, 2, &length);
    const float x = float(luaL_checknumber(L, 3));
    const float y = float(luaL_checknumber(L, 4));
    const bool flipped = LuaCheckBoolean(L, 5);
    const int32_t variation = LuaCheckInt32(L, 6);
    if (length != 0 && town != nullptr)
        town->RequestPlaceTownProp(player, name, x, y, flipped, variation);
    return 0;
}

int RequestRemoveTownProp(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkTownPlacementManager* town = CheckedTownPlacement();
    const PlayerID player = netproxy::CheckPlayerID(L, 1);
    const EntityID prop = netproxy::CheckEntityID(L, 2);
    // An invalid entity id is ignored, like an empty name when placing.
    if (prop.IsValid() && town != nullptr)
        town->RequestRemoveTownProp(player, prop);
    return 0;
}

int GetLocalTownPropEditPrivilege(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkTownPlacementManager* town = CheckedTownPlacement();
    if (town == nullptr)
        return 0;
    lua_pushinteger(L, town->GetLocalEditPrivilege());
    return 1;
}

int CanPlaceTownProp(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkTownPlacementManager* town = CheckedTownPlacement();
    if (town == nullptr)
        return 0;
    lua_pushboolean(L, town->CanPlaceTownProp());
    return 1;
}

int CanRemoveTownProp(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkTownPlacementManager* town = CheckedTownPlacement();
    if (town == nullptr)
        return 0;
    // Read after the null test, so without a town manager the argument goes unchecked and the
    // result is nil.
    const EntityID prop = netproxy::CheckEntityID(L, 1);
    lua_pushboolean(L, town->CanRemoveTownProp(prop));
    return 1;
}

// Leaves one list on the stack. Its records use the keys that ForEachPrivilegeElement reads, so a
// saved list can be loaded again.
void PushPrivileges(lua_State* L, const std::vector<TownPropPrivilegeEntry>& entries)
{
    lua_createtable(L, int(entries.size()), 0);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        lua_createtable(L, 0, 3);
        SetStringField(L, "ip", entries[i].endpoint.ToString());
        SetStringField(L, "name", entries[i].name);
        lua_pushinteger(L, entries[i].privilege);
        lua_setfield(L, -2, "privilege");
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
}

// The callers' endpoints are alive when the read below raises.
static_assert(std::is_trivially_destructible_v<IPEndpoint>);

// The privilege is read only once its endpoint is known; a value other than 0, 1 and 2 changes nothing.
void SetPrivilegeFromArgument(lua_State* L, NetworkTownPlacementManager& town, const IPEndpoint& endpoint)
{
    // May raise while the caller's endpoint is still alive, hence the assertion above. A caller
    // must hold nothing else that needs a destructor at this point.
    const int32_t level = ToLevel(luaL_checknumber(L, 2));
    if (level >= 0)
        town.SetEditPrivilege(endpoint, level);
}

int GetTownPropEditPrivileges(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkTownPlacementManager* town = CheckedTownPlacement();
    if (town == nullptr)
        return 0;
    PushPrivileges(L, town->GetEditPrivileges());
    return 1;
}

int SetTownPropEditPrivilegeByIP(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkTownPlacementManager* town = CheckedTownPlacement();
    if (town == nullptr)
        return 0;
    const char* text = luaL_checkstring(L, 1);
    IPEndpoint endpoint;
    // Returns before the level is looked at, so a bad address hides a bad second argument.
    if (!IPEndpoint::FromString(text, endpoint) || endpoint.IsEmpty())
        return 0;
    SetPrivilegeFromArgument(L, *town, endpoint);
    return 0;
}

int SetTownPropEditPrivilegeByClientID(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkTownPlacementManager* town = CheckedTownPlacement();
    // The manager needs no null test of its own, because a non-null town was obtained through it.
    if (town == nullptr || !gNetworkManager->IsInGame())
        return 0;
    const ClientID client = LuaCheckInt32(L, 1);
    // The host's own privilege cannot be changed by client id.
    if (client == InvalidClientID || client == HostClientID)
        return 0;
    IPEndpoint endpoint;
    {
        // The block ends the lock before SetPrivilegeFromArgument, which may raise. Without an
        // endpoint client the endpoint stays empty and the row stops below.
        EndpointClient locked = LockEndpointClient();
        if (locked.endpoints != nullptr)
            endpoint = locked.endpoints->GetClientEndpoint(client);
    }
    if (endpoint.IsEmpty())
        return 0;
    SetPrivilegeFromArgument(L, *town, endpoint);
    return 0;
}

// Gives the host a table of the form {Privileges = {...}} and any other machine nil. It uses the
// unchecked lookup, so a missing network manager is not reported here.
int GetTownPropSaveData(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkTownPlacementManager* town = TownPlacement();
    if (town == nullptr || !IsClientHost())
        return 0;
    lua_createtable(L, 0, 1);
    PushPrivileges(L, town->GetEditPrivileges());
    lua_setfield(L, -2, "Privileges");
    return 1;
}

// Numbers pass because lua_tostring can turn them into text later; nil stands for a field left
// out.
bool IsOptionalString(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    return type == LUA_TNIL || type == LUA_TSTRING || type == LUA_TNUMBER;
}

// Nil has to be allowed separately, as the conversion reports failure for it. A string holding an
// integer passes too.
bool IsOptionalInteger(lua_State* L, int index)
{
    int isInteger = 0;
    lua_tointegerx(L, index, &isInteger);
    return lua_isnil(L, index) || isInteger != 0;
}

// Calls visit() for each element of the list that is a table, with its "ip", "name" and "privilege" at -3, -2
// and -1. The fields are the element's own (read raw): a metatable could answer the check before the read
// differently from the read itself, or raise while the entries read so far are held.
template <class Visit>
void ForEachPrivilegeElement(lua_State* L, int list, Visit visit)
{
    // A nil key starts the traversal. The list index must be absolute, because a negative one
    // would shift as values are pushed.
    lua_pushnil(L);
    while (lua_next(L, list) != 0)
    {
        if (lua_istable(L, -1))
        {
            // Fixed as an absolute index because each raw read leaves its value on top, pushing
            // the element further down.
            const int element = lua_gettop(L);
            for (const char* key : {"ip", "name", "privilege"})
            {
                lua_pushstring(L, key);
                lua_rawget(L, element);
            }
            // The visitor must leave the stack height as it found it, or the pops below would
            // remove the wrong values.
            visit();
            lua_pop(L, 3);
        }
        // Drops the element and keeps its key, which lua_next needs for the next step.
        lua_pop(L, 1);
    }
}

// Raises for a value of the wrong type in a privilege list's elements, before anything is built.
void CheckPrivilegeList(lua_State* L, int list)
{
    // The visitor owns nothing, so raising from inside the traversal leaves nothing behind.
    ForEachPrivilegeElement(L, list,
                            [L]
                            {
                                if (!IsOptionalString(L, -3) || !IsOptionalString(L, -2))
                                    luaL_error(L, "Town prop privileges: \"ip\" and \"name\" must be strings");
                                if (!IsOptionalInteger(L, -1))
                                    luaL_error(L, "Town prop privileges: \"privilege\" must be an integer");
                            });
}

// After CheckPrivilegeList: nothing here raises. An endpoint's first entry is kept, as lookups always took it.
std::vector<TownPropPrivilegeEntry> ReadPrivilegeList(lua_State* L, int list)
{
    std::vector<TownPropPrivilegeEntry> entries;
    ForEachPrivilegeElement(L, list,
                            [L, &entries]
                            {
                                // Converting a number changes the stack slot in place. That slot
                                // is a copy of the field, so neither the script's table nor the
                                // traversal key is altered.
                                const char* ip = lua_isnil(L, -3) ? "" : lua_tostring(L, -3);
                                const char* name = lua_isnil(L, -2) ? "" : lua_tostring(L, -2);
                                // A missing privilege counts as 0, and a value such as 5 becomes
                                // -1; both are filtered out below.
                                const int32_t level =
                                    lua_isnil(L, -1) ? 0 : ToLevel(lua_Number(lua_tointeger(L, -1)));
                                IPEndpoint endpoint;
                                const bool parsed = IPEndpoint::FromString(ip, endpoint) && !endpoint.IsEmpty();
                                bool known = false;
                                // With the same endpoint at level 1 and then at level 2, the
                                // second finds the first in entries and is dropped, leaving 1.
                                for (const TownPropPrivilegeEntry& kept : entries)
                                    known = known || kept.endpoint == endpoint;
                                if (parsed && !known && (level == 1 || level == 2))
                                    entries.push_back({endpoint, level, name});
                            });
    return entries;
}

// Works in three passes: check every table in the data, pick one, then read it and hand it to the
// town manager. Splitting them this way means an error leaves the present privileges untouched.
// Any machine but the host, or an argument that is not a table, changes nothing.
int SetTownPropLoadData(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkTownPlacementManager* town = TownPlacement();
    if (town == nullptr || !IsClientHost() || !lua_istable(L, 1))
        return 0;
    // Everything that can raise is checked before anything is built.
    lua_pushnil(L);
    while (lua_next(L, 1) != 0)
    {
        const int keyType = lua_type(L, -2);
        if (keyType != LUA_TSTRING && keyType != LUA_TNUMBER)
            luaL_error(L, "Town prop save data: keys must be strings");
        // Any table value is treated as a privilege list; its key is not compared with
        // "Privileges". The value is on top, so the stack height is its absolute index.
        if (lua_istable(L, -1))
            CheckPrivilegeList(L, lua_gettop(L));
        lua_pop(L, 1);
    }
    // With several lists, the last one traversed wins.
    lua_pushnil(L);
    // Reserves a slot beneath the traversal's key and value, so the chosen list survives their
    // pops.
    const int list = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, 1) != 0)
    {
        // Overwrites the reserved slot without moving the stack, so a later table replaces an
        // earlier one.
        if (lua_istable(L, -1))
            lua_copy(L, -1, list);
        lua_pop(L, 1);
    }
    // The slot is still nil when no value was a table, and the privileges then stay as they are.
    // An empty table does count and sets an empty list.
    if (lua_istable(L, list))
        town->SetEditPrivileges(ReadPrivilegeList(L, list));
    return 0;
}

int IsDiscordEnabled(lua_State* L)
{
    NetworkProxySelf(L);
    DiscordManager* discord = Discord();
    // Nil means there is no Discord manager, which a script can tell apart from false.
    if (discord == nullptr)
        return 0;
    lua_pushboolean(L, discord->IsEnabled());
    return 1;
}

int GetDiscordSharingType(lua_State* L)
{
    NetworkProxySelf(L);
    DiscordManager* discord = Discord();
    if (discord == nullptr)
        return 0;
    lua_pushinteger(L, discord->GetSharingType());
    return 1;
}

int SetDiscordSharingType(lua_State* L)
{
    NetworkProxySelf(L);
    DiscordManager* discord = Discord();
    if (discord == nullptr)
        return 0;
    const lua_Number type = luaL_checknumber(L, 1);
    // Other numbers, such as 3 or 1.5, are ignored without an error. Testing first also keeps the
    // cast within the range of int32_t.
    if (type == 0 || type == 1 || type == 2)
        discord->SetSharingType(int32_t(type));
    return 0;
}

} // namespace

// The strings are the method names scripts call, so renaming one breaks its callers. New rows go
// above the null pair that ends the table.
const luaL_Reg kNetworkProxySocialRows[] = {
    {"GetFriendsPlayingThisGame", &GetFriendsPlayingThisGame},
    {"GetUserGroupGamesPlayingThisGame", &GetUserGroupGamesPlayingThisGame},
    {"GetUserGroups", &GetUserGroups},
    {"AddRecentlyJoinedUserGroupGame", &AddRecentlyJoinedUserGroupGame},
    {"HasRecentlyJoinedUserGroupGame", &HasRecentlyJoinedUserGroupGame},
    {"KickClient", &KickClient},
    {"GetBlackList", &GetBlackList},
    {"RemoveFromBlackList", &RemoveFromBlackList},
    {"ResetBlackList", &ResetBlackList},
    {"RequestPlaceTownProp", &RequestPlaceTownProp},
    {"RequestRemoveTownProp", &RequestRemoveTownProp},
    {"GetLocalTownPropEditPrivilege", &GetLocalTownPropEditPrivilege},
    {"CanPlaceTownProp", &CanPlaceTownProp},
    {"CanRemoveTownProp", &CanRemoveTownProp},
    {"GetTownPropEditPrivileges", &GetTownPropEditPrivileges},
    {"SetTownPropEditPrivilegeByIP", &SetTownPropEditPrivilegeByIP},
    {"SetTownPropEditPrivilegeByClientID", &SetTownPropEditPrivilegeByClientID},
    {"GetTownPropSaveData", &GetTownPropSaveData},
    {"SetTownPropLoadData", &SetTownPropLoadData},
    {"IsDiscordEnabled", &IsDiscordEnabled},
    {"GetDiscordSharingType", &GetDiscordSharingType},
    {"SetDiscordSharingType", &SetDiscordSharingType},
    {nullptr, nullptr},
};

// Also forgets the running timer, since a start time from one clock means nothing on another; the
// next friends call starts it afresh. Passing null returns to the system clock, which has to
// happen before a test's clock is destroyed.
void SetSocialRowsClockForTesting(const NetClock* clock)
{
    sSocialClock = clock;
    sRefreshTimerStarted = false;
}
