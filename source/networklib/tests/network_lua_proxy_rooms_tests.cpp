// TheNet's rows of runs, rooms, game modes and drops, and the sole-occupant circles, from the scripts of one
// machine: a simulation with TheNet over a network manager whose game runs over a recording client. What the
// host would publish is written by a host state of its own; what the rows publish is read back from the
// recording client.

#include "networklib/network_host_state.h"
#include "networklib/network_host_state_data.h"
#include "networklib/network_host_state_host.h"
#include "networklib/network_host_state_scripts.h"
#include "networklib/tests/scripted_network_test.h"
#include "simlib/network_entity_manager.h"
#include "support/recording_network_client.h"
#include "systemlib/tests/main_log_capture.h"
#include "zarn_net/util/net_clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using RowsOp = zarntest::RecordingNetworkClient::Op;

// Counts the resets that reach the scripts, which lets a test tell a reset of the host's state
// from one that the scripts took part in.
const char* kRoomRowsScripts = R"lua(
resets = 0
function WorldResetFromSim() resets = resets + 1 end
)lua";

// Lets a host state run with no simulation behind it: it reports no entity manager, and the start
// of a run goes nowhere.
class NoScripts final : public NetworkHostStateScripts
{
public:
    bool HasNetworkEntityManager() const override { return false; }
    void CallStartRun(uint8_t, const NetworkLuaTable*, const NetworkLuaTable*) override {}
};

// The host's side of the state as another machine writes it: its players 0 and 1, its blobs read back.
struct HostWriter
{
    // The roster is filled before the host state is built, so the state finds both clients and
    // their players from the beginning.
    HostWriter()
    {
        network->SetClientIDs({0, 1});
        network->AddPlayer(0, 0);
        network->AddPlayer(1, 1);
        host = std::make_unique<NetworkHostStateHostImplementation>(network, logger, &scripts, clock);
    }
    // Turns the host's current state into the event that a client would receive for it. Call it
    // after changing the host state, since the Update at its start is what publishes the change.
    NetEvent Dungeon()
    {
        host->Update();
        std::vector<uint8_t> last;
        // The recording client keeps every call, so the loop runs to the end and the latest bytes
        // win over those of earlier updates.
        for (const auto& call : network->GetCalls(RowsOp::SetBlobData))
            if (call.blob == NetworkHostStateWire::DungeonBlobID)
                last = call.bytes;
        NetEvent event = NetEvent::CreateBlobDataUpdated(1, NetworkHostStateWire::DungeonBlobID, last);
        // Marks the host as the sender, as the dungeon blob is the host's to write.
        event.mClientID = HostClientID;
        return event;
    }

    std::shared_ptr<zarntest::RecordingNetworkClient> network = std::make_shared<zarntest::RecordingNetworkClient>();
    std::shared_ptr<zarntest::RecordingNetLogger> logger = std::make_shared<zarntest::RecordingNetLogger>();
    ManualNetClock clock;
    NoScripts scripts;
    // Declared last and so destroyed first, while the scripts object whose address it was given
    // still exists.
    std::unique_ptr<NetworkHostStateHostImplementation> host;
};

// Adds log capture and a two-player game to the scripted network fixture. A test picks the host's
// or the client's side through Enter.
class TheNetRowsTest : public nettest::ScriptedNetworkTest
{
protected:
    void SetUp() override
    {
        ScriptedNetworkTest::SetUp();
        // Capture starts before the scripts do, so that whatever their start logs is caught as
        // well.
        mLog = std::make_unique<systemlibtest::MainLogCapture>();
        ASSERT_TRUE(StartScripts(kRoomRowsScripts));
    }
    void TearDown() override
    {
        // The base class tears down first, with the capture still in place for the lines written
        // meanwhile.
        ScriptedNetworkTest::TearDown();
        mLog.reset();
    }

