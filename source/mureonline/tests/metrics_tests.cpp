// The metrics sender against a local server: a session's first event and its headers, the events held
// while there is no analytics token, the documents' members, a long stall of the heartbeat, failed sends,
// and sessions that end and begin again while the heartbeat runs.

#include "online_test_support.h"

#include "mureonline/metrics.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <string>
#include <vector>

namespace onlinetest
{
namespace
{

// Tests post to /write on the local server and then compare what it received with the session's
// own state and the log. Sending happens on other threads, so they wait for a number of requests
// before they read them, and sleep briefly where they must show that nothing more comes.
class MetricsTest : public OnlineTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, so that the server is prepared before a reply is scripted on
        // it.
        OnlineTest::SetUp();
        mServer.Reply("/write", 200, "");
    }

    // A developer is logged in with the analytics token j before metrics start.
    MureOnline& DeveloperClient()
    {
        // The stub's login needs one frame and no server. With the token there before
        // CreateMetrics, SESSION_BEGIN can go out at once instead of waiting in the queue.
        MureOnline& client = MakeClient(std::make_unique<StubDistributionPlatform>("dev", "j"));
        Frame();
        EXPECT_TRUE(client.HasAnalyticsJWT());
        return client;
    }

    std::string Url() const { return mServer.BaseUrl() + "/write"; }

    // The event types the service received, in order.
    std::vector<std::string> SentTypes() const
    {
        std::vector<std::string> types;
        for (const auto& request : mServer.Requests("/write"))
        {
            // With exceptions turned off, a body that cannot be parsed gives a value that is not
            // an object, so it is listed as "not json" instead of ending the test. An object
            // without an EventType is listed as "?".
            const nlohmann::json document = nlohmann::json::parse(request.body, nullptr, false);
            types.push_back(document.is_object() ? document.value("EventType", "?") : "not json");
        }
        return types;
    }

    // The id logged with the last "Started Metrics Session: ".
    static std::string LastStartedSession()
    {
        // The id is what follows the last space: a line ending in "Session: 1234567890123" gives
        // 1234567890123. No such line gives an empty string.
        const auto started = OnlineLog::Holding("Started Metrics Session: ");
        return started.empty() ? std::string() : started.back().substr(started.back().rfind(' ') + 1);
    }
};

TEST_F(MetricsTest, SessionBeginsFirstWithTheBearerTokenAndAMillisecondId)
{
    MureOnline& client = DeveloperClient();
    client.CreateMetrics(Url());
    ASSERT_TRUE(mServer.WaitForRequests(1, std::chrono::seconds(5), "/write"));
    const auto request = mServer.Requests("/write")[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.Header("Authorization"), "Bearer j");
    EXPECT_EQ(request.Header("Content-Type"), "application/json");

    const std::string id = client.GetMetrics()->GetSessionID();
    // Milliseconds since 1970 have 13 decimal digits from 2001 until 2286, so the length tells
    // them from seconds, which have 10.
    EXPECT_EQ(id.size(), 13u);
    EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(LastStartedSession(), id);
    // Members in byte order of their names; the developer's name comes along.
    EXPECT_EQ(request.body, R"({"Branch":"release","Build":7,"DevUser":"dev","EventType":"SESSION_BEGIN",)"
                            R"("GameplaySessionID":")" +
                                id + R"(","OperatingSystem":"Linux","Store":"Steam"})");
    EXPECT_EQ(client.GetMetrics()->GetHeartbeat()->GetName(), "QO-HEARTBEAT-metrics");
    EXPECT_EQ(client.GetMetrics()->GetQueue()->GetName(), "QO-QueuedDataThread");
}

TEST_F(MetricsTest, WithoutATokenTheNewest25WaitAndGoAtTheLogin)
{
    // Without a platform nobody logs in, so there is no analytics token and the events have to
    // wait.
    MureOnline& client = MakeClient(nullptr);
    client.CreateMetrics(Url());
    // With SESSION_BEGIN, 30 events before any login.
    for (int i = 0; i < 29; ++i)
        client.SendMetricsData("event" + std::to_string(i), "");
    // That nothing is sent cannot be waited for, so the sender gets 100 ms in which a wrong
    // request would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(mServer.Requests("/write").empty());
    EXPECT_EQ(client.GetMetrics()->GetQueue()->GetQueuedEvents().size(), 25u);
    const std::string session = client.GetMetrics()->GetSessionID();

    // Calling the login directly supplies the token j while the metrics session is already
    // running, which the platform's own login in DeveloperClient does not cover.
    client.GetLogin()->DevLogin("dev", "j");
    ASSERT_TRUE(mServer.WaitForRequests(25, std::chrono::seconds(10), "/write"));
    std::vector<std::string> expected;
    // Of 30 events the oldest five are dropped: SESSION_BEGIN and event0 to event3. The 25 that
    // remain are event4 to event28, sent in the order they were queued.
    for (int i = 4; i < 29; ++i)
        expected.push_back("event" + std::to_string(i));
    EXPECT_EQ(SentTypes(), expected);
    EXPECT_TRUE(OnlineLog::Has("[MUREONLINE] Updating JWT."));
    // The login refreshed the header and left the session as it was.
    EXPECT_EQ(client.GetMetrics()->GetSessionID(), session);
    EXPECT_EQ(mServer.Requests("/write").back().Header("Authorization"), "Bearer j");
}

