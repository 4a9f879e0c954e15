// TheSim's window and netbook rows, the Steam identity rows, the online and data-collection preferences,
// game statistics, metrics and problem reports, and what TheSim cancels when it is collected.

#include "gameservicelib/account_manager.h"
#include "lua_test_support.h"
#include "mureonline/metrics.h"
#include "mureonline/mod_workshop.h"
#include "mureonline/mure_online.h"
#include "platform/steam/steam_client.h"
#include "simlib/feedback_request.h"
#include "simlib/lua_query_callback_registry.h"
#include "systemlib/steam/steam_mod_workshop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

class ServicesGame : public luatest::TestGame
{
public:
    // The game-wide consent: the player agreed to go online.
    ServicesGame() { onlineEnabled = true; }
    bool HasWindowFocus() const override { return focused; }
    bool IsNetbookMode() const override { return netbook; }
    void SetNetbookMode(bool on) override
    {
        netbook = on;
        calls.push_back(on ? "netbook on" : "netbook off");
    }
    void SaveNetbookModeSetting() override { calls.push_back("save netbook"); }
    // Records the request without touching onlineEnabled, so a script's switch can be seen in
    // calls but doesn't alter the game-wide consent that the data-collection tests set by hand.
    void SetOnlineEnabled(bool enabled) override { calls.push_back(enabled ? "online on" : "online off"); }
    bool IsInNetworkGame() const override { return inNetworkGame; }
    // Null until a test points online at a client of its own, which is how the case without a
    // client is produced.
    MureOnline* GetMureOnline() const override { return online; }
    // Keeps a copy of the whole request and answers with a fixed name, so a test can check both
    // the arguments going in and the string coming back to Lua.
    std::string CreateFeedback(const FeedbackRequest& request) override
    {
        feedback.push_back(request);
        return "FEEDBACK:feedback_1.zip";
    }
    void CancelFeedback() override { calls.push_back("cancel feedback"); }

    bool focused = true;
    bool netbook = false;
    bool inNetworkGame = false;
    MureOnline* online = nullptr;
    std::vector<std::string> calls;
    std::vector<FeedbackRequest> feedback;
};

class OnlineRowsTest : public luatest::SimulationTest
{
protected:
    void SetUp() override
    {
        SimulationTest::SetUp();
        for (const char* name : kSteamVariables)
        {
            // getenv returns a pointer into the environment, so the text is copied into the saved
            // pair before unsetenv can invalidate it. The bool tells a variable that was unset
            // from one that was set to an empty string.
            const char* value = std::getenv(name);
            mSavedEnvironment.emplace_back(value != nullptr, value != nullptr ? value : "");
            unsetenv(name);
        }
        // The globals point at members of this fixture, so they are valid just for one test and
        // TearDown clears them again.
        gAccountManager = &mAccounts;
        gLuaQueryCallbackRegistry = &mQueries;
        mWorkshop = std::make_unique<ModWorkshop>(std::make_unique<SteamModWorkshop>());
        gModWorkshop = mWorkshop.get();
    }
    void TearDown() override
    {
        // The simulation goes first, while the registry and the workshop are still reachable,
        // since its proxy cancels queries and downloads on the way out. It belongs to the base
        // fixture, so without this line it would also outlive mServices, the game it was built on.
        mSimulation.reset();
        // The global is cleared before the object is destroyed, so nothing can reach the workshop
        // through it in between.
        gModWorkshop = nullptr;
        mWorkshop.reset();
        gLuaQueryCallbackRegistry = nullptr;
        gAccountManager = nullptr;
        // Undoes the Init of the tests that started Steam, so the next test begins without a
        // signed-in user.
        steam::Shutdown();
        // The saved pairs were pushed in the order of kSteamVariables, so index i names the same
        // variable in both. A variable that was unset is removed again instead of being set to an
        // empty string.
        for (size_t i = 0; i < std::size(kSteamVariables); ++i)
        {
            if (mSavedEnvironment[i].first)
                setenv(kSteamVariables[i], mSavedEnvironment[i].second.c_str(), 1);
            else
                unsetenv(kSteamVariables[i]);
        }
        SimulationTest::TearDown();
    }

