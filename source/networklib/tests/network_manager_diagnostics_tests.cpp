// The network manager's diagnostics: the statistics text offline and in a game, the mesh records of the
// performance statistics, the recently joined user-group games, and the user-group games asked of the lobby
// service (a local HTTP server) at most every 10 s.

#include "mureonline/tests/online_test_support.h"
#include "networklib/network_manager.h"
#include "simlib/simulation_game.h"
#include "support/recording_game_client.h"
#include "systemlib/perf_stats.h"
#include "zarn_sys/vector_stream.h"
#include "zarn_net/util/crc32.h"

#include <gtest/gtest.h>
#include <jansson.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Puts the network manager among objects the tests control: a game that hands out a given
// PerfStats, recording clients whose fields are written directly, a local HTTP server and a clock
// moved by hand. The statistics tests set a client's state, ask for the text or call Update, and
// compare the whole text or the number of recorded packets. The user-group test logs in an online
// client first, then polls the manager until the server's answers have arrived.
class StatsTestGame final : public cSimulationGame
{
public:
    PerfStats* GetPerfStats() const override { return perfStats; }
    // Not owned: the test sets it before SetGame, and the object must outlive its use by the
    // manager.
    PerfStats* perfStats = nullptr;
};

TEST(NetworkStatsText, OfflineItNamesTheLastErrorAndTheVersion)
{
    cNetworkManager manager;
    manager.SetVersionBase("1.4.2");
    EXPECT_EQ(manager.GetNetStatsString(), "Net Stats: OFFLINE\nLast Error: OK\nNetwork Version String: 1.4.2\n");

    // Empty until StartGame, which makes the client and fills this pointer through the address
    // given below.
    std::shared_ptr<zarntest::RecordingGameClient> client;
    zarntest::UseRecordingClients(manager, &client);
    manager.StartGame({0}, NetworkGameType_Local);
    // Set before EndGame so that the manager can take it over: the offline text still names it
    // once the game is gone.
    client->lastError = NetworkError_DisconnectedFromHost;
    manager.EndGame();
    EXPECT_EQ(manager.GetNetStatsString(),
              "Net Stats: OFFLINE\nLast Error: DisconnectedFromHost\nNetwork Version String: 1.4.2\n");
}

TEST(NetworkStatsText, InAGameItListsTheClientsWithTheirLinksAndThePlayers)
{
    cNetworkManager manager;
    manager.SetVersionBase("1.4.2");
    std::shared_ptr<zarntest::RecordingGameClient> client;
    zarntest::UseRecordingClients(manager, &client);
    manager.StartGame({0}, NetworkGameType_PlayWithFriends);
    // Given out of order on purpose: the text must list 0, 1, 2.
    client->recorder.SetClientIDs({2, 0, 1});
    client->recorder.SetClientName(0, "Host");
    client->recorder.SetClientName(1, "Bea");
    // Sixty letters and a two-byte character; the text shows the first 48 letters.
    client->recorder.SetClientName(2, std::string(60, 'n') + "\xC3\xA9");
    ConnectionStats link;
    // Seconds here, milliseconds in the text. Fractions are cut, not rounded: 0.0459 shows as
    // 45ms, 2.9 as 2% and 31.7 as 31kbps.
    link.roundTripTime = 0.0459f;
    link.packetLoss = 2.9f;
    link.sendRate = 31.7f;
    link.receiveRate = 12.2f;
    // Only client 1 gets a link. Client 2 has none and shows as connecting; client 0 is the local
    // one.
    client->stats[1] = link;
    // Added before player 0 and without a name, so the text must sort the players and leave the
    // name blank.
    client->recorder.AddPlayer(1, 1);
    client->recorder.AddPlayer(0, 0, "Hero");
    // Player 1 has no entry and therefore shows inputID=-1.
    client->inputs[0] = 3;
    EXPECT_EQ(manager.GetNetStatsString(),
              "Net Stats: ONLINE (PlayWithFriends) 3 clients\n"
              "Last Error: OK\n"
              "Network Version String: 1.4.2\n"
              "CLIENTS\n"
              "0: Host | LOCAL\n"
              "1: Bea | RTT:45ms Loss:2% Send:31kbps Recv:12kbps\n"
              "2: " + std::string(48, 'n') + " | Connecting...\n"
              "PLAYERS\n"
              "0: Hero | clientID=0 inputID=3 netEntityID=0\n"
              "1:  | clientID=1 inputID=-1 netEntityID=0\n");

    // A single client drops the plural "s".
    client->recorder.SetClientIDs({0});
    const std::string alone = manager.GetNetStatsString();
    EXPECT_EQ(alone.rfind("Net Stats: ONLINE (PlayWithFriends) 1 client\n", 0), 0u) << alone;
}

