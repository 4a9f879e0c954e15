// The network manager over a recording client: what a start hands the client, the version it publishes, the
// order in which a frame's events and updates reach the per-game managers, how a game ends (alone, by an
// error event, from inside a manager's own call) and the room's sequence number; and Discord's notifications
// as the events of the frame that brought them.

#include "networklib/network_manager.h"
#include "networklib/network_storage_manager.h"
#include "simlib/simulation_game.h"
#include "support/recording_game_client.h"
#include "support/discord_stand_in.h"
#include "support/recording_net_logger.h"
#include "support/test_support.h"
#include "systemlib/build_info.h"
#include "systemlib/tests/main_log_capture.h"
#include "zarn/system_event.h"
#include "zarn/system_event_dispatcher.h"
#include "zarn_sys/log_print.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{

using Slot = NetworkGameManagerSlot;

// Turns a slot into the word the journal uses. The slot's numeric value is the index, so the names
// must stand in the order of the enum's values: a slot added or moved there needs the same change
// here, or the journal expectations name the wrong manager.
const char* SlotName(Slot slot)
{
    static const char* const sNames[] = {"notifications", "players", "quests", "host", "chat",
                                         "town",          "world",   "playerdata"};
    return sNames[size_t(slot)];
}

// The game's side: online play, its data, and the system events the manager sends.
class ManagerTestGame final : public cSimulationGame, public SystemEventListener
{
public:
    // The dispatcher is declared further down but is already built here, because members are
    // constructed before the constructor's body runs. The registration covers the network error
    // event alone, which is what the cast in OnSystemEvent relies on.
    ManagerTestGame() { dispatcher.RegisterListener(this, SystemEvent_NetworkGameError); }
    bool GetOnlineEnabled() const override { return onlineEnabled; }
    bool IsGameDataModified() const override { return modified; }
    uint64_t GetGameDataSizes() const override { return sizes; }
    SystemEventDispatcher* GetSystemEventDispatcher() const override { return &dispatcher; }
    bool OnSystemEvent(const SystemEvent& event) override
    {
        // The cast is unchecked: it holds because this listener is registered for the network
        // error event and no other. Registering for a second event type needs a check of the type
        // first.
        errors.push_back(static_cast<const NetworkErrorSystemEvent&>(event).mErrorCode);
        return false;
    }

    bool onlineEnabled = true;
    bool modified = false;
    // The high half is 1 and the low half is 2, so swapped or cut halves would show in the version
    // string, which prints the value as the sixteen hex digits 0000000100000002.
    uint64_t sizes = 0x0000000100000002ull;
    // Mutable because the const getter above hands out a non-const pointer to it.
    mutable SystemEventDispatcher dispatcher;
    std::vector<int32_t> errors;
};

// A per-game manager that writes what reaches it into the test's journal, and runs a test's action inside
// its own call when the event type matches.
class JournalManager final : public NetworkGameManager
{
public:
    // The journal is held by reference and written to up to and including the destructor, so it
    // must outlive the manager object.
    JournalManager(Slot slot, std::vector<std::string>& journal) : mSlot(slot), mJournal(journal)
    {
        mJournal.push_back(std::string("make ") + SlotName(slot));
    }
    ~JournalManager() override
    {
        // Ending the game destroys the per-game managers. If that happened while one of them was
        // still inside OnNetEvent, control would return into a freed object; the flag makes such
        // an early end fail the test.
        EXPECT_FALSE(mInCall) << SlotName(mSlot) << " freed under its own call";
        mJournal.push_back(std::string("free ") + SlotName(mSlot));
    }
    void OnNetEvent(const NetEvent& event) override
    {
        // The line is written before the action runs, so the journal shows that the event arrived
        // even when the action asks for the end of the game.
        mJournal.push_back(std::string(SlotName(mSlot)) + " " + std::to_string(event.mType));
        if (onEvent && event.mType == onEventType)
        {
            // The flag brackets the action alone. It is read by the destructor, which must not run
            // between these two assignments.
            mInCall = true;
            onEvent();
            mInCall = false;
        }
    }
    void Update() override { mJournal.push_back(std::string("update ") + SlotName(mSlot)); }

