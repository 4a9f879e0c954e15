// The bundled sample scene as a player meets it: the program opens its window within a display smaller than
// the window it asks for, the player walks the character with the keyboard, saves screenshots with F12 and
// quits with Escape, and the run leaves a clean log, the sounds the scene plays and screenshots of the world
// (the meadow's ground in its own colours, a view that moved with the walk, the interface in its corners).
// What the player hears is what SDL's disk driver wrote: the ambience throughout, and a footstep for each
// stride while the character walks, plainly over the ambience, none while it stands. Walked into each of the
// map's walls, the character stays on the map, and beyond the ground shows the map's clear colour. The picture
// checks take regions and colour ranges, not exact pixels, so that another Mesa's rasterising and the
// screenshots' compression leave them standing.

#include "players_view.h"

#include "assets/image.h"
#include "support/sound_recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

// The character's positions the scene logged after each occurrence of the text, in order.
std::vector<std::pair<double, double>> Positions(const std::string& log, const char* line)
{
    std::vector<std::pair<double, double>> positions;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
    {
        double x = 0;
        double z = 0;
        if (std::sscanf(log.c_str() + at + std::char_traits<char>::length(line), "%lf, %lf", &x, &z) == 2)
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
    // A display narrower than the window the game asks for at first (1920 x 1080).
    PlayersView view(folder, "1280x800");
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
    // The readout shows a frame rate once the first frames have been timed.
    EXPECT_TRUE(view.WaitForLog("Sample: the readout shows ", std::chrono::seconds(20))) << folder.ReadClientLog();
    // The window came up within the display.
    int windowX = 0;
    int windowY = 0;
    int windowWidth = 0;
    int windowHeight = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    view.ScreenSize(screenWidth, screenHeight);
    EXPECT_TRUE(view.WindowGeometry(windowX, windowY, windowWidth, windowHeight));
    EXPECT_GE(windowX, 0);
    EXPECT_GE(windowY, 0);
    EXPECT_LE(windowX + windowWidth, screenWidth) << "the window is " << windowWidth << " wide at " << windowX;
    EXPECT_LE(windowY + windowHeight, screenHeight) << "the window is " << windowHeight << " high at " << windowY;
    // A screenshot where the character starts, a walk to the right (D held for a while), another screenshot
    // while the ring still shows the walk.
    EXPECT_TRUE(view.Key({"key", "F12"}));
    EXPECT_TRUE(view.WaitForLog(kScreenshotLine, std::chrono::seconds(20))) << folder.ReadClientLog();
    EXPECT_TRUE(view.Key({"keydown", "d"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(view.Key({"keyup", "d"}));
    EXPECT_TRUE(view.Key({"key", "F12"}));
    EXPECT_TRUE(view.WaitForLog(kScreenshotLine, std::chrono::seconds(20), 2)) << folder.ReadClientLog();
    // The character stands a while before the quit, which the listening below hears as the ambience alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_TRUE(view.Key({"key", "Escape"}));
    const zarntest::ProcessResult result = view.Finish();

    ASSERT_FALSE(result.timedOut) << "Escape did not end the program\n" << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::string log = folder.ReadClientLog();
    EXPECT_NE(log.find("Sample: quitting"), std::string::npos) << log;
    // The console shows each line once.
    EXPECT_EQ(CountOccurrences(result.output, "Quorlan sample data: started"), 1u) << result.output;
    for (const char* bad : {"Assert failure", "ORPHANED", "Script error", "stack traceback", "attempt to"})
        EXPECT_EQ(log.find(bad), std::string::npos) << "the log holds \"" << bad << "\"\n" << log;

    // The walk moved the character to the right, and the screenshots of both moments are pictures of the
    // window.
    const std::vector<std::pair<double, double>> positions = Positions(log, kPositionLine);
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
        EXPECT_LE(picture.width, uint32_t(screenWidth)) << name << " is wider than the display";
        EXPECT_LE(picture.height, uint32_t(screenHeight)) << name;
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
        EXPECT_LT(blue(pictures[shot], 0.0, 0.16, 0.35, 0.65), 20) << "screenshot " << shot + 1 << ": the view's left";
    }

    // The screenshot taken after the walk, with the whole interface, is kept beside the test's binaries, where
    // the README's picture of the scene is taken from.
    fs::copy_file(FindFile(folder.UserDataDir(), "quorlan_002.jpg"), fs::current_path() / "sample_scene.jpg",
                  fs::copy_options::overwrite_existing);

    // The interface's corners, as far as the display shows the picture: the star's yellow in the top-right
    // one of both screenshots, and the ring's light blue in the bottom-right one as the walk left it.
    const auto countIn =
        [](const zarnassets::Image& picture, uint32_t left, uint32_t top, uint32_t size, bool (*is)(const uint8_t*))
    {
        int count = 0;
        for (uint32_t y = top; y < top + size && y < picture.height; ++y)
            for (uint32_t x = left; x < left + size && x < picture.width; ++x)
                count += is(picture.Pixel(x, y)) ? 1 : 0;
        return count;
    };
    const auto starYellow = [](const uint8_t* p) { return p[0] > 200 && p[1] > 160 && p[2] < 140; };
    const auto ringBlue = [](const uint8_t* p) { return p[0] > 70 && p[0] < 180 && p[1] > 170 && p[2] > 215; };
    const uint32_t shownWidth = std::min(pictures[0].width, uint32_t(screenWidth));
    const uint32_t shownHeight = std::min(pictures[0].height, uint32_t(screenHeight));
    for (size_t shot = 0; shot < pictures.size(); ++shot)
        EXPECT_GT(countIn(pictures[shot], shownWidth - 80, 0, 80, starYellow), 200)
            << "screenshot " << shot + 1 << ": the star in the top-right corner";
    EXPECT_GT(countIn(pictures[1], shownWidth - 90, shownHeight - 90, 90, ringBlue), 100)
        << "the filling ring in the bottom-right corner";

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

// Appended to the scene's main script by the walls test: the character walks four times its speed, so that the
// legs of the test take less time, and the log tells where it is every half second of game time.
constexpr const char* kWallsProbe = R"(
local probedUpdate = Player.Update
function Player.Update(player, dx, dz, dt)
    probedUpdate(player, dx, dz, dt)
    player.Physics:SetVel(dx * 32, 0, dz * 32)
end
local probedTick = Updaters.Update
function Updaters.Update(dt)
    probedTick(dt)
    if scene ~= nil and TheSim:GetTick() % 30 == 0 then
        local x, z = Player.Position(scene.player)
        print(string.format("Probe: the character at %.3f, %.3f", x, z))
    end
end
)";
constexpr const char* kProbeLine = "Probe: the character at ";
constexpr double kProbeSpeed = 32.0;
constexpr double kBodyRadius = 0.8;

// The sample's walls: the centres of the ground's corner tiles.
constexpr double kWallWest = -64.0;
constexpr double kWallEast = 60.0;
constexpr double kWallSouth = -48.0;
constexpr double kWallNorth = 44.0;

// The share of the points of a band of rows whose colour is near the given one (JPEG's margin).
double ShareNear(const zarnassets::Image& picture, double top, double bottom, const std::array<int, 3>& colour)
{
    size_t near = 0;
    const std::vector<std::pair<uint32_t, uint32_t>> points = Grid(picture, top, bottom);
    for (const auto& [x, y] : points)
    {
        const uint8_t* pixel = picture.Pixel(x, y);
        bool close = true;
        for (int c = 0; c < 3; ++c)
            close = close && std::abs(int(pixel[c]) - colour[c]) <= 14;
        near += close ? 1 : 0;
    }
    return double(near) / double(points.size());
}

// The player's settings ask for a window of 640 x 360.
void AskForASmallWindow(const ProgramFolder& folder)
{
    folder.Write(fs::relative(UserFolder(folder) / "settings.ini", folder.Root()).string(),
                 "[graphics]\nwindow_width = 640\nwindow_height = 360\n");
}

// The window's close button quits as Escape does: the program ends by itself with a clean exit, and the scene
// says once that it quits.
TEST(SampleSceneTest, EscapeAndTheCloseButtonBothQuit)
{
    const struct
    {
        const char* name;
        bool closeButton;
    } ways[] = {{"Escape", false}, {"the close button", true}};
    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.name);
        ProgramFolder folder;
        fs::copy(fs::path(ZARN_SOURCE_DIR) / "data", folder.DataDir(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        AskForASmallWindow(folder);
        PlayersView view(folder);
        if (!view.Unavailable().empty())
            GTEST_SKIP() << view.Unavailable();
        RunOptions options;
        options.environment = {{"ZARN_STEAM_USER_ID", kSteamUser}};
        options.timeout = std::chrono::seconds(90);
        view.Start(options);
        ASSERT_TRUE(view.WaitForWindow(std::chrono::seconds(60))) << "the window never appeared";
        ASSERT_TRUE(view.WaitForLog("Quorlan sample data: started", std::chrono::seconds(60)))
            << folder.ReadClientLog();
        EXPECT_TRUE(way.closeButton ? view.Close() : view.Key({"key", "Escape"}));
        const zarntest::ProcessResult result = view.Finish();
        ASSERT_FALSE(result.timedOut) << way.name << " did not end the program\n" << result.output;
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(CountOccurrences(folder.ReadClientLog(), "Sample: quitting"), 1u) << folder.ReadClientLog();
    }
}

// The character walks into each of the map's four walls for longer than it takes to cross the map and stays
// inside them; at the south wall the view shows the ground and, beyond it, the map's clear colour.
TEST(SampleSceneTest, TheWallsKeepTheCharacterOnTheMap)
{
    ProgramFolder folder;
    fs::copy(fs::path(ZARN_SOURCE_DIR) / "data", folder.DataDir(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    {
        std::ofstream main(folder.DataDir() / "scripts" / "main.lua", std::ios::app);
        main << kWallsProbe;
    }
    // The walls do not need many pixels.
    AskForASmallWindow(folder);
    // A picture an earlier session took: this session's numbers go on after it.
    const fs::path earlier = UserFolder(folder) / "cache" / "screenshots" / "quorlan_001.jpg";
    folder.Write(fs::relative(earlier, folder.Root()).string(), "an earlier session's picture");
    PlayersView view(folder);
    if (!view.Unavailable().empty())
        GTEST_SKIP() << view.Unavailable();

    RunOptions options;
    options.environment = {{"ZARN_STEAM_USER_ID", kSteamUser}};
    options.timeout = std::chrono::seconds(120);
    view.Start(options);
    ASSERT_TRUE(view.WaitForWindow(std::chrono::seconds(60))) << "the window never appeared";
    ASSERT_TRUE(view.WaitForLog(kProbeLine, std::chrono::seconds(60))) << folder.ReadClientLog();

    const struct
    {
        const char* key;
        const char* wall;
        double across; // the map's width along the walk
    } legs[] = {
        {"s", "south", kWallNorth - kWallSouth},
        {"a", "west", kWallEast - kWallWest},
        {"w", "north", kWallNorth - kWallSouth},
        {"d", "east", kWallEast - kWallWest},
    };
    std::vector<std::pair<double, double>> ends;
    for (const auto& leg : legs)
    {
        // Half-second probe lines for a quarter longer than the crossing takes.
        const size_t lines = CountOccurrences(folder.ReadClientLog(), kProbeLine) +
                             size_t(std::ceil(leg.across / kProbeSpeed * 1.25 * 2.0)) + 1;
        EXPECT_TRUE(view.Key({"keydown", leg.key}));
        EXPECT_TRUE(view.WaitForLog(kProbeLine, std::chrono::seconds(40), lines)) << leg.wall;
        if (std::string(leg.wall) == "south")
        {
            EXPECT_TRUE(view.Key({"key", "F12"}));
            EXPECT_TRUE(view.WaitForLog(kScreenshotLine, std::chrono::seconds(20))) << folder.ReadClientLog();
        }
        EXPECT_TRUE(view.Key({"keyup", leg.key}));
        const std::vector<std::pair<double, double>> seen = Positions(folder.ReadClientLog(), kProbeLine);
        ASSERT_FALSE(seen.empty());
        ends.push_back(seen.back());
    }
    EXPECT_TRUE(view.Key({"key", "Escape"}));
    const zarntest::ProcessResult result = view.Finish();
    ASSERT_FALSE(result.timedOut) << "Escape did not end the program\n" << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::string log = folder.ReadClientLog();
    EXPECT_EQ(log.find("Script error"), std::string::npos) << log;

    // Never beyond a wall, the body's radius in from each.
    constexpr double kSlack = 0.05;
    for (const auto& [x, z] : Positions(log, kProbeLine))
    {
        EXPECT_GE(x, kWallWest + kBodyRadius - kSlack) << x << ", " << z;
        EXPECT_LE(x, kWallEast - kBodyRadius + kSlack) << x << ", " << z;
        EXPECT_GE(z, kWallSouth + kBodyRadius - kSlack) << x << ", " << z;
        EXPECT_LE(z, kWallNorth - kBodyRadius + kSlack) << x << ", " << z;
    }
    // And each walk ended against its wall.
    ASSERT_EQ(ends.size(), 4u);
    EXPECT_NEAR(ends[0].second, kWallSouth + kBodyRadius, 0.3) << "the south wall";
    EXPECT_NEAR(ends[1].first, kWallWest + kBodyRadius, 0.3) << "the west wall";
    EXPECT_NEAR(ends[2].second, kWallNorth - kBodyRadius, 0.3) << "the north wall";
    EXPECT_NEAR(ends[3].first, kWallEast - kBodyRadius, 0.3) << "the east wall";

    // The view from the south wall: the camera looks north over the character, so the ground fills the top of
    // the view and the bottom lies beyond the map, in its clear colour (0.45, 0.62, 0.8). The band looked at
    // lies above the interface's panel and ring.
    EXPECT_TRUE(zarntest::ReadFile(earlier) == "an earlier session's picture") << "the earlier picture was replaced";
    const fs::path file = FindFile(folder.UserDataDir(), "quorlan_002.jpg");
    ASSERT_FALSE(file.empty()) << "no screenshot at the south wall";
    zarnassets::Image picture;
    std::string error;
    ASSERT_TRUE(zarnassets::ReadImageFile(file.string(), picture, error)) << error;
    const std::array<int, 3> clear = {115, 158, 204};
    EXPECT_GT(ShareNear(picture, 0.64, 0.76, clear), 0.9) << "the clear colour beyond the ground";
    EXPECT_LT(ShareNear(picture, 0.0, 0.4, clear), 0.1) << "the ground at the top of the view";
}

} // namespace
} // namespace programtest
