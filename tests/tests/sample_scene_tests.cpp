// The bundled sample scene as a player meets it: the program opens its window, the player walks the
// character with the keyboard, saves screenshots with F12 and quits with Escape, and the run leaves a clean
// log, the screenshots and the sounds the scene plays.

#include "players_view.h"

#include "assets/image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace programtest
{
namespace
{

namespace fs = std::filesystem;

constexpr const char* kScreenshotLine = "[Screenshot] Wrote screenshot to file";
constexpr const char* kPositionLine = "Sample: screenshot requested with the character at ";

// The character's positions the scene logged with each screenshot request, in order.
std::vector<std::pair<double, double>> RequestedPositions(const std::string& log)
{
    std::vector<std::pair<double, double>> positions;
    for (size_t at = log.find(kPositionLine); at != std::string::npos; at = log.find(kPositionLine, at + 1))
    {
        double x = 0;
        double z = 0;
        if (std::sscanf(log.c_str() + at + std::char_traits<char>::length(kPositionLine), "%lf, %lf", &x, &z) == 2)
            positions.emplace_back(x, z);
    }
    return positions;
}

TEST(SampleSceneTest, APlayerWalksSavesScreenshotsAndQuitsWithACleanLog)
{
    ProgramFolder folder;
    fs::copy(fs::path(ZARN_SOURCE_DIR) / "data", folder.DataDir(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    PlayersView view(folder);
    if (!view.Unavailable().empty())
        GTEST_SKIP() << view.Unavailable();

    const fs::path journal = folder.Root() / "sound_journal.txt";
    RunOptions options;
    options.environment = {{"ZARN_STEAM_USER_ID", kSteamUser}, {"ZARN_FMOD_JOURNAL", journal.string()}};
    // Within the test's own bound, so that a run that hangs fails here rather than being cut off.
    options.timeout = std::chrono::seconds(90);
    view.Start(options);

    ASSERT_TRUE(view.WaitForWindow(std::chrono::seconds(60))) << "the window never appeared";
    ASSERT_TRUE(view.WaitForLog("Quorlan sample data: started", std::chrono::seconds(60))) << folder.ReadClientLog();
    // A screenshot where the character starts, a walk to the right (D held for a while), another screenshot.
    EXPECT_TRUE(view.Key({"key", "F12"}));
    EXPECT_TRUE(view.WaitForLog(kScreenshotLine, std::chrono::seconds(20))) << folder.ReadClientLog();
    EXPECT_TRUE(view.Key({"keydown", "d"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(view.Key({"keyup", "d"}));
    EXPECT_TRUE(view.Key({"key", "F12"}));
    EXPECT_TRUE(view.WaitForLog(kScreenshotLine, std::chrono::seconds(20), 2)) << folder.ReadClientLog();
    EXPECT_TRUE(view.Key({"key", "Escape"}));
    const zarntest::ProcessResult result = view.Finish();

    ASSERT_FALSE(result.timedOut) << "Escape did not end the program\n" << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::string log = folder.ReadClientLog();
    EXPECT_NE(log.find("Sample: quitting"), std::string::npos) << log;
    for (const char* bad : {"Assert failure", "ORPHANED", "Script error", "stack traceback", "attempt to"})
        EXPECT_EQ(log.find(bad), std::string::npos) << "the log holds \"" << bad << "\"\n" << log;

    // The walk moved the character to the right, and the screenshots of both moments are pictures of the
    // window.
    const std::vector<std::pair<double, double>> positions = RequestedPositions(log);
    ASSERT_EQ(positions.size(), 2u) << log;
    EXPECT_GT(positions[1].first - positions[0].first, 3.0) << log;
    for (const char* name : {"quorlan_001.jpg", "quorlan_002.jpg"})
    {
        const fs::path file = FindFile(folder.UserDataDir(), name);
        ASSERT_FALSE(file.empty()) << name << " was not written";
        std::string bytes;
        std::string error;
        zarnassets::Image picture;
        ASSERT_TRUE(zarnassets::ReadImageFile(file.string(), picture, error)) << error;
        EXPECT_GE(picture.width, 64u) << name;
        EXPECT_GE(picture.height, 36u) << name;
    }

    // The interface's readout of the frame rate and the entity count: white glyphs in the top-left corner,
    // none in the same band across the top's middle, where only the world shows.
    {
        const fs::path file = FindFile(folder.UserDataDir(), "quorlan_001.jpg");
        zarnassets::Image picture;
        std::string error;
        ASSERT_TRUE(zarnassets::ReadImageFile(file.string(), picture, error)) << error;
        ASSERT_GE(picture.width, 800u);
        ASSERT_GE(picture.height, 60u);
        const auto white = [&picture](uint32_t left, uint32_t right)
        {
            int count = 0;
            for (uint32_t y = 12; y < 40; ++y)
                for (uint32_t x = left; x < right; ++x)
                {
                    const uint8_t* pixel = picture.Pixel(x, y);
                    count += pixel[0] > 200 && pixel[1] > 200 && pixel[2] > 200 ? 1 : 0;
                }
            return count;
        };
        EXPECT_GT(white(12, 212), 150) << "the readout's glyphs in the top-left corner";
        EXPECT_LT(white(picture.width / 2 - 100, picture.width / 2 + 100), 10) << "the top's middle";
    }

    // The ambience plays from the start; the walk played footsteps on the character's emitter.
    const std::string sounds = zarntest::ReadFile(journal);
    EXPECT_NE(sounds.find("event:/ambience/meadow"), std::string::npos) << sounds;
    EXPECT_NE(sounds.find("event:/sfx/footstep"), std::string::npos) << sounds;
}

} // namespace
} // namespace programtest
