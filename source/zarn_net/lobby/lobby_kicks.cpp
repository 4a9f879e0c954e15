// The Steam lobby's kicks: the host's kick message in the lobby chat, which the addressed member obeys by
// leaving, and the banned list the host keeps in the store; a banned member still in the lobby is kicked again
// whenever the members are read.

#include "mureonline/lobby_service.h"
#include "platform/steam/steam_interfaces.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/friends/friends_manager.h"
#include "zarn_net/lobby/banned_list.h"
#include "zarn_net/lobby/kick_message.h"
#include "zarn_net/lobby/lobby_manager_steam.h"
#include "zarn_net/lobby/network_storage.h"

#include <algorithm>

// Sends the kick, arms the second round and records the ban, in that order: if the message cannot
// be sent, nothing is banned or scheduled. Only a host inside a lobby gets past the first test,
// and it cannot kick itself.
void LobbyManager_Steam::KickMember(const IPEndpoint& endpoint)
{
    if (GetState() != LobbyState_InLobby || !IsHost())
        return;
    if (endpoint.IsSteamID() && endpoint.GetSteamID() == OwnSteamID())
        return;
    WriteKickMessage(endpoint, mKickMessage);
    steam::ISteamMatchmaking* matchmaking = steam::SteamMatchmaking();
    if (matchmaking == nullptr ||
        !matchmaking->SendLobbyChatMsg(mLobby.load(), mKickMessage.data(), int32_t(mKickMessage.size())))
        return;
    // A member may not obey: whoever is still there a moment later is kicked again.
    mKickAgainPending = true;
    mKickAgainTimer.Reset();
    // Kicking a banned member again repeats the message and restarts the timer, but adds no second
    // entry and saves nothing.
    if (IsBanned(endpoint))
        return;
    // The oldest bans go first, since new ones are added at the back. This is a loop because
    // LoadBannedList sets no limit on what it takes from the store. Unindex needs the entry's
    // endpoint, so it runs before the erase.
    while (mBannedList.size() >= kMaxBannedEntries)
    {
        Unindex(mBannedList.front().endpoint);
        mBannedList.erase(mBannedList.begin());
    }
    BannedListEntry entry{endpoint, std::string()};
    if (const std::shared_ptr<FriendsManager> friends = Friends())
    {
        entry.name = friends->GetEndpointPersonaName(endpoint);
        if (entry.name.empty())
            entry.name = "Unknown";
    }
    // The index takes its copy before the entry is moved into the list.
    mBannedIndex.insert(entry.endpoint);
    mBannedList.push_back(std::move(entry));
    SaveBannedList();
}

const std::vector<BannedListEntry>& LobbyManager_Steam::GetBannedList() const
{
    // The host's callers get the live list by reference; KickMember and RemoveFromBannedList
    // change it under them.
    if (GetState() == LobbyState_InLobby && IsHost())
        return mBannedList;
    return LobbyManager::GetBannedList();
}

void LobbyManager_Steam::RemoveFromBannedList(const IPEndpoint& endpoint)
{
    if (GetState() != LobbyState_InLobby || !IsHost() || endpoint.IsEmpty())
        return;
    const auto found = std::find_if(mBannedList.begin(), mBannedList.end(),
                                    [&](const BannedListEntry& entry) { return entry.endpoint == endpoint; });
    if (found == mBannedList.end())
        return;
    // Unindexed first, because the erase makes the iterator invalid.
    Unindex(found->endpoint);
    mBannedList.erase(found);
    SaveBannedList();
}

void LobbyManager_Steam::Unindex(const IPEndpoint& endpoint)
{
    const auto indexed = mBannedIndex.find(endpoint);
    if (indexed != mBannedIndex.end())
        mBannedIndex.erase(indexed);
}

// Looks in the index instead of the list, so a change to mBannedList must be matched in
// mBannedIndex.
bool LobbyManager_Steam::IsBanned(const IPEndpoint& endpoint) const
{
    return mBannedIndex.count(endpoint) != 0;
}

// Empties memory only; the stored list stays for the next LoadBannedList.
void LobbyManager_Steam::ClearBannedList()
{
    mBannedList.clear();
    mBannedIndex.clear();
}

