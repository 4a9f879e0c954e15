/*
 * Runs a lobby on Steam matchmaking, as its creator or as a guest. Joining is a chain of
 * asynchronous steps: Update checks the login, StartLobbyProcess picks creating, joining or
 * resolving a join code, and an answer leads to the next step or to Offline with an error.
 * mInternalState names the answer being waited for, so that late ones can be told apart. In the
 * lobby, Steam callbacks recheck the lobby data or mark the member list dirty, and Update rereads
 * the members. The lobby ID is read with atomic loads because the network thread asks about
 * membership.
 */
#include "zarn_net/lobby/lobby_manager_steam.h"

#include "mureonline/lobby_service.h"
#include "platform/steam/hex_digit.h"
#include "platform/steam/steam_id.h"
#include "platform/steam/steam_interfaces.h"
#include "zarn_net/common/lobby_state.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/friends/friends_manager.h"

#include <cinttypes>
#include <cstdio>

namespace
{

// Translates Steam's answer to a create request; results without a case of their own become
// ServerUnknownError. A transport failure arrives here as k_EResultFail and so reads as
// ServerInternalError.
int32_t ErrorOfCreateResult(int32_t result)
{
    switch (result)
    {
    case steam::k_EResultFail:
        return NetworkError_ServerInternalError;
    case steam::k_EResultNoConnection:
        return NetworkError_NoConnectionToServer;
    case steam::k_EResultAccessDenied:
        return NetworkError_ServerAccessDenied;
    case steam::k_EResultTimeout:
        return NetworkError_ServerTimeout;
    case steam::k_EResultLimitExceeded:
        return NetworkError_ServerLimitExceeded;
    default:
        return NetworkError_ServerUnknownError;
    }
}

} // namespace

// The handlers are bound to this from construction on, before any lobby exists, so those that
// concern the current lobby test the event against mLobby before acting.
LobbyManager_Steam::LobbyManager_Steam(std::shared_ptr<NetEventDispatcher> dispatcher, std::shared_ptr<NetLogger> logger,
                                       std::shared_ptr<LobbyService> lobbyService, std::weak_ptr<FriendsManager> friends,
                                       std::shared_ptr<NetworkStorage> storage, const NetworkGameSettings& settings,
                                       const NetClock& clock)
    : LobbyManager(std::move(dispatcher), std::move(logger), std::move(lobbyService), std::move(friends),
                   std::move(storage), settings, clock),
      mLoggedOnTimer(clock), mKickAgainTimer(clock),
      mPersonaStateChange(this, &LobbyManager_Steam::OnPersonaStateChange),
      mLobbyDataUpdate(this, &LobbyManager_Steam::OnLobbyDataUpdate),
      mLobbyChatUpdate(this, &LobbyManager_Steam::OnLobbyChatUpdate),
      mLobbyChatMsg(this, &LobbyManager_Steam::OnLobbyChatMsg), mLobbyKicked(this, &LobbyManager_Steam::OnLobbyKicked),
      mJoinRequested(this, &LobbyManager_Steam::OnJoinRequested)
{
    LoadBannedList();
}

LobbyManager_Steam::~LobbyManager_Steam()
{
    // Has to happen here: in the base destructor virtual calls no longer reach OnEnterLeaveLobby.
    // The two call results are cancelled afterwards so that neither can call into a destroyed
    // object.
    if (HasLobby())
        SetState(LobbyState_LeaveLobby);
    mLobbyCreatedResult.Cancel();
    mLobbyEnterResult.Cancel();
}

uint64_t LobbyManager_Steam::OwnSteamID() const
{
    steam::ISteamUser* user = steam::SteamUser();
    return user != nullptr ? user->GetSteamID() : 0;
}

// Reads the host ID that PublishLobbyData writes as bare hexadecimal. Sixteen digits fill 64 bits
// exactly, so the shift loses none. "1f" gives 1, then 1 * 16 + 15 = 31. Empty, overlong or
// non-hexadecimal text gives 0.
uint64_t LobbyManager_Steam::ParseHostText(const std::string& text)
{
    if (text.empty() || text.size() > 16)
        return 0;
    uint64_t value = 0;
    for (const char c : text)
    {
        const int digit = steam::internal::HexDigit(c);
        if (digit < 0)
            return 0;
        value = value << 4 | uint64_t(digit);
    }
    return value;
}