    std::function<void()> onEvent;
    uint32_t onEventType = 0;

private:
    Slot mSlot;
    std::vector<std::string>& mJournal;
    bool mInCall = false;
};

class NetworkManagerTest : public ::testing::Test
{
protected:
    // Prepares the manager without starting a game: mClient is still null and no per-game manager
    // exists until a test calls StartGame.
    void SetUp() override
    {
        ClearLog();
        mManager.SetGame(&mGame);
        zarntest::UseRecordingClients(mManager, &mClient);
        for (size_t slot = 0; slot < size_t(Slot::Count); ++slot)
            mManager.SetGameManagerMaker(Slot(slot), [this, slot](const NetworkGameManagerContext& context) {
                // These checks run again at each start, for each slot: the client must already be
                // alive when the makers are called, and the logger and game must be the ones the
                // manager was given.
                EXPECT_FALSE(context.client.expired());
                EXPECT_EQ(context.logger, mLogger);
                EXPECT_EQ(context.game, &mGame);
                return std::make_unique<JournalManager>(Slot(slot), mJournal);
            });
    }
    void TearDown() override
    {
        // The game ends first, while the journal, the logger and the log capture are still there
        // for the managers that write on their way out.
        mManager.EndGame();
        mLog.reset();
        // All options are cleared before the saved ones are set. Enabling alone would add bits and
        // leave on whatever a test or a start had switched on, such as the verbose network log.
        zarn::DisableLoggingOption(~0u);
        zarn::EnableLoggingOption(mOptions);
    }

    // The cast holds because SetUp installs a JournalManager maker for all slots. A game must be
    // running, since the returned pointer is dereferenced, and the reference dies with that game.
    JournalManager& Manager(Slot slot) { return *static_cast<JournalManager*>(mManager.GetGameManager(slot)); }
    // Frames go to the client of the latest start, so a game must have been started before. The
    // events are handled when mManager.Update() runs, not here.
    void QueueFrame(std::vector<NetEvent> events) { mClient->frames.push_back(std::move(events)); }
    static NetEvent Event(uint32_t type)
    {
        NetEvent event;
        event.mType = type;
        return event;
    }
    // A fresh main log, and the engine's output from now on.
    void ClearLog()
    {
        // The old capture is dropped before the new one is made. A plain assignment would build
        // the new one first and have both alive at the same time.
        mLog.reset();
        mLog = std::make_unique<systemlibtest::MainLogCapture>();
        zarntest::ClearCapturedLog();
    }
    // Adds the hits in the main log to those in the engine's captured output, so that a test need
    // not know which of the two a message goes to. An expected count of 1 therefore also rules out
    // the same text in both.
    size_t CountLog(const std::string& text) const
    {
        const std::string engine = zarntest::CapturedLogText();
        size_t count = mLog->CountContaining(text);
        // The search goes on behind the match just found, so matches do not overlap: "aa" is found
        // twice in "aaaa". The text must not be empty, or the position would never advance.
        for (size_t at = engine.find(text); at != std::string::npos; at = engine.find(text, at + text.size()))
            ++count;
        return count;
    }

    // Read when the fixture is constructed, before SetUp or a start can change the options, so
    // TearDown can put back the state from before the test.
    const uint32_t mOptions = zarn::internal::sLoggingOptions.load();
    std::unique_ptr<systemlibtest::MainLogCapture> mLog;
    // Must be declared before mManager, whose initialiser copies it: members are initialised in
    // the order of their declaration.
    std::shared_ptr<zarntest::RecordingNetLogger> mLogger = std::make_shared<zarntest::RecordingNetLogger>();
    // Outlives the manager, whose managers write into it until they go.
    std::vector<std::string> mJournal;
    // Declared before the manager, which keeps a pointer to it, so that it is destroyed after the
    // manager.
    ManagerTestGame mGame;
    cNetworkManager mManager{mLogger};
    // Replaced at each start by the client made for that game. A test that wants to look at an
    // earlier client has to copy the pointer before the next start.
    std::shared_ptr<zarntest::RecordingGameClient> mClient;
};

