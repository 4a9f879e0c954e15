// What the game relies on from the online client: listeners see a finished login before the owner takes
// it, an empty cached token changes nothing, and a running login is not started twice.

#include "gameservicelib/mure_online.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct Seen
{
    std::vector<std::string> order;
};

void Record(const OnlineEvent& event, void* user)
{
    static_cast<Seen*>(user)->order.push_back(std::string("listener ") + (event.mSuccess ? "ok" : event.mError));
}

MureOnline MakeClient()
{
    return MureOnline("Quorlan", -1, "Linux", "Dev", "release", nullptr, nullptr);
}

TEST(MureOnlineTest, ListenersSeeEachLoginBeforeItIsHandedOver)
{
    MureOnline client = MakeClient();
    Seen seen;
    client.AddListener(OnlineEvent_Login, &Record, &seen);
    client.AddListener(OnlineEvent_PlatformLogin, &Record, &seen);
    client.CompleteLogin(false, "E_TIMEOUT");
    client.CompleteLogin(true, "", "user-7", "login-token", "analytics-token");

    std::vector<OnlineEvent*> events;
    client.Update(events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(seen.order, (std::vector<std::string>{"listener E_TIMEOUT", "listener ok"}));
    EXPECT_FALSE(events[0]->mSuccess);
    EXPECT_EQ(events[0]->mError, "E_TIMEOUT");
    EXPECT_TRUE(events[1]->mSuccess);
    EXPECT_TRUE(client.IsLoggedIn());
    EXPECT_EQ(client.GetUserID(), "user-7");
    EXPECT_EQ(client.GetToken(), "login-token");
    EXPECT_EQ(client.GetAnalyticsJWT(), "analytics-token");
    for (OnlineEvent* event : events)
        delete event;

    client.Update(events);
    EXPECT_TRUE(events.empty());
}

TEST(MureOnlineTest, CachedTokenAndLoginRequests)
{
    MureOnline client = MakeClient();
    client.SetCachedJWT("");
    EXPECT_FALSE(client.HasAnalyticsJWT());
    client.SetCachedJWT("cached");
    client.SetCachedJWT("");
    EXPECT_EQ(client.GetAnalyticsJWT(), "cached");

    client.EnsureLoggedIn();
    client.EnsureLoggedIn();
    EXPECT_EQ(client.GetLoginAttempts(), 1);
    client.CompleteLogin(false, "E_TIMEOUT");
    client.EnsureLoggedIn();
    EXPECT_EQ(client.GetLoginAttempts(), 2);
    // A failed login keeps the cached analytics token for metrics.
    EXPECT_EQ(client.GetAnalyticsJWT(), "cached");
}

TEST(MureOnlineTest, SystemInfoGoesOutOnlyWithMetrics)
{
    MureOnline client = MakeClient();
    client.SendSystemInfo("{}");
    EXPECT_TRUE(client.GetSentSystemInfo().empty());
    client.CreateMetrics("http://127.0.0.1:9/collect");
    client.SendSystemInfo("{\"os\":\"x\"}");
    client.DestroyMetrics();
    client.SendSystemInfo("{}");
    EXPECT_EQ(client.GetSentSystemInfo(), (std::vector<std::string>{"{\"os\":\"x\"}"}));
}

} // namespace
