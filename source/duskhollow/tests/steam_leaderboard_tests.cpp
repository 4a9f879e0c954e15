// The daily leaderboards and achievements of the Steam platform against a standalone client.

#include "steam_world.h"

#include <cstdlib>
#include <ctime>

namespace
{

using steamtest::SteamWorldTest;

// 2026-06-15 12:00:00 UTC, day 165 of the year.
constexpr time_t kMidJune = 1781524800;
// The time TestClock hands out. It lives at file level because the clock is installed as a plain
// function pointer, which cannot carry state; tests move the day by assigning to it.
time_t sNow = kMidJune;
time_t TestClock()
{
    return sNow;
}

// Adds a fixed clock and a fixed time zone to the Steam world, so that the leaderboard of the day
// has a predictable name: daily-2026-165 unless a test changes the time.
class DailyLeaderboardTest : public SteamWorldTest
{
protected:
    void SetUp() override
    {
        SteamWorldTest::SetUp();
        setenv("TZ", "UTC", 1);
        // tzset makes the C library take up the changed TZ value; the day is computed in local
        // time.
        tzset();
        sNow = kMidJune;
        SetDailyLeaderboardClock(&TestClock);
    }
    void TearDown() override
    {
        SteamWorldTest::TearDown();
        unsetenv("TZ");
        tzset();
    }
};

// Days count from zero, so February 3rd is 31 + 2 = 33 and December 31st of a leap year is 365. In
// a POSIX zone string the sign is reversed: "EAST-13" is thirteen hours ahead of UTC, which turns
// noon on December 31st into 01:00 on January 1st.
TEST_F(DailyLeaderboardTest, TheDayIsTheLocalCalendarDayCountedFromZero)
{
    const struct
    {
        const char* zone;
        time_t time;
        const char* name;
    } cases[] = {
        {"UTC", 1735689600, "daily-2025-0"},          // 2025-01-01 00:00:00
        {"UTC", 1738584000, "daily-2025-33"},         // 2025-02-03 12:00:00
        {"UTC", 1735646400, "daily-2024-365"},        // 2024-12-31 12:00:00, a leap year
        {"UTC", 1767225599, "daily-2025-364"},        // 2025-12-31 23:59:59
        {"UTC", 1767225600, "daily-2026-0"},          // one second later
        {"EAST-13", 1735646400, "daily-2025-0"},      // already January 1st thirteen hours east
        {"WEST+10", 1735689600, "daily-2024-365"},    // still December 31st ten hours west
    };
    for (const auto& c : cases)
    {
        setenv("TZ", c.zone, 1);
        tzset();
        EXPECT_EQ(GetDailyLeaderboardName(c.time), c.name) << c.zone << " " << c.time;
    }
}

TEST_F(DailyLeaderboardTest, ScoresUploadKeepingTheBestAndOneOperationRunsAtATime)
{
    // The delay keeps the first upload pending, so the two calls in the next script both meet a
    // busy platform.
    Start(R"({"call_delay": 1})");
    ASSERT_EQ(Lua("Steam:UploadDailyScore(50)"), "");
    EXPECT_TRUE(mPlatform->IsProcessing());
    ASSERT_EQ(Lua("Steam:DownloadDailyLeaderboard(function() end) Steam:UploadDailyScore(99)"), "");
    // Two, because the refused download logs the same text as the refused upload.
    EXPECT_EQ(CountLogged("L_UploadDailyScore: already processing query\n"), 2u);
    // -2 is Lua's "no reference" value: the refused download did not keep its function.
    EXPECT_EQ(mPlatform->GetLeaderboards().GetScriptReference(), -2);
    // Enough rounds for both stages, first finding the leaderboard and then uploading the score.
    Pump(4);
    EXPECT_FALSE(mPlatform->IsProcessing());
    EXPECT_TRUE(Journaled("leaderboard_created daily-2026-165"));
    EXPECT_TRUE(Logged("Initiating upload for leaderboard 'daily-2026-165' : 50\n"));
    EXPECT_TRUE(Logged("Finished uploading leaderboard score 'daily-2026-165' : 50"));
    EXPECT_TRUE(Journaled("score_uploaded daily-2026-165 50 best=50"));

    for (const char* score : {"30", "80"})
    {
        ASSERT_EQ(Lua(std::string("Steam:UploadDailyScore(") + score + ")"), "");
        Pump(2);
    }
    // The lower score is sent but leaves the best at 50; the 80 that follows replaces it.
    EXPECT_TRUE(Journaled("score_uploaded daily-2026-165 30 best=50"));
    EXPECT_TRUE(Journaled("score_uploaded daily-2026-165 80 best=80"));
    // Known once found: no second look-up.
    EXPECT_EQ(CountJournaled("leaderboard_created"), 1u);
    EXPECT_EQ(mPlatform->GetLeaderboards().GetKnownLeaderboards().size(), 1u);
    // Lua returns the error text of a script, so a non-empty result means that the argument was
    // rejected.
    EXPECT_NE(Lua("Steam:UploadDailyScore('many')"), "");
}

TEST_F(DailyLeaderboardTest, ADownloadKeepsTheFirstTenOfTheFriendsEntries)
{
    std::string entries;
    // Builds 25 entries with scores from 10 to 250 in rising order, the reverse of the ranking, so
    // the test also shows that entries arrive sorted.
    for (int i = 1; i <= 25; ++i)
        entries += std::string(i > 1 ? "," : "") + "{\"steam_id\": " + std::to_string(76561198000000000 + i) +
                   ", \"score\": " + std::to_string(i * 10) + "}";
    Start(R"({"leaderboards": [{"name": "daily-2026-165", "entries": [)" + entries + "]}]}");
    ASSERT_EQ(Lua("Steam:DownloadDailyLeaderboard(function() end)"), "");
    // A reference of zero or more means that the function is being held for the answer.
    EXPECT_GE(mPlatform->GetLeaderboards().GetScriptReference(), 0);
    Pump(2);
    EXPECT_TRUE(Logged("Initiating download for leaderboard 'daily-2026-165'\n"));
    EXPECT_TRUE(Logged("Finished downloading 25 leaderboard scores 'daily-2026-165'\n"));
    EXPECT_FALSE(Journaled("leaderboard_created daily-2026-165"));
    const auto& known = mPlatform->GetLeaderboards().GetKnownLeaderboards();
    ASSERT_EQ(known.size(), 1u);
    // The log reports 25 downloaded scores, yet ten are kept. Checking the count first also
    // protects the indexing below.
    ASSERT_EQ(known[0].entryCount, 10);
    EXPECT_EQ(known[0].entries[0].score, 250);
    EXPECT_EQ(known[0].entries[0].globalRank, 1);
    EXPECT_EQ(known[0].entries[0].steamIDUser, 76561198000000025u);
    // Tenth place: 250 less nine steps of 10.
    EXPECT_EQ(known[0].entries[9].score, 160);
    EXPECT_NE(Lua("Steam:DownloadDailyLeaderboard(1)"), "");
}

TEST_F(DailyLeaderboardTest, OperationsAcrossMidnightUseTheirOwnDaysLeaderboards)
{
    Start();
    // The last second of 2025 in UTC. Adding 2 below moves the clock to 00:00:01 on January 1st,
    // so the next upload belongs to a new leaderboard.
    sNow = 1767225599; // 2025-12-31 23:59:59
    ASSERT_EQ(Lua("Steam:UploadDailyScore(10)"), "");
    Pump(2);
    sNow += 2;
    ASSERT_EQ(Lua("Steam:UploadDailyScore(20)"), "");
    Pump(2);
    ASSERT_EQ(Lua("Steam:UploadDailyScore(30)"), "");
    Pump(2);
    EXPECT_TRUE(Journaled("score_uploaded daily-2025-364 10 best=10"));
    EXPECT_TRUE(Journaled("score_uploaded daily-2026-0 20 best=20"));
    EXPECT_TRUE(Journaled("score_uploaded daily-2026-0 30 best=30"));
    EXPECT_EQ(CountJournaled("leaderboard_created daily-2025-364"), 1u);
    // The third upload finds the leaderboard of the second, so two days lead to two creations for
    // three scores.
    EXPECT_EQ(CountJournaled("leaderboard_created daily-2026-0"), 1u);
    EXPECT_EQ(mPlatform->GetLeaderboards().GetKnownLeaderboards().size(), 2u);
}

// A failure at either stage, the look-up or the transfer, has to be logged and must release the
// busy state; otherwise later operations would be refused.
TEST_F(DailyLeaderboardTest, SteamFailuresEndTheOperation)
{
    const struct
    {
        const char* fixture;
        const char* script;
        const char* line;
    } cases[] = {
        {R"({"results": {"FindOrCreateLeaderboard": 2}})", "Steam:UploadDailyScore(5)",
         "Unable to find leaderboard 'daily-2026-165'\n"},
        {R"({"results": {"UploadLeaderboardScore": 2}})", "Steam:UploadDailyScore(5)",
         "Score could not be uploaded to Steam\n"},
        {R"({"io_failure": ["UploadLeaderboardScore"]})", "Steam:UploadDailyScore(5)",
         "Score could not be uploaded to Steam\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fixture);
        Start(c.fixture);
        ASSERT_EQ(Lua(c.script), "");
        Pump(3);
        EXPECT_TRUE(Logged(c.line)) << LogText();
        EXPECT_FALSE(mPlatform->IsProcessing());
        // Stops the client of this case before the next Start. The test framework calls TearDown
        // once more at the end, so it has to bear being repeated.
        TearDown();
    }
    // A download lost on the way keeps nothing and frees the state.
    Start(R"({"leaderboards": [{"name": "daily-2026-165", "entries": [{"steam_id": 1, "score": 1}]}],
              "io_failure": ["DownloadLeaderboardEntries"]})");
    ASSERT_EQ(Lua("Steam:DownloadDailyLeaderboard(function() end)"), "");
    Pump(3);
    EXPECT_FALSE(Logged("Finished downloading 1 "));
    // The leaderboard itself was found before the transfer failed, so it stays known, with no
    // entries.
    EXPECT_EQ(mPlatform->GetLeaderboards().GetKnownLeaderboards().at(0).entryCount, 0);
    EXPECT_FALSE(mPlatform->IsProcessing());
}

TEST_F(SteamWorldTest, AchievementsAreSetStoredAndConfirmed)
{
    Start(R"({"achievements": ["FIRST_WIN", "BOSS"]})");
    // Both calls run in one script: the first names an achievement from the fixture, the second
    // one that is absent and fails at once without raising a Lua error.
    ASSERT_EQ(Lua("Steam:UnlockAchievement('FIRST_WIN') Steam:UnlockAchievement('NOPE')"), "");
    EXPECT_TRUE(Logged("Failed to SetAchievement( 'NOPE' )\n"));
    // The confirmation is a callback, so it cannot appear before the pump below.
    EXPECT_FALSE(Logged("OnAchievementStored"));
    Pump();
    EXPECT_TRUE(Logged("cSteamPlatform::OnAchievementStored: 'FIRST_WIN'"));
    EXPECT_TRUE(Journaled("achievement_stored FIRST_WIN"));
    EXPECT_NE(Lua("Steam:UnlockAchievement()"), "");
    TearDown();

    // Here setting the achievement works and storing it fails, a separate step with its own
    // message.
    Start(R"({"fail": ["StoreStats"]})");
    ASSERT_EQ(Lua("Steam:UnlockAchievement('BOSS')"), "");
    EXPECT_TRUE(Logged("Failed to StoreStats after SetAchievement( 'BOSS' )\n"));
}

} // namespace