TEST_F(NetworkManagerTest, AStartHandsTheClientItsSettingsAndMakesTheManagersInOrder)
{
    // These settings are made while no client exists. The manager has to keep them and pass them
    // to the client it makes later, which the checks on mClient below confirm.
    mManager.SetProgression(7);
    BadConnectionSimulatorSettings bad;
    bad.enabled = true;
    mManager.SetBadConnectionSettings(bad);
    mManager.SetShownJoinCodePopup(true);
    mManager.StartGame({3, 1}, NetworkGameType_Local);
    ASSERT_NE(mClient, nullptr);
    ASSERT_TRUE(mManager.IsInGame());
    // The flag was set just before the start, so a false answer here means that StartGame itself
    // clears it.
    EXPECT_FALSE(mManager.HasShownJoinCodePopup());

    const NetworkGameSettings& settings = mClient->settings;
    EXPECT_EQ(settings.gameType, uint32_t(NetworkGameType_Local));
    EXPECT_EQ(settings.gameName, "Quorlan");
    EXPECT_EQ(settings.maxClients, 4);
    EXPECT_EQ(settings.maxPlayersPerClient, 4);
    EXPECT_EQ(settings.maxPlayers, 4);
    // The order given to StartGame is kept: 3 stays in front of 1 and the list is not sorted.
    EXPECT_EQ(settings.localInputIDs, (std::vector<InputID>{3, 1}));
    std::string version;
    uint32_t hash = 0;
    // The version is asked for separately and compared with what the client got, so both must be
    // built from the same state. Changing a registry or the game data between the start and this
    // call would make them differ.
    mManager.GetNetworkVersionString(version, hash);
    EXPECT_EQ(settings.networkVersion, version);
    EXPECT_EQ(settings.networkVersionHash, hash);
    char line[300];
    std::snprintf(line, sizeof(line), "Network Version: %s (hash:%08x)", version.c_str(), hash);
    EXPECT_EQ(CountLog(line), 1u);
    EXPECT_EQ(mClient->progression, 7);
    EXPECT_TRUE(mClient->badConnection.enabled);
    EXPECT_EQ(mManager.GetGameType(), uint32_t(NetworkGameType_Local));
    // The managers are made in the order of the slot values, which is neither the order in which
    // they receive events nor the one in which they are freed.
    EXPECT_EQ(mJournal, (std::vector<std::string>{"make notifications", "make players", "make quests", "make host",
                                                  "make chat", "make town", "make world", "make playerdata"}));
    EXPECT_FALSE(zarn::IsLoggingOptionEnabled(zarn::LoggingOption_VerboseNetwork)) << "a Local game is quiet";

    // A join-code game carries its code and groups, and speaks up.
    const std::vector<std::string> groups = {"g1", "g2"};
    // Started while the Local game is still running: that game is ended first, and mClient then
    // points to the new client.
    mManager.StartGame({0}, NetworkGameType_InviteWithJoinCode, IPEndpoint(), "AB12C", &groups);
    EXPECT_EQ(mClient->settings.joinCode, "AB12C");
    EXPECT_EQ(mClient->settings.steamGroupIDs, groups);
    EXPECT_TRUE(zarn::IsLoggingOptionEnabled(zarn::LoggingOption_VerboseNetwork));
}

