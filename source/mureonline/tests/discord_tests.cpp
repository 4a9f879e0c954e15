// Discord: the presence composed from the game's state, pushes at most every five seconds and only after a
// change, the core's notifications turned into events, and a core that cannot be made.

#include "mureonline/discord_manager.h"
#include "mureonline/discord_session.h"
#include "support/discord_stand_in.h"
#include "support/test_support.h"
#include "zarn_net/common/net_logger.h"

#include <gtest/gtest.h>
#include <jansson.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

class DiscordLogger : public NetLogger
{
public:
    std::vector<std::string> lines;

protected:
    void Write(NetLogLevel /*level*/, const char* text) override { lines.push_back(text); }
};

TEST(DiscordPresence, ComposedFromTheGame)
{
    // Takes location, frenzy level, activity, player count and progress in that order, so each row
    // below starts with its input; the state's other members keep their defaults.
    auto game = [](int32_t location, int32_t frenzy, int32_t activity, int32_t players, float progress) {
        DiscordGameState state;
        state.inGame = true;
        state.location = location;
        state.frenzyLevel = frenzy;
        state.activity = activity;
        state.playerCount = players;
        state.progress = progress;
        return ComposeDiscordPresence(state);
    };
    // The rows reach past both ends of the ranges: progress 1.2 shows as 100% and -0.3 as 0%, 0 or
    // 5 players give no state text, and frenzy 5 drops both the frenzy text and the small image
    // while the progress stays. Location 0 is the camp, which shows neither frenzy nor progress.
    // An activity replaces the large text, and at location 4 it also changes the image to
    // biome4_market.
    const struct
    {
        DiscordPresence presence;
        const char* state;
        const char* details;
        const char* largeImage;
        const char* largeText;
        const char* smallImage;
        const char* smallText;
    } cases[] = {
        {game(2, 1, 0, 3, 0.5f), "Needs 1 More", "Fallowmere Glade | Frenzy 1", "biome2", "Plumebrand", "frenzy1",
         "Progress: 50%"},
        {game(0, 2, 1, 1, 0.5f), "Playing Solo", "In Camp", "camp", "Checking the Market", "home", ""},
        {game(7, 0, 2, 2, 0.0f), "Looking for More", "In Camp | Frenzy 0", "camp_shop", "Stocking Up", "frenzy0",
         "Progress: 0%"},
        {game(4, 3, 1, 4, 1.2f), "Full Group", "The Hollow Crypt | Frenzy 3", "biome4_market", "Checking the Market",
         "frenzy3", "Progress: 100%"},
        {game(1, 0, 0, 5, -0.3f), "", "Great Quorlan Forest | Frenzy 0", "biome1", "Elder Barkmaw", "frenzy0",
         "Progress: 0%"},
        {game(3, 5, 0, 0, 0.25f), "", "Sorrowmarsh Fen", "biome3", "Quizzelmorph", "", "Progress: 25%"},
    };
    for (const auto& c : cases)
    {
        // The details text differs in each row, so it serves as the row's label when a check
        // fails.
        EXPECT_EQ(c.presence.state, c.state) << c.details;
        EXPECT_EQ(c.presence.details, c.details);
        EXPECT_EQ(c.presence.largeImage, c.largeImage) << c.details;
        EXPECT_EQ(c.presence.largeText, c.largeText) << c.details;
        EXPECT_EQ(c.presence.smallImage, c.smallImage) << c.details;
        EXPECT_EQ(c.presence.smallText, c.smallText) << c.details;
    }

    DiscordGameState party;
    party.inGame = true;
    party.playerCount = 3;
    party.partyId = "p";
    party.joinSecret = "s";
    // The sharing type is still at its default here, which gives a private party that can be
    // joined with the secret.
    const DiscordPresence shared = ComposeDiscordPresence(party);
    EXPECT_TRUE(shared.privateParty);
    EXPECT_EQ(shared.partySize, 3);
    EXPECT_EQ(shared.partyMax, 4);
    EXPECT_EQ(shared.joinSecret, "s");
    party.sharingType = 2;
    EXPECT_FALSE(ComposeDiscordPresence(party).privateParty);
    party.sharingType = 0;
    // The state still holds the id, the secret and three players; sharing type 0 alone withholds
    // them all from the presence.
    const DiscordPresence hidden = ComposeDiscordPresence(party);
    EXPECT_TRUE(hidden.partyId.empty());
    EXPECT_TRUE(hidden.joinSecret.empty());
    EXPECT_EQ(hidden.partySize, 0);

    const DiscordPresence away = ComposeDiscordPresence(DiscordGameState{});
    EXPECT_EQ(away.largeImage, "logo");
    EXPECT_TRUE(away.details.empty());
}

class DiscordTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mLogger = std::make_shared<DiscordLogger>();
        // The session's event lines are super-verbose ones.
        zarn::EnableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork);
    }
    // The logging option was switched on outside the fixture's own objects, so it has to be
    // switched off again or it would carry over into later tests.
    void TearDown() override
    {
        zarn::DisableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork);
        mManager.reset();
    }

    // Left to each test instead of SetUp, because some must set an environment variable before the
    // core is created.
    void Make() { mManager = std::make_unique<DiscordManager>(mLogger); }
    // With expire set, the push interval counts as over before the update, which spares the test a
    // real wait of five seconds. That path goes through the session and its core session, so both
    // must exist.
    std::vector<DiscordEvent> Frame(bool expire = false)
    {
        if (expire)
            mManager->GetSession()->GetCoreSession()->ExpirePushInterval();
        std::vector<DiscordEvent> events;
        mManager->Update(events);
        return events;
    }
    // The last activity the core published, and how many there were.
    int Updates(std::string* state = nullptr, std::string* joinSecret = nullptr)
    {
        json_error_t error;
        // A file that is absent or does not parse counts as 0 updates, and the output strings are
        // then left as they were.
        json_t* root = json_load_file(mDiscord.ActivityFile().c_str(), 0, &error);
        if (root == nullptr)
            return 0;
        const int updates = int(json_integer_value(json_object_get(root, "updates")));
        if (state != nullptr)
            *state = json_string_value(json_object_get(root, "state"));
        if (joinSecret != nullptr)
            *joinSecret = json_string_value(json_object_get(root, "join_secret"));
        // The texts were copied into the strings above; the pointers jansson returns belong to
        // root and end with it.
        json_decref(root);
        return updates;
    }
    void Notify(const std::string& line) { mDiscord.Notify(line); }
    // Compares whole lines, so "[Discord] Join Request" does not pass for "[Discord] Join".
    bool Logged(const std::string& line) const
    {
        for (const std::string& logged : mLogger->lines)
            if (logged == line)
                return true;
        return false;
    }

    // Declared before mDiscord, which is built from its path and is therefore destroyed first.
    zarntest::TempDir mDir;
    zarntest::DiscordStandInFiles mDiscord{mDir.Str()};
    std::shared_ptr<DiscordLogger> mLogger;
    std::unique_ptr<DiscordManager> mManager;
};

TEST_F(DiscordTest, PushesAtMostEveryFiveSecondsAndOnlyAfterAChange)
{
    Make();
    ASSERT_TRUE(mManager->IsEnabled());
    mManager->SetParty(true, 1, "party", "join-secret-123");
    Frame();
    EXPECT_TRUE(Logged("[Discord] Current user updated: Player#0001"));
    // The current user's arrival pushes at once; the next push waits for the interval.
    EXPECT_EQ(Updates(), 1);
    // This change falls inside the interval: it stays pending, the count stays 1, and the expired
    // interval below sends it as update 2.
    mManager->SetParty(true, 2, "party", "join-secret-123");
    Frame();
    EXPECT_EQ(Updates(), 1);
    Frame(true);
    std::string state;
    std::string secret;
    EXPECT_EQ(Updates(&state, &secret), 2);
    EXPECT_EQ(state, "Looking for More");
    EXPECT_EQ(secret, "join-secret-123");
    // Nothing changed: no push, however long it has been.
    Frame(true);
    // 0 is the location already held, so setting it again is no change and must not cause a push.
    mManager->SetLocation(0);
    EXPECT_FALSE(mManager->IsDirty());
    Frame(true);
    EXPECT_EQ(Updates(), 2);
    // The repeated call must not clear the mark left by the first, and the two together cost one
    // push, from 2 to 3.
    mManager->SetLocation(3);
    mManager->SetLocation(3);
    EXPECT_TRUE(mManager->IsDirty());
    Frame(true);
    EXPECT_EQ(Updates(), 3);
    for (const std::string& line : mLogger->lines)
        EXPECT_EQ(line.find("join-secret"), std::string::npos) << line;
}

