// The network manager and TheNet with a simulation of their own: the system events the scripts hear, platform
// invitations and Discord joins that wait for the scripts before they are joined, the rich presence the
// scripts describe, and the reconnection record a client's script error leaves.

#include "networklib/network_event_manager.h"
#include "networklib/network_event_types.h"
#include "networklib/network_lua_proxy.h"
#include "networklib/network_manager.h"
#include "networklib/stream_input_thread.h"
#include "simlib/network_entity_manager.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "support/discord_stand_in.h"
#include "support/lua_run.h"
#include "support/recording_game_client.h"
#include "support/test_support.h"
#include "support/wait_until.h"
#include "systemlib/tests/main_log_capture.h"
#include "zarn/system_event.h"
#include "zarn/system_event_dispatcher.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/log_print.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Each handler adds one entry to the global table heard, and Heard() returns the entries joined by
// commas and empties the table, so a test sees just what came since its last call. For example,
// two offers and then a join read as "ready?,ready?,joining". The flag ready starts false, so an
// invitation waits until a test sets it. hear is local to this chunk, so code run later has to
// append to heard itself.
const char* const kInviteScripts = R"lua(
function Start() end
ready = false
heard = {}
local function hear(text) heard[#heard + 1] = text end
function IsReadyForInvite() hear('ready?') return ready end
function JoiningInvite() hear('joining') end
function OnNetworkDisconnect(name, b, a, details)
    hear(string.format('disconnect %s %s %s %s', name, tostring(b), tostring(a), details))
end
function OnPlayerLeave(id, flag) hear(string.format('leave %s %s', tostring(id), tostring(flag))) end
function OnNetworkInviteDisabled(...) hear('invite disabled ' .. select('#', ...)) end
function OnPushPopupDialog(text) hear('popup ' .. text) end
function Heard() local text = table.concat(heard, ',') heard = {} return text end
)lua";

class InviteTestGame final : public cSimulationGame
{
public:
    bool GetOnlineEnabled() const override { return online; }
    cNetworkManager* GetNetworkManager() const override { return manager; }
    cSimulation* GetSimulation() const override { return simulation; }
    SystemEventDispatcher* GetSystemEventDispatcher() const override { return &dispatcher; }

    bool online = true;
    cNetworkManager* manager = nullptr;
    cSimulation* simulation = nullptr;
    // Mutable because the const getter above hands out a non-const pointer to it.
    mutable SystemEventDispatcher dispatcher;
};

// The game's simulation registers TheNet as the game's own does.
class InviteTestSimulation final : public cSimulation
{
public:
    using cSimulation::cSimulation;
    // The proxy functions are registered on the Lua state of this simulation, which is what lets
    // the test code call TheNet.
    void RegisterLua() override { RegisterNetworkProxyLua(GetLuaState(), this); }
};

// Platform invitations a test queues.
class QueuedInvites final : public NotificationSource
{
public:
    void Invite(const IPEndpoint& lobby) { Queue(Notification{NotificationType_LobbyInvite, lobby}); }
};

