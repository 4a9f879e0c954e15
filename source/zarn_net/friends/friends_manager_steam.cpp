/*
 * Answers questions about the local user, friends, avatars and groups through the Steam
 * interfaces, which are fetched on each call and checked for null; without the interface it needs,
 * a direct query gives false, an empty name or an empty list. IsFriendsLobby, IsInGroup and
 * GetGroups work from a snapshot that Refresh builds at first use and again after Invalidate.
 * GetFriendsInGame shares ReadFriendsInGame with that snapshot but neither reads nor fills it.
 */
#include "zarn_net/friends/friends_manager_steam.h"

#include "platform/steam/steam_id.h"
#include "platform/steam/steam_interfaces.h"
#include "zarn_net/common/net_assert.h"

#include <algorithm>

bool FriendsManager_Steam::IsLoggedOn()
{
    steam::ISteamUser* user = steam::SteamUser();
    return user != nullptr && user->BLoggedOn();
}

std::string FriendsManager_Steam::GetLocalPersonaName()
{
    steam::ISteamFriends* friends = steam::SteamFriends();
    const char* name = friends != nullptr ? friends->GetPersonaName() : nullptr;
    // Building a std::string from a null pointer is undefined, so a missing interface or name
    // becomes the empty string.
    return name != nullptr ? name : "";
}

bool FriendsManager_Steam::IsFriend(const IPEndpoint& endpoint)
{
    if (!endpoint.IsSteamID())
        return false;
    const uint64_t id = endpoint.GetSteamID();
    steam::ISteamUser* user = steam::SteamUser();
    // The user's own ID counts as a friend, and is settled before the account type and
    // relationship are looked at.
    if (user != nullptr && id == user->GetSteamID())
        return true;
    const uint32_t type = steam::AccountTypeOf(id);
    steam::ISteamFriends* friends = steam::SteamFriends();
    // Only a person's account can have a friendship: a clan or game server ID is refused here
    // without asking Steam.
    if (friends == nullptr || (type != steam::k_EAccountTypeIndividual && type != steam::k_EAccountTypeConsoleUser))
        return false;
    const int32_t relationship = friends->GetFriendRelationship(id);
    return relationship == steam::k_EFriendRelationshipFriend ||
           relationship == steam::k_EFriendRelationshipIgnoredFriend;
}

void FriendsManager_Steam::ReadFriendsInGame(std::vector<FriendInGame>& out, bool lobbiesOnly)
{
    steam::ISteamFriends* friends = steam::SteamFriends();
    steam::ISteamUtils* utils = steam::SteamUtils();
    steam::ISteamUser* user = steam::SteamUser();
    if (friends == nullptr || utils == nullptr)
        return;
    const uint64_t self = user != nullptr ? user->GetSteamID() : 0;
    const int32_t count = friends->GetFriendCount(kFriendFlags);
    for (int32_t i = 0; i < count; ++i)
    {
        const uint64_t id = friends->GetFriendByIndex(i, kFriendFlags);
        if (!ZARN_NET_ASSERT(id != self))
            continue;
        steam::FriendGameInfo_t game{};
        // The low 24 bits of a game ID are the app ID; the higher bits tell mods and shortcuts
        // apart, so they are masked off before comparing.
        if (!friends->GetFriendGamePlayed(id, &game) || (game.gameID & 0xFFFFFF) != utils->GetAppID())
            continue;
        // A friend whose lobby fails the test stays in the list, with an empty lobby endpoint.
        const bool keepLobby =
            lobbiesOnly ? steam::IsLobbySteamID(game.steamIDLobby) : steam::IsValidSteamID(game.steamIDLobby);
        out.push_back(FriendInGame{IPEndpoint::FromSteamID(id),
                                   keepLobby ? IPEndpoint::FromSteamID(game.steamIDLobby) : IPEndpoint()});
    }
}