TEST_F(DiscordTest, AFailedPushIsRetriedAtTheNextInterval)
{
    setenv("ZARN_DISCORD_UPDATE_RESULT", "4", 1);
    Make();
    auto failures = [this] {
        return std::count(mLogger->lines.begin(), mLogger->lines.end(), "[Discord] Update activity Failed (result 4)");
    };
    Frame();
    Frame();
    EXPECT_EQ(failures(), 1);
    // Still inside the interval, so further frames must not try again and the count stays at 1.
    Frame();
    Frame();
    EXPECT_EQ(failures(), 1);
    // Nothing new was set, yet the push is repeated: a failed one leaves the presence pending.
    Frame(true);
    Frame();
    EXPECT_EQ(failures(), 2);
    EXPECT_EQ(Updates(), 0);
}

TEST_F(DiscordTest, NotificationsBecomeEvents)
{
    Make();
    Frame();
    Notify("join secret-1");
    Notify("spectate secret-2");
    Notify("join_request 4242 Friend");
    Notify("invite 1 77 Inviter secret-3");
    Notify("invite 2 78 Watcher secret-4");
    // Five notifications give three events: the spectate secret and the invite of kind 2 are only
    // logged.
    const std::vector<DiscordEvent> events = Frame();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].GetType(), DiscordEvent::Type_Join);
    EXPECT_EQ(events[0].GetJoinSecret(), "secret-1");
    EXPECT_EQ(events[1].GetType(), DiscordEvent::Type_JoinRequest);
    EXPECT_EQ(events[1].GetUserId(), 4242u);
    // The name "Friend" from the notification is not handed on; the user id alone identifies who
    // asks.
    EXPECT_TRUE(events[1].GetText().empty());
    EXPECT_EQ(events[2].GetType(), DiscordEvent::Type_Invite);
    EXPECT_EQ(events[2].GetUserId(), 77u);
    EXPECT_EQ(events[2].GetText(), "secret-3");
    // Events are handed out once; a second frame must not repeat them.
    EXPECT_TRUE(Frame().empty());
    for (const char* line : {"[Discord] Join", "[Discord] Spectate", "[Discord] Join Request", "[Discord] Invite"})
        EXPECT_TRUE(Logged(line)) << line;
    for (const std::string& line : mLogger->lines)
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    const discord::Core* core = mManager->GetSession()->GetCoreSession()->GetCore();
    EXPECT_EQ(core->GetRegisteredCommand(), "steam://rungameid/" + std::to_string(core->GetRegisteredSteamApp()));
    EXPECT_NE(core->GetRegisteredSteamApp(), 0u);
}

TEST_F(DiscordTest, ACoreThatCannotBeMadeLeavesDiscordOff)
{
    setenv("ZARN_DISCORD_CREATE_RESULT", "26", 1);
    Make();
    EXPECT_TRUE(Logged("[Discord] Failed to instantiate discord core! (err 26)"));
    EXPECT_FALSE(mManager->IsEnabled());
    // With no core, the manager must still accept state changes and updates, and simply produce
    // nothing.
    mManager->SetParty(true, 2, "p", "s");
    Notify("join secret");
    EXPECT_TRUE(Frame(false).empty());
    EXPECT_EQ(Updates(), 0);
}

} // namespace