TEST_F(MetricsTest, GameDataIsEmbeddedWhenItIsAJsonDocument)
{
    MureOnline& client = DeveloperClient();
    client.CreateMetrics(Url());
    client.SendMetricsData("level", R"({"n":2,"names":["a","b"]})");
    client.SendMetricsData("plain", "");
    client.SendMetricsData("broken", "{not json");
    // The argument is embedded whole as GameData, outer SystemInfo member included, and the event
    // type is SystemInfo as well.
    client.SendSystemInfo(R"({"SystemInfo":{}})");
    ASSERT_TRUE(mServer.WaitForRequests(5, std::chrono::seconds(5), "/write"));
    const auto requests = mServer.Requests("/write");
    const struct
    {
        const char* type;
        const char* gameData; // null: no member
    } expected[] = {
        {"SESSION_BEGIN", nullptr},
        {"level", R"({"n":2,"names":["a","b"]})"},
        {"plain", nullptr},
        {"broken", nullptr},
        {"SystemInfo", R"({"SystemInfo":{}})"},
    };
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        const nlohmann::json document = nlohmann::json::parse(requests[i].body, nullptr, false);
        ASSERT_TRUE(document.is_object()) << requests[i].body;
        EXPECT_EQ(document["EventType"], expected[i].type);
        EXPECT_EQ(document.contains("GameData"), expected[i].gameData != nullptr) << requests[i].body;
        // The document is const, and reading a missing member of a const JSON object through the
        // index operator is undefined, so GameData is read only where it is expected.
        if (expected[i].gameData != nullptr)
        {
            EXPECT_EQ(document["GameData"].dump(), expected[i].gameData);
        }
    }
    // The broken event is still sent, only without its GameData, and the loss is logged once.
    // Empty data, as in "plain", is not covered by this message.
    EXPECT_EQ(OnlineLog::Holding("broken: its GameData is not a JSON document").size(), 1u);
}

TEST_F(MetricsTest, AStallOfSixteenMinutesReplacesTheSessionWithoutEndingIt)
{
    sFakeNow = 1000 * kSecond;
    // The clock is replaced before the client exists, so the heartbeat measures from the fake time
    // of 1000 seconds and not from the real one.
    MureOnline::HeartBeatThread::SetClockForTesting(&FakeNow);
    MureOnline& client = DeveloperClient();
    client.CreateMetrics(Url());
    ASSERT_TRUE(mServer.WaitForRequests(1, std::chrono::seconds(5), "/write"));
    const std::string first = client.GetMetrics()->GetSessionID();

    // One interval: a heartbeat.
    sFakeNow += 301 * kSecond;
    // Waking the heartbeat makes it look at the moved clock now instead of sleeping through a real
    // interval.
    client.GetMetrics()->GetHeartbeat()->Wake();
    // The heartbeat must have been sent before the clock moves again. Otherwise the two steps
    // could merge into one gap of 301 + 960 = 1261 seconds and the HEARTBEAT would be missing.
    ASSERT_TRUE(mServer.WaitForRequests(2, std::chrono::seconds(5), "/write"));

    std::this_thread::sleep_for(std::chrono::milliseconds(2)); // a new millisecond for the new id
    sFakeNow += 960 * kSecond;
    client.GetMetrics()->GetHeartbeat()->Wake();
    ASSERT_TRUE(mServer.WaitForRequests(3, std::chrono::seconds(5), "/write"));
    // After the stall of 960 seconds neither a HEARTBEAT nor a SESSION_END is sent for the old
    // session; the next event is the SESSION_BEGIN of the new one.
    EXPECT_EQ(SentTypes(), (std::vector<std::string>{"SESSION_BEGIN", "HEARTBEAT", "SESSION_BEGIN"}));
    EXPECT_TRUE(OnlineLog::Has("[MUREONLINE] Timed Out Metrics Session: " + first));
    const std::string second = client.GetMetrics()->GetSessionID();
    EXPECT_NE(second, first);
    EXPECT_EQ(LastStartedSession(), second);
    const nlohmann::json begin = nlohmann::json::parse(mServer.Requests("/write")[2].body);
    EXPECT_EQ(begin["GameplaySessionID"], second);
}

