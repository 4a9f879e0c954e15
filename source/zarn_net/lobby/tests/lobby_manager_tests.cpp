// The lobby manager's common part on a clock the test moves: states and their events, members coming and
// going, the host's keep-alives for its join code, a client whose host is gone; and the Local game's lobby of
// one.

#include "lobby_test_support.h"
#include "platform/steam/steam_client.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/lobby/lobby_manager.h"
#include "zarn_net/lobby/lobby_manager_local.h"
#include "zarn_sys/log_print.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

using lobbytest::EventRecorder;
using lobbytest::FakeLobbyService;
using lobbytest::RecordingLogger;

// The common part on its own: the test says who hosts and what the join code is.
class PlainLobbyManager final : public LobbyManager
{
public:
    using LobbyManager::LobbyManager;
    using LobbyManager::SetHost;
    using LobbyManager::SetState;
    using LobbyManager::UpdateMembers;

    void Leave() override { SetState(LobbyState_LeaveLobby); }
    bool IsHost() const override { return host; }
    std::string GetJoinCode() const override { return joinCode; }
    void ClearJoinCode() override { joinCode.clear(); }

    // SetHost, which names the host's endpoint, doesn't touch this flag, so a test of a client has
    // to turn it off itself.
    bool host = true;
    std::string joinCode;
    std::vector<std::string> hooks;

protected:
    // Records GetState() as it reads inside the hook, so "in lobby, 2" shows that the new state
    // was stored before the hook ran.
    void OnEnterInLobby() override { hooks.push_back("in lobby, " + std::to_string(GetState())); }
    void OnMemberLeft(const IPEndpoint& member) override { hooks.push_back("left " + member.ToString()); }
};

class LobbyManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zarn::EnableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork);
        mSettings.gameName = "Quorlan";
    }
    // The option is switched by a free function, not held by the fixture, so without this it would
    // stay on for later tests in the same process.
    void TearDown() override { zarn::DisableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork); }

    // Called by the test body, after SetUp has filled mSettings. The friends manager is an empty
    // weak pointer, so locking it gives null. As a local of the test, the manager is destroyed
    // before the fixture's clock and service.
    std::unique_ptr<PlainLobbyManager> MakeManager()
    {
        return std::make_unique<PlainLobbyManager>(mDispatcher, mLogger, mService, std::weak_ptr<FriendsManager>(),
                                                   mStorage, mSettings, mClock);
    }
    static IPEndpoint Member(uint64_t n) { return IPEndpoint::FromSteamID(76561197960265728ull + n); }

    ManualNetClock mClock;
    // Order matters from here on: members are initialised as declared, and the dispatcher takes
    // the logger, the recorder the dispatcher, and the service the logger.
    std::shared_ptr<RecordingLogger> mLogger = std::make_shared<RecordingLogger>();
    std::shared_ptr<NetEventDispatcher> mDispatcher = std::make_shared<NetEventDispatcher>(mLogger);
    EventRecorder mRecorder{mDispatcher};
    std::shared_ptr<FakeLobbyService> mService = std::make_shared<FakeLobbyService>(mLogger);
    std::shared_ptr<zarntest::MemoryNetworkStorage> mStorage = std::make_shared<zarntest::MemoryNetworkStorage>();
    NetworkGameSettings mSettings;
};

