// The crash reporter's command line, what it inherits, and when no report is sent.

#include "duskhollow/crash_reporter.h"
#include "support/test_support.h"
#include "util/base64.h"
#include "zarn/command_line_options.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;

std::string Encode(const std::string& text)
{
    return Base64Encode(text.data(), text.size());
}

// Inverse of Encode, so that a test can compare the original text instead of its encoded form.
std::string Decode(const std::string& text)
{
    const std::vector<uint8_t> bytes = Base64Decode(text);
    return std::string(bytes.begin(), bytes.end());
}

// The value after an option, or "<absent>".
std::string ValueOf(const std::vector<std::string>& args, const std::string& option)
{
    // Stopping one short of the end means that an option in last place, such as a bare "-t",
    // yields "<absent>" instead of reading past the vector. Writing i + 1 < size also avoids the
    // unsigned wrap that size - 1 would give for an empty list.
    for (size_t i = 0; i + 1 < args.size(); ++i)
    {
        if (args[i] == option)
            return args[i + 1];
    }
    return "<absent>";
}

// Used for presence checks because ValueOf cannot tell a final option without a value from a
// missing one.
bool HasOption(const std::vector<std::string>& args, const std::string& option)
{
    for (const std::string& arg : args)
    {
        if (arg == option)
            return true;
    }
    return false;
}

// A report with its optional parts filled in, apart from the save data path, so that a test can
// take away or change one thing and see that effect alone.
CrashReport FullReport()
{
    CrashReport report;
    report.versionText = "5123";
    report.configuration = "PRODUCTION";
    report.betaName = "default";
    report.dumpPath = "/home/p/Quorlan_CRASH_000001700000000.dmp";
    report.logPath = "/home/p/client_log.cr.txt";
    report.callstack = "0: /bin/quorlan: 0x0000000000400000 + 0x0000000000000010\n";
    report.hasLuaError = true;
    // Carries double quotes on purpose: the launch is expected to turn them into single quotes.
    report.luaError = "scripts/main.lua:3: bad \"thing\"";
    report.hasUser = true;
    report.userName = "12345@steam:Player";
    report.loginToken = "token-abc";
    return report;
}

TEST(CrashReporterLaunchTest, OptionsComeInTheirOrderWithPathsAndTextsEncoded)
{
    const CrashReporterLaunch launch = BuildCrashReporterLaunch(FullReport());
    // Comparing the whole vector pins the order and also proves that nothing extra is passed, for
    // example no "-s" when there is no save data. "-t" stands alone because the token travels on
    // standard input, where other processes cannot read it from the argument list.
    const std::vector<std::string> expected = {
        "-r", "5123",
        "-b", "PRODUCTION",
        "-h", "default",
        "-d", Encode("/home/p/Quorlan_CRASH_000001700000000.dmp"),
        "-l", Encode("/home/p/client_log.cr.txt"),
        "-c", Encode(FullReport().callstack),
        "-e", Encode("\nLua callstack:\nscripts/main.lua:3: bad 'thing'"),
        "-u", Encode("12345@steam:Player"),
        "-t",
    };
    EXPECT_EQ(launch.arguments, expected);
    // The token is closed by a newline, so the reading side can take it as one line.
    EXPECT_EQ(launch.standardInput, "token-abc\n");
}

TEST(CrashReporterLaunchTest, TextsFromScriptsModsAndPeersNeverReachTheArgumentsAsTheyAre)
{
    CrashReport report = FullReport();
    // These texts imitate options, quotes and line breaks. If one were passed unencoded, the
    // search for quotes and blanks below would find it, because the Base64 alphabet contains
    // neither.
    report.callstack = "\" -t \"fake\"\n-x /etc/passwd";
    report.luaError = "\" -u \"someone else";
    report.userName = "1@steam:-r 9999 \"; rm -rf";
    const CrashReporterLaunch launch = BuildCrashReporterLaunch(report);
    for (const std::string& arg : launch.arguments)
    {
        EXPECT_EQ(arg.find('"'), std::string::npos) << arg;
        EXPECT_EQ(arg.find(' '), std::string::npos) << arg;
    }
    // Decoding shows that the encoding hides the text without losing any of it; the call stack and
    // the user name come back exactly.
    EXPECT_EQ(Decode(ValueOf(launch.arguments, "-c")), report.callstack);
    // The Lua error differs from its input in two ways: a heading is put in front, and each double
    // quote becomes a single one before the encoding.
    EXPECT_EQ(Decode(ValueOf(launch.arguments, "-e")), "\nLua callstack:\n' -u 'someone else");
    EXPECT_EQ(Decode(ValueOf(launch.arguments, "-u")), report.userName);
}

