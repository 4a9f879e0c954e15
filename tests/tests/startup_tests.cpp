// The game's start-up and shutdown as a player's machine sees them: the log's opening lines, the Steam
// failure path, the window geometry kept in settings.ini, the storage-root and log-backup options, the
// usage messages of bad option values, passwords kept out of the log, and the scripts' client settings
// kept in settings.ini.

#include "program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace programtest
{
namespace
{

namespace fs = std::filesystem;

// Builds the run options the tests start from: the given arguments and a signed-in Steam user. The
// result is a copy, so a test can overwrite entries afterwards, as the one without a signed-in
// user does by setting the ID to "0".
RunOptions Options(std::vector<std::string> args = {})
{
    RunOptions options;
    options.args = std::move(args);
    options.environment["ZARN_STEAM_USER_ID"] = kSteamUser;
    return options;
}

// The integer value of a key in the text of an ini file; false when the key is not there.
bool IniValue(const std::string& ini, const std::string& key, long& value)
{
    // The " = " belongs to the match, so a key that merely begins with the wanted one is not taken
    // for it. The spacing has to be exact: "window_x=8" would not be found.
    const std::string prefix = key + " = ";
    // Sections are not looked at: the first line from the top that starts with the key wins,
    // whichever section it stands in.
    for (size_t at = 0; at < ini.size();)
    {
        // A last line without a line break makes find return npos, which min turns into the text's
        // size. The step below then moves past the end and the loop stops.
        const size_t end = std::min(ini.find('\n', at), ini.size());
        // Compares only at the start of a line, so a key's name inside another line does not
        // count. Near the end of the text compare uses the characters that are left, so a short
        // last line simply differs.
        if (ini.compare(at, prefix.size(), prefix) == 0)
        {
            // strtol stops at the line break by itself. A value that is not a number gives 0 and
            // the key still counts as found, so a test that cares about the value must compare it
            // as well.
            value = std::strtol(ini.c_str() + at + prefix.size(), nullptr, 10);
            return true;
        }
        // Steps over the line break to the next line. In "[graphics]\nwindow_width = 640\n" the
        // first line ends at 10, so the search goes on at 11, where window_width matches and gives
        // 640.
        at = end + 1;
    }
    // The caller's value is left as it was, which is why tests set a starting value first.
    return false;
}

TEST(StartupLogTest, TheLogOpensWithItsHeaderVersionCommandLineAndMachineBeforeThePlatform)
{
    ProgramFolder folder;
    // Write takes a path relative to the program folder's root, while UserFolder gives the full
    // one, hence the conversion. The settings are stored before the run so that the log's SETTINGS
    // entry has known text to show.
    folder.Write(fs::relative(UserFolder(folder) / "settings.ini", folder.Root()).string(),
                 "[graphics]\nframelimiter_mode = 1\n");
    const zarntest::ProcessResult result = folder.Run(Options({"-offline"}));
    // A run that timed out says nothing useful through its exit code or its files, so the test
    // stops here instead of adding misleading failures.
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;

    const std::string log = zarntest::ReadFile(UserFolder(folder) / "client_log.txt");
    // rfind with position 0 matches only at the very start of the log, so text ahead of the header
    // fails the test. Without the header the later checks have no ground, hence the assertion.
    ASSERT_EQ(log.rfind("Quorlan Log\n", 0), 0u) << log.substr(0, 300);
    // The entries must follow one another in this order. The arguments are counted from 1 and
    // without the program's own name, so the single "-offline" is "arg 1".
    ExpectLinesInOrder(log, {
                                "Quorlan Log\n",
                                "]: Quorlan release ",
                                "]: [UTC Time] ",
                                "]: Quorlan started with the following 1 command line arguments:",
                                "\targ 1: -offline",
                                "]: Using lua54",
                                "]: SYSTEM INFO: { \n",
                                "]: SETTINGS:\n[graphics]\nframelimiter_mode = 1",
                                "]: Platform: Windows",
                            });
    // The version line is the first stamped line of the file.
    const size_t firstStamp = log.find("]: ");
    // "]: " closes a line's stamp, so its first place in the log must be the place where the
    // version text begins. Any stamped line written earlier would move firstStamp ahead of it.
    EXPECT_EQ(log.find("]: Quorlan release "), firstStamp) << log.substr(0, 300);
    EXPECT_EQ(CountOccurrences(log, "]: Using lua54"), 1u);
}

// A failed Steam start must end the game before the graphics start and without the usual shutdown
// sequence, so the test checks both the boxes that show and the lines that must not.
TEST(StartupFailureTest, SteamNotRunningEndsWithItsTwoBoxesAndExitCodeOne)
{
    ProgramFolder folder;
    RunOptions options = Options();
    options.environment["ZARN_STEAM_INIT_FAIL"] = "1";
    options.terminateAfter = std::chrono::milliseconds(0);
    const zarntest::ProcessResult result = folder.Run(options);

    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 1) << result.output;
    ExpectLinesInOrder(result.output, {
                                          "SteamAPI_Init() failed",
                                          "BOX Fatal Error: Steam must be running to play this game "
                                          "(SteamAPI_Init() failed).",
                                          "BOX Error: Steam needs to be running to be able to start this game.",
                                      });
    EXPECT_EQ(result.output.find("Initializing bgfx..."), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Shutting down zarn..."), std::string::npos) << result.output;
    // Nothing of the per-user folder was made: no user, no log, no settings.
    EXPECT_TRUE(folder.ReadClientLog().empty());
}

// Without a per-user folder there is nowhere to keep saves, settings and logs: the game says so and stops
// instead of writing them into its data folder (or wherever it was started).
TEST(StartupFailureTest, AHomeFolderWhereNothingCanBeMadeEndsTheStartWithItsReason)
{
    ProgramFolder folder;
    // A plain file stands where a folder is expected, so making anything beneath it fails whatever
    // rights the user running the tests has. Taking away write permission would not stop an
    // administrator.
    const std::string blocker = folder.Write("blocker", "a file where the folders would go");
    RunOptions options = Options();
    // Both variables lead to the blocker, so neither of them offers the game a usable folder to
    // turn to.
    options.environment["HOME"] = blocker;
    options.environment["XDG_DATA_HOME"] = blocker + "/share";
    options.terminateAfter = std::chrono::milliseconds(0);
    const zarntest::ProcessResult result = folder.Run(options);

    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 1) << result.output;
    // The match stops at the opening bracket because the reason that follows comes from the system
    // and may be worded differently.
    EXPECT_NE(result.output.find("BOX Fatal Error: Quorlan cannot create its folder for saves and settings ("),
              std::string::npos)
        << result.output;
    // One box (each line shows twice, on standard output and as debugger output).
    EXPECT_EQ(CountOccurrences(result.output, "BOX "),
              CountOccurrences(result.output, "BOX Fatal Error: Quorlan cannot create"))
        << result.output;
    EXPECT_EQ(result.output.find("Initializing bgfx..."), std::string::npos) << result.output;
    // These are names the game uses for its own files and folders, looked for in the data folder
    // and in the program's folder. One of them there would mean that it fell back to writing
    // beside its installation.
    for (const char* stray : {"data/saves", "data/settings.ini", "data/cache", "data/feedback", "data/metrics_log",
                              "data/client_log.txt", "bin/client_log.txt", "bin/settings.ini", "bin/saves"})
        EXPECT_FALSE(fs::exists(folder.Root() / stray)) << stray;
}

// A main script that does not compile fails the game's start: its box, exit code 1, and nothing the game had
// made by then outlives the process unreleased (the sanitizer build checks at exit).
TEST(StartupFailureTest, AMainScriptThatDoesNotCompileEndsTheStartWithExitCodeOne)
{
    ProgramFolder folder;
    folder.Write("data/scripts/main.lua", "this is not lua\n");
    RunOptions options = Options();
    // Read by a sanitizer build only. It turns on the leak check at exit and makes a report abort
    // the process: AddressSanitizer's default exit code is 1, the same as the one expected below,
    // and would hide the report.
    options.environment["ASAN_OPTIONS"] = "detect_leaks=1:abort_on_error=1";
    options.terminateAfter = std::chrono::milliseconds(0);
    const zarntest::ProcessResult result = folder.Run(options);

    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("BOX Error: Unable to initialize the game. See logs."), std::string::npos)
        << result.output;
    // LeakSanitizer puts its name into its report, so finding it in the output means that
    // something was left unreleased on this failure path.
    EXPECT_EQ(result.output.find("LeakSanitizer"), std::string::npos) << result.output;
}