TEST_F(MetricsTest, FailedSendsAreLoggedAndNotRetried)
{
    mServer.Reply("/write", 500, "collector down");
    MureOnline& client = DeveloperClient();
    client.CreateMetrics(Url());
    // The wait is for the log line, not the request, because the failure is logged only after the
    // server's answer has come back.
    ASSERT_TRUE(PumpUntil([] { return !OnlineLog::Holding("Metrics send failed:").empty(); }));
    EXPECT_TRUE(OnlineLog::Has("[MUREONLINE] Metrics send failed:\ncollector down"));
    // A retry would need time to arrive, so the count is taken after a pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(mServer.RequestCount("/write"), 1u);
}

TEST_F(MetricsTest, SessionsEndAndBeginAndTheSenderComesAndGoes)
{
    MureOnline& client = DeveloperClient();
    client.CreateMetrics(Url());
    Metrics* metrics = client.GetMetrics();
    // A second CreateMetrics keeps the existing sender, which the unchanged pointer shows, and the
    // event list below shows that it starts no second session.
    client.CreateMetrics(Url());
    EXPECT_EQ(client.GetMetrics(), metrics);
    // The id is copied now because ending the session empties it, and the log line is checked
    // after that.
    const std::string first = metrics->GetSessionID();
    client.EndMetricsSession();
    EXPECT_TRUE(OnlineLog::Has("[MUREONLINE] Stopped Metrics Session: " + first));
    EXPECT_EQ(metrics->GetSessionID(), "");
    EXPECT_EQ(metrics->GetHeartbeat(), nullptr);
    client.EndMetricsSession(); // nothing more
    client.BeginMetricsSession();
    client.BeginMetricsSession(); // one session at a time
    // Two ends and two begins add only one event each to the first SESSION_BEGIN, which makes
    // three. The pause after it gives a surplus event time to arrive.
    ASSERT_TRUE(mServer.WaitForRequests(3, std::chrono::seconds(5), "/write"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(SentTypes(), (std::vector<std::string>{"SESSION_BEGIN", "SESSION_END", "SESSION_BEGIN"}));

    // The metrics pointer taken above must not be used from here on. Later calls go through the
    // client, which accepts them without a sender and does nothing.
    client.DestroyMetrics();
    EXPECT_FALSE(client.HasMetrics());
    client.SendMetricsData("after", "");
    client.BeginMetricsSession();
    // Destroying ended the session, and nothing is sent after it.
    ASSERT_TRUE(mServer.WaitForRequests(4, std::chrono::seconds(5), "/write"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(SentTypes(), (std::vector<std::string>{"SESSION_BEGIN", "SESSION_END", "SESSION_BEGIN", "SESSION_END"}));
}

TEST_F(MetricsTest, EndingSessionsWhileTheHeartbeatBeatsNeverDeadlocks)
{
    sFakeNow = 1000 * kSecond;
    MureOnline::HeartBeatThread::SetClockForTesting(&FakeNow);
    MureOnline& client = DeveloperClient();
    client.CreateMetrics(Url());
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i)
    {
        // Each step is longer than a heartbeat interval, so the woken thread has a beat to send
        // just as the main thread ends the session.
        sFakeNow += 301 * kSecond;
        // Ending a session removes its heartbeat, so after each even round the pointer is null in
        // the next one, until that round begins a session again.
        if (MureOnline::MetricsHeartBeat* heartbeat = client.GetMetrics()->GetHeartbeat())
            heartbeat->Wake();
        if (i % 2 == 0)
            client.EndMetricsSession();
        else
            client.BeginMetricsSession();
    }
    client.DestroyMetrics();
    // The bound also catches an end that does return but waits out a long sleep of the heartbeat
    // thread; 200 rounds in 20 seconds leave 100 ms for each.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

// The document is built from a plain event, so this test needs no server, client or session.
TEST(MetricsDocumentTest, MembersInByteOrderAndUnsignedBuild)
{
    MetricsEvent event;
    event.GameplaySessionID = "1";
    // This is 2^32 - 1, the largest 32-bit unsigned value; passed through a signed 32-bit integer
    // it would be written as -1.
    event.Build = 4294967295u;
    event.OperatingSystem = "os";
    event.Store = "Dev";
    event.Branch = "b";
    event.EventType = "e";
    // One hundred nested arrays are well-formed JSON, so it is their depth alone that gets them
    // refused.
    event.GameData = std::string(100, '[') + std::string(100, ']');
    // It starts as true so that the false checked at the end can only have been set by the call.
    bool valid = true;
    EXPECT_EQ(BuildMetricsDocument(event, &valid),
              R"({"Branch":"b","Build":4294967295,"EventType":"e","GameplaySessionID":"1","OperatingSystem":"os",)"
              R"("Store":"Dev"})");
    // Deeper than any event needs: left out.
    EXPECT_FALSE(valid);
}

} // namespace
} // namespace onlinetest