    // Writes the entry-point script first because Reset runs the simulation's scripts, then builds
    // the simulation on mServices. Tests call it themselves, which lets them set environment
    // variables or start Steam beforehand, and they assert on the result because Run needs a
    // working simulation.
    bool StartServices()
    {
        mData.Write("scripts/main.lua", luatest::kRecordingEntryPoints);
        mSimulation = std::make_unique<cSimulation>(&mServices);
        return mSimulation->Reset();
    }

    // SetUp and TearDown both walk this list, so a variable added here is hidden and restored
    // without further changes.
    static constexpr const char* kSteamVariables[] = {"ZARN_STEAM_BETA", "ZARN_STEAM_LANGUAGE", "ZARN_STEAM_USER_ID"};

    ServicesGame mServices;
    cAccountManager mAccounts;
    std::vector<std::pair<bool, std::string>> mSavedEnvironment;
    LuaQueryCallbackRegistry mQueries;
    std::unique_ptr<ModWorkshop> mWorkshop;
};

TEST_F(OnlineRowsTest, WindowAndNetbookRowsReachTheGame)
{
    ASSERT_TRUE(StartServices());
    // The two answers around the change of focused show that the row asks the game each time and
    // keeps no copy.
    EXPECT_EQ(Run("return TheSim:HasWindowFocus()"), "true");
    mServices.focused = false;
    EXPECT_EQ(Run("return TheSim:HasWindowFocus()"), "false");

    EXPECT_EQ(Run("return TheSim:IsNetbookMode()"), "false");
    // The mode is changed before the choice is kept.
    Run("TheSim:SetNetbookMode(true)");
    EXPECT_EQ(Run("return TheSim:IsNetbookMode()"), "true");
    // Switching off before on gives two different entries, so the comparison below also proves the
    // order in which they arrived.
    Run("TheSim:SetOnlineEnabled(false) TheSim:SetOnlineEnabled(true) TheSim:CancelFeedback()");
    // One SetNetbookMode call yields two entries, the change and then the save. Focus and mode
    // queries leave no entry.
    EXPECT_EQ(mServices.calls,
              (std::vector<std::string>{"netbook on", "save netbook", "online off", "online on", "cancel feedback"}));
}

TEST_F(OnlineRowsTest, SteamIdentityRows)
{
    // This id is 76561197960265728 + 22202, and the first number is a multiple of 2^32, so the low
    // half that appears in the user name is 22202.
    setenv("ZARN_STEAM_USER_ID", "76561197960287930", 1);
    setenv("ZARN_STEAM_LANGUAGE", "german", 1);
    ASSERT_TRUE(steam::Init());
    ASSERT_TRUE(StartServices());
    // The account number is the low 32 bits of the 64-bit id.
    EXPECT_EQ(Run("return TheSim:GetUsersName()"), "22202@steam");
    // SetUp removed the beta variable, so this is the answer when no beta is named.
    EXPECT_EQ(Run("return TheSim:GetCurrentBetaName()"), "default");
    EXPECT_EQ(Run("return TheSim:GetPreferredLanguage()"), "de");

    // The Steam client is restarted around the new variables while the simulation keeps running.
    // The changed answers below therefore show that the rows ask the client at call time.
    steam::Shutdown();
    setenv("ZARN_STEAM_LANGUAGE", "no such language", 1);
    setenv("ZARN_STEAM_BETA", "nightly", 1);
    ASSERT_TRUE(steam::Init());
    EXPECT_EQ(Run("return TheSim:GetCurrentBetaName()"), "nightly");
    // Assigning to a local would hide the difference between returning nil and returning nothing.
    // select('#') counts the values, and 1 shows that an unknown language gives one explicit nil.
    EXPECT_EQ(Run("local code = TheSim:GetPreferredLanguage() return code == nil, select('#', "
                  "TheSim:GetPreferredLanguage())"),
              "true|1");
}

