// Starting and stopping the Steam platform in standalone mode, as the environment describes the client.

#include "duskhollow/steam_platform.h"
#include "platform/steam/steam_client.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{

class SteamPlatformTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : {"ZARN_STEAM_INIT_FAIL", "ZARN_STEAM_USER_ID", "ZARN_STEAM_PERSONA", "ZARN_STEAM_BETA"})
            unsetenv(name);
        zarntest::ClearCapturedLog();
    }
    void TearDown() override { steam::Shutdown(); }
};

TEST_F(SteamPlatformTest, StartsWithTheSignedInUserAndStopsOnlyWhatItStarted)
{
    setenv("ZARN_STEAM_USER_ID", "76561198000000042", 1);
    cSteamPlatform platform;
    ASSERT_EQ(platform.InitSteam(), 0);
    EXPECT_TRUE(platform.IsStarted());
    EXPECT_STREQ(platform.GetUserIDString(), "76561198000000042");
    EXPECT_NE(zarntest::CapturedLogText().find("InitSteam() : appid=0, userid=76561198000000042"), std::string::npos);

    platform.ShutdownSteam();
    EXPECT_FALSE(steam::IsRunning());
    // Another part of the program started the client meanwhile: a second shutdown must leave it alone.
    ASSERT_TRUE(steam::Init());
    platform.ShutdownSteam();
    EXPECT_TRUE(steam::IsRunning());
}

TEST_F(SteamPlatformTest, FailuresAreLoggedAndLeaveNothingRunning)
{
    const struct
    {
        const char* name;
        const char* variable;
        const char* value;
        const char* line;
        bool box;
    } cases[] = {
        {"client not running", "ZARN_STEAM_INIT_FAIL", "1", "SteamAPI_Init() failed\n", true},
        {"no valid user", "ZARN_STEAM_USER_ID", "0",
         "Failed to get a valid user from Steam. Try updating your Steam Client.\n", false},
    };
    for (const auto& c : cases)
    {
        SetUp();
        setenv(c.variable, c.value, 1);
        {
            cSteamPlatform platform;
            EXPECT_EQ(platform.InitSteam(), 1) << c.name;
            EXPECT_FALSE(platform.IsStarted()) << c.name;
            EXPECT_FALSE(steam::IsRunning()) << c.name;
        }
        const std::string log = zarntest::CapturedLogText();
        EXPECT_NE(log.find(c.line), std::string::npos) << c.name << "\n" << log;
        const bool boxShown =
            log.find("BOX Fatal Error: Steam must be running to play this game (SteamAPI_Init() failed).") !=
            std::string::npos;
        EXPECT_EQ(boxShown, c.box) << c.name;
        unsetenv(c.variable);
    }
}

TEST_F(SteamPlatformTest, TheReportUserNameCarriesNoDoubleQuotes)
{
    setenv("ZARN_STEAM_USER_ID", "76561197960287930", 1);
    setenv("ZARN_STEAM_PERSONA", "The \"Best\" Player", 1);
    cSteamPlatform platform;
    ASSERT_EQ(platform.InitSteam(), 0);
    EXPECT_EQ(GetReportUserName(), "22202@steam:The  Best  Player");
}

} // namespace