TEST(NetworkStatsText, AMeshIsRecordedOnlyWhenItChangesSignificantly)
{
    PerfStats stats("LOGGING:unused.perfstats");
    StatsTestGame game;
    // Set before SetGame, after which the manager's stream must already be found in these
    // statistics.
    game.perfStats = &stats;
    cNetworkManager manager;
    manager.SetGame(&game);
    const std::shared_ptr<PerfStatStream> stream = stats.FindStream(MakeFourCC("P2PM"));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetVersion(), 2);
    std::shared_ptr<zarntest::RecordingGameClient> client;
    zarntest::UseRecordingClients(manager, &client);

    manager.StartGame({0}, NetworkGameType_PlayWithFriends);
    manager.Update();
    EXPECT_EQ(stream->GetStorage().GetPacketCount(), 0u) << "an empty mesh is no change";
    client->mesh = P2PMeshInfo(2);
    client->mesh.SetLinked(0, 1);
    client->mesh.SetLinkStats(0, 1, 100, 40, 0);
    // The first update records the new link; the second sees the same mesh and adds nothing.
    manager.Update();
    manager.Update();
    // A send rate and a round trip less than 100 ms apart are no significant change.
    client->mesh.SetLinkStats(0, 1, 10, 120, 2);
    manager.Update();
    EXPECT_EQ(stream->GetStorage().GetPacketCount(), 1u);
    // 300 is more than 100 ms away both from the recorded 40 and from the 120 passed over, so a
    // second packet follows.
    client->mesh.SetLinkStats(0, 1, 10, 300, 2);
    manager.Update();
    EXPECT_EQ(stream->GetStorage().GetPacketCount(), 2u);

    // The record ends with the mesh as it writes itself, after its time stamp.
    std::vector<uint8_t> expected;
    {
        zarn::StdVectorStream writer(expected);
        client->mesh.Write(writer, client->recorder.GetLocalClientID());
    }
    std::vector<uint8_t> recorded;
    {
        zarn::StdVectorStream writer(recorded);
        stream->GetStorage().Serialize(writer);
    }
    // Without this the iterator below could point before the start of recorded.
    ASSERT_GE(recorded.size(), expected.size());
    // Only the tail is compared, as the bytes before it hold other data such as the time stamp.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), recorded.end() - expected.size()));

    manager.EndGame();
    // Done while stats still exists, so the stream's removal can be checked.
    manager.SetGame(nullptr);
    EXPECT_EQ(stats.FindStream(MakeFourCC("P2PM")), nullptr) << "the stream leaves with the game";
}

TEST(NetworkRecentUserGroupGames, TheNewestTenAreKept)
{
    cNetworkManager manager;
    for (int i = 0; i < 10; ++i)
        manager.AddRecentUserGroupGame("g" + std::to_string(i));
    // Adding g0 again makes no eleventh entry. The order is now g1 to g9, then g0, so g1 is the
    // oldest when g10 comes.
    manager.AddRecentUserGroupGame("g0");
    EXPECT_TRUE(manager.HasRecentUserGroupGame("g0")) << "moved to the newest place";
    manager.AddRecentUserGroupGame("g10");
    EXPECT_FALSE(manager.HasRecentUserGroupGame("g1")) << "the eleventh pushes out the oldest";
    EXPECT_TRUE(manager.HasRecentUserGroupGame("g0"));
    EXPECT_TRUE(manager.HasRecentUserGroupGame("g10"));
    EXPECT_FALSE(manager.HasRecentUserGroupGame("G10")) << "compared case-sensitively";
}

const std::string kGroupsLoginAnswer = R"({"Error":false,"UserID":"u","Token":"group-token","AnalyticsJWT":"j"})";