void LobbyManager_Steam::LoadBannedList()
{
    std::vector<uint8_t> bytes;
    NetworkStorage* storage = Storage();
    if (storage == nullptr || !storage->Get(kBannedListKey, bytes))
        return;
    // The result is ignored because a list cut short still yields the entries before the cut.
    // ReadBannedList empties the list first, but the index is only added to, so it should be empty
    // on entry.
    ReadBannedList(bytes.data(), bytes.size(), mBannedList);
    for (const BannedListEntry& entry : mBannedList)
        mBannedIndex.insert(entry.endpoint);
}

void LobbyManager_Steam::SaveBannedList()
{
    NetworkStorage* storage = Storage();
    if (storage == nullptr)
        return;
    WriteBannedList(mBannedList, mBannedListBytes);
    storage->Set(kBannedListKey, mBannedListBytes);
}

void LobbyManager_Steam::OnLobbyChatMsg(steam::LobbyChatMsg_t* message)
{
    NetLogger& log = Log();
    log.LogSuperVerbose("[zarn_net] OnLobbyChatMsg\n");
    // Loaded once, so the checks and the read below use one lobby ID.
    const uint64_t lobby = mLobby.load();
    if (message->steamIDLobby != lobby)
    {
        log.LogSuperVerbose("[zarn_net] Lobby Chat Message is not from the current lobby. Ignoring.\n");
        return;
    }
    if (message->chatEntryType != steam::k_EChatEntryTypeChatMsg)
    {
        log.LogSuperVerbose("[zarn_net] Lobby Chat Message is not of type 'chat'. Ignoring.\n");
        return;
    }
    // The sender is whom the matchmaking service names, and it must be the lobby's owner as the service knows
    // it as well as the host the lobby's data names.
    steam::ISteamMatchmaking* matchmaking = steam::SteamMatchmaking();
    const IPEndpoint sender = IPEndpoint::FromSteamID(message->steamIDUser);
    if (matchmaking == nullptr || sender != GetHostEndpoint() || matchmaking->GetLobbyOwner(lobby) != message->steamIDUser)
    {
        log.LogSuperVerbose("[zarn_net] Lobby Chat Message is not from the host. Ignoring.\n");
        return;
    }
    uint8_t bytes[kKickMessageReadLimit];
    const int32_t size = matchmaking->GetLobbyChatEntry(lobby, int32_t(message->chatID), nullptr, bytes,
                                                        int32_t(sizeof(bytes)), nullptr);
    IPEndpoint recipient;
    // A negative size would turn into a huge size_t; as 0 it comes back as TooSmall.
    switch (ReadKickMessage(bytes, size_t(std::max(size, 0)), recipient))
    {
    case KickMessageRead::TooSmall:
        log.LogSuperVerbose("[zarn_net] Lobby Chat Message is too small to be valid. Ignoring.\n");
        return;
    case KickMessageRead::UnreadableHeader:
        log.LogSuperVerbose("[zarn_net] Lobby Chat Message has an unreadable header. Ignoring.\n");
        return;
    case KickMessageRead::OtherKind:
        return;
    case KickMessageRead::UnreadableRecipient:
        log.LogSuperVerbose("[zarn_net] Lobby Chat Message: Unable to read kick recipient. Ignoring.\n");
        return;
    case KickMessageRead::Kick:
        break;
    }
    // Steam sends lobby chat to its sender too, so the host receives its own kicks.
    if (IsHost())
    {
        log.LogSuperVerbose("[zarn_net] Lobby Chat Message: Ignoring kick message, as this is the host.\n");
        return;
    }
    // The whole lobby gets the message, and only the member it names goes on to leave.
    if (!recipient.IsSteamID() || recipient.GetSteamID() != OwnSteamID())
    {
        log.LogSuperVerbose("[zarn_net] Lobby Chat Message: Kick message is not for me. Ignoring.\n");
        return;
    }
    log.LogSuperVerbose("[zarn_net] The host kicked us out of the game.\n");
    // The member leaves by its own state change, after the error is posted. The kick is a request
    // that the member carries out itself, which is why KickMember schedules another round.
    Post(NetEvent::CreateError(NetworkError_Kicked));
    SetState(LobbyState_LeaveLobby);
}
