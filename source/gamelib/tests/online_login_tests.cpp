// The login results the game takes from the online client each frame: a plain failure retries with a
// delay that doubles up to two minutes, a success resets it and tells the rest of the program, and an
// invalid ticket or id token stops retrying.

#include "online_test_support.h"

#include "zarn/system_event_dispatcher.h"

#include <string>
#include <vector>

namespace gametest
{
namespace
{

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
    // A failed login as the next frame sees it.
    void FailLogin(const std::string& error)
    {
        Client().CompleteLogin(false, error);
        mGame->GameUpdate(0.0f);
    }
};

TEST_F(LoginTest, PlainFailuresRetryAfterDoublingDelaysUpToTwoMinutes)
{
    TestGame& game = MakeGame();
    const float expected[] = {5, 10, 20, 40, 80, 120, 120};
    int32_t attempts = Client().GetLoginAttempts();
    for (float delay : expected)
    {
        FailLogin("E_TIMEOUT");
        EXPECT_FLOAT_EQ(game.GetLoginRetryTimer(), delay);
        // Just short of the delay nothing happens; the frame that reaches it logs in again.
        game.GameUpdate(delay - 0.5f);
        EXPECT_EQ(Client().GetLoginAttempts(), attempts);
        game.GameUpdate(0.5f);
        EXPECT_EQ(Client().GetLoginAttempts(), ++attempts);
        EXPECT_FLOAT_EQ(game.GetLoginRetryTimer(), 0.0f);
    }
}

TEST_F(LoginTest, SuccessResetsTheDelayAndAnnouncesTheUser)
{
    TestGame& game = MakeGame();
    LoginListener listener;
    game.GetSystemEventDispatcher()->RegisterListener(&listener, SystemEvent_LoginSucceeded);
    FailLogin("E_TIMEOUT");
    FailLogin("E_TIMEOUT");
    EXPECT_FLOAT_EQ(game.GetLoginRetryTimer(), 10.0f);

    Client().CompleteLogin(true, "", "player-42", "token", "analytics");
    game.GameUpdate(0.0f);
    EXPECT_EQ(listener.users, (std::vector<std::string>{"player-42 ok"}));
    EXPECT_EQ(CountLogLines("Login complete."), 1u);

    // The retry already scheduled still runs; the next failure starts again at 5 s.
    game.GameUpdate(10.0f);
    FailLogin("E_TIMEOUT");
    EXPECT_FLOAT_EQ(game.GetLoginRetryTimer(), 5.0f);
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
        TestGame& game = MakeGame();
        if (c.cachedToken)
            Client().SetCachedJWT("cached-analytics");
        FailLogin("E_TIMEOUT");
        ASSERT_GT(game.GetLoginRetryTimer(), 0.0f);
        FailLogin(c.error);
        EXPECT_FLOAT_EQ(game.GetLoginRetryTimer(), 0.0f) << c.error;
        const int32_t attempts = Client().GetLoginAttempts();
        game.GameUpdate(600.0f);
        EXPECT_EQ(Client().GetLoginAttempts(), attempts) << c.error;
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

} // namespace
} // namespace gametest
