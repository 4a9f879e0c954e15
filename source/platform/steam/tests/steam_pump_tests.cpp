// The standalone Steam client's callback pump and the bounds of what its interfaces hand out.

#include "platform/steam/steam_callbacks.h"
#include "platform/steam/steam_client.h"
#include "platform/steam/steam_interfaces.h"
#include "platform/steam/steam_standalone.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{

// Starts the standalone client on small JSON worlds and checks when its answers arrive and which
// handles, indexes and names it refuses. StartWith writes the fixture, points the environment at
// it and starts the client. A test then makes a call, binds the returned handle to a listener and
// sees the answer only after RunCallbacks. The log holds text, so a wrong item, an early delivery
// or a double one shows up in a single comparison.
struct Listener
{
    std::vector<std::string> seen;
    steam::CallResult<Listener, steam::DeleteItemResult_t> deleteResult;
    steam::Callback<Listener, steam::ItemInstalled_t> installed;

    void OnDelete(steam::DeleteItemResult_t* result, bool ioFailure)
    {
        // Unbound before the handler runs, so the handler may bind again.
        seen.push_back("delete " + std::to_string(result->publishedFileId) + (ioFailure ? " io" : "") +
                       (deleteResult.IsActive() ? " still bound" : ""));
    }
    void OnInstalled(steam::ItemInstalled_t* result) { seen.push_back("installed " + std::to_string(result->publishedFileId)); }
};

class SteamPumpTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        steam::Shutdown();
        // The variable outlives the client, so leaving it set would hand this fixture to the next
        // Init in the process.
        unsetenv("ZARN_STEAM_FIXTURE");
    }
    // An ASSERT in here returns only from this helper and the calling test goes on, which is why
    // tests check the interface pointers again.
    void StartWith(const std::string& fixture)
    {
        const std::string path = mDir.Str() + "/fixture.json";
        // The temporary stream closes the file at the end of this statement, so the text is
        // complete on disk before Init reads it.
        std::ofstream(path) << fixture;
        // The last argument allows overwriting, which a test that starts several fixtures in a row
        // needs.
        setenv("ZARN_STEAM_FIXTURE", path.c_str(), 1);
        ASSERT_TRUE(steam::Init());
    }
    zarntest::TempDir mDir;
};

TEST_F(SteamPumpTest, ACallResultFollowsOneHandleAndAnswersOnlyInsideThePump)
{
    StartWith(R"({"workshop": [{"id": 1}, {"id": 2}]})");
    Listener listener;
    steam::ISteamUGC* ugc = steam::SteamUGC();
    ASSERT_NE(ugc, nullptr);
    const steam::SteamAPICall_t first = ugc->DeleteItem(1);
    listener.deleteResult.Set(first, &listener, &Listener::OnDelete);
    const steam::SteamAPICall_t second = ugc->DeleteItem(2);
    ASSERT_NE(first, second);
    // Binding the second handle drops the first, so the answer for item 1 finds no listener and
    // only "delete 2" is logged.
    listener.deleteResult.Set(second, &listener, &Listener::OnDelete);
    EXPECT_EQ(listener.deleteResult.Handle(), second);
    EXPECT_TRUE(listener.seen.empty());
    // No call delay is set in this fixture, so a single pass delivers the answers.
    steam::RunCallbacks();
    EXPECT_EQ(listener.seen, std::vector<std::string>{"delete 2"});
    EXPECT_FALSE(listener.deleteResult.IsActive());
    // A handle that is already invalid binds nothing.
    listener.deleteResult.Set(steam::k_uAPICallInvalid, &listener, &Listener::OnDelete);
    EXPECT_FALSE(listener.deleteResult.IsActive());
}

TEST_F(SteamPumpTest, CallbacksReachTheirRegistrationsAfterTheirDelay)
{
    StartWith(R"({"call_delay": 2})");
    Listener a;
    Listener b;
    a.installed.Register(&a, &Listener::OnInstalled);
    b.installed.Register(&b, &Listener::OnInstalled);
    // Taken back before the record is posted, so the listener b must stay silent while a hears it.
    b.installed.Unregister();
    steam::ItemInstalled_t record{1, 77};
    // A delay of 2 lets two passes go by without delivery; the third one delivers.
    steam::PostCallbackRecord(record, 2);
    // A record of the wrong size for the id is never read.
    steam::PostCallback(steam::ItemInstalled_t::kCallbackId, "x", 1);
    steam::RunCallbacks();
    steam::RunCallbacks();
    EXPECT_TRUE(a.seen.empty());
    steam::RunCallbacks();
    EXPECT_EQ(a.seen, std::vector<std::string>{"installed 77"});
    EXPECT_TRUE(b.seen.empty());
    // Nothing is delivered once the client is gone, and nothing waits for it.
    steam::PostCallbackRecord(record);
    steam::Shutdown();
    // Shutdown empties the queue, so a later Init would not deliver records left from this run.
    EXPECT_EQ(steam::PendingCallbackCount(), 0u);
    steam::RunCallbacks();
    EXPECT_EQ(a.seen.size(), 1u);
}

