/*
 * Holds the state machine and bookkeeping that the concrete lobbies share. SetState winds up the
 * old lobby, stores the new state and calls its entry hook, which a derived class overrides to do
 * the real work. UpdateMembers turns two successive rosters into arrival and departure events.
 * Update lets a guest leave when its host is gone and a host renew its join code; derived updates
 * refresh the roster first and call it last.
 */
#include "zarn_net/lobby/lobby_manager.h"

#include "mureonline/lobby_service.h"
#include "zarn_net/common/lobby_state.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_event_dispatcher.h"
#include "zarn_net/common/net_logger.h"

LobbyManager::LobbyManager(std::shared_ptr<NetEventDispatcher> dispatcher, std::shared_ptr<NetLogger> logger,
                           std::shared_ptr<LobbyService> lobbyService, std::weak_ptr<FriendsManager> friends,
                           std::shared_ptr<NetworkStorage> storage, const NetworkGameSettings& settings,
                           const NetClock& clock)
    : mSettings(settings), mDispatcher(std::move(dispatcher)), mLogger(std::move(logger)),
      mLobbyService(std::move(lobbyService)), mStorage(std::move(storage)), mFriends(std::move(friends)),
      mClock(&clock), mKeepAliveTimer(clock)
{
    // The fallbacks keep these three pointers non-null, as later code dereferences them unchecked.
    // The logger comes first because the other two are built with it.
    if (!ZARN_NET_ASSERT(mLogger != nullptr))
        mLogger = std::make_shared<NetLogger>();
    if (!ZARN_NET_ASSERT(mLobbyService != nullptr))
        mLobbyService = std::make_shared<LobbyService>(mLogger);
    if (!ZARN_NET_ASSERT(mDispatcher != nullptr))
        mDispatcher = std::make_shared<NetEventDispatcher>(mLogger);
}

LobbyManager::~LobbyManager()
{
    // The service is shared and may outlive this manager, while its pending callbacks hold a bare
    // this.
    mLobbyService->CancelRequests();
}

void LobbyManager::Start()
{
    SetState(LobbyState_JoiningLobby);
}

bool LobbyManager::IsLobbyEndpoint(const IPEndpoint& /*endpoint*/) const
{
    return false;
}

bool LobbyManager::IsLobbyMember(const IPEndpoint& /*endpoint*/) const
{
    return false;
}

void LobbyManager::SetLobbyVariable(const char* /*key*/, int32_t /*value*/) {}

void LobbyManager::SetLobbyVariable(const char* /*key*/, const char* /*value*/) {}

std::string LobbyManager::GetLobbyVariable(const char* /*key*/) const
{
    return std::string();
}

void LobbyManager::KickMember(const IPEndpoint& /*endpoint*/) {}

const std::vector<BannedListEntry>& LobbyManager::GetBannedList() const
{
    static const std::vector<BannedListEntry> sEmpty;
    return sEmpty;
}

void LobbyManager::RemoveFromBannedList(const IPEndpoint& /*endpoint*/) {}

void LobbyManager::Post(const NetEvent& event)
{
    mDispatcher->PostEvent(event);
}