// Guards the asynchronous answers: one that arrives after the lobby has moved on, for instance
// after Leave, is logged and then dropped by its handler.
bool LobbyManager_Steam::Expects(const char* handler, uint32_t state, int32_t internalState)
{
    if (GetState() != state)
    {
        Log().LogVerbose("[zarn_net] %s: Unexpected Status %d\n", handler, int(GetState()));
        return false;
    }
    if (mInternalState != internalState)
    {
        Log().LogVerbose("[zarn_net] %s: Unexpected Internal State %d\n", handler, mInternalState);
        return false;
    }
    return true;
}

void LobbyManager_Steam::Leave()
{
    // Runs through to Offline within this call, since OnEnterLeaveLobby changes the state again. A
    // create or join answer still pending then fails Expects.
    SetState(LobbyState_LeaveLobby);
}

IPEndpoint LobbyManager_Steam::GetLobbyEndpoint() const
{
    return IPEndpoint::FromSteamID(mLobby.load());
}

bool LobbyManager_Steam::IsLobbyEndpoint(const IPEndpoint& endpoint) const
{
    return endpoint.IsSteamID() && endpoint.GetSteamID() == mLobby.load();
}

bool LobbyManager_Steam::IsLobbyMember(const IPEndpoint& endpoint) const
{
    // Read once, so the ID that is validated is the one asked about even if the main thread clears
    // mLobby meanwhile. Steam is asked rather than GetMembers, whose set the main thread rewrites
    // without a lock.
    const uint64_t lobby = mLobby.load();
    steam::ISteamFriends* friends = steam::SteamFriends();
    return steam::IsValidSteamID(lobby) && endpoint.IsSteamID() && friends != nullptr &&
           friends->IsUserInSource(endpoint.GetSteamID(), lobby);
}

void LobbyManager_Steam::SetLobbyVariable(const char* key, int32_t value)
{
    char text[128];
    std::snprintf(text, sizeof(text), "%d", value);
    SetLobbyVariable(key, text);
}

void LobbyManager_Steam::SetLobbyVariable(const char* key, const char* value)
{
    if (!ZARN_NET_ASSERT(key != nullptr) || !ZARN_NET_ASSERT(value != nullptr) || !IsHost() || !HasLobby())
        return;
    if (steam::ISteamMatchmaking* matchmaking = steam::SteamMatchmaking())
        matchmaking->SetLobbyData(mLobby.load(), key, value);
    Log().LogSuperVerbose("[zarn_net] Setting lobby variable %s to %s", key, value);
}

std::string LobbyManager_Steam::GetLobbyVariable(const char* key) const
{
    steam::ISteamMatchmaking* matchmaking = steam::SteamMatchmaking();
    if (!ZARN_NET_ASSERT(key != nullptr) || !HasLobby() || matchmaking == nullptr)
        return std::string();
    return matchmaking->GetLobbyData(mLobby.load(), key);
}

bool LobbyManager_Steam::HasLobby() const
{
    return steam::IsValidSteamID(mLobby.load());
}

void LobbyManager_Steam::ShowInviteDialog()
{
    steam::ISteamFriends* friends = steam::SteamFriends();
    if (HasLobby() && friends != nullptr)
        friends->ActivateGameOverlayInviteDialog(mLobby.load());
}

bool LobbyManager_Steam::IsHost() const
{
    const IPEndpoint& host = GetHostEndpoint();
    // Zero has to be excluded: an unreadable host text is stored as Steam ID 0 and could otherwise
    // match a user who is not available.
    const uint64_t self = OwnSteamID();
    return host.IsSteamID() && self != 0 && host.GetSteamID() == self;
}

bool LobbyManager_Steam::IsLobbyFriendsOnly() const
{
    return IsHost() && mFriendsOnly && HasLobby();
}

void LobbyManager_Steam::MakeLobbyPublic()
{
    if (!IsHost() || !mFriendsOnly || !HasLobby())
        return;
    mFriendsOnly = false;
    if (steam::ISteamMatchmaking* matchmaking = steam::SteamMatchmaking())
        matchmaking->SetLobbyType(mLobby.load(), steam::k_ELobbyTypePublic);
}