TEST_F(OnlineRowsTest, DataCollectionTestNeedsConsentAndLocalDataOrANetworkGame)
{
    ASSERT_TRUE(StartServices());
    struct Case
    {
        bool consent;
        const char* name;
        bool inNetworkGame;
        bool disabled;
    };
    // Collection is allowed when there is consent and either a network game or the name
    // is_only_local_users_data. For example, "kills" with consent is disabled outside a network
    // game and enabled inside one, while without consent even the local-data name is disabled.
    const Case cases[] = {
        {true, "", false, true},
        {true, "kills", false, true},
        {true, "is_only_local_users_data", false, false},
        {true, "", true, false},
        {true, "kills", true, false},
        {false, "is_only_local_users_data", false, true},
        {false, "", true, true},
        {false, "is_only_local_users_data", true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + (c.consent ? " consent" : " no consent") +
                     (c.inNetworkGame ? " in network game" : ""));
        mServices.inNetworkGame = c.inNetworkGame;
        // No agreements document exists, so the choice is kept for the run but reported as not saved.
        EXPECT_EQ(Run(std::string("return TheSim:SetDataCollectionSetting(") + (c.consent ? "true" : "false") + ")"),
                  "false");
        // The value reads back although the setter has just returned false, because false there
        // means not saved, not refused.
        EXPECT_EQ(Run("return TheSim:GetDataCollectionSetting()"), c.consent ? "true" : "false");
        EXPECT_EQ(mSimulation->IsDataCollectionDisabled(c.name), c.disabled);
        // The Lua row takes no name, so it can be compared only with the cases whose name is
        // empty.
        if (c.name[0] == '\0')
        {
            EXPECT_EQ(Run("return TheSim:IsDataCollectionDisabled()"), c.disabled ? "true" : "false");
        }
    }

    // The game-wide record saying no is enough, whatever the player's own record says.
    Run("TheSim:SetDataCollectionSetting(true)");
    mServices.inNetworkGame = true;
    // Establishes that collection is allowed at this point, so the two checks that follow can fail
    // for no other reason than the change to onlineEnabled.
    EXPECT_FALSE(mSimulation->IsDataCollectionDisabled(""));
    mServices.onlineEnabled = false;
    EXPECT_TRUE(mSimulation->IsDataCollectionDisabled(""));
    // The exception for local data lifts the need for a network game but not the need for consent.
    EXPECT_TRUE(mSimulation->IsDataCollectionDisabled("is_only_local_users_data"));
}

TEST_F(OnlineRowsTest, ConsentDefaultsToAllowedAndFollowsTheSteamUser)
{
    ASSERT_TRUE(StartServices());
    // With no choice made, consent reads as given.
    EXPECT_EQ(Run("return TheSim:GetDataCollectionSetting()"), "true");
    Run("TheSim:SetDataCollectionSetting(false)");
    // Another signed-in user, at the next start, has made no choice yet: the choice is kept by the user's id.
    setenv("ZARN_STEAM_USER_ID", "76561197960265729", 1);
    ASSERT_TRUE(steam::Init());
    // A fresh manager plays the part of the next start, with no choice in memory. It lives on this
    // stack frame, so the global must be pointed elsewhere before the test ends.
    cAccountManager other;
    gAccountManager = &other;
    EXPECT_EQ(Run("return TheSim:GetDataCollectionSetting()"), "true");
    // The first manager still answers false although another Steam user is now signed in, so a
    // running manager doesn't switch to the new user's choice.
    gAccountManager = &mAccounts;
    EXPECT_EQ(Run("return TheSim:GetDataCollectionSetting()"), "false");
    gAccountManager = nullptr;
    // Without a manager, reading falls back to allowed and writing reports that nothing was saved.
    // Neither raises an error.
    EXPECT_EQ(Run("return TheSim:GetDataCollectionSetting(), TheSim:SetDataCollectionSetting(true)"), "true|false");
}