TEST_F(LobbyManagerTest, StatesMembersAndWhatLeavingTheLobbyPosts)
{
    std::unique_ptr<PlainLobbyManager> manager = MakeManager();
    EXPECT_EQ(manager->GetState(), LobbyState_Offline);
    manager->Start();
    EXPECT_EQ(manager->GetState(), LobbyState_JoiningLobby);
    manager->Start();
    // Asking for the state the manager is already in returns false and does nothing more: two
    // calls of Start and this one leave a single log line and no event.
    EXPECT_FALSE(manager->SetState(LobbyState_JoiningLobby));
    EXPECT_TRUE(mRecorder.Take().empty());
    EXPECT_EQ(mLogger->Count("[zarn_net] Quorlan: State = JoiningLobby\n"), 1u);

    // Entering posts LobbyConnected before the entry hook runs, with the state already stored.
    EXPECT_TRUE(manager->SetState(LobbyState_InLobby));
    EXPECT_EQ(manager->hooks, std::vector<std::string>{"in lobby, 2"});
    EXPECT_EQ(EventRecorder::TypesOf(mRecorder.Take()), std::vector<uint32_t>{NetEventType_LobbyConnected});

    // Given as 3, 1, 2 but announced as 1, 2, 3: the order comes from the endpoints, not from the
    // list passed in.
    manager->UpdateMembers({Member(3), Member(1), Member(2)});
    std::vector<NetEvent> events = mRecorder.Take();
    ASSERT_EQ(events.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(events[i].mType, uint32_t(NetEventType_LobbyMemberConnected));
        EXPECT_EQ(events[i].GetMemberEndpoint(), Member(i + 1)) << "in endpoint order";
    }
    // The list is the whole new membership, compared with the old one: from {1, 2, 3} to {1, 2,
    // 4}, 4 is announced as connected first, then 3 as disconnected.
    manager->UpdateMembers({Member(1), Member(2), Member(4)});
    EXPECT_EQ(EventRecorder::TypesOf(mRecorder.Take()),
              (std::vector<uint32_t>{NetEventType_LobbyMemberConnected, NetEventType_LobbyMemberDisconnected}));

    // Leaving: the host's join code is unregistered, every member goes, then the lobby.
    manager->joinCode = "AB12C";
    // Leave only sets the state here, so the rest is the common part's work. Members 1, 2 and 4
    // remain, hence events[0] is 1, events[2] is 4 and the lobby's own event has index 3.
    manager->Leave();
    events = mRecorder.Take();
    EXPECT_EQ(EventRecorder::TypesOf(events),
              (std::vector<uint32_t>{NetEventType_LobbyMemberDisconnected, NetEventType_LobbyMemberDisconnected,
                                     NetEventType_LobbyMemberDisconnected, NetEventType_LobbyDisconnected}));
    EXPECT_EQ(events[0].GetMemberEndpoint(), Member(1));
    EXPECT_EQ(events[2].GetMemberEndpoint(), Member(4));
    EXPECT_EQ(mService->unregistered, std::vector<std::string>{"AB12C"});
    EXPECT_TRUE(manager->GetMembers().empty());

    EXPECT_TRUE(manager->SetState(7));
    EXPECT_EQ(mLogger->Count("[zarn_net] Quorlan: state = 7 (Unknown)\n"), 1u);
    manager->SetHost(Member(1));
    manager->SetHost(Member(1));
    EXPECT_EQ(mLogger->Count("[zarn_net] Quorlan: Host changed\n"), 1u);

    // Leaving the lobby hasn't cancelled the service's requests; destroying the manager does,
    // once.
    EXPECT_EQ(mService->cancels, 0);
    manager.reset();
    EXPECT_EQ(mService->cancels, 1);
}

// The error comes from Update, not from UpdateMembers: with host 1 and members {1, 2} an update is
// silent, with {2} alone the next one posts the error and leaves.
TEST_F(LobbyManagerTest, AClientWhoseHostIsGoneLeaves)
{
    std::unique_ptr<PlainLobbyManager> manager = MakeManager();
    manager->host = false;
    manager->SetHost(Member(1));
    manager->SetState(LobbyState_InLobby);
    manager->UpdateMembers({Member(1), Member(2)});
    mRecorder.Take();
    manager->Update();
    EXPECT_TRUE(mRecorder.Take().empty());
    manager->UpdateMembers({Member(2)});
    // Drops the disconnect event of member 1, so that the error is the first event left for the
    // check on events[0].
    mRecorder.Take();
    manager->Update();
    EXPECT_EQ(manager->GetState(), LobbyState_LeaveLobby) << "in the same update";
    const std::vector<NetEvent> events = mRecorder.Take();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].mType, uint32_t(NetEventType_Error));
    EXPECT_EQ(events[0].GetErrorCode(), NetworkError_DisconnectedFromHost);
}