void LobbyManager_Steam::OnEnterOffline()
{
    // Serves the paths that skip LeaveLobby, such as Fail or an empty member list; after
    // OnEnterLeaveLobby both are already clear. SetState has finished the departure work by now,
    // so nothing there misses the lobby ID.
    mLobby.store(0);
    mLobbyName.clear();
}

void LobbyManager_Steam::OnEnterJoiningLobby()
{
    ZARN_NET_ASSERT(GetState() == LobbyState_JoiningLobby);
    Log().LogSuperVerbose("[zarn_net] Checking Steam Availability...\n");
    mInternalState = LobbyInternalState_CheckAvailability;
}

void LobbyManager_Steam::OnCheckAvailabilityResult(int32_t code)
{
    if (!Expects("OnCheckAvailabilityResult", LobbyState_JoiningLobby, LobbyInternalState_CheckAvailability))
        return;
    mInternalState = LobbyInternalState_Idle;
    if (code == NetworkError_OK)
    {
        StartLobbyProcess();
        return;
    }
    Post(NetEvent::CreateError(code));
    Log().LogVerbose("[zarn_net] Steam Availability Failed!\n");
    SetState(LobbyState_Offline);
}

void LobbyManager_Steam::Fail(int32_t error)
{
    Post(NetEvent::CreateError(error));
    SetState(LobbyState_Offline);
}

void LobbyManager_Steam::StartLobbyProcess()
{
    Log().LogSuperVerbose("[zarn_net] Starting the Lobby process.\n");
    mInternalState = LobbyInternalState_Idle;
    // The join code is input for InviteWithJoinCode alone. For a host it is filled in by
    // OnJoinCodeAnswer, so a leftover from the caller must not pass for a registered one.
    if (mSettings.gameType != NetworkGameType_InviteWithJoinCode)
        mSettings.joinCode.clear();
    switch (mSettings.gameType)
    {
    case NetworkGameType_PlayWithFriends:
    case NetworkGameType_PlayWithJoinCode:
        CreateLobby();
        break;
    case NetworkGameType_Invite:
        if (!mSettings.lobbyToJoin.IsEmpty())
            JoinLobby(mSettings.lobbyToJoin.GetSteamID());
        else
            Fail(NetworkError_UnableToJoinLobby);
        break;
    case NetworkGameType_Local:
        ZARN_NET_ASSERT(false);
        break;
    case NetworkGameType_InviteWithJoinCode:
        if (zarn::IsValidJoinCode(mSettings.joinCode.c_str()))
        {
            mInternalState = LobbyInternalState_ResolveJoinCode;
            const std::weak_ptr<bool> alive = Lifetime();
            Service().RequestResolveJoinCode(
                mSettings.joinCode, [this, alive](JoinCodeResult result, const IPEndpoint& lobby, const std::string& code) {
                    if (!alive.expired())
                        OnResolveAnswer(result, lobby, code);
                });
        }
        else
            Fail(NetworkError_InvalidJoinCode);
        break;
    default:
        Fail(NetworkError_InvalidGameType);
        break;
    }
}

void LobbyManager_Steam::CreateLobby()
{
    if (mLobbyCreatedResult.IsActive())
        return;
    // Must precede the next line, because entering JoiningLobby sets the internal state to
    // CheckAvailability. Coming from StartLobbyProcess the state is JoiningLobby already and this
    // changes nothing.
    SetState(LobbyState_JoiningLobby);
    mInternalState = LobbyInternalState_CreateLobby;
    mFriendsOnly = false;
    steam::ELobbyType type = steam::k_ELobbyTypePublic;
    if (mSettings.gameType == NetworkGameType_PlayWithFriends)
    {
        type = steam::k_ELobbyTypeFriendsOnly;
        mFriendsOnly = true;
    }
    steam::ISteamMatchmaking* matchmaking = steam::SteamMatchmaking();
    const steam::SteamAPICall_t call =
        matchmaking != nullptr ? matchmaking->CreateLobby(type, mSettings.maxPlayers) : steam::k_uAPICallInvalid;
    mLobbyCreatedResult.Set(call, this, &LobbyManager_Steam::OnLobbyCreated);
}