TEST_F(OnlineRowsTest, GameStatsAreSentOnlyWhenCollectionAllowsThem)
{
    ASSERT_TRUE(steam::Init());
    ASSERT_TRUE(StartServices());
    float value = 0.0f;

    // Outside a network game an ordinary statistic stays here, and its arguments are not even read.
    EXPECT_EQ(Run("TheSim:SendGameStat('wins', 3) TheSim:SendGameStat() return 'ok'"), "ok");
    // GetStat fails for a name that was never stored, which separates a dropped statistic from one
    // stored as 0.
    EXPECT_FALSE(steam::GetStat("wins", &value));

    mServices.inNetworkGame = true;
    Run("TheSim:SendGameStat('wins', 3.5)");
    ASSERT_TRUE(steam::GetStat("wins", &value));
    EXPECT_FLOAT_EQ(value, 3.5f);
    // The same missing argument that passed silently above is an error here, because in a network
    // game collection is allowed and the row goes on to read its arguments.
    EXPECT_NE(Run("TheSim:SendGameStat('wins')").find("number expected, got no value"), std::string::npos);

    // The 9 must be dropped, so the 3.5 stored earlier is still there afterwards.
    Run("TheSim:SetDataCollectionSetting(false) TheSim:SendGameStat('wins', 9)");
    ASSERT_TRUE(steam::GetStat("wins", &value));
    EXPECT_FLOAT_EQ(value, 3.5f);

    // Without the statistics interface nothing happens.
    Run("TheSim:SetDataCollectionSetting(true)");
    // Consent is back and the game is still a network game, so the absent Steam interface is the
    // one reason left for the call to do nothing.
    steam::Shutdown();
    EXPECT_EQ(Run("TheSim:SendGameStat('losses', 1) return 'ok'"), "ok");
}

TEST_F(OnlineRowsTest, MetricsRowsReachTheOnlineClientWhenThereIsOne)
{
    ASSERT_TRUE(StartServices());
    // No client: nothing to reach, and no error.
    EXPECT_EQ(Run("TheSim:BeginMetricsSession() TheSim:SendMetricsData('start') TheSim:EndMetricsSession() "
                  "return 'ok'"),
              "ok");

    // The client is a local of this test while the simulation lasts until TearDown, so the pointer
    // handed to the game has to be cleared at the end.
    MureOnline online("quorlan", 1, "Linux", "Dev", "dev", nullptr, nullptr);
    mServices.online = &online;
    // Metrics off: nothing to reach.
    Run("TheSim:BeginMetricsSession() TheSim:SendMetricsData('dropped')");
    EXPECT_FALSE(online.HasMetrics());

    // No analytics token: the events wait in the sender's queue.
    online.CreateMetrics("http://127.0.0.1:1/write");
    Metrics* metrics = online.GetMetrics();
    ASSERT_NE(metrics, nullptr);
    // No script has begun a session on these metrics yet. The queue checked below starts with
    // SESSION_BEGIN and then SESSION_END, so CreateMetrics opened the session that this call
    // closes.
    Run("TheSim:EndMetricsSession()");
    // An empty id means that no session is open.
    EXPECT_EQ(metrics->GetSessionID(), "");
    Run("TheSim:BeginMetricsSession()");
    EXPECT_NE(metrics->GetSessionID(), "");
    // The second argument is optional: both nil and a missing one are accepted. The number 7 as
    // the event type passes too, since Lua converts numbers to strings.
    Run("TheSim:SendMetricsData('level', '{\"n\":2}') TheSim:SendMetricsData('start', nil) TheSim:SendMetricsData(7)");
    const std::vector<MetricsEvent> events = metrics->GetQueue()->GetQueuedEvents();
    std::vector<std::string> types;
    for (const MetricsEvent& event : events)
        types.push_back(event.EventType);
    // The events sent before the metrics existed are absent: there is no "dropped", and the single
    // "start" is the later one. Three session events come first, which puts "level" at index 3 and
    // "start" at index 4 for the checks below.
    EXPECT_EQ(types, (std::vector<std::string>{"SESSION_BEGIN", "SESSION_END", "SESSION_BEGIN", "level", "start", "7"}));
    EXPECT_EQ(events[3].GameData, "{\"n\":2}");
    EXPECT_EQ(events[4].GameData, "");
    // Cleared before the local client is destroyed, so the game isn't left holding a dangling
    // pointer during TearDown.
    mServices.online = nullptr;
}