// The fixture joins a real cNetworkManager and a real simulation with scripts to recording clients
// in place of network ones. Tests queue invitations through mInvites or mDiscord, call Update()
// for one frame, then look at mClient, Heard() and the logs. Derived fixtures choose mExtraScript
// and mHost in their constructors, because SetUp() reads both.
class NetworkInviteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The scripts must be on disk and the directory mounted before Reset() below, after which
        // the handlers have to be there without a Lua error.
        mData.Write("scripts/main.lua", std::string(kInviteScripts) + mExtraScript);
        mLog = std::make_unique<systemlibtest::MainLogCapture>();
        zarn::MountDirectory(mData.Str().c_str(), nullptr, false);
        // Clears what was captured up to here, so that counts taken later in the test do not
        // include the mounting or an earlier test.
        zarntest::ClearCapturedLog();
        mSimulation = std::make_unique<InviteTestSimulation>(&mGame);
        ASSERT_TRUE(mSimulation->Reset());
        ASSERT_EQ(cSimulation::GetLastLuaError(), nullptr);
        // The game hands out the simulation only from here on; while Reset() runs, GetSimulation()
        // and GetNetworkManager() still return null.
        mGame.simulation = mSimulation.get();
        mGame.manager = &mManager;
        mManager.SetGame(&mGame);
        mManager.SetNotificationSource(mInvites);
        // From now on the games of this manager run on recording clients, and mClient is set to
        // the newest one. A test that wants to look at a game after another has replaced it must
        // keep its own copy of the pointer.
        zarntest::UseRecordingClients(mManager, &mClient, mHost);
        gNetworkManager = &mManager;
    }
    void TearDown() override
    {
        // The game ends while the simulation and the global manager pointer still exist. The
        // pointers to the simulation and the manager are then cleared before or along with what
        // they point to, and the log capture goes after the simulation so that messages from its
        // destruction still have a receiver.
        mManager.EndGame();
        gNetworkManager = nullptr;
        mGame.simulation = nullptr;
        mSimulation.reset();
        // The last Lua error is static, so one left by this test would otherwise be seen by the
        // next test's SetUp().
        cSimulation::ClearLuaError();
        mLog.reset();
        // All options are switched off first, since enabling alone would leave on those that were
        // not set before the test.
        zarn::DisableLoggingOption(~0u);
        zarn::EnableLoggingOption(mOptions);
    }

    std::string Run(const std::string& code) { return zarntest::RunLua(mSimulation->GetLuaState(), code); }
    std::string Heard() { return Run("return Heard()"); }
    // Adds the matches from the main log capture to those in the engine's captured text. In the
    // latter, matches do not overlap, because the search moves on by the length of the text; "aa"
    // is found twice in "aaaa". For the same reason the text must not be empty.
    size_t CountLog(const std::string& text) const
    {
        const std::string engine = zarntest::CapturedLogText();
        size_t count = mLog->CountContaining(text);
        for (size_t at = engine.find(text); at != std::string::npos; at = engine.find(text, at + text.size()))
            ++count;
        return count;
    }
    bool LogMentions(const std::string& text) const
    {
        return CountLog(text) != 0 || zarntest::CapturedLogText().find(text) != std::string::npos;
    }
    static IPEndpoint Lobby() { return IPEndpoint::FromSteamID(109775240000000042ull); }

    // Initialised when the fixture is constructed, before SetUp() creates the log capture, so it
    // holds the options that TearDown() has to restore.
    const uint32_t mOptions = zarn::internal::sLoggingOptions.load();
    zarntest::TempDir mData;
    // Built from the path of mData, so it must stay declared after it.
    zarntest::DiscordStandInFiles mDiscord{mData.Str()};
    std::string mExtraScript;
    bool mHost = true;
    std::unique_ptr<systemlibtest::MainLogCapture> mLog;
    InviteTestGame mGame;
    cNetworkManager mManager;
    std::shared_ptr<QueuedInvites> mInvites = std::make_shared<QueuedInvites>();
    std::shared_ptr<zarntest::RecordingGameClient> mClient;
    std::unique_ptr<cSimulation> mSimulation;
};

TEST_F(NetworkInviteTest, TheFourSystemEventsReachTheScriptsAndOnlyWhileTheStateLives)
{
    // The event's two flags reach OnNetworkDisconnect in the reverse order: built with false,
    // true, they are heard as "true false". The focus event further down is there to show that a
    // type the scripts have no part in adds nothing to the list.
    mGame.dispatcher.Dispatch(NetworkErrorSystemEvent(NetworkError_DisconnectedFromHost, "Details TODO", false, true));
    mGame.dispatcher.Dispatch(PlayerLeftSystemEvent(3, true));
    mGame.dispatcher.Dispatch(SystemEvent(SystemEvent_InviteIgnoredOffline));
    mGame.dispatcher.Dispatch(PopupDialogSystemEvent("Host left"));
    mGame.dispatcher.Dispatch(SystemEvent(SystemEvent_FocusLost));
    EXPECT_EQ(Heard(), "disconnect DisconnectedFromHost true false Details TODO,leave 3 true,invite disabled 0,"
                       "popup Host left");

    // Games that end: without an error the scripts hear nothing, with one they hear it once.
    mManager.StartGame({0}, NetworkGameType_PlayWithFriends);
    mManager.EndGame();
    EXPECT_EQ(Heard(), "");
    mManager.StartGame({0}, NetworkGameType_PlayWithFriends);
    // The error is put on the recording client before the end, and EndGame() turns it into the
    // same script call that the dispatched event above produced.
    mClient->lastError = NetworkError_DisconnectedFromHost;
    mManager.EndGame();
    EXPECT_EQ(Heard(), "disconnect DisconnectedFromHost true false Details TODO");

    // The scripts' proxy and the simulation, which lets the ended game's managers go.
    EXPECT_EQ(mGame.dispatcher.GetListeners(SystemEvent_NetworkGameError).size(), 2u);
    // Cleared before the simulation is destroyed, so the game cannot hand out a dangling pointer.
    mGame.simulation = nullptr;
    mSimulation.reset();
    EXPECT_EQ(mLog->CountContaining("~NetworkLuaProxy()"), 1u);
    for (int32_t type : {11, 12, 13, 18})
        EXPECT_TRUE(mGame.dispatcher.GetListeners(type).empty()) << type;
    // Nothing is expected of this call except that it returns: a listener left behind by the
    // destroyed simulation or proxy would be called here.
    mGame.dispatcher.Dispatch(NetworkErrorSystemEvent(NetworkError_DisconnectedFromHost, "x", false, true));
}

