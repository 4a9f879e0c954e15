// The login results the game takes from the online client each frame, with the login service a local
// server: a plain failure retries with a delay that doubles up to two minutes, a success tells the rest of
// the program and ends the retries, and an invalid ticket or id token stops retrying.

#include "online_test_support.h"

#include "zarn/system_event_dispatcher.h"

#include <string>
#include <vector>

namespace gametest
{
namespace
{

const std::string kRefusal = "E_TIMEOUT";

zarntest::HttpReply Answer(int status, const std::string& body)
{
    zarntest::HttpReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

std::string Refused(const std::string& code)
{
    return R"({"Error":true,"ErrorCode":")" + code + R"("})";
}

class LoginListener : public SystemEventListener
{
public:
    bool OnSystemEvent(const SystemEvent& event) override
    {
        const auto& login = static_cast<const LoginSystemEvent&>(event);
        users.push_back(login.mUserId + (login.mSuccess ? " ok" : " failed"));
        return false;
    }
    std::vector<std::string> users;
};

class LoginTest : public OnlineGameTest
{
protected:
    // Frames until the game has taken the failed attempt and scheduled the next one.
    bool UntilRetryScheduled()
    {
        return FramesUntil([this] { return mGame->GetLoginRetryTimer() > 0.0f; });
    }
};

TEST_F(LoginTest, PlainFailuresRetryAfterDoublingDelaysUpToTwoMinutes)
{
    AnswerLogins(503, kRefusal);
    TestGame& game = MakeGame();
    const float expected[] = {5, 10, 20, 40, 80, 120, 120};
    for (float delay : expected)
    {
        ASSERT_TRUE(UntilRetryScheduled());
        EXPECT_FLOAT_EQ(game.GetLoginRetryTimer(), delay);
        const size_t attempts = LoginAttempts();
        // Just short of the delay nothing happens; the frame that reaches it logs in again.
        game.GameUpdate(delay - 0.5f);
        game.GameUpdate(0.5f);
        EXPECT_FLOAT_EQ(game.GetLoginRetryTimer(), 0.0f);
        ASSERT_TRUE(mServer.WaitForRequests(attempts + 1, std::chrono::seconds(5), kLoginPath));
        ASSERT_TRUE(UntilRetryScheduled());
        EXPECT_EQ(LoginAttempts(), attempts + 1);
        game.GameUpdate(0.0f);
    }
}

TEST_F(LoginTest, SuccessAnnouncesTheUserAndEndsTheRetries)
{
    mServer.Script(kLoginPath,
                   {Answer(503, kRefusal), Answer(503, kRefusal),
                    Answer(200, R"({"Error":false,"UserID":"player-42","Token":"token","AnalyticsJWT":"analytics"})")});
    TestGame& game = MakeGame();
    LoginListener listener;
    game.GetSystemEventDispatcher()->RegisterListener(&listener, SystemEvent_LoginSucceeded);
    ASSERT_TRUE(UntilRetryScheduled());
    game.GameUpdate(5.0f);
    ASSERT_TRUE(UntilRetryScheduled());
    EXPECT_FLOAT_EQ(game.GetLoginRetryTimer(), 10.0f);
    game.GameUpdate(10.0f);

    ASSERT_TRUE(FramesUntil([&] { return !listener.users.empty(); }));
    EXPECT_EQ(listener.users, (std::vector<std::string>{"player-42 ok"}));
    EXPECT_EQ(CountLogLines("Login complete."), 1u);
    EXPECT_TRUE(Client().IsLoggedIn());
    game.GameUpdate(600.0f);
    game.GameUpdate(600.0f);
    EXPECT_EQ(LoginAttempts(), 3u);
}

TEST_F(LoginTest, InvalidTicketOrIdTokenStopsRetrying)
{
    const std::string ticket = "[MUREONLINE] (Game): Epic Login failed, invalid auth ticket was provided on startup.";
    const std::string idToken = "[MUREONLINE] (Game): Epic Login failed, invalid id token was provided on startup.";
    const struct
    {
        const char* error;
        bool cachedToken;
        std::string message;
        bool metricsAfter;
    } cases[] = {
        {"403 E_INVALID_AUTH_TICKET", false, ticket, false},
        {"401 E_INVALID_ID_TOKEN", true, idToken, true},
        {"E_INVALID_ID_TOKEN and E_INVALID_AUTH_TICKET", true, ticket, true},
    };
    for (const auto& c : cases)
    {
        mServer.Script(kLoginPath, {Answer(503, kRefusal), Answer(200, Refused(c.error))});
        const size_t before = CountLogLines(c.message);
        TestGame& game = MakeGame();
        if (c.cachedToken)
            Client().SetCachedJWT("cached-analytics");
        ASSERT_TRUE(UntilRetryScheduled()) << c.error;
        game.GameUpdate(5.0f);
        ASSERT_TRUE(FramesUntil([&] { return CountLogLines(c.message) > before; })) << c.error;
        EXPECT_FLOAT_EQ(game.GetLoginRetryTimer(), 0.0f) << c.error;
        const size_t attempts = LoginAttempts();
        game.GameUpdate(600.0f);
        game.GameUpdate(600.0f);
        EXPECT_EQ(LoginAttempts(), attempts) << c.error;
        EXPECT_EQ(Client().HasMetrics(), c.metricsAfter) << c.error;
        // The message, then the error text, then what becomes of metrics.
        const std::vector<std::string> lines = LogLines();
        size_t at = 0;
        while (at < lines.size() && lines[at] != c.error)
            ++at;
        ASSERT_TRUE(at > 0 && at + 1 < lines.size()) << c.error;
        EXPECT_EQ(lines[at - 1], c.message) << c.error;
        EXPECT_EQ(lines[at + 1], c.cachedToken
                                     ? "[MUREONLINE] (Game): Cached JWT is available, metrics can still be sent if "
                                       "enabled."
                                     : "[MUREONLINE] (Game): No cached JWT, so disabling metrics for this session.")
            << c.error;
        DestroyGame();
    }
}

// A failure whose answer holds the player's session token next to a code the game stops on: the code is still
// found, and the answer the game logs has the token masked.
TEST_F(LoginTest, AFailedAnswerIsLoggedWithItsTokensMasked)
{
    const std::string answer = R"({"Token":"SECRET-SESSION-TOKEN","Message":"E_INVALID_AUTH_TICKET"})";
    mServer.Script(kLoginPath, {Answer(503, answer)});
    const std::string ticket = "[MUREONLINE] (Game): Epic Login failed, invalid auth ticket was provided on startup.";
    MakeGame();
    ASSERT_TRUE(FramesUntil([&] { return CountLogLines(ticket) > 0; }));
    EXPECT_EQ(CountLogLines(R"({"Token":"********************","Message":"E_INVALID_AUTH_TICKET"})"), 1u);
    for (const std::string& line : LogLines())
        EXPECT_EQ(line.find("SECRET-SESSION-TOKEN"), std::string::npos) << line;
}

} // namespace
} // namespace gametest