TEST_F(NetworkManagerTest, OnlyALocalGameStartsWithOnlinePlayOffAndNoneWithoutAClient)
{
    mGame.onlineEnabled = false;
    for (uint32_t type : {NetworkGameType_PlayWithFriends, NetworkGameType_Invite, NetworkGameType_PlayTogether,
                          NetworkGameType_PlayWithJoinCode, NetworkGameType_InviteWithJoinCode})
    {
        // Cleared per type, so that the count of 1 belongs to this start and is not the sum over
        // the types tried before.
        ClearLog();
        mManager.StartGame({0}, type);
        EXPECT_FALSE(mManager.IsInGame()) << type;
        EXPECT_EQ(CountLog("Online gameplay disabled!"), 1u) << type;
        // No version line means that the refusal comes before the version is logged, so a refused
        // start leaves no trace of a game in the log.
        EXPECT_EQ(CountLog("Network Version:"), 0u) << type;
    }
    mManager.StartGame({0}, NetworkGameType_Local);
    EXPECT_TRUE(mManager.IsInGame());
    mManager.EndGame();

    // With the maker gone even a Local game, which just started without trouble, cannot start. The
    // queries below must then answer without a client to ask.
    mManager.SetClientMaker(nullptr);
    ClearLog();
    mManager.StartGame({0}, NetworkGameType_Local);
    EXPECT_FALSE(mManager.IsInGame());
    EXPECT_EQ(CountLog("Unable to initialize network."), 1u);
    EXPECT_TRUE(mManager.IsHost());
    EXPECT_TRUE(mManager.IsLobbyOffline());
    EXPECT_EQ(mManager.GetGameType(), uint32_t(NetworkGameType_Local));
    EXPECT_FALSE(mManager.IsLoggedOn()) << "a game without an online client is not logged on";
}

TEST_F(NetworkManagerTest, TheVersionNamesTheRegistriesAndTheDataAndHashesToItsCrc)
{
    mManager.SetVersionBase("v1");
    std::string version;
    uint32_t hash = 0;
    // The hash is handed back twice, as the return value and through the second argument, and the
    // two must agree.
    const uint32_t result = mManager.GetNetworkVersionString(version, hash);
    // Nothing is finalised yet, so every registry's CRC is 0.
    EXPECT_EQ(version, "v1 0 0 0 0000000100000002");
    EXPECT_EQ(result, hash);
    // The CRC starts from 0 and covers the characters of the string without its terminating zero.
    // Including the terminator would change the hash.
    EXPECT_EQ(hash, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(version.data()), uInt(version.size()))));

    // The CRCs count once the registries are finalised. Two of the three are filled here and the
    // third is left alone, so its field in the version must stay 0.
    mManager.GetTagRegistry().AddTagName("player");
    mManager.GetTagRegistry().Finalize();
    mManager.GetStringRegistry(StringRegistryType::PlayerData).AddString("hat");
    mManager.GetStringRegistry(StringRegistryType::PlayerData).Finalize();
    std::string tagged;
    uint32_t taggedHash = 0;
    mManager.GetNetworkVersionString(tagged, taggedHash);
    char expected[128];
    // The PlayerData strings come first and the tags third. %X writes a CRC without leading zeros,
    // while the data sizes behind them have a fixed width of sixteen digits.
    std::snprintf(expected, sizeof(expected), "v1 %X 0 %X 0000000100000002",
                  mManager.GetStringRegistry(StringRegistryType::PlayerData).GetCRC(),
                  mManager.GetTagRegistry().GetCRC());
    EXPECT_EQ(tagged, expected);
    EXPECT_NE(taggedHash, hash);

    // The mark is appended to the finished text, so modified data of the same sizes still gives
    // another version and another hash.
    mGame.modified = true;
    std::string modded;
    uint32_t moddedHash = 0;
    mManager.GetNetworkVersionString(modded, moddedHash);
    EXPECT_EQ(modded, tagged + "_modded");
    EXPECT_NE(moddedHash, taggedHash);

    cNetworkManager fresh;
    EXPECT_EQ(fresh.GetVersionBase(), BuildInfo::GetAppVersionString());
}