TEST_F(NetworkInviteTest, APlatformInvitationWaitsForTheScriptsAndCarriesTheLocalPlayers)
{
    mManager.StartGame({2, 5}, NetworkGameType_PlayWithFriends);
    std::shared_ptr<zarntest::RecordingGameClient> playing = mClient;
    // The input IDs are set on the recorder as well as passed to StartGame(), as the invitation is
    // expected to take over those of the running game.
    playing->recorder.SetLocalInputIDs({2, 5});
    mInvites->Invite(Lobby());
    // This single frame takes the invitation, ends the running game, stores lobby and input IDs as
    // pending and asks the scripts once. They answer false, so no new game starts yet.
    mManager.Update();
    EXPECT_EQ(CountLog("Invite received!"), 1u);
    EXPECT_TRUE(playing->left) << "an accepted invitation ends the running game";
    EXPECT_FALSE(mManager.IsInGame());
    EXPECT_EQ(mManager.GetPendingInvite().lobby, Lobby());
    EXPECT_EQ(mManager.GetPendingInvite().inputIDs, (std::vector<InputID>{2, 5}));
    EXPECT_EQ(Heard(), "ready?") << "offered in the same frame, once the game is gone";

    // While the scripts are not ready, the invitation waits and nothing is lost.
    for (int frame = 0; frame < 3; ++frame)
        mManager.Update();
    EXPECT_EQ(Heard(), "ready?,ready?,ready?");
    EXPECT_FALSE(mManager.IsInGame());
    // The next frame asks once more, gets true, announces the join and starts the game, which
    // gives "ready?,joining".
    Run("ready = true");
    mManager.Update();
    EXPECT_EQ(Heard(), "ready?,joining");
    ASSERT_TRUE(mManager.IsInGame());
    EXPECT_EQ(mClient->settings.gameType, uint32_t(NetworkGameType_Invite));
    EXPECT_EQ(mClient->settings.lobbyToJoin, Lobby());
    EXPECT_EQ(mClient->settings.localInputIDs, (std::vector<InputID>{2, 5}));
    // Kind 0 stands for no lobby in these tests. The pending invitation must be empty once its
    // game has started, or it would be offered again in later frames.
    EXPECT_EQ(mManager.GetPendingInvite().lobby.GetKind(), 0);
    EXPECT_TRUE(mManager.GetPendingInvite().inputIDs.empty());

    // Without a game there are no players to carry over: the single InputID 0 joins.
    mManager.EndGame();
    // The scripts still answer that they are ready, so one frame is enough to accept and start.
    mInvites->Invite(Lobby());
    mManager.Update();
    EXPECT_EQ(mClient->settings.localInputIDs, (std::vector<InputID>{0}));
}

TEST_F(NetworkInviteTest, AnInvitationWhileOnlinePlayIsOffTellsTheScriptsOnceAndWaitsForNothing)
{
    mGame.online = false;
    mInvites->Invite(Lobby());
    mManager.Update();
    // Counted before the Discord join below, because the Discord message contains this text too
    // and would raise the count to 2.
    EXPECT_EQ(CountLog("Invite ignored because Online is not enabled!"), 1u);
    EXPECT_EQ(Heard(), "invite disabled 0");
    EXPECT_EQ(mManager.GetPendingInvite().lobby.GetKind(), 0);
    // A second frame without a new invitation shows that the first was used up and is not reported
    // again.
    mManager.Update();
    EXPECT_EQ(Heard(), "");

    mDiscord.Notify("join AB12C");
    mManager.Update();
    EXPECT_EQ(CountLog("Discord Invite ignored because Online is not enabled!"), 1u);
    EXPECT_EQ(Heard(), "invite disabled 0");
    EXPECT_TRUE(mManager.GetPendingInvite().joinCode.empty());
}