void LobbyManager_Steam::OnLobbyCreated(steam::LobbyCreated_t* created, bool ioFailure)
{
    if (!Expects("OnLobbyCreated", LobbyState_JoiningLobby, LobbyInternalState_CreateLobby))
        return;
    mInternalState = LobbyInternalState_Idle;
    const int32_t result = ioFailure ? steam::k_EResultFail : created->result;
    if (result != steam::k_EResultOK)
    {
        Post(NetEvent::CreateError(ErrorOfCreateResult(result)));
        Log().Log("[zarn_net] Failed to create lobby.\n");
        SetHost(IPEndpoint());
        SetState(LobbyState_Offline);
        return;
    }
    mLobby.store(created->steamIDLobby);
    Log().LogSuperVerbose("Steam Lobby ID: %s", IPEndpoint::ToLogString());
    const std::shared_ptr<FriendsManager> friends = Friends();
    if (mSettings.gameType == NetworkGameType_PlayWithJoinCode && friends != nullptr)
    {
        // The code request runs beside the lobby: the state goes to InLobby below without waiting,
        // and OnJoinCodeAnswer picks the answer up there. If the friends manager is gone, no code
        // is requested and the lobby still opens.
        mInternalState = LobbyInternalState_RequestJoinCode;
        std::vector<std::string> groups;
        for (const std::string& group : mSettings.steamGroupIDs)
        {
            IPEndpoint endpoint;
            // Text that is not an endpoint is passed on as it is; an endpoint is kept if IsInGroup
            // accepts it and dropped otherwise.
            if (!IPEndpoint::FromString(group.c_str(), endpoint) || friends->IsInGroup(endpoint))
                groups.push_back(group);
        }
        const std::weak_ptr<bool> alive = Lifetime();
        Service().RequestJoinCode(
            GetLobbyEndpoint(), friends->GetLocalPersonaName(), uint32_t(std::max(mSettings.maxPlayers, 0)), 0,
            mSettings.networkVersionHash, groups,
            [this, alive](JoinCodeResult answer, const IPEndpoint& lobby, const std::string& code) {
                if (!alive.expired())
                    OnJoinCodeAnswer(answer, lobby, code);
            });
    }
    mMembersDirty = true;
    // Has to be done before data updates are handled, as OnLobbyDataUpdate leaves a lobby whose
    // version does not match.
    PublishLobbyData();
    Log().LogSuperVerbose("[zarn_net] Lobby created\n");
    Log().LogSuperVerbose("[zarn_net] %s: Starting Host, waiting for Clients.\n", GameName());
    // Set before InLobby, so that LobbyManager::Update takes this machine for the host and not for
    // a guest whose host is missing.
    SetHost(IPEndpoint::FromSteamID(OwnSteamID()));
    SetState(LobbyState_InLobby);
}

// Writes to Steam directly because SetLobbyVariable requires IsHost, and OnLobbyCreated sets the
// host after this call.
void LobbyManager_Steam::PublishLobbyData()
{
    steam::ISteamFriends* friends = steam::SteamFriends();
    steam::ISteamMatchmaking* matchmaking = steam::SteamMatchmaking();
    if (matchmaking == nullptr)
        return;
    const uint64_t lobby = mLobby.load();
    mLobbyName = friends != nullptr ? friends->GetPersonaName() : "";
    char host[32];
    std::snprintf(host, sizeof(host), "%" PRIx64, OwnSteamID());
    matchmaking->SetLobbyData(lobby, "name", mLobbyName.c_str());
    matchmaking->SetLobbyData(lobby, "version", mSettings.networkVersion.c_str());
    matchmaking->SetLobbyData(lobby, "host", host);
    for (const LobbyDataEntry& entry : mSettings.extraLobbyData)
    {
        if (entry.key.empty())
            continue;
        char number[32];
        std::snprintf(number, sizeof(number), "%d", entry.number);
        // Text wins over the number: an entry with number 7 and no text is published as "7".
        matchmaking->SetLobbyData(lobby, entry.key.c_str(), entry.text.empty() ? number : entry.text.c_str());
    }
}