TEST(CrashReporterLaunchTest, OptionalPartsFollowWhatTheReportHas)
{
    // Each row makes one change to the full report and names the option whose presence should
    // follow from it. The row without save data changes nothing, because FullReport leaves that
    // path empty.
    const struct
    {
        const char* name;
        void (*change)(CrashReport&);
        const char* option;
        bool present;
    } cases[] = {
        {"development version", [](CrashReport& r) { r.versionText = "-1"; }, "-r", true},
        {"no log", [](CrashReport& r) { r.logPath.clear(); }, "-l", false},
        {"no save data", [](CrashReport&) {}, "-s", false},
        {"save data", [](CrashReport& r) { r.saveDataPath = "/home/p/savedata.zip"; }, "-s", true},
        {"no call stack", [](CrashReport& r) { r.callstack.clear(); }, "-c", false},
        {"empty Lua error", [](CrashReport& r) { r.luaError.clear(); }, "-e", false},
        {"no simulation", [](CrashReport& r) { r.hasLuaError = false; }, "-e", false},
        {"no game", [](CrashReport& r) { r.hasUser = false; }, "-u", false},
        {"no token", [](CrashReport& r) { r.loginToken.clear(); }, "-t", false},
    };
    for (const auto& c : cases)
    {
        // Built anew for each row, so that no change carries over into the next.
        CrashReport report = FullReport();
        c.change(report);
        const CrashReporterLaunch launch = BuildCrashReporterLaunch(report);
        EXPECT_EQ(HasOption(launch.arguments, c.option), c.present) << c.name;
    }
    CrashReport development = FullReport();
    development.versionText = "-1";
    // Presence alone would not show this: the version text "-1" is sent as "0".
    EXPECT_EQ(ValueOf(BuildCrashReporterLaunch(development).arguments, "-r"), "0");
    CrashReport tokenless = FullReport();
    tokenless.loginToken.clear();
    // Without a token even the newline is left out, so standard input is empty.
    EXPECT_EQ(BuildCrashReporterLaunch(tokenless).standardInput, "");
}

std::string StandInPath()
{
    return std::string(ZARN_BINARY_DIR) + "/test_programs/recording_crash_reporter";
}

std::string WaitForFile(const fs::path& path)
{
    // The reporter runs on its own; a bounded wait for its record.
    for (int i = 0; i < 500 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(path) ? zarntest::ReadFile(path) : std::string();
}

TEST(CrashReporterSpawnTest, TheReporterGetsItsArgumentsTheTokenOnItsInputAndNothingElseOfOurs)
{
    zarntest::TempDir folder;
    const fs::path record = folder.Path() / "record.txt";
    setenv("ZARN_TEST_REPORTER_RECORD", record.c_str(), 1);
    // A descriptor this process holds open without close-on-exec.
    const int leaky = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);

    CrashReporterLaunch launch;
    launch.arguments = {"-r", "0", "-t"};
    launch.standardInput = "secret-token\n";
    EXPECT_EQ(SpawnCrashReporter(StandInPath(), launch), 0);
    close(leaky);
    unsetenv("ZARN_TEST_REPORTER_RECORD");

    const std::string recorded = WaitForFile(record);
    EXPECT_EQ(recorded, "arg -r\narg 0\narg -t\nstdin secret-token\n");
}

TEST(CrashReporterSpawnTest, AMissingReporterIsReportedAsAFailure)
{
    CrashReporterLaunch launch;
    // Input is supplied so that the failure is tried with a token waiting to be delivered.
    launch.standardInput = "secret-token\n";
    EXPECT_NE(SpawnCrashReporter("/nonexistent/CrashReporter", launch), 0);
}

TEST(CrashReporterPathTest, TheReporterSitsBesideTheProgram)
{
    // Cleared first so that a value inherited from the environment cannot play a part in the
    // expected path.
    unsetenv("ZARN_TEST_CRASH_REPORTER");
    const fs::path self = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(GetCrashReporterPath(), (self.parent_path() / "CrashReporter").string());
}

// Runs each test from an empty "data" folder inside a temporary root, since the check under test
// depends on the working directory and on the global command line options. Both are process-wide,
// so they are saved in SetUp and put back in TearDown.
class ModifiedDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mPrevious = fs::current_path();
        fs::create_directories(mRoot.Path() / "data");
        fs::current_path(mRoot.Path() / "data");
        mSavedOptions = gCommandLineOptions;
    }
    void TearDown() override
    {
        // Leaves the temporary folder while it still exists; mRoot is destroyed only after
        // TearDown has returned.
        fs::current_path(mPrevious);
        gCommandLineOptions = mSavedOptions;
    }

    zarntest::TempDir mRoot;
    fs::path mPrevious;
    CommandLineOptions mSavedOptions;
};

TEST_F(ModifiedDataTest, WithoutAGameLooseScriptsPackagesOfOtherSizesOrDebugSwitchesCount)
{
    // The baseline: an empty data folder and default switches count as unmodified. Each step below
    // adds one cause, and the first two are undone so that the next result rests on its own cause.
    EXPECT_FALSE(IsGameDataModified());

    gCommandLineOptions.mEnableCustomCommands = true;
    EXPECT_TRUE(IsGameDataModified());
    gCommandLineOptions.mEnableCustomCommands = false;

    // Lands beside the working directory, not in it. Five bytes are enough to give the package a
    // size other than the expected one.
    mRoot.Write("data.zip", "12345");
    EXPECT_TRUE(IsGameDataModified());
    fs::remove(mRoot.Path() / "data.zip");

    fs::create_directories(mRoot.Path() / "data" / "scripts");
    EXPECT_TRUE(IsGameDataModified());
}

} // namespace