TEST_F(NetworkManagerTest, AFrameHandsEachEventToTheManagersInTheirOrderThenUpdatesThem)
{
    mManager.StartGame({0}, NetworkGameType_Local);
    // Drops the "make" lines of the start, so that the comparison below covers this frame alone.
    mJournal.clear();
    QueueFrame({Event(NetEventType_ClientAdded), Event(NetEventType_LobbyConnected)});
    mManager.Update();
    // The event order differs from the slot order: the world and player data come first and the
    // host state last.
    const std::vector<std::string> order = {"world", "playerdata", "players", "quests",
                                            "notifications", "chat", "town", "host"};
    std::vector<std::string> expected;
    // The events form the outer loop: all eight managers get the first event before any of them
    // gets the second. With 2 times 8 event lines and 5 updates the journal must hold 21 lines.
    for (uint32_t type : {uint32_t(NetEventType_ClientAdded), uint32_t(NetEventType_LobbyConnected)})
        for (const std::string& name : order)
            expected.push_back(name + " " + std::to_string(type));
    // Updates have an order of their own, with the host first. The quests, chat and town managers
    // get no update, and the exact comparison would fail if they did.
    for (const char* name : {"host", "players", "playerdata", "world", "notifications"})
        expected.push_back(std::string("update ") + name);
    EXPECT_EQ(mJournal, expected);
    EXPECT_TRUE(mManager.IsInGame());
}

TEST_F(NetworkManagerTest, AnErrorEventEndsTheGameAfterTheFrameAndDropsItsOtherEvents)
{
    mManager.StartGame({0}, NetworkGameType_Local);
    const std::shared_ptr<zarntest::RecordingGameClient> client = mClient;
    mJournal.clear();
    // The Local start switched this option off, as the first test shows, so it is switched on
    // again before the frame whose log lines are counted below.
    zarn::EnableLoggingOption(zarn::LoggingOption_VerboseNetwork);
    NetEvent error = Event(NetEventType_Error);
    error.mErrorCode = NetworkError_DisconnectedFromHost;
    // The code is set on the client as well as in the event. The end of a game reports the
    // client's last error, as ARunningGameEndsBeforeTheNextStarts shows without an error event.
    client->lastError = NetworkError_DisconnectedFromHost;
    // The error stands between two ordinary events, which separates what was handed out before it
    // from what must be dropped after it.
    QueueFrame({Event(NetEventType_ClientAdded), error, Event(NetEventType_ClientRemoved)});
    mManager.Update();

    std::vector<std::string> expected;
    for (uint32_t type : {uint32_t(NetEventType_ClientAdded), uint32_t(NetEventType_Error)})
    {
        for (const char* name : {"world", "playerdata", "players", "quests", "notifications", "chat", "town"})
            expected.push_back(name + std::string(" ") + std::to_string(type));
        if (type == NetEventType_ClientAdded)
            expected.push_back("host " + std::to_string(type));
    }
    // The freeing order is compared too: the players and quests go before the notifications,
    // unlike when they were made. With 8 lines for the first event, 7 for the error and 8 frees
    // the journal holds 23 lines.
    for (const char* name : {"players", "quests", "notifications", "host", "chat", "town", "world", "playerdata"})
        expected.push_back(std::string("free ") + name);
    EXPECT_EQ(mJournal, expected) << "the error reaches no host state, the next event nobody, no update runs";

    EXPECT_FALSE(mManager.IsInGame());
    EXPECT_TRUE(client->left);
    EXPECT_EQ(client->updatesAfterLeaving, 60) << "one second of farewell on the client's clock";
    EXPECT_EQ(mManager.GetLastError(), NetworkError_DisconnectedFromHost);
    // One entry exactly: the error event and the end of the game that follows it must not both
    // notify the scripts.
    EXPECT_EQ(mGame.errors, std::vector<int32_t>{NetworkError_DisconnectedFromHost});
    EXPECT_EQ(mLogger->Count("cNetworkManager received an error! (error= DisconnectedFromHost)\n"), 1u);
    EXPECT_EQ(mLogger->Count("Ending Networkgame with Error: DisconnectedFromHost\n"), 1u);
}

TEST_F(NetworkManagerTest, AnErrorFreeEndTellsTheScriptsNothing)
{
    for (bool byEvent : {false, true})
    {
        mManager.StartGame({0}, NetworkGameType_Local);
        if (byEvent)
        {
            // A lobby that disconnects ends the game during Update without an error code, so it
            // must look the same to the scripts as a call of EndGame.
            QueueFrame({Event(NetEventType_LobbyDisconnected)});
            mManager.Update();
        }
        else
        {
            mManager.EndGame();
        }
        EXPECT_FALSE(mManager.IsInGame()) << byEvent;
        EXPECT_EQ(mManager.GetLastError(), 0) << byEvent;
    }
    // Checked after both rounds. The list is never emptied in between, so a notification from
    // either way of ending would still be in it.
    EXPECT_TRUE(mGame.errors.empty());
    EXPECT_EQ(mLogger->Count("Ending Networkgame with Error: OK\n"), 0u);
    mManager.EndGame();
    EXPECT_TRUE(mGame.errors.empty()) << "ending outside a game does nothing";
}