// Checks the internal state alone, not through Expects, because the lobby is normally InLobby by
// the time the answer comes.
void LobbyManager_Steam::OnJoinCodeAnswer(JoinCodeResult result, const IPEndpoint& lobby, const std::string& code)
{
    if (mInternalState != LobbyInternalState_RequestJoinCode)
    {
        Log().Log("InternalJoinCodeResponse called while in the wrong internalstate (%d)\n", mInternalState);
        return;
    }
    // Returns with the request still marked as pending, so the answer for the current lobby can
    // yet be taken.
    if (lobby != GetLobbyEndpoint())
    {
        Log().LogVerbose("InternalJoinCodeResponse ignored because the response is for a different lobby\n");
        return;
    }
    mInternalState = LobbyInternalState_Idle;
    // A failed request or an unusable code is logged and posts no error; the lobby carries on
    // without a code.
    if (result != JoinCodeResult::Success)
        Log().Log("RequestJoinCode FAILED. ErrorCode: %d\n", int(result));
    else if (zarn::IsValidJoinCode(code.c_str()))
    {
        mSettings.joinCode = code;
        Log().LogVerbose("RequestJoinCode SUCCESS. JoinCode = %s\n", zarn::JoinCodeForLog(code.c_str()));
    }
    else
        Log().Log("RequestJoinCode SUCCESS, but JoinCode is invalid! JoinCode = %s\n", zarn::JoinCodeForLog(code.c_str()));
}

void LobbyManager_Steam::OnResolveAnswer(JoinCodeResult result, const IPEndpoint& lobby, const std::string& code)
{
    // The echoed code has to equal the one asked for. Success with a different code or an empty
    // lobby falls through to UnableToJoinLobby, while NotFound, InvalidIdentity and LobbyFull get
    // more precise errors.
    if (mInternalState == LobbyInternalState_ResolveJoinCode && result == JoinCodeResult::Success && !lobby.IsEmpty() &&
        code == mSettings.joinCode)
    {
        mInternalState = LobbyInternalState_Idle;
        Log().Log("RequestResolveJoinCode SUCCESS. Returned Lobby=%s\n", IPEndpoint::ToLogString());
        JoinLobby(lobby.GetSteamID());
        return;
    }
    Log().Log("RequestResolveJoinCode FAILED. Returned joinCode=%s, Lobby=%s, ErrorCode: %d\n",
              zarn::JoinCodeForLog(code.c_str()), IPEndpoint::ToLogString(), int(result));
    int32_t error = NetworkError_UnableToJoinLobby;
    if (result == JoinCodeResult::NotFound || result == JoinCodeResult::InvalidIdentity)
        error = NetworkError_JoinCodeLobbyNotFound;
    else if (result == JoinCodeResult::LobbyFull)
        error = NetworkError_ServerFull;
    Fail(error);
}

void LobbyManager_Steam::JoinLobby(uint64_t lobby)
{
    Log().LogSuperVerbose("[zarn_net] Joining Lobby\n");
    mInternalState = LobbyInternalState_JoinLobby;
    steam::ISteamMatchmaking* matchmaking = steam::SteamMatchmaking();
    const steam::SteamAPICall_t call =
        matchmaking != nullptr ? matchmaking->JoinLobby(lobby) : steam::k_uAPICallInvalid;
    mLobbyEnterResult.Set(call, this, &LobbyManager_Steam::OnLobbyJoined);
}

void LobbyManager_Steam::OnLobbyJoined(steam::LobbyEnter_t* entered, bool ioFailure)
{
    if (!Expects("OnLobbyJoined", LobbyState_JoiningLobby, LobbyInternalState_JoinLobby))
        return;
    mInternalState = LobbyInternalState_Idle;
    // Steam answers 1 for entered and 4 for full. A transport failure counts as 0 and so ends as
    // UnableToJoinLobby.
    const uint32_t response = ioFailure ? 0 : entered->chatRoomEnterResponse;
    if (response != 1)
    {
        Post(NetEvent::CreateError(response == 4 ? NetworkError_ServerFull : NetworkError_UnableToJoinLobby));
        SetState(LobbyState_LeaveLobby);
        return;
    }
    mMembersDirty = true;
    mLobby.store(entered->steamIDLobby);
    mLobbyName = GetLobbyVariable("name");
    Log().LogSuperVerbose("[zarn_net] Joined Lobby '%s'.\n", mLobbyName.c_str());
    // False means TakeHost has already left, down to Offline; entering InLobby then would revive a
    // lobby that is gone.
    if (TakeHost())
        SetState(LobbyState_InLobby);
}