TEST_F(OnlineRowsTest, FeedbackArgumentsReachTheGame)
{
    ASSERT_TRUE(StartServices());
    EXPECT_EQ(Run("return TheSim:CreateFeedback('title', 'it broke', 'x', 'crash', 'status', 'info', 3, true, false, "
                  "true, false, true, false)"),
              "FEEDBACK:feedback_1.zip");
    ASSERT_EQ(mServices.feedback.size(), 1u);
    const FeedbackRequest& first = mServices.feedback[0];
    EXPECT_EQ(first.title, "title");
    EXPECT_EQ(first.description, "it broke");
    EXPECT_EQ(first.ignoredText, "x");
    EXPECT_EQ(first.category, "crash");
    EXPECT_EQ(first.gameStatus, "status");
    EXPECT_EQ(first.info, "info");
    // Lua passed 3 and the request holds 2, because the index counts from 0.
    EXPECT_EQ(first.experienceIndex, 2);
    // The six flags were passed alternating true and false, so two neighbours read in the wrong
    // order would show up here.
    EXPECT_TRUE(first.includeSave);
    EXPECT_FALSE(first.includeScreenshot);
    EXPECT_TRUE(first.includeLog);
    EXPECT_FALSE(first.includeReplay);
    EXPECT_TRUE(first.includePerfStats);
    EXPECT_FALSE(first.includeProfile);
    // The build type is the fourteenth argument and was left out. A separate flag records that, so
    // absence isn't confused with an empty string.
    EXPECT_FALSE(first.hasDisabledBuildType);

    // Levels count from 1; anything outside 1..5 names no experience.
    struct Level
    {
        const char* argument;
        int32_t index;
    };
    // Fractions are cut off, so 5.9 counts as level 5 and gives 4. The value 1e300 doesn't fit an
    // integer and 0/0 is not a number, so both need a range check before any conversion.
    const Level levels[] = {{"nil", -1}, {"0", -1},  {"1", 0},      {"5", 4},   {"5.9", 4},
                            {"6", -1},   {"-1", -1}, {"1e300", -1}, {"0/0", -1}};
    for (const Level& level : levels)
    {
        SCOPED_TRACE(level.argument);
        // Emptied each round so that element 0 is the request of the current level.
        mServices.feedback.clear();
        Run(std::string("TheSim:CreateFeedback('a', 'b', 'c', 'd', 'e', 'f', ") + level.argument +
            ", 1, 'yes', nil, true, true, true, 'retail')");
        ASSERT_EQ(mServices.feedback.size(), 1u);
        EXPECT_EQ(mServices.feedback[0].experienceIndex, level.index);
        // Flags that are not booleans read as false.
        EXPECT_FALSE(mServices.feedback[0].includeSave);
        EXPECT_FALSE(mServices.feedback[0].includeScreenshot);
        EXPECT_TRUE(mServices.feedback[0].includeProfile);
        EXPECT_TRUE(mServices.feedback[0].hasDisabledBuildType);
        EXPECT_EQ(mServices.feedback[0].disabledBuildType, "retail");
    }
}

