// TheSim's scene-look rows: the stored lighting, shadow and water values with their getters, the debug
// overlay flags, and the screenshot requests.

#include "lua_test_support.h"

#include "zarn_sys/disk_utils.h"
#include "zarn_sys/file_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// Stands in for the game: each request is recorded instead of carried out, and `written` decides
// what the save call reports back to the simulation.
class ScreenshotGame : public luatest::TestGame
{
public:
    void RequestScreenshot(int32_t quality) override { qualities.push_back(quality); }
    bool SaveLastScreenshotAsFile(const char* path) override
    {
        // The path is recorded whatever `written` says, so `saved` counts the calls that got here,
        // not the successful ones.
        saved.push_back(path);
        return written;
    }

    bool written = true;
    std::vector<int32_t> qualities;
    std::vector<std::string> saved;
};

class SceneLookRowsTest : public luatest::SimulationTest
{
protected:
    void SetUp() override
    {
        SimulationTest::SetUp();
        mData.Write("scripts/main.lua", luatest::kRecordingEntryPoints);
        // Built by hand because the simulation must be given mShots as its game. The script has to
        // be on disk first, since Reset loads it.
        mSimulation = std::make_unique<cSimulation>(&mShots);
        ASSERT_TRUE(mSimulation->Reset());
    }
    const SceneLook& Look() const { return mSimulation->GetSceneLook(); }

    ScreenshotGame mShots;
};