TEST_F(NetworkInviteTest, ADiscordJoinBecomesAJoinCodeGameOnlyForAJoinCodeAndNeverShowsTheSecret)
{
    // With the scripts ready, a join that was wrongly accepted would start a game in the same
    // frame, so the checks for no game and no script call below mean something.
    Run("ready = true");
    mDiscord.Notify("join ../../etc/passwd");
    // The same letters are accepted further down in upper case, so it is the lower case alone that
    // gets this one refused.
    mDiscord.Notify("join ab12c");
    mManager.Update();
    EXPECT_FALSE(mManager.IsInGame());
    EXPECT_TRUE(mManager.GetPendingInvite().joinCode.empty());
    EXPECT_EQ(CountLog("Discord Join ignored"), 2u);
    EXPECT_FALSE(LogMentions("passwd"));
    EXPECT_FALSE(LogMentions("ab12c"));
    EXPECT_EQ(Heard(), "");

    mDiscord.Notify("join AB12C");
    mManager.Update();
    EXPECT_EQ(CountLog("Discord Join received!"), 1u);
    ASSERT_TRUE(mManager.IsInGame());
    EXPECT_EQ(Heard(), "ready?,joining");
    EXPECT_EQ(mClient->settings.gameType, uint32_t(NetworkGameType_InviteWithJoinCode));
    EXPECT_EQ(mClient->settings.joinCode, "AB12C");

    // A join for the code of the game this machine plays already is ignored.
    std::shared_ptr<zarntest::RecordingGameClient> playing = mClient;
    // The running game was started with this code. An accepted join would end it, as an invitation
    // does, so the client kept in playing must not have been left, and the count of received joins
    // stays at 1.
    mDiscord.Notify("join AB12C");
    mManager.Update();
    EXPECT_FALSE(playing->left);
    EXPECT_EQ(CountLog("Discord Join received!"), 1u);
}

TEST_F(NetworkInviteTest, AnInvitationWithALobbyAndAJoinCodeJoinsTheLobby)
{
    // The scripts are not ready in this test, so the code from Discord and the lobby from the
    // platform arrive in different frames and gather in one pending invitation.
    mDiscord.Notify("join QQ7RT");
    mManager.Update();
    mInvites->Invite(Lobby());
    mManager.Update();
    // The later lobby does not push out the code; the choice between the two is made when the join
    // starts.
    EXPECT_EQ(mManager.GetPendingInvite().joinCode, "QQ7RT");
    Run("ready = true");
    mManager.Update();
    ASSERT_TRUE(mManager.IsInGame());
    EXPECT_EQ(mClient->settings.gameType, uint32_t(NetworkGameType_Invite));
    EXPECT_EQ(mClient->settings.lobbyToJoin, Lobby());
    EXPECT_TRUE(mClient->settings.joinCode.empty());
    EXPECT_TRUE(mManager.GetPendingInvite().joinCode.empty()) << "the join code is dropped with it";
}

class NetworkPresenceTest : public NetworkInviteTest
{
protected:
    NetworkPresenceTest()
    {
        // Set in the constructor because SetUp() appends it to main.lua. The bounds 1 and 5 make
        // table.unpack return five values even for a shorter table: {true, 2, 0, 1} gives nil as
        // the fifth.
        mExtraScript = R"lua(
details = {true, 2, 0, 1, 0.5}
function GetRichPresenceDetails() return table.unpack(details, 1, 5) end
)lua";
    }
    std::string Activity() const { return mData.Read("activity.json"); }
};