TEST_F(LobbyManagerTest, KeepAlivesOnlyWithACodeEveryMinuteAndAfterChanges)
{
    std::unique_ptr<PlainLobbyManager> manager = MakeManager();
    manager->SetState(LobbyState_InLobby);
    // Without a join code none goes out, however long.
    mClock.Advance(600.0);
    manager->Update();
    EXPECT_TRUE(mService->keepAlives.empty());
    // With one, the first goes out at once: more than a minute has passed since the manager was made.
    manager->joinCode = "AB12C";
    manager->Update();
    ASSERT_EQ(mService->keepAlives.size(), 1u);
    EXPECT_EQ(mService->keepAlives[0].code, "AB12C");
    // The last keep-alive went out 600 s after the manager was made, so this is 660 s, exactly 60
    // later. The comparison is strict, and only the extra microsecond below makes one due.
    mClock.Advance(60.0);
    manager->Update();
    EXPECT_EQ(mService->keepAlives.size(), 1u) << "a minute is not more than a minute";
    mClock.AdvanceMicroseconds(1);
    manager->Update();
    EXPECT_EQ(mService->keepAlives.size(), 2u);

    // A change of slots or progression sends one at the next update (a frame later); the same value again does
    // not.
    const double frame = 1.0 / 60.0;
    manager->SetPlayerSlotsRemaining(2);
    // A sixtieth of a second is far below the minute, so only the changed slots can account for
    // the third keep-alive.
    mClock.Advance(frame);
    manager->Update();
    ASSERT_EQ(mService->keepAlives.size(), 3u);
    EXPECT_EQ(mService->keepAlives[2].slots, 2u);
    manager->SetLobbyProgression(5);
    mClock.Advance(frame);
    manager->Update();
    manager->SetLobbyProgression(5);
    mClock.Advance(frame);
    manager->Update();
    ASSERT_EQ(mService->keepAlives.size(), 4u);
    EXPECT_EQ(mService->keepAlives[3].progression, 5);

    // The service no longer knows the code: logged once, and the code is gone.
    mService->keepAlives[3].callback(JoinCodeResult::RequestFailed);
    EXPECT_EQ(manager->joinCode, "AB12C");
    mService->keepAlives[3].callback(JoinCodeResult::NotFound);
    EXPECT_EQ(
        mLogger->Count("Keep alive message for lobby code <hidden> FAILED. Invalidating this lobby for sharing."), 1u);
    EXPECT_TRUE(manager->joinCode.empty());
    mClock.Advance(120.0);
    manager->Update();
    EXPECT_EQ(mService->keepAlives.size(), 4u);

    // An answer that comes after the manager went reaches nobody.
    manager.reset();
    // Counted after the reset, so that lines logged by the destructor aren't taken for the late
    // answer's doing.
    const size_t logged = mLogger->lines.size();
    // The fixture's service still holds this callback although the manager is gone, so the
    // callback has to notice that and not touch it.
    mService->keepAlives[0].callback(JoinCodeResult::NotFound);
    EXPECT_EQ(mLogger->lines.size(), logged);
}

class LocalLobbyTest : public LobbyManagerTest
{
protected:
    void SetUp() override
    {
        LobbyManagerTest::SetUp();
        // Set before steam::Init so that the id is there when Steam starts; the test expects the
        // lobby's one member to have this very id.
        setenv("ZARN_STEAM_USER_ID", "76561197960287930", 1);
        // If this fails, the test body is skipped but TearDown still runs, so the variable is
        // removed either way.
        ASSERT_TRUE(steam::Init());
    }
    void TearDown() override
    {
        steam::Shutdown();
        unsetenv("ZARN_STEAM_USER_ID");
        LobbyManagerTest::TearDown();
    }
};

TEST_F(LocalLobbyTest, ALobbyOfOneThatAlwaysHosts)
{
    std::shared_ptr<LobbyManager> local = zarn::CreateLobbyManager_Local(
        mDispatcher, mLogger, mService, std::weak_ptr<FriendsManager>(), mStorage, mSettings, mClock);
    EXPECT_TRUE(local->IsHost());
    local->Start();
    // Entry and membership arrive one update apart: the first Update enters the lobby, the second
    // announces the local user, and the third posts nothing.
    local->Update();
    EXPECT_EQ(local->GetState(), LobbyState_InLobby);
    EXPECT_EQ(EventRecorder::TypesOf(mRecorder.Take()), std::vector<uint32_t>{NetEventType_LobbyConnected});
    local->Update();
    std::vector<NetEvent> events = mRecorder.Take();
    ASSERT_EQ(EventRecorder::TypesOf(events), std::vector<uint32_t>{NetEventType_LobbyMemberConnected});
    EXPECT_EQ(events[0].GetMemberEndpoint(), IPEndpoint::FromSteamID(76561197960287930ull));
    local->Update();
    EXPECT_TRUE(mRecorder.Take().empty());

    // The base answers: no lobby, no members, no variables, an empty banned list.
    EXPECT_FALSE(local->HasLobby());
    // False even for the user whose connected event was just posted.
    EXPECT_FALSE(local->IsLobbyMember(IPEndpoint::FromSteamID(76561197960287930ull)));
    EXPECT_TRUE(local->GetLobbyEndpoint().IsEmpty());
    EXPECT_EQ(local->GetLobbyVariable("name"), "");
    EXPECT_TRUE(local->GetBannedList().empty());
    EXPECT_TRUE(local->GetJoinCode().empty());

    // Leaving is spread over updates: the state is still InLobby right after the call, the next
    // Update goes to LeaveLobby and posts the member's event before the lobby's, and the one after
    // reaches Offline.
    local->Leave();
    EXPECT_EQ(local->GetState(), LobbyState_InLobby);
    local->Update();
    EXPECT_EQ(local->GetState(), LobbyState_LeaveLobby);
    EXPECT_EQ(EventRecorder::TypesOf(mRecorder.Take()),
              (std::vector<uint32_t>{NetEventType_LobbyMemberDisconnected, NetEventType_LobbyDisconnected}));
    local->Update();
    EXPECT_EQ(local->GetState(), LobbyState_Offline);
    mClock.Advance(100.0);
    local->Update();
    EXPECT_TRUE(mService->keepAlives.empty());
}

} // namespace