TEST_F(SteamPumpTest, IndexesOutsideWhatSteamHandedOutAreRefused)
{
    StartWith(R"({"workshop": [{"id": 9, "subscribed": true, "installed": true, "title": "Nine",
                  "folder": "/a/rather/long/install/folder"}],
                  "leaderboards": [{"name": "board", "entries": [{"steam_id": 5, "score": 3}]}]})");
    steam::ISteamUGC* ugc = steam::SteamUGC();
    steam::ISteamUserStats* stats = steam::SteamUserStats();
    ASSERT_NE(ugc, nullptr);
    ASSERT_NE(stats, nullptr);

    steam::PublishedFileId_t ids[4] = {};
    // With room for no ids the answer is 0, even though one item is subscribed.
    ASSERT_EQ(ugc->GetSubscribedItems(ids, 0), 0u);
    ASSERT_EQ(ugc->GetSubscribedItems(ids, 4), 1u);
    // The query covers one item, so once it is answered index 0 is the only valid one.
    const steam::UGCQueryHandle_t query = ugc->CreateQueryUGCDetailsRequest(ids, 1);
    steam::SteamUGCDetails_t details{};
    // Not answered yet.
    EXPECT_FALSE(ugc->GetQueryUGCResult(query, 0, &details));
    ASSERT_NE(ugc->SendQueryUGCRequest(query), steam::k_uAPICallInvalid);
    steam::RunCallbacks();
    EXPECT_TRUE(ugc->GetQueryUGCResult(query, 0, &details));
    EXPECT_STREQ(details.title, "Nine");
    EXPECT_FALSE(ugc->GetQueryUGCResult(query, 1, &details));
    EXPECT_TRUE(ugc->ReleaseQueryUGCRequest(query));
    // The handle is dead after its release, although the same index worked just before.
    EXPECT_FALSE(ugc->GetQueryUGCResult(query, 0, &details));

    // Eight bytes hold seven characters and the terminator, so the folder is cut to "/a/rath" and
    // the call still succeeds.
    char folder[8];
    std::memset(folder, 'x', sizeof(folder));
    uint64_t size = 0;
    uint32_t stamp = 0;
    ASSERT_TRUE(ugc->GetItemInstallInfo(9, &size, folder, sizeof(folder), &stamp));
    EXPECT_STREQ(folder, "/a/rath");

    struct Finder
    {
        steam::LeaderboardFindResult_t found{};
        steam::LeaderboardScoresDownloaded_t downloaded{};
        // The record is copied because the test reads it after the pump has returned.
        void OnFound(steam::LeaderboardFindResult_t* result, bool) { found = *result; }
        void OnDownloaded(steam::LeaderboardScoresDownloaded_t* result, bool) { downloaded = *result; }
    } finder;
    steam::CallResult<Finder, steam::LeaderboardFindResult_t> find;
    // Binding after the call is not too late, because no answer is delivered before the next
    // RunCallbacks.
    find.Set(stats->FindOrCreateLeaderboard("board", steam::k_ELeaderboardSortMethodDescending,
                                            steam::k_ELeaderboardDisplayTypeNumeric),
             &finder, &Finder::OnFound);
    steam::RunCallbacks();
    ASSERT_EQ(finder.found.leaderboardFound, 1);
    steam::CallResult<Finder, steam::LeaderboardScoresDownloaded_t> download;
    download.Set(stats->DownloadLeaderboardEntries(finder.found.leaderboard, steam::k_ELeaderboardDataRequestFriends, 0, 0),
                 &finder, &Finder::OnDownloaded);
    steam::RunCallbacks();
    ASSERT_EQ(finder.downloaded.entryCount, 1);
    steam::LeaderboardEntry_t entry{};
    EXPECT_TRUE(stats->GetDownloadedLeaderboardEntry(finder.downloaded.entries, 0, &entry, nullptr, 0));
    // One below the range, one past the single entry, and one so large that 2^30 times even 4
    // bytes would wrap a 32-bit offset to 0.
    for (int32_t index : {-1, 1, 1 << 30})
        EXPECT_FALSE(stats->GetDownloadedLeaderboardEntry(finder.downloaded.entries, index, &entry, nullptr, 0))
            << index;
    // A handle value next to a real one must be refused, not mapped to the entries of its
    // neighbour.
    EXPECT_FALSE(stats->GetDownloadedLeaderboardEntry(finder.downloaded.entries + 1, 0, &entry, nullptr, 0));
    // A name of 128 characters is refused by the call itself: there is no handle, so no answer
    // would follow.
    EXPECT_EQ(stats->FindOrCreateLeaderboard(std::string(128, 'n').c_str(), steam::k_ELeaderboardSortMethodDescending,
                                             steam::k_ELeaderboardDisplayTypeNumeric),
              steam::k_uAPICallInvalid);
}

TEST_F(SteamPumpTest, AnUnreadableFixtureLeavesAnEmptyWorld)
{
    // Three ways to be unusable: text that is not JSON, JSON that is not an object, and an object
    // whose values have the wrong types. Init succeeds in all three.
    for (const char* fixture : {"{not json", "[1, 2]", R"({"workshop": "none", "call_delay": "soon", "fail": 3})"})
    {
        SCOPED_TRACE(fixture);
        StartWith(fixture);
        ASSERT_NE(steam::SteamUGC(), nullptr);
        EXPECT_EQ(steam::SteamUGC()->GetNumSubscribedItems(), 0u);
        EXPECT_EQ(steam::SteamUtils()->GetAppID(), steam::GetAppID());
        // Needed in every round, since the fixture is read at Init and the next one has to start
        // afresh.
        steam::Shutdown();
    }
    EXPECT_EQ(steam::SteamUGC(), nullptr);
    EXPECT_EQ(steam::GetInterface("STEAMUGC_INTERFACE_VERSION016"), nullptr);
}

} // namespace
