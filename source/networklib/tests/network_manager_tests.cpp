// The network manager as the frame drives it: Discord's notifications become the events of the frame that
// brought them, in a list that the next frame empties first.

#include "networklib/network_manager.h"

#include "support/discord_stand_in.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class NetworkManagerTest : public ::testing::Test
{
protected:
    void Notify(const std::string& line) { mDiscord.Notify(line); }

    zarntest::TempDir mDir;
    zarntest::DiscordStandInFiles mDiscord{mDir.Str()};
};

// Nothing takes the events yet: a list kept across frames would grow for the whole session and hold every join
// secret it was ever sent.
TEST_F(NetworkManagerTest, DiscordEventsLastOnlyUntilTheNextFrame)
{
    cNetworkManager manager;
    ASSERT_TRUE(manager.GetDiscordManager()->IsEnabled());
    manager.Update();
    Notify("join secret-1");
    Notify("invite 1 77 Inviter secret-2");
    manager.Update();
    ASSERT_EQ(manager.GetDiscordEvents().size(), 2u);
    EXPECT_EQ(manager.GetDiscordEvents()[0].GetJoinSecret(), "secret-1");
    EXPECT_EQ(manager.GetDiscordEvents()[1].GetText(), "secret-2");
    manager.Update();
    EXPECT_TRUE(manager.GetDiscordEvents().empty());
    Notify("join secret-3");
    manager.Update();
    ASSERT_EQ(manager.GetDiscordEvents().size(), 1u);
    EXPECT_EQ(manager.GetDiscordEvents()[0].GetJoinSecret(), "secret-3");
}

} // namespace
