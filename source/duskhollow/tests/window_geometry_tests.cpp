// The window's geometry: the size the game lays itself out for, and what the settings hold between runs.

#include "animlib/anim_optimization.h"
#include "duskhollow/window_geometry.h"
#include "systemlib/settings.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>

namespace
{

// Covers both sides of the two-pixel tolerance. 1920x1081 is one pixel too tall, so the height
// stays and the width becomes 1081 * 16 / 9 = 1921.78, cut to 1921. 1280x1024 is 304 pixels too
// tall, so the width stays and the height drops to 720.
TEST(AspectCorrectedSizeTest, WithinTwoPixelsOfSixteenByNineTheFullHeightStays)
{
    const struct
    {
        int32_t width, height, expectedWidth, expectedHeight;
    } cases[] = {
        {1920, 1080, 1920, 1080}, {2560, 1080, 1920, 1080}, {1920, 1081, 1921, 1081},
        {1280, 1024, 1280, 720},  {1921, 1080, 1921, 1080}, {3840, 1080, 1920, 1080},
    };
    for (const auto& c : cases)
    {
        int32_t width = 0;
        int32_t height = 0;
        AspectCorrectedSize(c.width, c.height, width, height);
        EXPECT_EQ(width, c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(height, c.expectedHeight) << c.width << "x" << c.height;
    }
}

// Parses the text from memory, so no settings file is needed. The caller owns the result and must
// keep it alive while a raw pointer from get() is in use.
std::unique_ptr<cSettings> SettingsWith(const std::string& ini)
{
    auto settings = std::make_unique<cSettings>();
    settings->GetDocument().LoadData(ini.data(), ini.size());
    return settings;
}

TEST(WindowSettingsTest, ReadFromTheGraphicsSectionWithItsDefaults)
{
    WindowSettings out;
    // Null settings make every key take its fallback, which pins the defaults.
    ReadWindowSettings(nullptr, GameWindowPreferences{}, false, out);
    EXPECT_EQ(out.windowed, (WindowRect{WindowRect::kUnset, WindowRect::kUnset, 1920, 1080, 0}));
    EXPECT_EQ(out.borderless.x, 0);
    EXPECT_EQ(out.borderless.mode, 1);
    EXPECT_FALSE(out.fullscreen);
    EXPECT_EQ(out.maxVerticalResolution, 0);
    EXPECT_EQ(out.logoPath, "images/startup_logo.tex");
    EXPECT_FLOAT_EQ(out.minAspect, 16.0f / 9.0f);
    EXPECT_FLOAT_EQ(out.maxAspect, 16.0f / 9.0f);
    EXPECT_EQ(out.frameRateCap, 0);

    const auto settings = SettingsWith("[graphics]\nwindow_x = 10\nwindow_y = 20\nwindow_width = 800\n"
                                       "window_height = 450\nfullscreen_x = 1920\nfullscreen_y = 0\n");
    // The same record is filled again, so each value checked below must replace the one left by
    // the first call. Full screen and the resolution limit come from the preferences, not from the
    // ini text.
    ReadWindowSettings(settings.get(), GameWindowPreferences{true, 1080}, false, out);
    EXPECT_EQ(out.windowed, (WindowRect{10, 20, 800, 450, 0}));
    EXPECT_EQ(out.borderless.x, 1920);
    EXPECT_TRUE(out.fullscreen);
    EXPECT_EQ(out.maxVerticalResolution, 1080);

    // Big Picture always starts full screen.
    ReadWindowSettings(settings.get(), GameWindowPreferences{}, true, out);
    EXPECT_TRUE(out.fullscreen);
}

TEST(WindowSettingsTest, TheFrameLimiterModeSelectsTheCap)
{
    // Modes 2 and 3 select the caps with values 1 and 2; an unknown number such as 4 and text that
    // is no number both end up without a cap.
    const struct
    {
        const char* mode;
        int32_t cap;
    } cases[] = {{"1", 0}, {"2", 1}, {"3", 2}, {"4", 0}, {"fast", 0}};
    for (const auto& c : cases)
    {
        const auto settings = SettingsWith(std::string("[graphics]\nframelimiter_mode = ") + c.mode + "\n");
        WindowSettings out;
        ReadWindowSettings(settings.get(), GameWindowPreferences{}, false, out);
        EXPECT_EQ(out.frameRateCap, c.cap) << c.mode;
    }
}

TEST(WindowSettingsTest, OnlyRealPositionsAreWrittenBack)
{
    cSettings settings;
    // The negative x stands for a monitor left of the primary one and must count as a real
    // position.
    WriteWindowGeometry(settings, WindowRect{-100, 50, 1280, 720, 0}, WindowRect{0, 0, 1920, 1080, 1});
    // The fallback 1 differs from every value written, so a missing key cannot pass for a stored
    // one.
    EXPECT_EQ(settings.GetInt("graphics", "window_x", 1), -100);
    EXPECT_EQ(settings.GetInt("graphics", "window_y", 1), 50);
    EXPECT_EQ(settings.GetInt("graphics", "window_width", 1), 1280);
    EXPECT_EQ(settings.GetInt("graphics", "fullscreen_x", 1), 0);

    // A position SDL was asked to choose, or none at all, is no place to reopen the window at.
    cSettings placed;
    WriteWindowGeometry(placed,
                        WindowRect{static_cast<int32_t>(SDL_WINDOWPOS_CENTERED_DISPLAY(0)),
                                   static_cast<int32_t>(SDL_WINDOWPOS_CENTERED_DISPLAY(0)), 1024, 576, 0},
                        WindowRect{WindowRect::kUnset, WindowRect::kUnset, 1920, 1080, 1});
    // Getting the fallback -7 back proves that the key was never written. The size is still
    // stored, because only positions are filtered.
    EXPECT_EQ(placed.GetInt("graphics", "window_x", -7), -7);
    EXPECT_EQ(placed.GetInt("graphics", "fullscreen_x", -7), -7);
    EXPECT_EQ(placed.GetInt("graphics", "window_width", -7), 1024);
}

// Read while the program starts, before any test sets a level.
const bool kCollateAtStart = sCollateAnims;
// The switches are globals that other tests change, so reading them inside the test would make the
// result depend on test order.
const bool kReatlasAtStart = sReatlasAnims;

TEST(WindowSettingsTest, TheAnimationOptimisationLevelSetsBothSwitchesAndANegativeOneKeepsThem)
{
    // So a settings file asking for level -1 runs at level 2.
    EXPECT_TRUE(kCollateAtStart);
    EXPECT_TRUE(kReatlasAtStart);

    const struct
    {
        const char* ini;
        bool collate, reatlas;
    } cases[] = {
        {"", true, true},
        {"[graphics]\nanim_optimization_level = 0\n", false, false},
        {"[graphics]\nanim_optimization_level = 1\n", true, false},
        {"[graphics]\nanim_optimization_level = 7\n", true, true},
        {"[graphics]\nanim_optimization_level = -1\n", false, true},
    };
    for (const auto& c : cases)
    {
        // Opposite starting values tell "kept" from "set": level -1 must leave false and true,
        // while level 1 must flip both. Level 7 shows that levels above 2 act like 2.
        sCollateAnims = false;
        sReatlasAnims = true;
        // The temporary settings object lives until the end of this full statement, so the raw
        // pointer stays valid during the call.
        ApplyAnimOptimizationLevel(SettingsWith(c.ini).get());
        EXPECT_EQ(sCollateAnims, c.collate) << c.ini;
        EXPECT_EQ(sReatlasAnims, c.reatlas) << c.ini;
    }
    ApplyAnimOptimizationLevel(nullptr);
    EXPECT_TRUE(sCollateAnims && sReatlasAnims) << "level 2 without settings";
    // Leaves both switches off for the tests that run afterwards.
    SetAnimOptimizationLevel(0);
}

} // namespace