bool LobbyManager::SetState(uint32_t state)
{
    if (state == mState)
        return false;
    // Runs while mState is still InLobby and the derived class still has its lobby, so host and
    // join code can be read. Members are reported gone before the lobby itself.
    if (mState == LobbyState_InLobby)
    {
        const std::string code = GetJoinCode();
        if (IsHost() && !code.empty())
            mLobbyService->Unregister(code);
        UpdateMembers({});
        Post(NetEvent::CreateLobbyDisconnected());
    }
    // Stored before the hook runs, because a hook may call SetState again: the Steam lobby goes
    // from LeaveLobby to Offline inside its hook, and the outer call still returns true.
    mState = state;
    switch (state)
    {
    case LobbyState_Offline:
        mLogger->LogSuperVerbose("[zarn_net] %s: State = Offline\n", GameName());
        OnEnterOffline();
        break;
    case LobbyState_JoiningLobby:
        mLogger->LogSuperVerbose("[zarn_net] %s: State = JoiningLobby\n", GameName());
        OnEnterJoiningLobby();
        break;
    case LobbyState_InLobby:
        mLogger->LogSuperVerbose("[zarn_net] %s: State = InLobby\n", GameName());
        Post(NetEvent::CreateLobbyConnected());
        OnEnterInLobby();
        break;
    case LobbyState_LeaveLobby:
        mLogger->LogSuperVerbose("[zarn_net] %s: State = LeaveLobby\n", GameName());
        OnEnterLeaveLobby();
        break;
    default:
        mLogger->LogSuperVerbose("[zarn_net] %s: state = %d (Unknown)\n", GameName(), int(state));
        break;
    }
    return true;
}

void LobbyManager::SetHost(const IPEndpoint& host)
{
    if (host == mHost)
        return;
    mLogger->LogSuperVerbose("[zarn_net] %s: Host changed\n", GameName());
    mHost = host;
}

void LobbyManager::UpdateMembers(const std::set<IPEndpoint>& members)
{
    // Members still present are struck from this copy, so what remains has left. With {A, B} known
    // and {B, C} given, C is posted as connected, then A as disconnected. mMembers is replaced
    // last, so OnMemberLeft still sees the old set.
    std::set<IPEndpoint> old = mMembers;
    for (const IPEndpoint& member : members)
    {
        if (old.erase(member) == 0)
            Post(NetEvent::CreateLobbyMemberConnected(member));
    }
    for (const IPEndpoint& member : old)
    {
        Post(NetEvent::CreateLobbyMemberDisconnected(member));
        OnMemberLeft(member);
    }
    mMembers = members;
}

void LobbyManager::SetPlayerSlotsRemaining(int32_t slots)
{
    if (slots == mPlayerSlotsRemaining)
        return;
    mPlayerSlotsRemaining = slots;
    // Backdates the timer by the full 60 seconds, so that Update need not wait out the interval
    // before telling the service.
    mKeepAliveTimer.Reset(-float(kKeepAliveSeconds));
}

void LobbyManager::SetLobbyProgression(int32_t progression)
{
    if (progression == mProgression)
        return;
    mProgression = progression;
    mKeepAliveTimer.Reset(-float(kKeepAliveSeconds));
}

void LobbyManager::Update()
{
    if (mState != LobbyState_InLobby)
        return;
    if (!IsHost())
    {
        // Rests on a current roster: a guest gives up the lobby once mHost is not in it, and the
        // error is posted ahead of the departure events.
        if (mMembers.count(mHost) != 0)
            return;
        Post(NetEvent::CreateError(NetworkError_DisconnectedFromHost));
        SetState(LobbyState_LeaveLobby);
        return;
    }
    const std::string code = GetJoinCode();
    // An empty code returns without resetting the timer, so a code that arrives late is renewed as
    // soon as the interval has passed.
    if (mKeepAliveTimer.GetElapsedSeconds() <= kKeepAliveSeconds || code.empty())
        return;
    mKeepAliveTimer.Reset();
    const std::weak_ptr<bool> alive = mAlive;
    // Negative slots are sent as 0; cast directly, -1 would become 4294967295.
    mLobbyService->SendKeepAlive(code, uint32_t(std::max(mPlayerSlotsRemaining, 0)), mProgression,
                                 [this, alive, code](JoinCodeResult result) {
                                     // Lifetime is tested first, since the manager may be gone.
                                     // Results other than NotFound keep the code, and the next
                                     // interval tries again.
                                     if (alive.expired() || result != JoinCodeResult::NotFound)
                                         return;
                                     mLogger->Log("Keep alive message for lobby code %s FAILED. Invalidating this "
                                                  "lobby for sharing.",
                                                  zarn::JoinCodeForLog(code.c_str()));
                                     ClearJoinCode();
                                 });
}