// Adopts the host named in the lobby data, or leaves if that user is not in the lobby. Text that
// does not parse gives 0, which skips this test and is stored as the host; a guest then finds no
// such member in LobbyManager::Update and leaves there.
bool LobbyManager_Steam::TakeHost()
{
    const uint64_t host = ParseHostText(GetLobbyVariable("host"));
    steam::ISteamFriends* friends = steam::SteamFriends();
    if (steam::IsValidSteamID(host) &&
        !(HasLobby() && friends != nullptr && friends->IsUserInSource(host, mLobby.load())))
    {
        Log().Log("[zarn_net] Owner not found in lobby! Leaving lobby.\n");
        Post(NetEvent::CreateError(NetworkError_LobbyHasInvalidHost));
        SetState(LobbyState_LeaveLobby);
        return false;
    }
    SetHost(IPEndpoint::FromSteamID(host));
    return true;
}

void LobbyManager_Steam::OnLobbyDataUpdate(steam::LobbyDataUpdate_t* update)
{
    // Updates for other lobbies are skipped; the HasLobby test also rules out 0 matching 0.
    if (update->steamIDLobby != mLobby.load() || !HasLobby())
        return;
    mLobbyName = GetLobbyVariable("name");
    // The version must match exactly. For a guest this is where it is compared, since
    // OnLobbyJoined does not look at it.
    if (GetLobbyVariable("version") != mSettings.networkVersion)
    {
        Log().Log("[zarn_net] Different game version! Leaving lobby.\n");
        Post(NetEvent::CreateError(NetworkError_UnableToJoinLobbyInvalidVersion));
        SetState(LobbyState_LeaveLobby);
        return;
    }
    TakeHost();
}

void LobbyManager_Steam::OnLobbyChatUpdate(steam::LobbyChatUpdate_t* update)
{
    Log().LogSuperVerbose("[zarn_net] OnLobbyChatUpdate\n");
    // Marks instead of reading: several changes before the next Update become one comparison, and
    // a user who came and went in between is not reported.
    if (update->steamIDLobby == mLobby.load())
        mMembersDirty = true;
}

void LobbyManager_Steam::OnLobbyKicked(steam::LobbyKicked_t* /*kicked*/)
{
    Log().LogSuperVerbose("[zarn_net] OnLobbyKicked\n");
}

void LobbyManager_Steam::OnPersonaStateChange(steam::PersonaStateChange_t* change)
{
    steam::ISteamFriends* friends = steam::SteamFriends();
    if (friends != nullptr && friends->IsUserInSource(change->steamID, mLobby.load()))
        Post(NetEvent::CreateClientNamesChanged());
}

void LobbyManager_Steam::OnJoinRequested(steam::GameLobbyJoinRequested_t* request)
{
    // Passes the invitation on without touching the current lobby. Joining takes settings of type
    // Invite that name the lobby in lobbyToJoin.
    Post(NetEvent::CreateInviteLobbyReceived(IPEndpoint::FromSteamID(request->steamIDLobby)));
}