TEST_F(OnlineRowsTest, ArgumentErrors)
{
    ASSERT_TRUE(StartServices());
    struct Case
    {
        const char* call;
        const char* error;
    };
    // The boolean rows take no substitutes: 1, 'true', nil and a missing value are all refused.
    // SendMetricsData reports bad arguments even though this game has no online client, so it
    // reads them before looking for one.
    const Case cases[] = {
        {"TheSim:SetNetbookMode(1)", "Expected boolean"},
        {"TheSim:SetNetbookMode()", "Expected boolean"},
        {"TheSim:SetOnlineEnabled('true')", "Expected boolean"},
        {"TheSim:SetDataCollectionSetting(nil)", "Expected boolean"},
        {"TheSim:SendMetricsData()", "string expected, got no value"},
        {"TheSim:SendMetricsData({})", "string expected, got table"},
        {"TheSim:SendMetricsData('t', {})", "string expected, got table"},
        {"TheSim:CreateFeedback('a', 'b', 'c', 'd', 'e')", "string expected, got no value"},
        {"TheSim:CreateFeedback('a', 'b', 'c', 'd', 'e', 'f', 'high')", "number expected, got string"},
        {"TheSim:CreateFeedback('a', 'b', 'c', 'd', 'e', 'f', 1, true, true, true, true, true, true, {})",
         "string expected, got table"},
        {"TheSim.HasWindowFocus()", "bad argument #1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        const std::string result = Run(c.call);
        // rfind with position 0 can match only at the start, so this tests that the result begins
        // with "error: " without searching the rest.
        EXPECT_EQ(result.rfind("error: ", 0), 0u) << result;
        EXPECT_NE(result.find(c.error), std::string::npos) << result;
    }
    // Nothing reached the game from a call that failed.
    EXPECT_TRUE(mServices.calls.empty());
    EXPECT_TRUE(mServices.feedback.empty());
}

TEST(LuaQueryCallbackRegistry, CompletesOnceAndCancelsBySimulation)
{
    LuaQueryCallbackRegistry registry;
    // The addresses are invented and point at no object, so the registry may compare them but must
    // not follow them.
    const cSimulation* first = reinterpret_cast<const cSimulation*>(0x10);
    const cSimulation* second = reinterpret_cast<const cSimulation*>(0x20);
    const uint64_t a = registry.Register(first, 5);
    const uint64_t b = registry.Register(second, 6);
    const uint64_t c = registry.Register(first, 7);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);

    LuaQueryCallbackRegistry::PendingCallback out;
    ASSERT_TRUE(registry.Complete(a, out));
    EXPECT_EQ(out.simulation, first);
    EXPECT_EQ(out.luaReference, 5);
    // The first Complete removed the entry, so a late second answer finds nothing. Handle 0 fails
    // as well, since Register doesn't hand it out.
    EXPECT_FALSE(registry.Complete(a, out));
    EXPECT_FALSE(registry.Complete(0, out));

    // Two callbacks were registered for the first simulation, but one has already completed, so
    // one is left to cancel. The entry of the second simulation stays, which the pending count
    // confirms.
    EXPECT_EQ(registry.CancelForSimulation(first), 1u);
    EXPECT_FALSE(registry.Complete(c, out));
    EXPECT_EQ(registry.GetPendingCount(), 1u);
    // A handle is never given out twice.
    EXPECT_GT(registry.Register(first, 8), c);
}

TEST_F(OnlineRowsTest, CollectingTheSimCancelsItsQueriesAndDownloads)
{
    ASSERT_TRUE(StartServices());
    const uint64_t mine = mQueries.Register(mSimulation.get(), 3);
    const uint64_t alsoMine = mQueries.Register(mSimulation.get(), 4);
    const cSimulation* other = reinterpret_cast<const cSimulation*>(0x10);
    const uint64_t theirs = mQueries.Register(other, 5);
    ASSERT_TRUE(gModWorkshop->QueueDownloadTempMod("workshop-12345", "1.0"));
    // Drops what starting up and queueing logged, so the counts below cover the collection alone.
    zarntest::ClearCapturedLog();

    mSimulation.reset();

    EXPECT_EQ(luatest::CountLogged("~SimLuaProxy()"), 1u);
    EXPECT_EQ(luatest::CountLogged("Cancelling LuaQueryCallback handle [" + std::to_string(mine) + "]"), 1u);
    EXPECT_EQ(luatest::CountLogged("Cancelling LuaQueryCallback handle [" + std::to_string(alsoMine) + "]"), 1u);
    // Counting the common prefix gives 2 in total, which proves that the third handle, owned by
    // another simulation, was not cancelled.
    EXPECT_EQ(luatest::CountLogged("Cancelling LuaQueryCallback handle"), 2u);
    LuaQueryCallbackRegistry::PendingCallback out;
    EXPECT_FALSE(mQueries.Complete(mine, out));
    EXPECT_TRUE(mQueries.Complete(theirs, out));

    // The queued download went with the proxy: starting downloads now finds nothing to fetch.
    struct Result
    {
        bool called = false;
        bool ok = false;
    } result;
    ModDownloadCallback completion;
    completion.context = &result;
    // A lambda without captures converts to a plain function pointer, so the result has to travel
    // through context.
    completion.function = [](void* context, bool ok, const char*, bool)
    {
        static_cast<Result*>(context)->called = true;
        static_cast<Result*>(context)->ok = ok;
    };
    gModWorkshop->StartDownloadTempMods(completion);
    // The completion has already run when StartDownloadTempMods returns, and an empty queue counts
    // as success. That is also why a result on the stack is enough here.
    EXPECT_TRUE(result.called);
    EXPECT_TRUE(result.ok);
}

} // namespace