    // A game of this machine (players 0 on the host and 1 on the client), with its lobby connected or not.
    void Enter(bool host, bool connect = true)
    {
        // The recording client belongs to the game, so the roster is set once the game is entered.
        // With connect false the lobby event is held back, and the host state's rows stay at their
        // answers from before the lobby.
        EnterGame(host);
        mClient->recorder.SetClientIDs({0, 1});
        mClient->recorder.AddPlayer(0, 0);
        mClient->recorder.AddPlayer(1, 1);
        if (connect)
            Frame({NetEvent::CreateLobbyConnected(), NetEvent::CreatePlayerAdded(0, 0, 0),
                   NetEvent::CreatePlayerAdded(1, 1, 0)});
    }
    // Engine lines and main log lines are captured in two different places, and a row may write to
    // either, so the counts are added. In the engine's text each occurrence counts, even two on
    // one line.
    size_t Logged(const std::string& text) const
    {
        const std::string engine = zarntest::CapturedLogText();
        size_t count = mLog->CountContaining(text);
        for (size_t at = engine.find(text); at != std::string::npos; at = engine.find(text, at + text.size()))
            ++count;
        return count;
    }
    // The host state reports refused values to the network logger, which Logged does not look at.
    // This counts lines, not occurrences.
    size_t NetLogged(const std::string& text) const
    {
        size_t count = 0;
        for (const std::string& line : mLogger->lines)
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    std::unique_ptr<systemlibtest::MainLogCapture> mLog;
};

TEST_F(TheNetRowsTest, OutsideAGameAndBeforeTheLobbyTheRowsAnswerNeutrally)
{
    // One call, two expected answers: without a game, and in a game whose lobby has not connected.
    // An empty text means that the call returned no value, which is not the same as nil.
    struct Case
    {
        const char* call;
        const char* outside;
        const char* beforeLobby;
    };
    // GetSelectingPlayerIDs returns no list outside a game, so taking its length raises, hence
    // "error". Player 255 stands for nobody selecting. The function given to ClientDoRoomChange
    // must not be called in either state, so n stays 0.
    const Case cases[] = {
        {"return TheNet:GetNrPlayersOnRoomChange()", "1", "1"},
        {"return TheNet:IsReadyToStartRoom()", "true", "true"},
        {"return TheNet:GetThreatLevel()", "0", "0"},
        {"return TheNet:GetSimSequenceNumber()", "0", "0"},
        {"return #TheNet:GetPlayerIDsOnRoomChange()", "0", "0"},
        {"return #TheNet:GetPlayersOnRoomChange()", "0", "0"},
        {"return select('#', TheNet:GetRoomData())", "0", "0"},
        {"return select('#', TheNet:GetRunData())", "0", "0"},
        {"return select('#', TheNet:GetRequestedRunData())", "0", "0"},
        {"return TheNet:GetRoomLockState()", "", "true"},
        {"return TheNet:WasPlayerInLastRoomChange(0)", "nil", "nil"},
        {"return TheNet:AreAllPlayersDone()", "", "true"},
        {"return TheNet:GetCurrentGameMode()", "", "0|0"},
        {"return TheNet:GetCurrentSelectingPlayerID()", "", "255|false"},
        {"return #TheNet:GetSelectingPlayerIDs()", "error", "0"},
        {"return select('#', TheNet:GetActivePowerDropGUID())", "0", "0"},
        {"return select('#', TheNet:GetRemainingPlayersForDrop(5))", "0", "0"},
        {"return select('#', TheNet:GetFocalPointEntitiesForEdgeDetection())", "0", "0"},
        {"n = 0 TheNet:ClientDoRoomChange(function() n = n + 1 end) return n", "0", "0"},
    };
    // The run outside a game has to come first, as Enter is not undone within the test.
    for (bool inGame : {false, true})
    {
        if (inGame)
            Enter(false, false);
        for (const Case& row : cases)
        {
            const std::string expected = inGame ? row.beforeLobby : row.outside;
            const std::string result = Run(row.call);
            if (expected == "error")
                EXPECT_EQ(result.rfind("error", 0), 0u) << row.call;
            else
                EXPECT_EQ(result, expected) << row.call << (inGame ? " before the lobby" : " outside a game");
        }
    }
}

TEST_F(TheNetRowsTest, HostRowsOutsideTheHostSayItOnceAndChangeNothing)
{
    // Each call has arguments that would be valid on the host, so the warning can come from the
    // role of this machine alone.
    const char* const warned[] = {
        "HostStartRun({a = 1})", "HostStartArena()", "HostLoadRoom(1, 'w', 's', 2)", "HostSetRoomLockState(false)",
        "HostSetRoomCompleteState(true)", "HostSetThreatLevel(1)", "HostEndRun(1)",
    };
    Enter(false);
    for (const char* call : warned)
    {
        // The warning names the method, which is the text up to the bracket: "HostStartArena()"
        // gives "HostStartArena".
        const std::string method = std::string(call).substr(0, std::string(call).find('('));
        ASSERT_EQ(Run(std::string("TheNet:") + call), "") << call;
        EXPECT_EQ(Logged("Warning: Called Network " + method + " as client or not in a network game"), 1u) << call;
    }
    // The drop rows do nothing on a client and leave the text argument unread; it would raise if
    // it were taken as a number.
    EXPECT_EQ(Run("TheNet:SpawnPowerDrop('not read') TheNet:SpawnDropForAllPlayers('not read')"), "");
    EXPECT_EQ(Run("TheNet:SetRunPlayerStatus(0, 5)"), "") << "a player of another machine: the status is not read";
    // 5 is outside the status range, so a complaint here would mean that the value had been looked
    // at before the player's owner.
    EXPECT_EQ(Logged("RunPlayerStatus::_Max"), 0u);
    EXPECT_EQ(Run("return select('#', TheNet:GetRunPlayerStatus())"), "0");
    EXPECT_EQ(Run("return TheNet:HostSetRoomChangeImminent(nil)").rfind("error", 0), 0u)
        << "the text is read before the guard";
    EXPECT_EQ(Run("return select('#', TheNet:GetRoomChangeImminent())"), "0");

    // Requests are open to clients, so they are tested with no game at all. RequestRun then warns,
    // while CancelRunRequest passes silently.
    mManager.EndGame();
    EXPECT_EQ(Run("TheNet:RequestRun(0)"), "");
    EXPECT_EQ(Logged("Warning: Called Network RequestRun when not in a network game"), 1u);
    EXPECT_EQ(Run("TheNet:CancelRunRequest(0)"), "");
}

TEST_F(TheNetRowsTest, TheHostsRowsDriveItsStateAndGiveItBackInTheirShapes)
{
    Enter(true);
    // No quest data was given, yet the fourth result is an empty table and not nil, so scripts can
    // index it without a check.
    EXPECT_EQ(Run("TheNet:HostStartArena({a = 1}) local m, s, run, quest = TheNet:GetRunData()"
                  " return m, s, run.a, next(quest) == nil"),
              "1|1|1|true");
    // A request by player 255 is not stored. The same call for player 0 succeeds, which shows that
    // the ID was the reason.
    EXPECT_EQ(Run("TheNet:RequestRun(255, {b = 2}) return select('#', TheNet:GetRequestedRunData())"), "0");
    EXPECT_EQ(Run("TheNet:RequestRun(0, {b = 2}) local p, m, s, run, quest = TheNet:GetRequestedRunData()"
                  " return p, m, run.b, next(quest) == nil"),
              "0|0|2|true");

    ASSERT_EQ(Run("TheNet:HostLoadRoom(3, 'w', 's', 7)"), "");
    // The count of 2 is not an argument of HostLoadRoom; it comes from the players 0 and 1 who
    // were in the game when the room was loaded.
    EXPECT_EQ(Run("local r = TheNet:GetRoomData() return r.actionID, r.worldPrefab, r.sceneGenPrefab, r.roomID,"
                  " r.playersOnRoomChange, r.forceReset"),
              "3|w|s|7|2|false");
    EXPECT_EQ(Run("return TheNet:GetSimSequenceNumber(), TheNet:GetNrPlayersOnRoomChange()"), "1|2");
    EXPECT_EQ(Run("local ids = TheNet:GetPlayerIDsOnRoomChange() return #ids, ids[1], ids[2]"), "2|0|1");
    // A player who was not there gives nil and not false. A script's plain condition treats both
    // alike, but a comparison with false does not.
    EXPECT_EQ(Run("return TheNet:WasPlayerInLastRoomChange(1), TheNet:WasPlayerInLastRoomChange(5)"), "true|nil");
    EXPECT_EQ(Run("return TheNet:GetRoomLockState()"), "true") << "a new room is locked";
    EXPECT_EQ(Run("TheNet:HostSetRoomLockState(false) TheNet:HostSetRoomChangeImminent('soon')"
                  " return TheNet:GetRoomLockState(), TheNet:GetRoomChangeImminent()"),
              "false|soon");
    EXPECT_EQ(Run("TheNet:HostSetRoomCompleteState(true, 3) return TheNet:GetRoomCompleteState()"), "1|true|3|0");
    EXPECT_EQ(Run("TheNet:HostSetRoomTravelHistory({1, 2}) return #TheNet:GetRoomTravelHistory()"), "2");
    EXPECT_EQ(Run("TheNet:HostSetFocalPointEntitiesForEdgeDetection(nil)"
                  " return select('#', TheNet:GetFocalPointEntitiesForEdgeDetection())"),
              "0");

    // Values their fields cannot hold are refused or clamped at the host state, said in the log, and nothing
    // written is cut short.
    EXPECT_EQ(Run("TheNet:HostSetThreatLevel(300) return TheNet:GetThreatLevel()"), "1");
    EXPECT_EQ(NetLogged("threat level 44 is above 1"), 1u);
    // Mode 9 is refused, so the second value stays at 0. The accepted HostEndRun(2) further down
    // moves it to 1.
    EXPECT_EQ(Run("TheNet:HostEndRun(9) return TheNet:GetCurrentGameMode()"), "0|0");
    EXPECT_EQ(NetLogged("End Run with game mode 9"), 1u);
    // 16777217 is 2^24 + 1 and would become 1 if cut to 24 bits. Asking for drop 1 therefore shows
    // that no drop was stored under a shortened ID.
    EXPECT_EQ(Run("TheNet:SpawnDropForAllPlayers(16777217) return select('#', TheNet:GetRemainingPlayersForDrop(1))"),
              "0");
    EXPECT_EQ(Logged("16777217 is no EntityID"), 1u);
    EXPECT_EQ(Run("TheNet:SpawnPowerDrop(5, 7)"), "");
    EXPECT_EQ(Logged("(pdt >= PowerDropType::_Min) && (pdt <= PowerDropType::_Max)"), 1u);
    EXPECT_EQ(Run("TheNet:SetRunPlayerStatus(0, 3)"), "");
    EXPECT_EQ(Logged("(rps >= RunPlayerStatus::_Min) && (rps <= RunPlayerStatus::_Max)"), 1u);

    // A new drop starts with both players still to take it, listed in the order of their IDs.
    EXPECT_EQ(Run("TheNet:SpawnDropForAllPlayers(9) local r = TheNet:GetRemainingPlayersForDrop(9)"
                  " return #r, r[1], r[2]"),
              "2|0|1");
    // The status table is keyed by player ID, so player 0 is found at s[0] and not at Lua's usual
    // first index.
    EXPECT_EQ(Run("TheNet:SetRunPlayerStatus(0, 1) local s = TheNet:GetRunPlayerStatus() return s[0]"), "1");
    EXPECT_EQ(Run("TheNet:HostEndRun(2) return TheNet:GetCurrentGameMode()"), "2|1");
    EXPECT_EQ(Run("local ids = TheNet:GetSelectingPlayerIDs() return #ids, ids[1], ids[2]"), "2|0|1");
    // The host's own calls count for its own players only.
    EXPECT_EQ(Run("TheNet:SetPlayerDone(0, 4) TheNet:SetPlayerDone(1, 5) local ids = TheNet:GetSelectingPlayerIDs()"
                  " return TheNet:AreAllPlayersDone(), #ids, ids[1]"),
              "false|1|1");
    // Runs a frame so that the state is written out; only then could a value too large for its
    // field show up as a bad write.
    Frame();
    EXPECT_EQ(Logged("INVALID WRITE"), 0u);

    // A forced reset gives the room its next number on the scripts' side too.
    EXPECT_EQ(Run("TheNet:DoWorldReset() return resets, TheNet:GetSimSequenceNumber()"), "1|2");
    EXPECT_EQ(Run("return select('#', TheNet:GetRemainingPlayersForDrop(9))"), "0") << "the reset empties the drops";
    // The argument error comes after the host state has been reset, so the number goes on to 3
    // while the scripts' counter stays at 1.
    EXPECT_NE(Run("TheNet:DoWorldReset('x')").find("number expected"), std::string::npos);
    EXPECT_EQ(Run("return resets, TheNet:GetSimSequenceNumber()"), "1|3")
        << "the reset ran before the argument was looked at; the scripts' reset did not";
}

TEST_F(TheNetRowsTest, AClientsScriptsTakeEachRoomOnceAndConfirmItsNumber)
{
    Enter(false);
    // The host of this test is a separate state with its own recording client; its blob reaches
    // the scripts' machine through Frame, as it would over the network.
    HostWriter host;
    host.host->SetRoomData(3, "w", "s", 7, {0, 1}, false);
    Frame({host.Dungeon()});
    // The results are kept in Lua globals, so a call that does not run the function returns the
    // earlier room and an unchanged count.
    const std::string change = "TheNet:ClientDoRoomChange(function(r) rooms = (rooms or 0) + 1"
                               " room = string.format('%d %s %s %d %d %s', r.actionID, r.worldPrefab,"
                               " r.sceneGenPrefab, r.roomID, r.playersOnRoomChange, tostring(r.forceReset)) end)"
                               " return rooms, room";
    EXPECT_EQ(Run(change), "1|3 w s 7 2 false");
    EXPECT_EQ(Run(change), "1|3 w s 7 2 false") << "the same room once";
    EXPECT_EQ(Run("return TheNet:GetSimSequenceNumber()"), "1");
    ASSERT_NE(mSimulation->GetNetworkEntityManager(), nullptr) << "the change made the room's managers";
    // The entity manager made for the room carries the room's number, which ties its entities to
    // this load and not to an earlier one.
    EXPECT_EQ(mSimulation->GetNetworkEntityManager()->GetSimSeqNr(), 1u);

    ASSERT_EQ(Run("TheNet:ConfirmRoomLoadReady()"), "");
    const auto confirmations = Published(NetworkHostStateWire::ClientBlobID);
    // Taking the room published nothing by itself; the one client blob comes from the
    // confirmation.
    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_EQ(confirmations[0], (std::vector<uint8_t>{0x00, 0x01}));

    // The room's contents stay the same and its number rises to 2. The scripts take it again, so
    // it is the number and not the contents that makes a room new.
    host.host->ResetRoomState(true);
    Frame({host.Dungeon()});
    EXPECT_EQ(Run(change), "2|3 w s 7 2 false");
    EXPECT_EQ(Run("return TheNet:GetSimSequenceNumber()"), "2");
    EXPECT_EQ(mSimulation->GetNetworkEntityManager()->GetSimSeqNr(), 2u);

    // With the game gone, the row must return quietly, as a script's room load may finish after
    // the game has ended.
    mManager.EndGame();
    EXPECT_EQ(Run("TheNet:ConfirmRoomLoadReady()"), "") << "outside a game nothing is confirmed";
}

} // namespace