void LobbyManager_Steam::Update()
{
    if (GetState() == LobbyState_JoiningLobby && mInternalState == LobbyInternalState_CheckAvailability)
    {
        steam::ISteamUser* user = steam::SteamUser();
        OnCheckAvailabilityResult(user != nullptr && user->BLoggedOn() ? NetworkError_OK : NetworkError_NotOnline);
    }
    else if (GetState() == LobbyState_InLobby)
    {
        steam::ISteamUser* user = steam::SteamUser();
        const bool loggedOn = user != nullptr && user->BLoggedOn();
        // Reset on each update with a login, so the timer measures one unbroken stretch offline. A
        // break no longer than kLoggedOffSeconds is ridden out.
        if (loggedOn)
            mLoggedOnTimer.Reset();
        else if (mLoggedOnTimer.GetElapsedSeconds() > kLoggedOffSeconds)
        {
            Log().LogVerbose("[zarn_net] Steam user not logged in! Ending network game with error.\n");
            Post(NetEvent::CreateError(NetworkError_LobbyError));
            SetState(LobbyState_LeaveLobby);
        }
        if (mKickAgainPending && mKickAgainTimer.GetElapsedSeconds() > kKickAgainSeconds)
        {
            mKickAgainPending = false;
            mMembersDirty = true;
        }
        // The state is tested again because the logoff above may have left the lobby. While logged
        // off the flag stays set, and the list is read once the login returns.
        if (loggedOn && mMembersDirty && GetState() == LobbyState_InLobby)
            ReadMembers();
    }
    // Comes last, so that the base class looks for the host in the roster just read.
    LobbyManager::Update();
}

void LobbyManager_Steam::ReadMembers()
{
    mMembersDirty = false;
    // A guest lists everyone. The host leaves banned users out, so UpdateMembers reports one who
    // was known as gone and does not announce a new one.
    std::set<IPEndpoint> members;
    steam::ISteamMatchmaking* matchmaking = steam::SteamMatchmaking();
    if (HasLobby() && matchmaking != nullptr)
    {
        const uint64_t lobby = mLobby.load();
        const int32_t count = matchmaking->GetNumLobbyMembers(lobby);
        for (int32_t i = 0; i < count; ++i)
        {
            const IPEndpoint member = IPEndpoint::FromSteamID(matchmaking->GetLobbyMemberByIndex(lobby, i));
            // A stored list may name this machine's own user, whom a kick never reaches.
            if (IsHost() && member.GetSteamID() != OwnSteamID() && IsBanned(member))
                KickMember(member);
            else
                members.insert(member);
        }
    }
    // Done before the empty test, so that departures are posted ahead of the error. A missing
    // matchmaking interface also gives an empty list and ends the game likewise.
    UpdateMembers(members);
    if (members.empty())
    {
        Log().LogVerbose(
            "[zarn_net] Steam GetNumLobbyMembers returned 0 players in the lobby! Ending network game with error.\n");
        Post(NetEvent::CreateError(NetworkError_LobbyError));
        SetState(LobbyState_Offline);
    }
}

void LobbyManager_Steam::OnEnterLeaveLobby()
{
    Log().LogSuperVerbose("[zarn_net] Leaving Lobby\n");
    mInternalState = LobbyInternalState_LeaveLobby;
    Expects("OnLeaveLobby", LobbyState_LeaveLobby, LobbyInternalState_LeaveLobby);
    mInternalState = LobbyInternalState_Idle;
    if (HasLobby())
    {
        if (steam::ISteamMatchmaking* matchmaking = steam::SteamMatchmaking())
        {
            // Closed to newcomers before the host goes, so that nobody joins a lobby whose host
            // has left. Both calls need the ID, which is cleared after them.
            if (IsHost())
                matchmaking->SetLobbyJoinable(mLobby.load(), false);
            matchmaking->LeaveLobby(mLobby.load());
        }
        mLobby.store(0);
        mLobbyName.clear();
    }
    // LeaveLobby lasts no longer than this hook, unlike in the Local lobby, which stays in it
    // until the next update.
    SetState(LobbyState_Offline);
}

namespace zarn
{

std::shared_ptr<LobbyManager> CreateLobbyManager_Steam(std::shared_ptr<NetEventDispatcher> dispatcher,
                                                       std::shared_ptr<NetLogger> logger,
                                                       std::shared_ptr<LobbyService> lobbyService,
                                                       std::weak_ptr<FriendsManager> friends,
                                                       std::shared_ptr<NetworkStorage> storage,
                                                       const NetworkGameSettings& settings, const NetClock& clock)
{
    return std::make_shared<LobbyManager_Steam>(std::move(dispatcher), std::move(logger), std::move(lobbyService),
                                                std::move(friends), std::move(storage), settings, clock);
}

} // namespace zarn
