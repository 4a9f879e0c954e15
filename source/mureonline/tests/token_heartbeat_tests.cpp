// The token heartbeat: its body byte for byte, the request every 30 minutes of the heartbeat's clock, and
// the answer in the log with every token masked.

#include "online_test_support.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <string>

namespace onlinetest
{
namespace
{

// The body builder and the token masker are checked as plain functions first, then together in a
// running heartbeat. For that, a Steam login against the local server supplies the session token,
// and the heartbeat thread posts it once the fake clock has passed the interval. The clock has to
// be installed before the client is made, and the thread is woken after each move of it. Frames
// are then pumped until the answer shows up in the log.
TEST(TokenHeartbeatBodyTest, BytesAroundTheEscapedToken)
{
    EXPECT_EQ(BuildTokenHeartbeatBody("a"), "{\r\n  \"Token\" : \"a\"\r\n}\r\n");
    // The fixed text takes 22 bytes, line ends included, and the token adds its own length.
    EXPECT_EQ(BuildTokenHeartbeatBody("a").size(), 23u);
    EXPECT_EQ(BuildTokenHeartbeatBody("").size(), 22u);
    // A token of any bytes still makes a JSON document holding exactly that token.
    const std::string awkward = "a\"b\\c\nd";
    const std::string body = BuildTokenHeartbeatBody(awkward);
    const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << body;
    EXPECT_EQ(parsed["Token"], awkward);
}

TEST(TokenMaskTest, EveryTokenValueIsMaskedWhateverTheSpacing)
{
    const struct
    {
        // Covers an escaped quote, which does not end the value, and a value cut off before its
        // closing quote, which is masked to the end. A number, and the word Token where it is not
        // a member name, stay as they are.
        std::string answer;
        // One asterisk for each character between the quotes, so a\"bc gives five, the backslash
        // counted; the spacing around is untouched.
        std::string logged;
    } cases[] = {
        {R"({"Token":"abc","Purpose":"login"})", R"({"Token":"***","Purpose":"login"})"},
        {"{ \"Token\" :\t\"abc\" }", "{ \"Token\" :\t\"***\" }"},
        {R"({"Token":"a\"bc","Other":"x"})", R"({"Token":"*****","Other":"x"})"},
        {R"({"AnalyticsJWT":"j1","loginToken":"t2","Token":"t3"})",
         R"({"AnalyticsJWT":"**","loginToken":"**","Token":"**"})"},
        {R"({"Token":"abc)", R"({"Token":"***)"},
        {R"({"Token":12,"Name":"Token"})", R"({"Token":12,"Name":"Token"})"},
        {R"(["Token","abc"])", R"(["Token","abc"])"},
        {"plain text", "plain text"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskTokens(c.answer), c.logged) << c.answer;
}

class TokenHeartbeatTest : public OnlineTest
{
};

TEST_F(TokenHeartbeatTest, HeartbeatSendsTheTokenEachIntervalAndLogsTheAnswerMasked)
{
    sFakeNow = 1000 * kSecond;
    MureOnline::HeartBeatThread::SetClockForTesting(&FakeNow);
    mServer.Reply("/login/LoginViaSteam", 200,
                  R"({"Error":false,"UserID":"u","Token":"session-token","AnalyticsJWT":"j"})");
    // The answer repeats the token with spaces around the colon, so the log check below needs a
    // masker that copes with both.
    mServer.Reply("/login/TokenPurpose", 200, R"({ "Token" : "session-token", "Purpose": "keep" })");
    StartSteam("0AFF");
    MureOnline& client = MakeClient(std::make_unique<SteamDistributionPlatform>());
    ASSERT_TRUE(PumpUntil([&] { return client.IsLoggedIn(); }));
    MureOnline::LoginHeartBeat* heartbeat = client.GetLogin()->GetHeartbeat();
    ASSERT_TRUE(heartbeat->IsRunning());
    EXPECT_EQ(heartbeat->GetName(), "QO-HEARTBEAT-login");

    // Just inside the interval nothing goes out; past it the token does.
    sFakeNow += 1799 * kSecond;
    // Starts the interval afresh. After the next step 3598 seconds have passed since the login but
    // only 1799 since this call, so nothing may be sent yet.
    heartbeat->Restart();
    sFakeNow += 1799 * kSecond;
    heartbeat->Wake();
    EXPECT_FALSE(mServer.WaitForRequests(1, std::chrono::milliseconds(200), "/login/TokenPurpose"));
    sFakeNow += 2 * kSecond;
    // Now 1801 seconds after the restart, just past the 1800 of the interval.
    heartbeat->Wake();
    ASSERT_TRUE(mServer.WaitForRequests(1, std::chrono::seconds(5), "/login/TokenPurpose"));
    const auto request = mServer.Requests("/login/TokenPurpose")[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, BuildTokenHeartbeatBody("session-token"));
    // Here 22 + 13 = 35 bytes.
    EXPECT_EQ(request.Header("Content-Length"), std::to_string(request.body.size()));

    // The server having seen the request does not mean the answer has been handled yet, hence the
    // pumping.
    ASSERT_TRUE(PumpUntil([] { return !OnlineLog::Holding("LoginHeartbeat").empty(); }));
    EXPECT_TRUE(OnlineLog::Has(
        R"([MUREONLINE] LoginHeartbeat: TokenPurpose Success! Code = 200, Response={ "Token" : "*************", "Purpose": "keep" })"));
    // Looks through all lines logged since set-up, the login's included, since its answer carried
    // the same token.
    EXPECT_TRUE(OnlineLog::Holding("session-token").empty());

    // A failed transfer is only logged.
    MureOnline::OnTokenPurposeResponse("", false, 0, &client);
    EXPECT_TRUE(OnlineLog::Has("[MUREONLINE] LoginHeartbeat: TokenPurpose ERROR! Code = 0, Response="));
    // Without a client the call only has to return.
    MureOnline::OnTokenPurposeResponse("ignored", true, 200, nullptr);
}

} // namespace
} // namespace onlinetest
