// The online client's event relay and log: listeners hear an event on the posting thread, the game gets
// every event at the next Update whether or not anyone listened, registrations come and go one at a time,
// and log lines carry the prefix within the shared buffer's bound.

#include "online_test_support.h"

#include "mureonline/login.h"

#include <string>
#include <vector>

namespace onlinetest
{
namespace
{

struct Heard
{
    std::vector<std::string> order;
    MureOnline* client = nullptr;
};

void ListenA(void* userData, const MureOnline::Event& event)
{
    static_cast<Heard*>(userData)->order.push_back("A" + std::to_string(event.mType));
}

void ListenB(void* userData, const MureOnline::Event& event)
{
    static_cast<Heard*>(userData)->order.push_back("B" + std::to_string(event.mType));
}

// Registers a second listener from inside the first, on the same thread.
void ListenAndRegister(void* userData, const MureOnline::Event& event)
{
    auto* heard = static_cast<Heard*>(userData);
    heard->order.push_back("R" + std::to_string(event.mType));
    heard->client->AddListener(7, &ListenB, heard);
}

class MureOnlineTest : public OnlineTest
{
};

TEST_F(MureOnlineTest, ListenersHearAtOnceAndTheGameAtTheNextUpdate)
{
    MureOnline& client = MakeClient(nullptr);
    Heard heard;
    heard.client = &client;
    client.AddListener(5, &ListenA, &heard);
    client.AddListener(5, &ListenA, &heard);
    client.AddListener(5, &ListenB, &heard);
    client.AddListener(6, &ListenAndRegister, &heard);

    client.PostEvent(new MureOnline::Event(5));
    client.PostEvent(new MureOnline::Event(9)); // nobody listens
    client.PostEvent(new MureOnline::Event(6));
    EXPECT_EQ(heard.order, (std::vector<std::string>{"A5", "A5", "B5", "R6"}));
    Frame();
    ASSERT_EQ(mEvents.size(), 3u);
    EXPECT_EQ(mEvents[0]->mType, 5);
    EXPECT_EQ(mEvents[1]->mType, 9);
    EXPECT_EQ(mEvents[2]->mType, 6);
    Frame();
    EXPECT_EQ(mEvents.size(), 3u);

    // One of the two identical registrations goes.
    heard.order.clear();
    client.RemoveListener(5, &ListenA, &heard);
    client.RemoveListener(5, &ListenA, &heard);
    client.RemoveListener(5, &ListenA, &heard); // no match left: nothing happens
    client.PostEvent(new MureOnline::Event(5));
    client.PostEvent(new MureOnline::Event(7));
    EXPECT_EQ(heard.order, (std::vector<std::string>{"B5", "B7"}));
}

TEST_F(MureOnlineTest, LogLinesCarryThePrefixAndStopAtTheBuffer)
{
    MureOnline& client = MakeClient(nullptr);
    OnlineLog::Clear();
    const std::string message(5000, 'm');
    client.Log("%s", message.c_str());
    // Text from a service is never read as a format.
    client.Log("%s", "100%s %n");
    const std::vector<std::string> lines = OnlineLog::Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[MUREONLINE] " + message.substr(0, 4082));
    EXPECT_EQ(lines[1], "[MUREONLINE] 100%s %n");
}

TEST_F(MureOnlineTest, WithoutAPlatformNothingLogsInAndTheAnswersAreEmpty)
{
    MureOnline& client = MakeClient(nullptr);
    client.EnsureLoggedIn();
    Frame();
    EXPECT_FALSE(client.IsLoggedIn());
    EXPECT_FALSE(client.HasAnalyticsJWT());
    EXPECT_EQ(client.GetToken(), "");
    EXPECT_EQ(client.GetUserID(), "");
    EXPECT_TRUE(mServer.Requests().empty());

    // An empty cached token keeps the one set before.
    client.SetCachedJWT("cached");
    client.SetCachedJWT("");
    EXPECT_EQ(client.GetAnalyticsJWT(), "cached");
    EXPECT_FALSE(client.HasAnalyticsJWT()); // no result yet: the cached token is not an answer
}

TEST_F(MureOnlineTest, DestructionStopsEveryOnlineThreadWithinABound)
{
    zarntest::HttpReply hang;
    hang.fault = zarntest::HttpReply::Fault::Hang;
    mServer.Script("/login/LoginViaSteam", {hang});
    StartSteam("0AFF");
    MakeClient(std::make_unique<SteamDistributionPlatform>());
    ASSERT_TRUE(mServer.WaitForRequests(1, std::chrono::seconds(5)));
    EXPECT_TRUE(mClient->GetLogin()->GetHeartbeat()->IsRunning());
    const auto started = std::chrono::steady_clock::now();
    mClient.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

} // namespace
} // namespace onlinetest
