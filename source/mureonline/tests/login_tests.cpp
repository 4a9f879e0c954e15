// The service login against a local server: the request the platform's ticket makes, how each kind of
// answer changes the session (success, a refused ticket, an outage with and without a cached token,
// answers of the wrong shape), that a late answer changes nothing, and the developer login.

#include "online_test_support.h"

#include <string>
#include <vector>

namespace onlinetest
{
namespace
{

// The same path keys the scripted reply, the count of requests and the expected log line, so a
// change here has to match the path the client itself posts to.
constexpr const char* kLoginPath = "/login/LoginViaSteam";
// The cases that expect a login use this body. The token values are one letter each, so a test can
// tell the session token t from the analytics token j and from the text "cached".
const std::string kSuccess = R"({"Error":false,"UserID":"u","Token":"t","AnalyticsJWT":"j","SupplementaryData":{}})";

// Each test scripts the server, starts Steam or picks the stub platform, makes a client and then
// runs frames until login events appear in mEvents. Tests that make several clients clear mEvents
// between them, because the list belongs to the fixture and not to the client.
class LoginTest : public OnlineTest
{
protected:
    // A Steam client with the ticket 0x0A 0xFF, whose first login request has been answered.
    MureOnline& LoginWith(int status, const std::string& body, const std::string& cached = "")
    {
        // The reply must be scripted before MakeClient, because making the client already sends
        // the login request.
        mServer.Reply(kLoginPath, status, body);
        StartSteam("0AFF");
        MureOnline& client = MakeClient(std::make_unique<SteamDistributionPlatform>());
        // The token goes in before any frame is pumped. Answers are handled during frames, so the
        // fallback to a cached token finds it in place even when the server answers at once.
        client.SetCachedJWT(cached);
        // An ASSERT macro cannot be used in a function that returns a value, so a timeout is only
        // recorded here and the client is still returned. Callers that index LoginEvents() should
        // check its size first.
        EXPECT_TRUE(PumpUntil([this] { return !LoginEvents().empty(); }));
        return client;
    }
};

TEST_F(LoginTest, TicketIsPostedAsCompactJsonInKeyOrder)
{
    StartSteam("0AFF");
    // A 503 leaves the client logged out, which is what lets EnsureLoggedIn start a second attempt
    // further down.
    mServer.Reply(kLoginPath, 503, "down");
    MakeClient(std::make_unique<SteamDistributionPlatform>());
    ASSERT_TRUE(PumpUntil([this] { return !LoginEvents().empty(); }));
    // Setting the token between the two attempts makes the bodies differ: the first has no
    // HaveCachedJWT member, the second has it between Game and NoEmail.
    mClient->SetCachedJWT("cached");
    mClient->EnsureLoggedIn();
    ASSERT_TRUE(mServer.WaitForRequests(2, std::chrono::seconds(5)));

    const auto requests = mServer.Requests(kLoginPath);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    // The whole text is compared, so an added space, another member order or a ticket not written
    // as upper-case hex fails the test.
    EXPECT_EQ(requests[0].body, R"({"Game":"Quorlan","NoEmail":true,"SteamTicket":"0AFF"})");
    EXPECT_EQ(requests[1].body, R"({"Game":"Quorlan","HaveCachedJWT":true,"NoEmail":true,"SteamTicket":"0AFF"})");
    EXPECT_TRUE(OnlineLog::Has("[MUREONLINE] Attempting to login to /login/LoginViaSteam"));
    // The first attempt starts the token heartbeat.
    EXPECT_TRUE(mClient->GetLogin()->GetHeartbeat()->IsRunning());
}

TEST_F(LoginTest, AnswersDecideTheSession)
{
    const struct
    {
        const char* what;
        int status;
        std::string body;
        std::string cached;
        // Being logged in and having an analytics token are separate. In an outage with a cached
        // token, loggedIn is false while hasJWT is true and the session token stays empty.
        bool loggedIn;
        bool hasJWT;
        std::string jwt;
        std::string token;
        bool eventSuccess;
        // For a refusal with status 200 this is the ErrorCode from the JSON; for a 503 it is the
        // body as it came.
        std::string eventError;
        std::string logged;
    } cases[] = {
        {"success", 200, kSuccess, "", true, true, "j", "t", true, "", "[MUREONLINE] Login Succeeded"},
        {"refused ticket", 200, R"({"Error":true,"ErrorCode":"E_INVALID_AUTH_TICKET"})", "", false, false, "", "",
         false, "E_INVALID_AUTH_TICKET", "[MUREONLINE] Login Failed: E_INVALID_AUTH_TICKET"},
        {"outage, cached token", 503, "unavailable", "cached", false, true, "cached", "", false, "unavailable",
         "[MUREONLINE] Login Failed: unavailable"},
        {"outage, no cached token", 503, "unavailable", "", false, false, "", "", false, "unavailable",
         "[MUREONLINE] Login Failed: unavailable"},
        {"refused ticket, cached token", 200, R"({"Error":true,"ErrorCode":"E_INVALID_ID_TOKEN"})", "cached", false,
         true, "cached", "", false, "E_INVALID_ID_TOKEN", "[MUREONLINE] Using cached JWT"},
    };
    for (const auto& c : cases)
    {
        // Events and log lines of the case before would otherwise break the count of one event
        // below, or satisfy the log check by themselves.
        mEvents.clear();
        OnlineLog::Clear();
        MureOnline& client = LoginWith(c.status, c.body, c.cached);
        EXPECT_EQ(client.IsLoggedIn(), c.loggedIn) << c.what;
        EXPECT_EQ(client.HasAnalyticsJWT(), c.hasJWT) << c.what;
        EXPECT_EQ(client.GetAnalyticsJWT(), c.jwt) << c.what;
        EXPECT_EQ(client.GetToken(), c.token) << c.what;
        const auto events = LoginEvents();
        ASSERT_EQ(events.size(), 1u) << c.what;
        EXPECT_EQ(events[0]->mSuccess, c.eventSuccess) << c.what;
        EXPECT_EQ(events[0]->mError, c.eventError) << c.what;
        EXPECT_TRUE(OnlineLog::Has(c.logged)) << c.what;
        if (c.loggedIn)
        {
            // The success case starts with an empty cached token, so j here shows that the login
            // stored the token from the answer for later use.
            EXPECT_EQ(client.GetLogin()->GetCachedJWT(), "j") << c.what;
        }
        // The client owns the Steam platform object, so it goes before Steam is shut down. The
        // next round starts Steam again in LoginWith.
        mClient.reset();
        steam::Shutdown();
    }
}

TEST_F(LoginTest, AnswersOfTheWrongShapeAreFailedLogins)
{
    // All of these arrive with status 200, so only the body can make the login fail. The last one
    // is balanced JSON, 100000 arrays deep, and tests the nesting depth a parser has to survive.
    const std::string bodies[] = {
        "",
        "not json",
        "[1,2]",
        "null",
        "\"text\"",
        R"({"Error":"false","UserID":"u","Token":"t","AnalyticsJWT":"j"})",
        R"({"UserID":"u","Token":"t","AnalyticsJWT":"j"})",
        R"({"Error":false,"UserID":5,"Token":"t","AnalyticsJWT":"j"})",
        R"({"Error":false,"UserID":"u","AnalyticsJWT":"j"})",
        R"({"Error":false,"UserID":"u","Token":"t","AnalyticsJWT":null})",
        R"({"Error":true,"ErrorCode":7})",
        R"({"Error":true})",
        std::string(100000, '[') + std::string(100000, ']'),
    };
    for (const std::string& body : bodies)
    {
        mEvents.clear();
        // The cached token differs from the j in the bodies, so taking over j from an answer that
        // is then rejected would show up below.
        MureOnline& client = LoginWith(200, body, "cached");
        EXPECT_FALSE(client.IsLoggedIn()) << body.substr(0, 80);
        EXPECT_EQ(client.GetAnalyticsJWT(), "cached") << body.substr(0, 80);
        const auto events = LoginEvents();
        ASSERT_EQ(events.size(), 1u) << body.substr(0, 80);
        EXPECT_FALSE(events[0]->mSuccess) << body.substr(0, 80);
        mClient.reset();
        steam::Shutdown();
    }
}

TEST_F(LoginTest, ATransportFailureIsLoggedWithTheTransfersOwnError)
{
    // The server closes the connection without sending a status or body, so there is an error from
    // the transfer but no answer to read.
    zarntest::HttpReply closed;
    closed.fault = zarntest::HttpReply::Fault::CloseWithoutReply;
    mServer.Script(kLoginPath, {closed});
    StartSteam("0AFF");
    MakeClient(std::make_unique<SteamDistributionPlatform>());
    ASSERT_TRUE(PumpUntil([this] { return !LoginEvents().empty(); }));
    EXPECT_TRUE(OnlineLog::Has("[MUREONLINE] Login Failed: Empty reply from server"));
    EXPECT_FALSE(LoginEvents()[0]->mSuccess);
    EXPECT_EQ(LoginEvents()[0]->mError, "") << "the event carries the answer, of which none came";
    mClient.reset();
    steam::Shutdown();
}

TEST_F(LoginTest, FailedLoginLogsAtMost256BytesOfTheAnswerAndNoTicketOrToken)
{
    std::string body(1000, 'x');
    LoginWith(503, body);
    // Of the 1000 bytes received, the expected log line holds 256, while the event carries all
    // 1000.
    EXPECT_TRUE(OnlineLog::Has("[MUREONLINE] Login Failed: " + std::string(256, 'x')));
    EXPECT_EQ(LoginEvents()[0]->mError, body);
    mClient.reset();
    steam::Shutdown();

    // A refusal that echoes the session's secrets puts them neither in the log nor in the error the game
    // takes, which keeps the rest of the answer whole for the codes the game looks for.
    const std::string pad(300000, 'x');
    // The first half left a login event behind, and index 0 below has to be the new one.
    mEvents.clear();
    // The body is valid JSON with the secrets as members and 300000 bytes of padding, so the
    // checks below cover both removing the secrets and keeping a long answer uncut.
    LoginWith(503, R"({"Token":"session-secret","AnalyticsJWT":"analytics-secret","Code":"E_INVALID_AUTH_TICKET",)"
                   R"("Pad":")" + pad + R"("})");
    EXPECT_TRUE(OnlineLog::Holding("session-secret").empty());
    EXPECT_TRUE(OnlineLog::Holding("analytics-secret").empty());
    EXPECT_TRUE(OnlineLog::Holding("0AFF").empty());
    const std::string& error = LoginEvents()[0]->mError;
    EXPECT_EQ(error.find("session-secret"), std::string::npos);
    EXPECT_EQ(error.find("analytics-secret"), std::string::npos);
    EXPECT_NE(error.find("E_INVALID_AUTH_TICKET"), std::string::npos);
    EXPECT_NE(error.find(pad), std::string::npos);
}

TEST_F(LoginTest, AnswerAfterASuccessChangesNothing)
{
    MureOnline& client = LoginWith(200, kSuccess);
    ASSERT_TRUE(client.IsLoggedIn());
    // The late answers are handed to the login directly, first a refusal and then an outage, since
    // the server replies only to requests and no second one is expected.
    client.GetLogin()->OnResponse("{\"Error\":true,\"ErrorCode\":\"E_LATE\"}", true, 200);
    client.GetLogin()->OnResponse("down", true, 503);
    // A logged-in session starts no new attempt either.
    client.EnsureLoggedIn();
    // An event reaches the game one frame after the callback that raised it, so two frames are
    // needed before a wrongly raised one would be counted.
    Frame();
    Frame();
    EXPECT_TRUE(client.IsLoggedIn());
    EXPECT_EQ(client.GetToken(), "t");
    EXPECT_EQ(LoginEvents().size(), 1u);
    EXPECT_EQ(mServer.RequestCount(kLoginPath), 1u);
}

// The order of frames is the point here. The wait for the login is skipped when the first frame
// already brought it, because one more frame would hand out the event that must still be absent.
TEST_F(LoginTest, EventOfAnAnswerReachesTheGameOneFrameAfterTheCallback)
{
    mServer.Reply(kLoginPath, 200, kSuccess);
    StartSteam("0AFF");
    MureOnline& client = MakeClient(std::make_unique<SteamDistributionPlatform>());
    // The platform's own event is already waiting.
    Frame();
    ASSERT_EQ(mEvents.size(), 1u);
    EXPECT_EQ(mEvents[0]->mType, MureOnline::EventType_PlatformLogin);
    // The request went out when the client was made, so the answer can already have come in that frame.
    ASSERT_TRUE(client.IsLoggedIn() || PumpUntil([&] { return client.IsLoggedIn(); }));
    // The frame whose callbacks logged in has not handed out the login event yet.
    EXPECT_TRUE(LoginEvents().empty());
    Frame();
    EXPECT_EQ(LoginEvents().size(), 1u);
}

TEST_F(LoginTest, StubPlatformEitherLogsADeveloperInOrOffersNoLogin)
{
    // Without a name and secret the stub has no login to offer: the log says so, and no login
    // event is raised, not even a failed one.
    MureOnline& client = MakeClient(std::make_unique<StubDistributionPlatform>());
    Frame();
    EXPECT_TRUE(OnlineLog::Has("[MUREONLINE] STUB's AccountLoginEndpoint is invalid"));
    EXPECT_FALSE(client.IsLoggedIn());
    EXPECT_TRUE(LoginEvents().empty());

    mEvents.clear();
    MureOnline& developer = MakeClient(std::make_unique<StubDistributionPlatform>("dev-box", "developer-secret"));
    Frame();
    EXPECT_TRUE(OnlineLog::Has("[MUREONLINE] Dev Login as dev-box"));
    EXPECT_TRUE(developer.IsLoggedIn());
    EXPECT_TRUE(developer.IsDeveloperLogin());
    EXPECT_EQ(developer.GetUserID(), "dev-box");
    // The session token is the fixed text STUB; the secret given to the platform becomes the
    // analytics token instead.
    EXPECT_EQ(developer.GetToken(), "STUB");
    EXPECT_EQ(developer.GetAnalyticsJWT(), "developer-secret");
    ASSERT_EQ(LoginEvents().size(), 1u);
    EXPECT_TRUE(LoginEvents()[0]->mSuccess);
    // The developer login is settled inside the client, so the server has seen no request from
    // either client.
    EXPECT_TRUE(mServer.Requests().empty());
    EXPECT_TRUE(OnlineLog::Holding("developer-secret").empty());
}

TEST_F(LoginTest, WithoutALoginServiceAddressNothingIsSent)
{
    // An empty address, plain http to a named host and ftp to the local machine are each turned
    // into an empty service address. The ftp case shows that a loopback host does not excuse the
    // scheme.
    const char* refused[] = {"", "http://login.example.com", "ftp://127.0.0.1"};
    for (const char* address : refused)
    {
        SetService("login_service", address);
        StartSteam("0AFF");
        MureOnline& client = MakeClient(std::make_unique<SteamDistributionPlatform>());
        EXPECT_EQ(client.GetLoginServiceUrl(), "") << address;
        Frame();
        EXPECT_FALSE(client.IsLoggedIn()) << address;
        mClient.reset();
        steam::Shutdown();
    }
    EXPECT_TRUE(mServer.Requests().empty());
    // The trailing slash is dropped from the address. The login path starts with a slash of its
    // own, so keeping both would give a double slash.
    SetService("login_service", mServer.BaseUrl() + "/");
    MakeClient(nullptr);
    EXPECT_EQ(mClient->GetLoginServiceUrl(), mServer.BaseUrl());
}

} // namespace
} // namespace onlinetest
