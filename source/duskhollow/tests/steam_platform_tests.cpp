// Starting and stopping the Steam platform in standalone mode, as the environment describes the client.

#include "duskhollow/steam_platform.h"
#include "platform/steam/steam_client.h"
#include "platform/steam/steam_standalone.h"
#include "support/test_support.h"
#include "zarn/steam_queries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

// Each test describes the Steam client through environment variables before calling InitSteam,
// then judges the outcome by the return value, the client's running state and the captured log.
class SteamPlatformTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Removes settings left by the surrounding shell or by an earlier case. The table-driven
        // tests call SetUp again inside their loops for the same reason.
        for (const char* name : {"ZARN_STEAM_INIT_FAIL", "ZARN_STEAM_USER_ID", "ZARN_STEAM_PERSONA", "ZARN_STEAM_BETA",
                                 "ZARN_STEAM_APP_ID", "ZARN_STEAM_FIXTURE"})
            unsetenv(name);
        zarntest::ClearCapturedLog();
    }
    // Stops the client even when a test ended early or, like the first one, leaves it running on
    // purpose.
    void TearDown() override { steam::Shutdown(); }
};

TEST_F(SteamPlatformTest, StartsWithTheSignedInUserAndStopsOnlyWhatItStarted)
{
    setenv("ZARN_STEAM_USER_ID", "76561198000000042", 1);
    cSteamPlatform platform;
    ASSERT_EQ(platform.InitSteam(), 0);
    EXPECT_TRUE(platform.IsStarted());
    EXPECT_STREQ(platform.GetUserIDString(), "76561198000000042");
    EXPECT_NE(zarntest::CapturedLogText().find("InitSteam() : appid=" + std::to_string(STEAM_APP_ID) +
                                                ", userid=76561198000000042"),
              std::string::npos);

    platform.ShutdownSteam();
    // The platform started the client itself, so its shutdown stops it.
    EXPECT_FALSE(steam::IsRunning());
    // Another part of the program started the client meanwhile: a second shutdown must leave it alone.
    ASSERT_TRUE(steam::Init());
    platform.ShutdownSteam();
    EXPECT_TRUE(steam::IsRunning());
}

TEST_F(SteamPlatformTest, FailuresAreLoggedAndLeaveNothingRunning)
{
    // The rows fail at different points: in the first the client does not start, in the second it
    // reports a user id of 0. Only the first is expected to show the fatal error box.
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
            // The inner scope ends the platform's life before the log is read and the next case
            // begins.
            cSteamPlatform platform;
            EXPECT_EQ(platform.InitSteam(), 1) << c.name;
            EXPECT_FALSE(platform.IsStarted()) << c.name;
            // Matters most for the row with the bad user, where a client that had already started
            // must be stopped again.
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

TEST_F(SteamPlatformTest, AnotherApplicationIdIsReportedAndStartUpGoesOn)
{
    // The null row leaves the variable unset, so the client answers with the program's own id. The
    // other row supplies a different id, which is reported through an assertion message while
    // InitSteam still returns 0.
    const struct
    {
        const char* appId;
        bool reported;
    } cases[] = {{nullptr, false}, {"480", true}};
    for (const auto& c : cases)
    {
        SetUp();
        if (c.appId != nullptr)
            setenv("ZARN_STEAM_APP_ID", c.appId, 1);
        cSteamPlatform platform;
        EXPECT_EQ(platform.InitSteam(), 0);
        EXPECT_TRUE(platform.IsStarted());
        const bool reported = zarntest::CapturedLogText().find("Assert failure 'actual_appid == STEAM_APP_ID'") !=
                              std::string::npos;
        EXPECT_EQ(reported, c.reported) << (c.appId != nullptr ? c.appId : "build id");
        platform.ShutdownSteam();
        unsetenv("ZARN_STEAM_APP_ID");
    }
}

TEST_F(SteamPlatformTest, SteamWarningsReachTheEngineLog)
{
    cSteamPlatform platform;
    ASSERT_EQ(platform.InitSteam(), 0);
    steam::standalone::RaiseWarning(1, "Low disk space");
    // A warning is held back when it is raised and reaches the log with the next Update, hence the
    // check on both sides of that call.
    EXPECT_EQ(zarntest::CapturedLogText().find("[Steam]"), std::string::npos);
    platform.Update();
    EXPECT_NE(zarntest::CapturedLogText().find("[Steam] Severity=1. Message=Low disk space\n"), std::string::npos);
}

TEST_F(SteamPlatformTest, StatisticsThatCannotBeRequestedFailTheStart)
{
    zarntest::TempDir dir;
    const std::string fixture = dir.Str() + "/fixture.json";
    FILE* file = std::fopen(fixture.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(R"({"fail": ["RequestCurrentStats"]})", file);
    std::fclose(file);
    // The fixture has to be complete and named in the environment before InitSteam runs.
    setenv("ZARN_STEAM_FIXTURE", fixture.c_str(), 1);
    cSteamPlatform platform;
    EXPECT_EQ(platform.InitSteam(), 1);
    // The failed request comes after the client has started, so InitSteam must take that start
    // back before returning 1.
    EXPECT_FALSE(steam::IsRunning());
    unsetenv("ZARN_STEAM_FIXTURE");
}

TEST_F(SteamPlatformTest, TheReportUserNameCarriesNoDoubleQuotes)
{
    setenv("ZARN_STEAM_USER_ID", "76561197960287930", 1);
    setenv("ZARN_STEAM_PERSONA", "The \"Best\" Player", 1);
    cSteamPlatform platform;
    ASSERT_EQ(platform.InitSteam(), 0);
    // The number is the account part of the id, its low 32 bits: 76561197960287930 -
    // 76561197960265728 = 22202. Each double quote becomes a blank, which is why two blanks stand
    // on either side of "Best".
    EXPECT_EQ(GetReportUserName(), "22202@steam:The  Best  Player");
}

} // namespace