TEST_F(NetworkManagerTest, StartsAndEndsFromAManagersCallTakeEffectAfterTheFrame)
{
    struct Case
    {
        const char* what;
        bool start;
        Slot caller;
    };
    // The callers stand at different places in the event order: the world data is first, the
    // quests fourth and the host state last. A request must be held back in all of these
    // positions, also when no manager is left to be served.
    const Case cases[] = {
        {"an end from the first manager", false, Slot::WorldData},
        {"an end from the host state", false, Slot::HostState},
        {"a start from a middle manager", true, Slot::QuestManager},
    };
    for (const Case& row : cases)
    {
        mManager.StartGame({0}, NetworkGameType_Local);
        const std::shared_ptr<zarntest::RecordingGameClient> first = mClient;
        // This reference is good until Update returns, because the end or the restart frees the
        // manager behind it. Nothing below may use it after that.
        JournalManager& caller = Manager(row.caller);
        caller.onEventType = NetEventType_ClientAdded;
        // Captures the loop's locals by reference. That works because the manager holding this
        // function is freed before the iteration ends, at the latest by the EndGame at its bottom.
        caller.onEvent = [&] {
            if (row.start)
                mManager.StartGame({5}, NetworkGameType_Local);
            else
                mManager.EndGame();
            EXPECT_TRUE(mManager.IsInGame()) << row.what << ": nothing goes under the caller";
            EXPECT_FALSE(first->left) << row.what;
        };
        mJournal.clear();
        QueueFrame({Event(NetEventType_ClientAdded), Event(NetEventType_ClientRemoved)});
        mManager.Update();
        const std::string removed = " " + std::to_string(NetEventType_ClientRemoved);
        // The journal may hold "free" lines here and, after a restart, "make" lines of the new
        // game. The loop rejects just the second event of the frame and the updates, which must
        // both be dropped once an end is pending.
        for (const std::string& line : mJournal)
        {
            EXPECT_EQ(line.find(removed), std::string::npos) << row.what << ": " << line;
            EXPECT_NE(line.find("update"), 0u) << row.what << ": " << line;
        }
        EXPECT_TRUE(first->left) << row.what;
        // A requested end leaves no game, while a requested start leaves the new one running by
        // the time Update returns.
        EXPECT_EQ(mManager.IsInGame(), row.start) << row.what;
        if (row.start)
        {
            EXPECT_NE(mClient, first) << row.what;
            EXPECT_EQ(mClient->settings.localInputIDs, std::vector<InputID>{5}) << row.what;
            EXPECT_NE(mManager.GetGameManager(Slot::WorldData), nullptr) << row.what;
        }
        mManager.EndGame();
    }
}

TEST_F(NetworkManagerTest, ARunningGameEndsBeforeTheNextStarts)
{
    mManager.StartGame({0}, NetworkGameType_Local);
    const std::shared_ptr<zarntest::RecordingGameClient> first = mClient;
    // Set on the client without an error event, so the code the scripts hear of must come from
    // asking the client when its game ends.
    first->lastError = NetworkError_Kicked;
    // The old game is ended inside this call, which reports Kicked to the scripts, and only then
    // does the new one begin. So the error list holds the code while GetLastError already answers
    // 0.
    mManager.StartGame({1}, NetworkGameType_Local);
    EXPECT_TRUE(first->left);
    EXPECT_NE(mClient, first);
    EXPECT_EQ(mManager.GetLastError(), 0) << "a start clears the error the last game ended with";
    EXPECT_EQ(mGame.errors, std::vector<int32_t>{NetworkError_Kicked});
}

