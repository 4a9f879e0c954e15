// TheSim's workshop rows in a build whose Steam layer has no remote storage: the rows that need it log and
// stop, the others reach the workshop, and the queries call back into Lua.

#include "lua_test_support.h"

#include "gameservicelib/mod_workshop.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

constexpr const char* kNoRemoteStorage = "SteamRemoteStorage returned NULL.";

class ModRowsTest : public luatest::SimulationTest
{
protected:
    void SetUp() override
    {
        SimulationTest::SetUp();
        ASSERT_TRUE(Start());
        zarntest::ClearCapturedLog();
    }
    void TearDown() override
    {
        ModWorkshop::Get().UnlockModDir();
        SimulationTest::TearDown();
    }
};

TEST_F(ModRowsTest, RowsNeedingRemoteStorageLogAndStop)
{
    EXPECT_EQ(Run("return select('#', TheSim:QueueDownloadTempMod('workshop-123', '1.0'))"), "0");
    EXPECT_EQ(Run("return select('#', TheSim:StartDownloadTempMods(function() called = true end)), called"), "0|nil");
    EXPECT_EQ(Run("TheSim:VerifyModVersions({{name = 'mymod'}, {name = 'workshop-123', version = '1.0'}}) "
                  "return 'done'"),
              "done");
    EXPECT_EQ(luatest::CountLogged(kNoRemoteStorage), 3u);
    // A bad entry is an argument error, raised before the platform is asked.
    EXPECT_NE(Run("TheSim:VerifyModVersions({{version = '1'}})").find("error: "), std::string::npos);
    EXPECT_EQ(luatest::CountLogged(kNoRemoteStorage), 3u);
}

TEST_F(ModRowsTest, WorkshopRowsWithoutSubscriptions)
{
    const std::string first = Run("return TheSim:ShouldWarnModsLoaded()");
    EXPECT_EQ(Run("return TheSim:ShouldWarnModsLoaded()"), "false");
    EXPECT_TRUE(first == "true" || first == "false");
    for (const char* argument : {"''", "nil", "{}"})
        EXPECT_EQ(Run(std::string("return select('#', TheSim:GetWorkshopVersion(") + argument + "))"), "0") << argument;
    EXPECT_EQ(Run("return TheSim:GetWorkshopVersion('workshop-5')"), "");
    EXPECT_EQ(Run("return #TheSim:GetClientModsDownloading(), #TheSim:GetServerModsDownloading()"), "0|0");
    EXPECT_EQ(Run("TheSim:StartWorkshopQuery() TheSim:UpdateWorkshopMod('') TheSim:SubscribeToMod('12') "
                  "TheSim:CleanAllMods() return 'ok'"),
              "ok");
    EXPECT_EQ(Run("return TheSim:TryLockModDir(), TheSim:TryLockModDir()"), "true|false");
    EXPECT_EQ(Run("TheSim:UnlockModDir() return TheSim:TryLockModDir()"), "true");
}

TEST_F(ModRowsTest, QueriesCallBackAndReleaseTheirCallbacks)
{
    EXPECT_EQ(Run("TheSim:QueryTopMods(function(ok, text) top = tostring(ok) .. '/' .. text end) return top"),
              "false/");
    // The first query completed, so a second one is accepted.
    EXPECT_EQ(Run("top = nil TheSim:QueryTopMods(function(ok) top = ok end) return top"), "false");
    EXPECT_EQ(luatest::CountLogged("QueryTopMods called again before completing."), 0u);

    EXPECT_EQ(Run("TheSim:QueryWorkshopModName('abc', function(ok, name) named = tostring(ok) .. '/' .. name end) "
                  "return named"),
              "false/");
    EXPECT_EQ(Run("TheSim:QueryWorkshopModName('77', function(ok) again = ok end) return again"), "false");
}

} // namespace
