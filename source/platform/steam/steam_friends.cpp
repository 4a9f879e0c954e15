// The friends interface: the user's friends, groups and avatars as the fixture describes them, personas as
// the fixture or the matchmaking service names them, lobby membership as the service reports it, and a friend's
// game as the service reports it while the friend is signed in there (else as the fixture says).

#include "platform/steam/broker_link.h"
#include "platform/steam/standalone_state.h"
#include "platform/steam/steam_interfaces.h"

#include <algorithm>

namespace
{

using steam::internal::Client;
using steam::internal::FriendEntry;

int32_t FlagOf(int32_t relationship)
{
    switch (relationship)
    {
    case steam::k_EFriendRelationshipBlocked:
        return steam::k_EFriendFlagBlocked;
    case steam::k_EFriendRelationshipRequestRecipient:
        return steam::k_EFriendFlagFriendshipRequested;
    case steam::k_EFriendRelationshipFriend:
        return steam::k_EFriendFlagImmediate;
    case steam::k_EFriendRelationshipRequestInitiator:
        return steam::k_EFriendFlagRequestingFriendship;
    case steam::k_EFriendRelationshipIgnored:
        return steam::k_EFriendFlagIgnored;
    case steam::k_EFriendRelationshipIgnoredFriend:
        return steam::k_EFriendFlagIgnoredFriend;
    default:
        return 0;
    }
}

std::vector<const FriendEntry*> FriendsWith(int32_t flags)
{
    std::vector<const FriendEntry*> listed;
    for (const FriendEntry& entry : Client().friends)
        if ((FlagOf(entry.relationship) & flags) != 0)
            listed.push_back(&entry);
    return listed;
}

const FriendEntry* FindFriend(uint64_t id)
{
    for (const FriendEntry& entry : Client().friends)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

const steam::internal::GroupEntry* FindGroup(uint64_t id)
{
    for (const steam::internal::GroupEntry& group : Client().groups)
        if (group.id == id)
            return &group;
    return nullptr;
}

// Avatars are numbered after their friend's place in the list, from 1.
const FriendEntry* AvatarOwner(int32_t image)
{
    const auto& friends = Client().friends;
    if (image <= 0 || size_t(image) > friends.size())
        return nullptr;
    const FriendEntry& entry = friends[size_t(image - 1)];
    return entry.avatarWidth != 0 && entry.avatarHeight != 0 ? &entry : nullptr;
}

} // namespace

namespace steam
{

const char* ISteamFriends::GetPersonaName()
{
    return Client().persona.c_str();
}

const char* ISteamFriends::GetFriendPersonaName(uint64_t steamId)
{
    if (steamId != 0 && steamId == Client().userId)
        return Client().persona.c_str();
    if (const FriendEntry* entry = FindFriend(steamId); entry != nullptr && !entry->persona.empty())
        return entry->persona.c_str();
    const char* persona = "";
    if (const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink())
        link->PersonaOf(steamId, persona);
    return persona;
}

int32_t ISteamFriends::GetFriendCount(int32_t flags)
{
    return int32_t(FriendsWith(flags).size());
}

uint64_t ISteamFriends::GetFriendByIndex(int32_t index, int32_t flags)
{
    const std::vector<const FriendEntry*> listed = FriendsWith(flags);
    return index >= 0 && size_t(index) < listed.size() ? listed[size_t(index)]->id : 0;
}

int32_t ISteamFriends::GetFriendRelationship(uint64_t steamId)
{
    const FriendEntry* entry = FindFriend(steamId);
    return entry != nullptr ? entry->relationship : k_EFriendRelationshipNone;
}

bool ISteamFriends::GetFriendGamePlayed(uint64_t steamId, FriendGameInfo_t* game)
{
    const FriendEntry* entry = FindFriend(steamId);
    if (entry == nullptr)
        return false;
    uint32_t app = entry->appId;
    uint64_t lobby = entry->lobby;
    if (const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink())
        link->FriendGame(steamId, app, lobby);
    if (app == 0)
        return false;
    if (game != nullptr)
    {
        *game = FriendGameInfo_t{};
        game->gameID = app;
        game->steamIDLobby = lobby;
    }
    return true;
}

int32_t ISteamFriends::GetClanCount()
{
    return int32_t(Client().groups.size());
}

uint64_t ISteamFriends::GetClanByIndex(int32_t index)
{
    const auto& groups = Client().groups;
    return index >= 0 && size_t(index) < groups.size() ? groups[size_t(index)].id : 0;
}

const char* ISteamFriends::GetClanName(uint64_t clan)
{
    const internal::GroupEntry* group = FindGroup(clan);
    return group != nullptr ? group->name.c_str() : "";
}

bool ISteamFriends::IsClanOfficialGameGroup(uint64_t clan)
{
    const internal::GroupEntry* group = FindGroup(clan);
    return group != nullptr && group->official;
}

int32_t ISteamFriends::GetMediumFriendAvatar(uint64_t steamId)
{
    const auto& friends = Client().friends;
    for (size_t i = 0; i < friends.size(); ++i)
        if (friends[i].id == steamId && friends[i].avatarWidth != 0 && friends[i].avatarHeight != 0)
            return int32_t(i + 1);
    return 0;
}

void ISteamFriends::ActivateGameOverlayInviteDialog(uint64_t lobby)
{
    internal::Journal("invite_dialog " + std::to_string(lobby));
}

bool ISteamFriends::IsUserInSource(uint64_t steamId, uint64_t source)
{
    const std::shared_ptr<internal::BrokerLink> link = internal::NetworkLink();
    return link != nullptr && link->IsMember(steamId, source);
}

bool ISteamUtils::GetImageSize(int32_t image, uint32_t* width, uint32_t* height)
{
    const FriendEntry* owner = AvatarOwner(image);
    if (owner == nullptr || width == nullptr || height == nullptr)
        return false;
    *width = owner->avatarWidth;
    *height = owner->avatarHeight;
    return true;
}

bool ISteamUtils::GetImageRGBA(int32_t image, uint8_t* pixels, int32_t size)
{
    const FriendEntry* owner = AvatarOwner(image);
    if (owner == nullptr || pixels == nullptr ||
        int64_t(size) != int64_t(owner->avatarWidth) * owner->avatarHeight * 4)
        return false;
    // A pattern of the friend's own: red across, green down, blue from the id, opaque.
    for (uint32_t y = 0; y < owner->avatarHeight; ++y)
        for (uint32_t x = 0; x < owner->avatarWidth; ++x)
        {
            uint8_t* pixel = pixels + (size_t(y) * owner->avatarWidth + x) * 4;
            pixel[0] = uint8_t(x);
            pixel[1] = uint8_t(y);
            pixel[2] = uint8_t(owner->id);
            pixel[3] = 255;
        }
    return true;
}

} // namespace steam