TEST_F(NetworkPresenceTest, TheScriptsDescribeThePresenceAndResultsOfTheWrongTypeRaiseNothing)
{
    // The details are Lua source for the five results of GetRichPresenceDetails(). The other two
    // are plain substrings of the activity file, and a null absent skips that check. The row with
    // 2.9 and 1.7 shows that fractions are accepted and not treated as a wrong type.
    struct Case
    {
        const char* details;
        const char* shown;  // in the published activity
        const char* absent; // not in it
    };
    // Discord publishes at most every 5 s, and at once when its user arrives: each case is a fresh manager's
    // first frame.
    const Case cases[] = {
        {"{true, 2, 0, 1, 0.5}", "\"small_text\": \"Progress: 50%\"", nullptr},
        {"{true, 2.9, 0, 1.7, 0.25}", "Frenzy 1", "Progress: 50%"},
        // Not a boolean, not numbers: taken as a failed call, the defaults shown, no script error.
        {"{'yes', {}, 'x', nil, print}", "\"small_image\": \"home\"", "Progress:"},
        {"{true, 2, 0, 1}", "\"small_image\": \"home\"", "Progress:"},
        // ok false leaves the presence as it was: nothing set yet.
        {"{false, 3, 0, 2, 0.25}", "\"details\": \"\"", "biome"},
    };
    for (const Case& row : cases)
    {
        Run(std::string("details = ") + row.details);
        // A manager of its own for each row, with its own client pointer, while the game and its
        // scripts are shared with the fixture. Reusing one manager would run into the publishing
        // interval and leave the previous row's activity in the file.
        cNetworkManager manager;
        manager.SetGame(&mGame);
        std::shared_ptr<zarntest::RecordingGameClient> client;
        zarntest::UseRecordingClients(manager, &client);
        manager.StartGame({0}, NetworkGameType_PlayWithFriends);
        client->joinCode = "AB12C";
        manager.Update();
        EXPECT_EQ(cSimulation::GetLastLuaError(), nullptr) << row.details;
        const std::string activity = Activity();
        EXPECT_NE(activity.find(row.shown), std::string::npos) << row.details << ": " << activity;
        if (row.absent != nullptr)
            EXPECT_EQ(activity.find(row.absent), std::string::npos) << row.details << ": " << activity;
        EXPECT_TRUE(manager.IsInGame()) << row.details;
        manager.EndGame();
    }
}

class NetworkReconnectTest : public NetworkInviteTest
{
protected:
    // Has to happen before SetUp(), which passes mHost to the recording clients.
    NetworkReconnectTest() { mHost = false; }

    // A client of a join-code game whose first player is this machine's with InputID 3.
    void JoinAsClient()
    {
        // The game starts with InputID 3 alone, yet the recorder gets two local players, so a
        // record listing 3 and 4 can only have come from the players in the game. The inputs pair
        // player and InputID: player 0 is the host's with 7, players 1 and 2 are ours with 3 and
        // 4.
        mManager.StartGame({3}, NetworkGameType_InviteWithJoinCode, IPEndpoint(), "AB12C");
        mClient->joinCode = "AB12C";
        mClient->lobby = Lobby();
        mClient->recorder.AddPlayer(0, HostClientID);
        mClient->recorder.AddPlayer(1, mClient->recorder.GetLocalClientID());
        mClient->recorder.AddPlayer(2, mClient->recorder.GetLocalClientID());
        mClient->inputs = {{0, 7}, {1, 3}, {2, 4}};
    }
    // Calls Lua's own error function with one argument through CallLua(), which returns false and
    // leaves a last Lua error behind. The manager reacts in its next Update(), not here.
    void FailAScript()
    {
        lua_State* L = mSimulation->GetLuaState();
        lua_getglobal(L, "error");
        lua_pushliteral(L, "the scripts broke");
        EXPECT_FALSE(mSimulation->CallLua(1, 0));
    }
};

TEST_F(NetworkReconnectTest, AClientsScriptErrorLeavesTheGameOnceWithWhatItNeedsToRejoin)
{
    JoinAsClient();
    // select('#') counts the results, so "0" means the function returned nothing at all, which a
    // nil would not satisfy.
    EXPECT_EQ(Run("return select('#', TheNet:GetLuaCrashReconnectSettings())"), "0");
    FailAScript();
    mManager.Update();
    // The error is still set in this second frame; the count of 1 below shows that the manager
    // does not react to it again.
    mManager.Update();
    EXPECT_EQ(CountLog("Simulation had a lua error. Disconnecting from the network and collecting Reconnection "
                       "settings."),
              1u);
    EXPECT_FALSE(mManager.IsInGame());
    EXPECT_EQ(CountLog("JoinCode = AB12C"), 1u);
    EXPECT_EQ(CountLog("Lobby = <Redacted - GDPR>"), 1u) << "the lobby's address is never logged";
    EXPECT_EQ(CountLog("    Player with InputID 3"), 1u);
    EXPECT_EQ(CountLog("    Player with InputID 7"), 0u) << "the host's player is not ours";
    // The scripts do get the lobby that the log only shows as redacted. The two InputIDs come in
    // player order, without the 7 of the host's player.
    EXPECT_EQ(Run("local s = TheNet:GetLuaCrashReconnectSettings() "
                  "return s.joincode, s.lobbyID ~= nil, #s.playerInputIDs, s.playerInputIDs[1], s.playerInputIDs[2]"),
              "AB12C|true|2|3|4");

    // The next start clears it.
    cSimulation::ClearLuaError();
    mManager.StartGame({3}, NetworkGameType_PlayWithFriends);
    EXPECT_EQ(Run("return select('#', TheNet:GetLuaCrashReconnectSettings())"), "0");
}