void FriendsManager_Steam::Refresh()
{
    if (!mDirty)
        return;
    mFriendsInGame.clear();
    mGroups.clear();
    ReadFriendsInGame(mFriendsInGame, true);
    if (steam::ISteamFriends* friends = steam::SteamFriends())
    {
        const int32_t count = friends->GetClanCount();
        for (int32_t i = 0; i < count; ++i)
        {
            const uint64_t clan = friends->GetClanByIndex(i);
            if (!friends->IsClanOfficialGameGroup(clan))
                mGroups.push_back(IPEndpoint::FromSteamID(clan));
        }
    }
    // std::unique drops only neighbouring equals, so the sort has to come first: clans 100, 50,
    // 100 become 50, 100, 100 and then 50, 100. Callers of GetGroups see this order.
    std::sort(mGroups.begin(), mGroups.end());
    mGroups.erase(std::unique(mGroups.begin(), mGroups.end()), mGroups.end());
    mDirty = false;
}

void FriendsManager_Steam::GetFriendsInGame(std::vector<FriendInGame>& out)
{
    out.clear();
    ReadFriendsInGame(out, false);
}

std::string FriendsManager_Steam::GetEndpointPersonaName(const IPEndpoint& endpoint)
{
    steam::ISteamFriends* friends = steam::SteamFriends();
    if (!endpoint.IsSteamID() || friends == nullptr)
        return std::string();
    const char* name = friends->GetFriendPersonaName(endpoint.GetSteamID());
    return name != nullptr ? name : "";
}

bool FriendsManager_Steam::GetAvatar(const IPEndpoint& endpoint, uint32_t& width, uint32_t& height,
                                     uint32_t& bytesPerPixel, uint32_t& size, uint8_t* pixels)
{
    steam::ISteamFriends* friends = steam::SteamFriends();
    steam::ISteamUtils* utils = steam::SteamUtils();
    if (!endpoint.IsSteamID() || friends == nullptr || utils == nullptr)
        return false;
    const int32_t image = friends->GetMediumFriendAvatar(endpoint.GetSteamID());
    if (image <= 0 || !utils->GetImageSize(image, &width, &height))
        return false;
    bytesPerPixel = 4;
    // An image of 3 by 2 pixels gives 24 bytes. Without a buffer the call ends with these numbers;
    // a buffer must hold that many bytes, since its length is not passed in and cannot be checked.
    size = width * height * 4;
    return pixels == nullptr || utils->GetImageRGBA(image, pixels, int32_t(size));
}

void FriendsManager_Steam::GetGroups(std::vector<IPEndpoint>& out)
{
    Refresh();
    out = mGroups;
}

std::string FriendsManager_Steam::GetGroupName(const IPEndpoint& endpoint)
{
    steam::ISteamFriends* friends = steam::SteamFriends();
    if (friends == nullptr)
        return std::string();
    const char* name = friends->GetClanName(endpoint.IsSteamID() ? endpoint.GetSteamID() : 0);
    return name != nullptr ? name : "";
}

bool FriendsManager_Steam::IsFriendsLobby(const IPEndpoint& lobby)
{
    Refresh();
    // Friends in no lobby hold an empty endpoint; without the emptiness test, an empty argument
    // would match them.
    return std::any_of(mFriendsInGame.begin(), mFriendsInGame.end(),
                       [&](const FriendInGame& entry) { return !entry.lobby.IsEmpty() && entry.lobby == lobby; });
}

bool FriendsManager_Steam::IsInGroup(const IPEndpoint& group)
{
    Refresh();
    return !group.IsEmpty() && std::find(mGroups.begin(), mGroups.end(), group) != mGroups.end();
}

namespace zarn
{

std::shared_ptr<FriendsManager> CreateFriendsManager_Steam(std::shared_ptr<NetLogger> logger)
{
    return std::make_shared<FriendsManager_Steam>(std::move(logger));
}

} // namespace zarn
