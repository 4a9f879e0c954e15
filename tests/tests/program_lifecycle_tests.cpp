// The program as a whole: start-up, the main loop and shutdown in their fixed order, launch options and
// start-up failures.

#include "program_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <thread>

namespace programtest
{
namespace
{

// Three lines of start-up, then four of shutdown. The display's line stops at the bracket because
// its coordinates depend on the machine. The same list is held against standard output and the log
// file.
const std::vector<std::string> kLifecycleLines = {
    "Initializing bgfx...",           "Initializing zarn...",  "Found display 0 at (", "Shutting down zarn...",
    "Unmounting all mount points...", "Shutting down bgfx...", "Destroying window",
};

// expectOpenGl decides two things in the test: whether leak detection is turned off, and whether
// "No OpenGL window" must be absent or present.
struct DriverCase
{
    const char* videoDriver;
    bool expectOpenGl;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in DriverCase's namespace;
// without it a failing case would be printed as raw bytes.
void PrintTo(const DriverCase& c, std::ostream* out)
{
    *out << c.videoDriver;
}

class LifecycleTest : public ::testing::TestWithParam<DriverCase>
{
};

TEST_P(LifecycleTest, TerminateRequestShutsDownInOrderAndExitsCleanly)
{
    ProgramFolder folder;
    RunOptions options;
    options.environment["SDL_VIDEODRIVER"] = GetParam().videoDriver;
    if (GetParam().expectOpenGl)
    {
        // Mesa's drivers leak at context creation and are unloaded before the leak check runs, so no
        // suppression can name them; memory errors are still caught.
        const char* inherited = std::getenv("ASAN_OPTIONS");
        // The sanitizer reads its options from left to right and the last one wins, so the
        // addition goes after what was inherited. With nothing inherited the text starts with a
        // colon, which is just a separator.
        options.environment["ASAN_OPTIONS"] = std::string(inherited != nullptr ? inherited : "") + ":detect_leaks=0";
    }
    const zarntest::ProcessResult result = folder.Run(options);

    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    ExpectLinesInOrder(result.output, kLifecycleLines);
    // Compares two truths, so it tests both ways: "dummy" must log the line and "offscreen" must
    // not.
    EXPECT_EQ(result.output.find("No OpenGL window") == std::string::npos, GetParam().expectOpenGl) << result.output;

    // The same lines reach the log file on the per-user "LOGGING:" mount, after its header.
    const std::string log = folder.ReadClientLog();
    ASSERT_FALSE(log.empty()) << "no client_log.txt under " << folder.UserDataDir();
    // rfind with position 0 can match only at the very start, so this asks whether the log begins
    // with the header.
    EXPECT_EQ(log.rfind("Quorlan Log\n", 0), 0u) << log.substr(0, 200);
    ExpectLinesInOrder(log, kLifecycleLines);
    EXPECT_EQ(CountOccurrences(log, "Shutting down zarn..."), 1u);
}

// The lambda makes the driver's name the end of the test's name. GoogleTest takes only letters,
// digits and underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(Renderers, LifecycleTest,
                         ::testing::Values(DriverCase{"dummy", false}, DriverCase{"offscreen", true}),
                         [](const auto& info) { return std::string(info.param.videoDriver); });

// Standard output read by a tool that ended first (a pipe whose reader is gone before the first line): the program
// plays and shuts down as ever, where the first line written there used to end it unannounced.
TEST(ProgramOutputTest, AStandardOutputWhoseReaderIsGoneEndsNothing)
{
    ProgramFolder folder;
    folder.Write("data/scripts/main.lua", ScriptThatQuits(""));
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    // The read end is closed before the spawn. Closed later, the child would inherit a copy of it,
    // the pipe would still have a reader and writes to it would not fail.
    close(output[0]);

    // The program is spawned by hand because folder.Run gathers the output, which takes a reader.
    // The actions run in the child in the order they are added: output[1] must become standard
    // output before it is closed.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, output[1]);
    const std::string bin = (folder.Root() / "bin").string();
    // The child changes folder before the program is started, so a relative ProgramPath() would be
    // looked up from bin.
    posix_spawn_file_actions_addchdir_np(&actions, bin.c_str());
    // HOME and XDG_DATA_HOME point into the test's folder, so that ReadClientLog below finds this
    // run's log.
    std::vector<std::string> environment = zarntest::EnvironmentWith({
        {"HOME", (folder.Root() / "home").string()},
        {"XDG_DATA_HOME", folder.UserDataDir().string()},
        {"SDL_VIDEODRIVER", "dummy"},
        {"SDL_AUDIODRIVER", "dummy"},
    });
    std::vector<std::string> arguments = {ProgramPath()};
    pid_t child = 0;
    // posix_spawn returns the error number itself, 0 for success. The two pointer arrays are
    // temporaries that live until the call has returned, which is as long as they are needed.
    const int spawned = posix_spawn(&child, arguments[0].c_str(), &actions, nullptr,
                                    zarntest::PointersTo(arguments).data(), zarntest::PointersTo(environment).data());
    // The clean-up comes before the assertion, which leaves the test at once when the spawn
    // failed.
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    ASSERT_EQ(spawned, 0);

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With WNOHANG waitpid gives 0 while the child still runs, so the loop can watch the deadline;
    // a blocking wait would hang along with the program.
    while (waitpid(child, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill(child, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends soon, and it collects the child
            // so that no zombie stays behind.
            waitpid(child, &status, 0);
            FAIL() << "the program did not end";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A write to a pipe without a reader raises SIGPIPE, whose default action ends the process.
    // That would show here as an end by signal 13 rather than an exit.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Nobody can read this run's standard output, so the log file has to show that it played and
    // shut down.
    ExpectLinesInOrder(folder.ReadClientLog(), {"Initializing zarn...", "Shutting down zarn...", "Destroying window"});
}

TEST(ProgramLaunchOptionsTest, EachLoggingOptionIsSwitchedOnWithItsLine)
{
    // The option and the name in its line can differ, as with --bgfxdebug and VerboseBGFX. Each
    // expected line holds the words before the name too, so the SuperVerboseNetwork line cannot
    // pass for the VerboseNetwork one.
    const struct
    {
        const char* argument;
        const char* line;
    } cases[] = {
        {"--verboseloading", "Enabling logging option VerboseLoading \n"},
        {"--VerbosePreloading", "Enabling logging option VerbosePreloading \n"},
        {"--bgfxdebug", "Enabling logging option VerboseBGFX \n"},
        {"--verbosefileio", "Enabling logging option VerboseFileIO \n"},
        {"--verbosenetwork", "Enabling logging option VerboseNetwork \n"},
        {"--superverbosenetwork", "Enabling logging option SuperVerboseNetwork \n"},
    };
    // All six options go into a single run, which also shows that they work side by side.
    ProgramFolder folder;
    RunOptions options;
    for (const auto& c : cases)
        options.args.push_back(c.argument);
    const zarntest::ProcessResult result = folder.Run(options);

    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    for (const auto& c : cases)
        EXPECT_NE(result.output.find(c.line), std::string::npos) << c.argument << "\n" << result.output;
    // The command line is echoed into the log with every argument.
    EXPECT_NE(result.output.find("\targ 1: --verboseloading"), std::string::npos) << result.output;
}

TEST(ProgramLaunchOptionsTest, OptionsAfterADoubleDashAreArgumentsOnly)
{
    ProgramFolder folder;
    RunOptions options;
    // The test above shows that --verbosefileio logs its line when it stands alone, so its absence
    // here is down to the double dash.
    options.args = {"--", "--verbosefileio"};
    const zarntest::ProcessResult result = folder.Run(options);

    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find("Enabling logging option"), std::string::npos) << result.output;
}

TEST(CommandLineTest, APasswordNeverReachesTheLog)
{
    ProgramFolder folder;
    RunOptions options;
    // The program sees +password as argument 1 and its value as argument 2; the value is what must
    // stay out of both the output and the log file.
    options.args = {"+password", "hunter2"};
    const zarntest::ProcessResult result = folder.Run(options);

    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find("hunter2"), std::string::npos) << result.output;
    EXPECT_EQ(folder.ReadClientLog().find("hunter2"), std::string::npos);
    // The place of argument 2 is still echoed. Without this check the test would also pass if the
    // command line were not logged at all.
    EXPECT_NE(result.output.find("\targ 2: "), std::string::npos) << result.output;
}

// A start-up that fails ends by itself with exit code 1 and says why; it never reaches the shutdown of a
// running engine.
TEST(StartupFailureTest, NoVideoDeviceEndsWithExitCodeOneAndItsBox)
{
    ProgramFolder folder;
    RunOptions options;
    // SDL has no driver of this name, so its initialisation fails before any window or renderer
    // exists.
    options.environment["SDL_VIDEODRIVER"] = "no-such-driver";
    // No stop is asked for, so the exit has to come from the failure itself.
    options.terminateAfter = std::chrono::milliseconds(0);
    const zarntest::ProcessResult result = folder.Run(options);

    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("BOX SDL Init Error: "), std::string::npos) << result.output;
    // With this line and the next absent, the failure came before the renderer was started and no
    // engine shutdown was run for an engine that never existed.
    EXPECT_EQ(result.output.find("Initializing bgfx..."), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Shutting down zarn..."), std::string::npos) << result.output;
}

} // namespace
} // namespace programtest