// Here Steam itself starts but gives no valid user. The log text differs from that of a failed
// Steam start, while the closing box is the same.
TEST(StartupFailureTest, SteamWithoutASignedInUserAlsoEndsTheStart)
{
    ProgramFolder folder;
    RunOptions options = Options();
    // Replaces the valid user that Options has put in; 0 is no valid Steam ID.
    options.environment["ZARN_STEAM_USER_ID"] = "0";
    options.terminateAfter = std::chrono::milliseconds(0);
    const zarntest::ProcessResult result = folder.Run(options);

    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("Failed to get a valid user from Steam. Try updating your Steam Client."),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("BOX Error: Steam needs to be running to be able to start this game."),
              std::string::npos)
        << result.output;
}

// One stored window geometry and what settings.ini must hold after the run.
struct GeometryCase
{
    // Also becomes the test's name suffix, so it must be unique in the list and made of letters,
    // digits and underscores.
    const char* name;
    const char* stored; // the [graphics] keys before the run
    // The size expected after the run, which may differ from the stored one: a stored 10 x 10
    // comes back as 64 x 36.
    long width;
    long height;
    bool keepsPosition; // the stored position lies on the display
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of GeometryCase.
// Without it a failure would print the structure's raw bytes.
void PrintTo(const GeometryCase& c, std::ostream* out)
{
    *out << c.name;
}

class WindowGeometryTest : public ::testing::TestWithParam<GeometryCase>
{
};

// The dummy video driver has one display of 1024 x 768 at the origin.
TEST_P(WindowGeometryTest, TheGraphicsKeysAreWrittenOnExitWithTheWindowAsItWasPlaced)
{
    const GeometryCase& c = GetParam();
    ProgramFolder folder;
    const fs::path settingsFile = UserFolder(folder) / "settings.ini";
    folder.Write(fs::relative(settingsFile, folder.Root()).string(), std::string("[graphics]\n") + c.stored);
    const zarntest::ProcessResult result = folder.Run(Options());
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;

    const std::string ini = zarntest::ReadFile(settingsFile);
    // The fullscreen values start at -1 but are only checked for being present; the other four are
    // compared further down.
    long width = 0, height = 0, x = 0, y = 0, fullscreenX = -1, fullscreenY = -1;
    // These four are assertions because the comparisons below would otherwise work on the starting
    // zeros, and a position of 0 would pass the lower bounds.
    ASSERT_TRUE(IniValue(ini, "window_width", width)) << ini;
    ASSERT_TRUE(IniValue(ini, "window_height", height)) << ini;
    ASSERT_TRUE(IniValue(ini, "window_x", x)) << ini;
    ASSERT_TRUE(IniValue(ini, "window_y", y)) << ini;
    EXPECT_EQ(width, c.width) << ini;
    EXPECT_EQ(height, c.height) << ini;
    if (c.keepsPosition)
    {
        // The numbers are fixed here and not taken from the case, so every case that keeps its
        // position must store window_x = 8 and window_y = 6.
        EXPECT_EQ(x, 8) << ini;
        EXPECT_EQ(y, 6) << ini;
    }
    else
    {
        // Centred on the display: a real position on it, never a placement code.
        EXPECT_GE(x, 0) << ini;
        EXPECT_GE(y, 0) << ini;
        // The whole window must fit, not just its corner: at a width of 800, x may be at most 224.
        // An exact centre is not demanded.
        EXPECT_LE(x + width, 1024) << ini;
        EXPECT_LE(y + height, 768) << ini;
    }
    EXPECT_TRUE(IniValue(ini, "fullscreen_x", fullscreenX)) << ini;
    EXPECT_TRUE(IniValue(ini, "fullscreen_y", fullscreenY)) << ini;
}

// The cases cover a geometry that is kept, a size that is raised to the smallest allowed, a
// position far off the display, and no position at all. The last two must end up placed on the
// display.
INSTANTIATE_TEST_SUITE_P(
    Windows, WindowGeometryTest,
    ::testing::Values(
        GeometryCase{"OnScreen", "window_x = 8\nwindow_y = 6\nwindow_width = 640\nwindow_height = 360\n", 640, 360,
                     true},
        GeometryCase{"TooSmall", "window_x = 8\nwindow_y = 6\nwindow_width = 10\nwindow_height = 10\n", 64, 36, true},
        GeometryCase{"OffScreen", "window_x = -90000\nwindow_y = -90000\nwindow_width = 800\nwindow_height = 450\n",
                     800, 450, false},
        GeometryCase{"NoPositionStored", "window_width = 960\nwindow_height = 540\n", 960, 540, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The scripts' client settings are the machine's settings file: a choice made in one run is in the file after
// it, beside the window keys, and the next run reads it back.
TEST(ClientSettingsTest, AChoiceOfTheScriptsIsWrittenToSettingsIniAndReadByTheNextRun)
{
    ProgramFolder folder;
    const fs::path settingsFile = UserFolder(folder) / "settings.ini";
    // A window key is stored beforehand so that the run has to write the scripts' choices into a
    // file that already has content.
    folder.Write(fs::relative(settingsFile, folder.Root()).string(), "[graphics]\nwindow_width = 640\n");
    // The first choice goes through the Twitch options component, the second straight through
    // SetSetting. The print shows that the second already holds within the same run, before the
    // file is read again.
    folder.Write("data/scripts/main.lua",
                 ScriptThatQuits("local twitch = TheSim:CreateEntity():AddTwitchOptions()\n"
                                 "twitch:SetVisibleChatEnabled(false)\n"
                                 "TheSim:SetSetting('MISC', 'intro_movie', 'TRUE')\n"
                                 "print('SCRIPT: intro ' .. tostring(TheSim:ShouldPlayIntroMovie()))"));
    RunOptions options = Options();
    options.terminateAfter = std::chrono::milliseconds(0);
    zarntest::ProcessResult result = folder.Run(options);
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("SCRIPT: intro true"), std::string::npos) << result.output;
    const std::string ini = zarntest::ReadFile(settingsFile);
    // The section and its key are matched together, so visible_chat has to be the first key under
    // [TWITCH].
    EXPECT_NE(ini.find("[TWITCH]\nvisible_chat = false\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("intro_movie = TRUE\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("window_width = "), std::string::npos) << ini;

    // The second script sets nothing, so its "intro true" can only come from what the first run
    // left behind.
    folder.Write("data/scripts/main.lua",
                 ScriptThatQuits("print('SCRIPT: intro ' .. tostring(TheSim:ShouldPlayIntroMovie()))"));
    result = folder.Run(options);
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("SCRIPT: intro true"), std::string::npos) << result.output;
    // The second run has its own chance to rewrite the file; a choice its script does not touch
    // must survive that.
    EXPECT_NE(zarntest::ReadFile(settingsFile).find("visible_chat = false"), std::string::npos);
}

TEST(StorageRootTest, AnAbsoluteRootTakesTheLogSettingsAndSaves)
{
    ProgramFolder folder;
    const fs::path root = folder.Root() / "elsewhere";
    // The root lies outside the per-user folder and the test does not create it, so the game has
    // to make it along with the folders inside.
    const zarntest::ProcessResult result = folder.Run(Options({"-persistent_storage_root", root.string()}));
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;

    EXPECT_TRUE(fs::exists(root / "client_log.txt"));
    EXPECT_TRUE(fs::exists(root / "settings.ini"));
    EXPECT_TRUE(fs::is_directory(root / "saves" / "client_save"));
    EXPECT_TRUE(fs::is_directory(root / "feedback"));
    // The per-user folder keeps only what is not the storage root's: the cache.
    EXPECT_FALSE(fs::exists(UserFolder(folder) / "client_log.txt"));
    EXPECT_TRUE(fs::is_directory(UserFolder(folder) / "cache"));
    // No name ran into the root's own: exactly one separator between them.
    EXPECT_FALSE(fs::exists(folder.Root() / "elsewheresaves"));
    // The warning about relative roots must stay away when the path is absolute.
    EXPECT_EQ(result.output.find("relative path"), std::string::npos) << result.output;
}

TEST(StorageRootTest, ARelativeRootIsWarnedAboutAndHoldsEverythingWhereTheProgramStarted)
{
    ProgramFolder folder;
    const fs::path root = folder.Root() / "bin" / "relative_root";
    // Settings placed in the root before the run let the width checked at the end show that this
    // file was used and kept.
    folder.Write("bin/relative_root/settings.ini", "[graphics]\nwindow_width = 640\nwindow_height = 360\n");
    const zarntest::ProcessResult result = folder.Run(Options({"-persistent_storage_root", "relative_root"}));
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("[WARNING] It looks like you're passing a relative path to "
                                 "-persistent_storage_root. Please use an absolute path."),
              std::string::npos)
        << result.output;
    // Taken from where the program started, for the mounts made after it entered the data folder too: the
    // settings are read from and saved to the one folder, nothing lands beside the data.
    EXPECT_TRUE(fs::exists(root / "client_log.txt"));
    EXPECT_TRUE(fs::exists(root / "metrics_log"));
    EXPECT_TRUE(fs::is_directory(root / "saves"));
    // Starts at 0, so a missing key fails the comparison below as well.
    long width = 0;
    EXPECT_TRUE(IniValue(zarntest::ReadFile(root / "settings.ini"), "window_width", width));
    EXPECT_EQ(width, 640);
    EXPECT_FALSE(fs::exists(folder.DataDir() / "relative_root")) << "the storage was split";
}

// One value of the log count option and what becomes of the old copies and the previous log.
// Together, kept and pruned name all three old copies, so none goes unchecked.
struct BackupCase
{
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> kept;   // of the three old copies
    std::vector<std::string> pruned; // of the three old copies
    // Whether the previous run's log must itself have been copied.
    bool newCopy;
};

void PrintTo(const BackupCase& c, std::ostream* out)
{
    *out << c.name;
}

class LogBackupTest : public ::testing::TestWithParam<BackupCase>
{
};

// Sets up a per-user folder as an earlier run would leave it, with a log and three older copies,
// then runs the game once and looks at what remains in the backup folder.
TEST_P(LogBackupTest, ThePreviousLogIsCopiedAndOldCopiesPrunedByTheCount)
{
    const BackupCase& c = GetParam();
    ProgramFolder folder;
    // This is a folder, although it bears the log file's name: the copies of that log lie inside
    // it.
    const fs::path backups = UserFolder(folder) / "backup" / "client_log.txt";
    const std::string relativeUser = fs::relative(UserFolder(folder), folder.Root()).string();
    folder.Write(relativeUser + "/client_log.txt", "Quorlan Log\nthe previous run\n");
    // The names differ only in their last two digits, so by name 01 is the oldest copy and 03 the
    // newest.
    for (const char* stamp : {"01", "02", "03"})
        folder.Write(relativeUser + "/backup/client_log.txt/client_log.txt_2020-01-01-00-00-" + stamp + ".txt", "old");

    const zarntest::ProcessResult result = folder.Run(Options(c.args));
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;

    for (const std::string& stamp : c.kept)
        EXPECT_TRUE(fs::exists(backups / ("client_log.txt_2020-01-01-00-00-" + stamp + ".txt"))) << stamp;
    for (const std::string& stamp : c.pruned)
        EXPECT_FALSE(fs::exists(backups / ("client_log.txt_2020-01-01-00-00-" + stamp + ".txt"))) << stamp;
    bool copied = false;
    // The new copy's name carries a stamp the test cannot know, so it is found by exclusion: a
    // file whose name does not start like the old ones and whose text is exactly the previous log.
    for (const auto& entry : fs::directory_iterator(backups))
    {
        if (entry.path().filename().string().rfind("client_log.txt_2020-", 0) != 0)
            copied = copied || zarntest::ReadFile(entry.path()) == "Quorlan Log\nthe previous run\n";
    }
    // Compares both ways, so a copy made although the count is 0 fails too.
    EXPECT_EQ(copied, c.newCopy);
}

// The count includes the new copy: with 2, the new one and 03 stay while 01 and 02 go. A count of
// 0 makes no copy and also leaves the old ones alone, and a negative one copies without pruning.
INSTANTIATE_TEST_SUITE_P(
    Counts, LogBackupTest,
    ::testing::Values(BackupCase{"Default", {}, {"01", "02", "03"}, {}, true},
                      BackupCase{"Two", {"-backup_log_count", "2"}, {"03"}, {"01", "02"}, true},
                      BackupCase{"Zero", {"-backup_log_count", "0"}, {"01", "02", "03"}, {}, false},
                      BackupCase{"Negative", {"-backup_log_count", "-1"}, {"01", "02", "03"}, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The cases are a port below its range, a tick rate above its range, an option whose value is
// missing and an outdated option. The exit code of 0 shows that none of them stops the game from
// starting.
TEST(UsageMessageTest, BadOptionValuesAreExplainedInTheLog)
{
    const struct
    {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-port", "80"}, "Invalid parameter provided, please use format: -port <Port 1024 ... 65535>"},
        {{"-tick", "61"}, "Invalid parameter provided, please use format: -tick <Tick Rate 15 .. 60>"},
        {{"-offline", "-players"}, "Invalid parameter provided, please use format: -players <Max Players 1 .. 64>"},
        {{"-lan"}, "[WARNING] -lan has been deprecated and replaced with -offline"},
    };
    for (const auto& c : cases)
    {
        // A new folder for every case, so that the log counted below holds the messages of one run
        // only.
        ProgramFolder folder;
        RunOptions options = Options(c.args);
        options.terminateAfter = std::chrono::milliseconds(1000);
        const zarntest::ProcessResult result = folder.Run(options);
        ASSERT_FALSE(result.timedOut) << result.output;
        EXPECT_EQ(result.exitCode, 0) << c.args[0] << "\n" << result.output;
        const std::string log = zarntest::ReadFile(UserFolder(folder) / "client_log.txt");
        // Exactly once: a message missing or repeated fails. The first argument is printed to tell
        // which case it was.
        EXPECT_EQ(CountOccurrences(log, c.message), 1u) << c.args[0] << "\n" << log;
    }
}

TEST(CommandLineTest, APasswordIsMaskedInEveryEchoWhereverItStands)
{
    // The password stands as a separate argument, after a name that merely contains "+password",
    // after a "+password" that itself stands where -port expects its value, and joined to its name
    // by an equals sign.
    const std::vector<std::vector<std::string>> cases = {
        {"-offline", "-nosound", "+password", "hunter3"},
        {"x+passwordx", "hunter3"},
        {"-port", "+password", "hunter3"},
        {"+password=hunter3", "-offline"},
    };
    for (const auto& args : cases)
    {
        ProgramFolder folder;
        RunOptions options = Options(args);
        options.terminateAfter = std::chrono::milliseconds(1000);
        const zarntest::ProcessResult result = folder.Run(options);
        ASSERT_FALSE(result.timedOut) << result.output;
        // The console output is searched as well as the log, since either could echo the command
        // line.
        EXPECT_EQ(result.output.find("hunter3"), std::string::npos) << result.output;
        const std::string log = zarntest::ReadFile(UserFolder(folder) / "client_log.txt");
        EXPECT_EQ(log.find("hunter3"), std::string::npos) << log;
        // The last argument must still have its numbered line, "arg 4" in the first case. This
        // shows that the command line was logged and the value masked, and not that the echo was
        // simply left out.
        EXPECT_NE(log.find("\targ " + std::to_string(args.size()) + ": "), std::string::npos) << log;
    }
}

} // namespace
} // namespace programtest
