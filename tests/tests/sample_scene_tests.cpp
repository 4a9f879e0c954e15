// The bundled sample scene as a player meets it: the program opens its window, the player walks the
// character with the keyboard, saves screenshots with F12 and quits with Escape, and the run leaves a clean
// log, the sounds the scene plays and screenshots of the world: the meadow's ground in its own colours, and a
// view that moved with the walk. The picture checks take regions and colour ranges, not exact pixels, so that
// another Mesa's rasterising and the screenshots' compression leave them standing. What the player hears is
// what SDL's disk driver wrote: the ambience throughout, and a footstep for each stride while the character
// walks, plainly over the ambience, none while it stands.

#include "players_view.h"

#include "assets/image.h"
#include "support/sound_recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace programtest
{
namespace
{

namespace fs = std::filesystem;

constexpr const char* kScreenshotLine = "[Screenshot] Wrote screenshot to file";
constexpr const char* kPositionLine = "Sample: screenshot requested with the character at ";

// A colour of the ground as its share of each channel (which the scene's lighting leaves as it is, whatever it
// does to the brightness) and its brightness, the sum of its channels.
struct Tint
{
    std::array<double, 3> share{};
    double brightness = 0;
};

Tint TintOf(double r, double g, double b)
{
    const double sum = std::max(r + g + b, 1.0);
    return {{r / sum, g / sum, b / sum}, r + g + b};
}

// The mean colour of one of the ground's noise pictures, as the scene's sources hold it.
Tint SourceTint(const std::string& name)
{
    zarnassets::Image picture;
    std::string error;
    const fs::path path = fs::path(ZARN_SOURCE_DIR) / "assets" / "levels" / name;
    EXPECT_TRUE(zarnassets::ReadImageFile(path.string(), picture, error)) << path << ": " << error;
    double sums[3] = {};
    for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x)
            for (int c = 0; c < 3; ++c)
                sums[c] += picture.Pixel(x, y)[c];
    const double count = std::max<double>(double(picture.width) * picture.height, 1.0);
    return TintOf(sums[0] / count, sums[1] / count, sums[2] / count);
}

// Whether a screen pixel has the ground's colour: the same shares within a margin that leaves room for the
// picture's compression and the drivers' filtering, no brighter than the source and not lost in the dark.
bool LooksLike(const uint8_t* pixel, const Tint& source)
{
    const Tint seen = TintOf(pixel[0], pixel[1], pixel[2]);
    for (int c = 0; c < 3; ++c)
        if (std::abs(seen.share[c] - source.share[c]) > 0.05)
            return false;
    return seen.brightness > 0.25 * source.brightness && seen.brightness < 1.2 * source.brightness;
}

// Points of a grid over the picture's rows from top to bottom (fractions of its height), in its interior.
std::vector<std::pair<uint32_t, uint32_t>> Grid(const zarnassets::Image& picture, double top, double bottom)
{
    std::vector<std::pair<uint32_t, uint32_t>> points;
    constexpr int kColumns = 32;
    constexpr int kRows = 16;
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column)
        {
            const double fx = (column + 0.5) / kColumns;
            const double fy = top + (bottom - top) * (row + 0.5) / kRows;
            points.emplace_back(uint32_t(fx * (picture.width - 1)), uint32_t(fy * (picture.height - 1)));
        }
    return points;
}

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

// A footstep heard: where a run of loud hundredths of a second begins, in seconds, and how loud its loudest is.
struct HeardStep
{
    double at;
    double level;
};