TEST_F(NetworkReconnectTest, AClientWithoutItsOwnPlayersKeepsNoRecordAndAHostKeepsItsGame)
{
    JoinAsClient();
    // Only the host's player is left, so there is nobody to rejoin with. The client leaves the
    // game all the same, but the record is dropped.
    mClient->recorder.RemovePlayer(1);
    mClient->recorder.RemovePlayer(2);
    FailAScript();
    mManager.Update();
    EXPECT_FALSE(mManager.IsInGame());
    EXPECT_EQ(CountLog("Reconnection Data is NOT valid."), 1u);
    EXPECT_EQ(Run("return select('#', TheNet:GetLuaCrashReconnectSettings())"), "0");

    cSimulation::ClearLuaError();
    // Switches the recording clients to the host role, which counts for the game started next.
    zarntest::UseRecordingClients(mManager, &mClient, true);
    mManager.StartGame({0}, NetworkGameType_PlayWithFriends);
    FailAScript();
    mManager.Update();
    EXPECT_TRUE(mManager.IsInGame()) << "the host stays";
    // Still the one message from the client's error in the first half; the host's error adds none.
    EXPECT_EQ(CountLog("Simulation had a lua error."), 1u);
}

TEST_F(NetworkInviteTest, TheEntityListShowsTheRoomsReplicatedEntities)
{
    EXPECT_EQ(Run("return TheNet:GetEntityList()"), "nil") << "no game";
    mManager.StartGame({0}, NetworkGameType_Local);
    // A game alone is not enough: the list stays nil until the network of the simulation is
    // started below, and is then an empty table.
    EXPECT_EQ(Run("return TheNet:GetEntityList()"), "nil") << "no room";
    mClient->recorder.SetClientName(HostClientID, "Host");
    // This pair of calls puts the game into a room without any network traffic, and the simulation
    // has its entity and event managers afterwards. The event counter test does the same.
    mManager.AdoptRoomSimSeqNr(1);
    mSimulation->StartNetwork();
    cNetworkEntityManager* entities = mSimulation->GetNetworkEntityManager();
    ASSERT_NE(entities, nullptr);
    EXPECT_EQ(Run("return #TheNet:GetEntityList()"), "0");
    const EntityID crate = entities->CreateLocalEntity(zarn::NetworkType::HostAuth, "crate");
    const EntityID barrel = entities->CreateLocalEntity(zarn::NetworkType::HostAuth, "barrel");
    ASSERT_TRUE(crate.IsValid());
    ASSERT_TRUE(barrel.IsValid());
    // The flags are given to the second entity alone and read back from l[2], which also shows
    // that the list follows the order of creation here.
    entities->SetPermanentFlags(barrel, 5);
    // The id is compared inside Lua with the number written into the code, so the answer holds
    // true instead of a value that may change. The owner is the name given to the host client
    // above, and math.type tells an integer sequence number from a float.
    EXPECT_EQ(Run("local l = TheNet:GetEntityList() local e = l[2] "
                  "return #l, l[1].prefab, e.prefab, e.id == " + std::to_string(barrel.Value()) +
                  ", e.guid, e.islocal, e.owner, e.transferring, e.flags, e.blobsize > 0, e.ctrlblobid >= 100, "
                  "math.type(e.seqnr)"),
              "2|crate|barrel|true|nil|true|Host|false|5|true|true|integer");
}