TEST_F(NetworkManagerTest, TheRoomNumberIsKeptUntilTheGameEnds)
{
    struct Step
    {
        uint16_t sequence;
        bool changed;
    };
    // The answer says whether the number differs from the one held, not whether it is newer: 7
    // again gives false, and so does 0xFFFF again, but stepping down from 2 to 1 gives true.
    const Step steps[] = {{7, true}, {7, false}, {8, true}, {0xFFFF, true}, {0xFFFF, false}, {2, true}, {1, true}};
    mManager.StartGame({0}, NetworkGameType_Local);
    EXPECT_FALSE(mManager.HasSimSeqNr());
    for (const Step& step : steps)
    {
        EXPECT_EQ(mManager.AdoptRoomSimSeqNr(step.sequence), step.changed) << step.sequence;
        EXPECT_EQ(mManager.GetSimSeqNr(), step.sequence);
    }
    mManager.EndGame();
    EXPECT_FALSE(mManager.HasSimSeqNr());
    // Cleared so that the count below covers this one query. Callers that must not cause the
    // report ask HasSimSeqNr first.
    ClearLog();
    EXPECT_EQ(mManager.GetSimSeqNr(), 0) << "asking without a room is reported and answers 0";
    EXPECT_EQ(CountLog("mSimSeqNr.m_isValid"), 1u);
}

TEST_F(NetworkManagerTest, TheClientsShareTheStoreThatKeepsTheBanList)
{
    std::shared_ptr<NetworkStorageManager> handed;
    // Takes the place of the recording maker from SetUp, to look at the services a client is given
    // at its start. The local it writes to is captured by reference, so no start may follow once
    // this test has returned.
    mManager.SetClientMaker([&](const NetworkGameSettings&, const NetworkClientServices& services) {
        handed = services.storage;
        EXPECT_EQ(services.logger, mLogger);
        EXPECT_EQ(services.lobbyService, mManager.GetLobbyService());
        EXPECT_EQ(services.friends, mManager.GetFriendsManager());
        return std::make_shared<zarntest::RecordingGameClient>();
    });
    mManager.StartGame({0}, NetworkGameType_Local);
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(handed, mManager.GetStorageManager());
    // The entry is written through the client's pointer and cleared through the manager. It can
    // only vanish if both work on the same store.
    handed->Set("BannedList", {1, 2});
    mManager.ResetBanList();
    std::vector<uint8_t> out;
    EXPECT_FALSE(handed->Get("BannedList", out));
}

// Nothing takes the events yet: a list kept across frames would grow for the whole session and hold every join
// secret it was ever sent.
class NetworkManagerDiscordTest : public ::testing::Test
{
protected:
    void Notify(const std::string& line) { mDiscord.Notify(line); }

    zarntest::TempDir mDir;
    zarntest::DiscordStandInFiles mDiscord{mDir.Str()};
};

TEST_F(NetworkManagerDiscordTest, DiscordEventsLastOnlyUntilTheNextFrame)
{
    cNetworkManager manager;
    ASSERT_TRUE(manager.GetDiscordManager()->IsEnabled());
    manager.Update();
    Notify("join secret-1");
    Notify("invite 1 77 Inviter secret-2");
    // Both notifications arrive in one frame and keep their order. The join event carries its
    // secret as such, while the invite's last word comes out as its text.
    manager.Update();
    ASSERT_EQ(manager.GetDiscordEvents().size(), 2u);
    EXPECT_EQ(manager.GetDiscordEvents()[0].GetJoinSecret(), "secret-1");
    EXPECT_EQ(manager.GetDiscordEvents()[1].GetText(), "secret-2");
    // A frame without notifications must still empty the list, and not leave the last events
    // standing until new ones come.
    manager.Update();
    EXPECT_TRUE(manager.GetDiscordEvents().empty());
    Notify("join secret-3");
    manager.Update();
    // One event and not three: the list is replaced by what this frame brought, not added to.
    ASSERT_EQ(manager.GetDiscordEvents().size(), 1u);
    EXPECT_EQ(manager.GetDiscordEvents()[0].GetJoinSecret(), "secret-3");
}

} // namespace