// The hundredths of a second (both channels together) louder than `factor` times the ambience, in runs; a run
// is one sound. The ambience is the median from where sound begins (the scene starts it; the start-up before is
// silent), as the footsteps take a small share of the time.
std::vector<HeardStep> LoudSounds(const zarntest::SoundRecording& heard, double factor, double& ambience, double& start)
{
    const size_t window = size_t(heard.rate / 100);
    const size_t first = zarntest::FirstSoundFrame(heard) / window;
    std::vector<double> levels;
    for (size_t from = first * window; from + window <= heard.Frames(); from += window)
        levels.push_back(
            std::hypot(zarntest::RmsLevel(heard, 0, from, window), zarntest::RmsLevel(heard, 1, from, window)));
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    ambience = sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    start = double(first) / 100.0;
    std::vector<HeardStep> loud;
    // A footstep's heel and toe, 70 ms apart, are one sound: a run goes on over gaps shorter than 0.15 s.
    constexpr size_t kGap = 15;
    size_t lastLoud = 0;
    for (size_t i = 0; i < levels.size(); ++i)
    {
        if (levels[i] <= factor * ambience)
            continue;
        if (loud.empty() || i - lastLoud > kGap)
            loud.push_back({double(first + i) / 100.0, levels[i]});
        loud.back().level = std::max(loud.back().level, levels[i]);
        lastLoud = i;
    }
    return loud;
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
    const fs::path heardFile = folder.Root() / "heard.raw";
    RunOptions options;
    // The disk driver plays in real time into a file, which the test listens to afterwards.
    options.environment = {{"ZARN_STEAM_USER_ID", kSteamUser},
                           {"ZARN_FMOD_JOURNAL", journal.string()},
                           {"SDL_AUDIODRIVER", "disk"},
                           {"SDL_DISKAUDIOFILE", heardFile.string()}};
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
    std::vector<zarnassets::Image> pictures;
    for (const char* name : {"quorlan_001.jpg", "quorlan_002.jpg"})
    {
        const fs::path file = FindFile(folder.UserDataDir(), name);
        ASSERT_FALSE(file.empty()) << name << " was not written";
        std::string error;
        zarnassets::Image picture;
        ASSERT_TRUE(zarnassets::ReadImageFile(file.string(), picture, error)) << error;
        EXPECT_GE(picture.width, 64u) << name;
        EXPECT_GE(picture.height, 36u) << name;
        pictures.push_back(std::move(picture));
    }
    ASSERT_EQ(pictures[0].width, pictures[1].width);
    ASSERT_EQ(pictures[0].height, pictures[1].height);

    // What the world draws: the camera looks down on the meadow, so the ground fills the view below its top
    // quarter (the top is left out, as it lies farthest away). Its pixels have the meadow's green or the
    // paths' dirt, read off the ground's own noise pictures, both in sight where the character starts.
    const Tint grass = SourceTint("grass_noise.png");
    const Tint dirt = SourceTint("dirt_noise.png");
    for (size_t shot = 0; shot < pictures.size(); ++shot)
    {
        const zarnassets::Image& picture = pictures[shot];
        int lowest[3] = {255, 255, 255};
        int highest[3] = {0, 0, 0};
        for (const auto& [x, y] : Grid(picture, 0.0, 1.0))
            for (int c = 0; c < 3; ++c)
            {
                lowest[c] = std::min<int>(lowest[c], picture.Pixel(x, y)[c]);
                highest[c] = std::max<int>(highest[c], picture.Pixel(x, y)[c]);
            }
        EXPECT_GT(highest[0] + highest[1] + highest[2] - lowest[0] - lowest[1] - lowest[2], 60)
            << "screenshot " << shot + 1 << " is of one colour";

        size_t grassy = 0;
        size_t dirty = 0;
        const std::vector<std::pair<uint32_t, uint32_t>> ground = Grid(picture, 0.25, 1.0);
        for (const auto& [x, y] : ground)
        {
            grassy += LooksLike(picture.Pixel(x, y), grass) ? 1 : 0;
            dirty += LooksLike(picture.Pixel(x, y), dirt) ? 1 : 0;
        }
        EXPECT_GT(grassy + dirty, ground.size() * 7 / 10)
            << "screenshot " << shot + 1 << ": " << grassy << " grass and " << dirty << " dirt pixels of "
            << ground.size();
        if (shot == 0)
        {
            EXPECT_GT(grassy, ground.size() / 10) << "the meadow's green";
            EXPECT_GT(dirty, ground.size() / 20) << "the paths' dirt";
        }
    }

    // The camera followed the walk: the ground moved under it between the two screenshots.
    double difference = 0;
    const std::vector<std::pair<uint32_t, uint32_t>> ground = Grid(pictures[0], 0.25, 1.0);
    for (const auto& [x, y] : ground)
        for (int c = 0; c < 3; ++c)
            difference += std::abs(int(pictures[0].Pixel(x, y)[c]) - int(pictures[1].Pixel(x, y)[c]));
    EXPECT_GT(difference / double(ground.size() * 3), 6.0) << "the view did not move with the walk";

    // The character, blue among the meadow's greens and the creatures' browns, stands where the camera follows
    // it: at the middle of the view, in both screenshots, and hardly anywhere in a band along the view's left.
    const auto blue = [](const zarnassets::Image& picture, double left, double right, double top, double bottom)
    {
        int count = 0;
        for (uint32_t y = uint32_t(top * picture.height); y < uint32_t(bottom * picture.height); ++y)
            for (uint32_t x = uint32_t(left * picture.width); x < uint32_t(right * picture.width); ++x)
            {
                const uint8_t* pixel = picture.Pixel(x, y);
                count += pixel[2] > pixel[0] + 70 && pixel[2] > pixel[1] + 40 ? 1 : 0;
            }
        return count;
    };
    for (size_t shot = 0; shot < pictures.size(); ++shot)
    {
        EXPECT_GT(blue(pictures[shot], 0.42, 0.58, 0.35, 0.65), 200)
            << "screenshot " << shot + 1 << ": the character at the middle of the view";
        EXPECT_LT(blue(pictures[shot], 0.0, 0.16, 0.35, 0.65), 20)
            << "screenshot " << shot + 1 << ": the view's left";
    }

    // The first screenshot is kept beside the test's binaries, where the README's picture of the scene is
    // taken from.
    fs::copy_file(FindFile(folder.UserDataDir(), "quorlan_001.jpg"), fs::current_path() / "sample_scene.jpg",
                  fs::copy_options::overwrite_existing);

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
    size_t stepsPlayed = 0;
    std::istringstream lines(sounds);
    for (std::string line; std::getline(lines, line);)
        stepsPlayed += line.find("event:/sfx/footstep") != std::string::npos && line.ends_with(" playing") ? 1 : 0;

    // What was heard: the ambience all along, and each footstep the journal played heard over it, a stride
    // apart, all within the walk of about 1.5 s. Before the walk (the start and the first screenshot) and after
    // it (the second screenshot and the quit), the character stands: nothing but the ambience.
    const zarntest::SoundRecording heard = zarntest::ReadSoundRecording(heardFile);
    ASSERT_GT(heard.Frames(), size_t(heard.rate) * 3) << "seconds of the run were heard";
    double ambience = 0.0;
    double start = 0.0;
    const std::vector<HeardStep> steps = LoudSounds(heard, 3.0, ambience, start);
    EXPECT_GT(ambience, 0.01) << "the ambience is heard";
    std::string found;
    for (const HeardStep& step : steps)
        found += std::to_string(step.at) + " s at " + std::to_string(step.level / ambience) + " times the ambience\n";
    ASSERT_GE(steps.size(), 3u) << found;
    EXPECT_EQ(steps.size(), stepsPlayed) << "every footstep played is heard, and nothing else stands out\n" << found;
    // A stride is 0.4 s of the game's time, which a loaded machine stretches or squeezes in the heard time; each
    // step is still a sound of its own, its heel and toe heard as one.
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_GT(steps[i].at - steps[i - 1].at, 0.2) << "a stride apart\n" << found;
    for (const HeardStep& step : steps)
        EXPECT_GT(step.level, 4.0 * ambience) << "plainly over the ambience\n" << found;
    EXPECT_LT(steps.back().at - steps.front().at, 2.5) << "all within the walk\n" << found;
    EXPECT_GT(steps.front().at - start, 0.3) << "the character stood before the walk\n" << found;
    EXPECT_GT(double(heard.Frames()) / heard.rate - steps.back().at, 0.5) << "and after it\n" << found;
}

} // namespace
} // namespace programtest