// Brings up a logged-in client against the local server before the manager exists, so that group
// lookups can be sent from the first test line on.
class NetworkUserGroupTest : public onlinetest::OnlineTest
{
protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        // The address and the login answer must be in place before MakeClient, since the login
        // goes to this server.
        SetService("lobby_service", mServer.BaseUrl());
        mServer.Reply("/login/LoginViaSteam", 200, kGroupsLoginAnswer);
        StartSteam("0AFF");
        MakeClient(std::make_unique<SteamDistributionPlatform>());
        ASSERT_TRUE(PumpUntil([this] { return mClient->IsLoggedIn(); }));
        mManager = std::make_unique<cNetworkManager>();
        mManager->SetOnlineClient(mClient.get());
        mManager->SetClock(mClock);
    }
    void TearDown() override
    {
        // The manager holds a plain pointer to the client, so it goes before the base class takes
        // its things down.
        mManager.reset();
        OnlineTest::TearDown();
    }

    // Moves only through Advance, so the 10 s limit is tested without waiting.
    ManualNetClock mClock;
    std::unique_ptr<cNetworkManager> mManager;
};

TEST_F(NetworkUserGroupTest, TheGamesOfTheUsersGroupsAreAskedAtMostEveryTenSeconds)
{
    // Three lobbies, of which one must remain: the second belongs to another group, the third has
    // no PlatformID.
    mServer.Reply("/lookup/groups", 200, R"({"PlayerRegion":"EU","Lobbies":[
        {"Game":"Quorlan","PlatformID":"steamid:109775240000000001","SteamIdentity":"steamid:76561197960287931",
         "LobbyName":"Public","SteamGroupIDs":["00000000QuorlanPublic"]},
        {"Game":"Quorlan","PlatformID":"steamid:109775240000000002","SteamIdentity":"steamid:76561197960287932",
         "LobbyName":"Not my group","SteamGroupIDs":["00000000steamid:103582791429521412"]},
        {"Game":"Quorlan","SteamIdentity":"steamid:76561197960287933","LobbyName":"No lobby",
         "SteamGroupIDs":["00000000QuorlanPublic"]}]})");
    EXPECT_TRUE(mManager->GetUserGroupGames().empty());
    mClock.Advance(10.0);
    mManager->GetUserGroupGames();
    // At exactly 10.0 s nothing is sent yet; the 0.1 s added below passes the limit.
    EXPECT_TRUE(mServer.Requests("/lookup/groups").empty()) << "not before more than 10 s";
    EXPECT_EQ(mManager->GetRegion(), "??");

    mClock.Advance(0.1);
    mManager->GetUserGroupGames();
    // Each poll calls GetUserGroupGames again, but the clock stands still, so no further request
    // goes out.
    ASSERT_TRUE(PumpUntil([this] { return !mManager->GetUserGroupGames().empty(); }));
    ASSERT_EQ(mManager->GetUserGroupGames().size(), 1u);
    EXPECT_EQ(mManager->GetUserGroupGames()[0].lobbyName, "Public");
    EXPECT_EQ(mManager->GetRegion(), "EU");
    const auto requests = mServer.Requests("/lookup/groups");
    ASSERT_EQ(requests.size(), 1u) << "asked once while the answer came";
    json_error_t error;
    json_t* body = json_loads(requests[0].body.c_str(), 0, &error);
    std::string version;
    uint32_t hash = 0;
    mManager->GetNetworkVersionString(version, hash);
    // Eight hex digits with leading zeros and the final null fit easily; the group name sent to
    // the service starts with them.
    char prefix[16];
    std::snprintf(prefix, sizeof(prefix), "%08x", hash);
    EXPECT_STREQ(json_string_value(json_array_get(json_object_get(body, "SteamGroupIDs"), 0)),
                 (std::string(prefix) + "QuorlanPublic").c_str());
    // The strings compared above belong to body, so it is released only after the comparison.
    json_decref(body);

    // A failed answer empties the list.
    mServer.Reply("/lookup/groups", 500, "busy");
    mClock.Advance(10.5);
    mManager->GetUserGroupGames();
    // Waits for the second request and the empty list together: the earlier game is still listed
    // until the failed answer has been handled.
    ASSERT_TRUE(PumpUntil([this] { return mServer.Requests("/lookup/groups").size() == 2 &&
                                          mManager->GetUserGroupGames().empty(); }));
}

} // namespace
