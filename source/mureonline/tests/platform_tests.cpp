// The distribution platforms: the Steam ticket as text, one ticket for several logins until a logout, no
// ticket when Steam gives none, and the stub's answers.

#include "online_test_support.h"

#include <string>

namespace onlinetest
{
namespace
{

// The Steam platform is driven the way the game drives it: a client is built around it, a login is
// made during that construction, and the platform's ticket, user and handle are then read
// directly. Login results reach the tests as events, so a frame has to run before they can be
// counted. The fixture owns the platform, and the raw pointers kept here stay good until the next
// MakeClient or the end of the test. The stub needs neither client nor Steam.
class PlatformTest : public OnlineTest
{
};

TEST_F(PlatformTest, SteamTicketIsUpperCaseHexadecimalAndReusedUntilLogout)
{
    const unsigned char bytes[] = {0x0A, 0xFF};
    EXPECT_EQ(HexTicketText(bytes, 2), "0AFF");

    // Lower case goes in and upper case is expected back, so the text must be rebuilt from the
    // ticket's bytes.
    StartSteam("0aff");
    mServer.Reply("/login/LoginViaSteam", 503, "down");
    SteamDistributionPlatform* steamPlatform = nullptr;
    {
        auto platform = std::make_unique<SteamDistributionPlatform>();
        // Taken before the move, which leaves the local pointer empty.
        steamPlatform = platform.get();
        MakeClient(std::move(platform));
    }
    ASSERT_NE(steamPlatform->GetAuthTicket(), nullptr);
    EXPECT_EQ(*steamPlatform->GetAuthTicket(), "0AFF");
    ASSERT_NE(steamPlatform->GetUser(), nullptr);
    EXPECT_EQ(steamPlatform->GetUser()->GetName(), "Player");
    const uint32_t handle = steamPlatform->GetTicketHandle();
    EXPECT_NE(handle, 0u);

    // A second login without a logout must keep the same handle and leave one active ticket, not
    // two.
    steamPlatform->Login(mClient.get());
    EXPECT_EQ(steamPlatform->GetTicketHandle(), handle);
    EXPECT_EQ(steam::GetActiveAuthTicketCount(), 1);
    Frame();
    int platformEvents = 0;
    for (const auto& event : mEvents)
        if (event->mType == MureOnline::EventType_PlatformLogin)
        {
            ++platformEvents;
            EXPECT_TRUE(static_cast<const MureOnline::Event_PlatformLogin&>(*event).mSuccess);
        }
    // One from the client's construction and one from the explicit login: reusing a ticket still
    // reports success.
    EXPECT_EQ(platformEvents, 2);

    steamPlatform->Logout();
    EXPECT_EQ(steam::GetActiveAuthTicketCount(), 0);
    EXPECT_EQ(steamPlatform->GetAuthTicket(), nullptr);
    EXPECT_EQ(steamPlatform->GetUser(), nullptr);
    steamPlatform->Login(nullptr);
    EXPECT_NE(steamPlatform->GetTicketHandle(), handle);
}

TEST_F(PlatformTest, NoTicketMeansAFailedPlatformLoginAndNoRequest)
{
    // No ticket, half a byte, and digits that are not hexadecimal.
    const char* tickets[] = {"", "0", "zz"};
    for (const char* ticket : tickets)
    {
        // Events pile up over the whole test, so index 0 below would otherwise be an earlier
        // ticket's.
        mEvents.clear();
        StartSteam(ticket);
        auto platform = std::make_unique<SteamDistributionPlatform>();
        SteamDistributionPlatform* steamPlatform = platform.get();
        MakeClient(std::move(platform));
        Frame();
        EXPECT_EQ(steamPlatform->GetTicketHandle(), 0u) << ticket;
        EXPECT_EQ(steamPlatform->GetAuthTicket(), nullptr) << ticket;
        EXPECT_EQ(steamPlatform->GetUser(), nullptr) << ticket;
        ASSERT_EQ(mEvents.size(), 1u) << ticket;
        EXPECT_FALSE(static_cast<const MureOnline::Event_PlatformLogin&>(*mEvents[0]).mSuccess) << ticket;
        mClient.reset();
        steam::Shutdown();
    }
    // Steam not running at all.
    auto platform = std::make_unique<SteamDistributionPlatform>();
    platform->Login(nullptr);
    EXPECT_EQ(platform->GetTicketHandle(), 0u);
    // Covers the three failed logins of the loop as well.
    EXPECT_TRUE(mServer.Requests().empty());
}

TEST_F(PlatformTest, StubAnswers)
{
    const StubDistributionPlatform none;
    EXPECT_FALSE(none.HasDeveloperLogin());
    EXPECT_EQ(none.GetName(), "STUB");
    EXPECT_EQ(none.GetAccountLoginEndpoint(), "");
    EXPECT_EQ(none.GetTicketKey(), "");
    EXPECT_EQ(none.GetUser(), nullptr);
    // The stub hands out an empty text, where Steam without a ticket hands out a null pointer.
    ASSERT_NE(none.GetAuthTicket(), nullptr);
    EXPECT_EQ(*none.GetAuthTicket(), "");
    EXPECT_EQ(none.PassThroughText("same"), "same");

    const StubDistributionPlatform developer("dev-box", "jwt");
    EXPECT_TRUE(developer.HasDeveloperLogin());
    ASSERT_NE(developer.GetUser(), nullptr);
    EXPECT_EQ(developer.GetUser()->GetName(), "dev-box");
    // A name without a token is no developer login.
    EXPECT_FALSE(StubDistributionPlatform("dev-box", "").HasDeveloperLogin());
}

} // namespace
} // namespace onlinetest