std::string Bytes(const SceneLookColor& c)
{
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

TEST_F(SceneLookRowsTest, StartsWithTheFreshSceneValues)
{
    EXPECT_EQ(Bytes(Look().ambientColor), "255,255,255,255");
    EXPECT_EQ(Bytes(Look().propFadeColor), "0,0,0,255");
    EXPECT_FLOAT_EQ(Look().cliffLightDirection.z, -1.0f);
    EXPECT_FLOAT_EQ(Look().sceneFade.w, 0.0f);
    EXPECT_EQ(Look().waterEdgeRampTexture, -1);
    // Run joins the returned values with "|". The skew is held as floats, so 0.6 comes back as its
    // nearest float, widened and printed with 14 digits: 0.60000002384186.
    EXPECT_EQ(Run("return TheSim:GetShadowSkew()"), "-100.0|100.0|0.60000002384186|0.40000000596046");
    EXPECT_EQ(Run("return TheSim:GetShadowSquish()"), "-10.0|10.0|0.89999997615814|0.80000001192093");
}

TEST_F(SceneLookRowsTest, ColoursAreRoundedAndClampedBytes)
{
    struct Case
    {
        const char* row;
        // A pointer to member pairs each setter with the field it must change, so one loop covers
        // four colours.
        const SceneLookColor SceneLook::*field;
    };
    for (const Case& c :
         {Case{"SetAmbientColor", &SceneLook::ambientColor}, Case{"SetRimLightColor", &SceneLook::rimLightColor},
          Case{"SetCliffLightColor", &SceneLook::cliffLightColor}, Case{"SetPropFadeColor", &SceneLook::propFadeColor}})
    {
        SCOPED_TRACE(c.row);
        Run(std::string("TheSim:") + c.row + "(2, -1, 0.5)");
        // 2 is clamped to 1 and gives 255, -1 gives 0, and 0.5 * 255 = 127.5 rounds up to 128.
        // Alpha stays at 255 because the rows take three components.
        EXPECT_EQ(Bytes(Look().*c.field), "255,0,128,255");
        Run(std::string("TheSim:") + c.row + "(0/0, 0.2, 1)");
        // 0/0 is not a number and must end as 0, since converting it to a byte unchecked is
        // undefined. 0.2 * 255 is 51.
        EXPECT_EQ(Bytes(Look().*c.field), "0,51,255,255");
    }
}

TEST_F(SceneLookRowsTest, LightShadowAndWaterValues)
{
    Run("TheSim:SetCliffLightDirection(1, 2, 3) TheSim:SetCliffLightWeight(0.25) TheSim:SetSceneFade(0.5) "
        "TheSim:SetRimLightPosition(4, 5, 6) TheSim:SetShadowBlends(0.1, 0.2, 0.3) "
        "TheSim:SetGroundShadowStrength(7) TheSim:SetShadowSkew(1, 2, 3, 4) TheSim:SetShadowSquish(5, 6, 7, 8)");
    // A reference to the live values, so it also shows the water calls made further down.
    const SceneLook& look = Look();
    // The direction is stored negated: (1, 2, 3) is kept as (-1, -2, -3).
    EXPECT_EQ(std::vector<float>({look.cliffLightDirection.x, look.cliffLightDirection.y, look.cliffLightDirection.z}),
              std::vector<float>({-1.0f, -2.0f, -3.0f}));
    EXPECT_FLOAT_EQ(look.cliffLightWeight, 0.25f);
    // The single argument lands in w, while x, y and z become 1.
    EXPECT_EQ(std::vector<float>({look.sceneFade.x, look.sceneFade.y, look.sceneFade.z, look.sceneFade.w}),
              std::vector<float>({1.0f, 1.0f, 1.0f, 0.5f}));
    EXPECT_FLOAT_EQ(look.rimLightPosition.y, 5.0f);
    EXPECT_FLOAT_EQ(look.shadowBlends.z, 0.3f);
    EXPECT_FLOAT_EQ(look.groundShadowStrength, 7.0f);
    EXPECT_EQ(Run("return TheSim:GetShadowSkew()"), "1.0|2.0|3.0|4.0");
    EXPECT_EQ(Run("return TheSim:GetShadowSquish()"), "5.0|6.0|7.0|8.0");

    // The index is cut to a whole number, so 15.9 reaches slot 15, the last one.
    Run("TheSim:SetWaterParam(0, 1.5) TheSim:SetWaterParam(15.9, 2.5)");
    EXPECT_FLOAT_EQ(look.waterParams[0], 1.5f);
    EXPECT_FLOAT_EQ(look.waterParams[15], 2.5f);
    // Indices off the block are ignored rather than written past it.
    const SceneLook before = look;
    // One past the end, negative, too large for an int, and not a number. The 'ok' shows that none
    // of them raises a script error.
    EXPECT_EQ(Run("TheSim:SetWaterParam(16, 9) TheSim:SetWaterParam(-1, 9) TheSim:SetWaterParam(1e300, 9) "
                  "TheSim:SetWaterParam(0/0, 9) return 'ok'"),
              "ok");
    for (int i = 0; i < SceneLook::kWaterParamCount; ++i)
        EXPECT_EQ(look.waterParams[i], before.waterParams[i]) << i;
    EXPECT_FLOAT_EQ(look.cliffLightWeight, 0.25f);
}

TEST_F(SceneLookRowsTest, DebugFlagsTakeOnlyTheBooleanTrue)
{
    for (const char* row : {"Physics", "Network"})
    {
        SCOPED_TRACE(row);
        const std::string set = std::string("TheSim:SetDebug") + row + "RenderEnabled";
        const std::string get = std::string("return TheSim:GetDebug") + row + "RenderEnabled()";
        EXPECT_EQ(Run(get), "false");
        Run(set + "(true)");
        EXPECT_EQ(Run(get), "true");
        // 1 counts as true in Lua, yet here it switches the flag off. Setting it to true first
        // proves that the call clears the flag rather than leaving it alone.
        Run(set + "(1)");
        EXPECT_EQ(Run(get), "false");
    }
}

TEST_F(SceneLookRowsTest, ScreenshotQualityAndFileName)
{
    Run("TheSim:RequestScreenshot() TheSim:RequestScreenshot(5) TheSim:RequestScreenshot(150) "
        "TheSim:RequestScreenshot(55.9) TheSim:RequestScreenshot(1e12) TheSim:RequestScreenshot(-1e12)");
    // No argument means 90. 5 is raised to 10, 150 is lowered to 100 and 55.9 is cut to 55. Values
    // beyond the int32_t range give 10 in both directions, so 1e12 does not become 100.
    EXPECT_EQ(mShots.qualities, (std::vector<int32_t>{90, 10, 100, 55, 10, 10}));

    Run("TheSim:SaveLastScreenshotAsFile('town_day3')");
    // The backslashes are unescaped twice, by C++ and then by Lua, so the third name arrives as
    // ..\x.
    for (const char* name : {"../escape", "sub/x", "..\\\\x", "SAVEGAME:x", "", ".."})
        Run(std::string("TheSim:SaveLastScreenshotAsFile('") + name + "')");
    // Only the plain name reached the game, with the folder put in front and .jpg added; the six
    // others were dropped before the call.
    EXPECT_EQ(mShots.saved, std::vector<std::string>{"CACHE:screenshots/town_day3.jpg"});
}

// The screenshot folder is shown only once a screenshot was written, and a script saving in a loop opens it
// once: the shell's bound is asked afterwards whether the folder was opened a moment ago.
TEST_F(SceneLookRowsTest, TheScreenshotFolderOpensOnceForWrittenScreenshotsOnly)
{
    const char* oldPath = std::getenv("PATH");
    // Copied at once, because the setenv below may invalidate the pointer getenv returned.
    const std::string savedPath = oldPath != nullptr ? oldPath : "";
    // No desktop opener is started from a test.
    setenv("PATH", mData.Str().c_str(), 1);
    const auto now = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    for (const bool written : {false, true})
    {
        SCOPED_TRACE(written ? "written" : "not written");
        zarntest::TempDir cache;
        ASSERT_GE(zarn::MountDirectory(cache.Str().c_str(), "CACHE", false), 0);
        mShots.written = written;
        Run("for i = 1, 2000 do TheSim:SaveLastScreenshotAsFile('shot') end");
        // Every one of the 2000 saves gets through: the bound is on opening the folder, not on
        // saving.
        EXPECT_EQ(mShots.saved.size(), 2000u);
        mShots.saved.clear();
        // This call is itself the probe. After failed saves nothing has opened the folder, so it
        // returns true; after written ones it is refused because the folder was opened a moment
        // ago.
        EXPECT_EQ(zarn::OpenInShellAt("CACHE:screenshots/", now()), !written);
        zarn::UnmountAll();
        // UnmountAll drops the data folder too, so it is mounted again before the next pass.
        zarn::MountDirectory(mData.Str().c_str(), nullptr, false);
    }
    setenv("PATH", savedPath.c_str(), 1);
}

} // namespace