// Lines from a test's own list.
class ListedLines final : public LineSource
{
public:
    explicit ListedLines(std::vector<std::string> lines) : mLines(std::move(lines)) {}
    // Returning false at the end of the list is what ends the reading, which the test waits for
    // through IsRunning(). A line longer than the buffer would be cut by snprintf with tooLong
    // still false, so the listed lines have to be short.
    bool ReadLine(char* buffer, size_t size, bool& tooLong, const std::atomic<bool>&) override
    {
        tooLong = false;
        if (mNext == mLines.size())
            return false;
        std::snprintf(buffer, size, "%s", mLines[mNext++].c_str());
        return true;
    }

private:
    std::vector<std::string> mLines;
    size_t mNext = 0;
};

TEST_F(NetworkInviteTest, ConsoleLinesReachTheScriptsConsoleAndAMissingOneIsNoScriptError)
{
    ConsoleStreamInput console(mManager, std::make_unique<ListedLines>(std::vector<std::string>{"first", "second"}));
    ASSERT_TRUE(console.Start());
    // Reading happens apart from the test. Waiting for its end makes sure that both lines are
    // queued before the queue is drained, as the counts below depend on it.
    ASSERT_TRUE(zarntest::WaitUntil([&] { return !console.IsRunning(); }));
    console.DrainQueue(true);
    EXPECT_EQ(CountLog("RemoteCommandInput: \"first\""), 1u);
    // One message for each of the two lines: a missing function is reported per line and leaves no
    // Lua error.
    EXPECT_EQ(CountLog("RemoteCommandInput: the scripts define no ExecuteConsoleCommand"), 2u);
    EXPECT_EQ(cSimulation::GetLastLuaError(), nullptr);

    // Defined after main.lua has run, in a chunk that can see the global heard but not the local
    // hear.
    Run("function ExecuteConsoleCommand(line) heard[#heard + 1] = 'console ' .. line end");
    ConsoleStreamInput defined(mManager, std::make_unique<ListedLines>(std::vector<std::string>{"third"}));
    ASSERT_TRUE(defined.Start());
    ASSERT_TRUE(zarntest::WaitUntil([&] { return !defined.IsRunning(); }));
    defined.DrainQueue(true);
    EXPECT_EQ(Heard(), "console third");
}

// An event of a type, with nothing to carry or do.
class CountedTestEvent final : public NetworkEvent
{
public:
    // The type is the one thing that differs between these events, and it is what the counters go
    // by.
    explicit CountedTestEvent(uint32_t type) : NetworkEvent(type, kDefaultLifetime) {}
    uint32_t Handle(cSimulationGame*) override { return 0; }
    void HandleStop(cSimulationGame*) override {}
    void OnSave(zarn::BitStreamWriter&) const override {}
    bool OnLoad(zarn::BitStreamReader&, const std::shared_ptr<NetLogger>&) override { return true; }
};

TEST_F(NetworkInviteTest, TheEventCountersNameTheTypesOfTheRoomsEvents)
{
    EXPECT_EQ(Run("return select('#', TheNet:GetEventsCounters())"), "0") << "no room, no event manager";
    mManager.StartGame({0}, NetworkGameType_Local);
    mManager.AdoptRoomSimSeqNr(1);
    mSimulation->StartNetwork();
    NetworkEventManager* events = mSimulation->GetNetworkEventManager();
    ASSERT_NE(events, nullptr);
    // The function now returns a table, and next() gives nil because it is empty; before the room
    // it returned nothing.
    EXPECT_EQ(Run("return next(TheNet:GetEventsCounters())"), "nil");
    events->QueueEvent(std::make_unique<CountedTestEvent>(NetworkEventType_PlayCountedSound));
    events->QueueEvent(std::make_unique<CountedTestEvent>(NetworkEventType_PlayCountedSound));
    events->QueueEvent(std::make_unique<CountedTestEvent>(NetworkEventType_SpawnPowerPopup));
    // n counts the keys of the table, so 2 shows that only the types that were queued appear, with
    // 2 and 1 events. The second name comes from GetTypeName() and is written behind "c.", which
    // works as long as it is a valid Lua name.
    EXPECT_EQ(Run("local c = TheNet:GetEventsCounters() local n = 0 for _ in pairs(c) do n = n + 1 end "
                  "return n, c.PlayCountedSound, c." + std::string(NetworkEvent::GetTypeName(NetworkEventType_SpawnPowerPopup))),
              "2|2|1");
}

} // namespace
