// A crash of the running program: the report in the log, the dump, the reporter started with the expected
// options and the login token on its standard input, and the process dying by the signal that hit it.

#include "program_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace programtest
{
namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kToken = "tok-5f3a9c-login";

// Each character adds six bits at the low end, and a byte leaves from the top as soon as eight or
// more are waiting. Example: "TWE=" gives 19 and 22, so bits is 1238 with count 12; shifting by 4
// yields 77, 'M'. Then 4 brings count to 10, and shifting by 2 and masking yields 'a'. The '=' is
// outside the alphabet and ends the loop, as does the '<' of ValueOf's "<absent>", which therefore
// decodes to an empty string.
std::string DecodeBase64(const std::string& text)
{
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text)
    {
        const size_t value = kAlphabet.find(c);
        if (value == std::string::npos)
            break;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8)
        {
            count -= 8;
            // Bits already given out are still in the word above count, so the mask must cut them
            // off; they later fall off the top of the unsigned word.
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

// The recorded reporter's arguments, in order.
std::vector<std::string> RecordedArguments(const std::string& record)
{
    std::vector<std::string> args;
    size_t start = 0;
    // Stops at the first line of another kind, so the stdin and fd lines of the record are never
    // taken for arguments.
    while (start < record.size() && record.compare(start, 4, "arg ") == 0)
    {
        const size_t end = record.find('\n', start);
        // For "arg -r\n" at start 0 the newline is at 6, so two characters from position 4 are
        // taken, "-r", and the next line starts at 7.
        args.push_back(record.substr(start + 4, end - start - 4));
        start = end + 1;
    }
    return args;
}

// The first match wins. An option in last place has no value and counts as absent, and writing the
// bound as i + 1 keeps an empty list from wrapping below zero.
std::string ValueOf(const std::vector<std::string>& args, const std::string& option)
{
    for (size_t i = 0; i + 1 < args.size(); ++i)
    {
        if (args[i] == option)
            return args[i + 1];
    }
    return "<absent>";
}

// The condition is tested once more after the deadline, so one that came true during the last
// sleep still counts. Once it has returned true it is not called again, which the waitpid
// condition in RunAndCrash relies on.
bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds bound)
{
    const auto deadline = Clock::now() + bound;
    while (Clock::now() < deadline)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return condition();
}

// The status is the raw one from waitpid, to be read with the WIF macros. The ended flag stays
// false when the spawn failed, the game never started or the process outlived its bound, so status
// means something to the test only when ended is true.
struct CrashRun
{
    int status = 0;
    bool ended = false;
    std::string output;
};

// Runs the program until it has started its game, then sends it SIGSEGV; every wait is bounded.
CrashRun RunAndCrash(const ProgramFolder& folder, const std::map<std::string, std::string>& extraEnvironment)
{
    CrashRun run;
    const fs::path outputFile = folder.Root() / "output.txt";
    std::map<std::string, std::string> environment = {
        {"HOME", (folder.Root() / "home").string()},
        {"XDG_DATA_HOME", folder.UserDataDir().string()},
        {"SDL_VIDEODRIVER", "dummy"},
        {"SDL_AUDIODRIVER", "dummy"},
        {"ZARN_STEAM_USER_ID", kSteamUser},
    };
    // Applied after the defaults, so a caller can replace any of them.
    for (const auto& [key, value] : extraEnvironment)
        environment[key] = value;
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry = *e;
        // An inherited variable that is also set here is left out, so the child does not get two
        // entries of one name.
        if (environment.count(entry.substr(0, entry.find('='))) == 0)
            envStrings.push_back(entry);
    }
    for (const auto& [key, value] : environment)
        envStrings.push_back(key + "=" + value);
    // These pointers lead into the strings of envStrings, so that vector must be complete before
    // the first is taken and must outlive the spawn.
    std::vector<char*> envp;
    for (std::string& entry : envStrings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const std::string program = ProgramPath();
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in the order they were added: standard output has to be the file already
    // when standard error is made a copy of it. Both then share one file offset and do not
    // overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, (folder.Root() / "bin").c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;

    // The call that returns true also reaps the child, after which the pid must not be waited for
    // or signalled again.
    auto exited = [&] { return waitpid(pid, &run.status, WNOHANG) == pid; };
    // The first video-mode reset happens in the first frame, once the game exists.
    const bool started =
        WaitFor([&] { return zarntest::ReadFile(outputFile).find("Resetting Window Mode to") != std::string::npos; },
                std::chrono::seconds(60));
    if (started)
        kill(pid, SIGSEGV);
    else
        kill(pid, SIGKILL);
    run.ended = WaitFor(exited, std::chrono::seconds(60));
    if (!run.ended)
    {
        // SIGKILL cannot be caught, so the blocking wait after it ends and leaves no zombie
        // behind.
        kill(pid, SIGKILL);
        waitpid(pid, &run.status, 0);
    }
    // Read only once the process is gone, so that the last lines of its crash report are included.
    run.output = zarntest::ReadFile(outputFile);
    // A program killed for never starting its game has ended too; clearing the flag keeps that
    // from passing as a crash.
    if (!started)
        run.ended = false;
    return run;
}

TEST(CrashReportTest, ASegfaultIsReportedToTheReporterAndKillsTheProcessBySegfault)
{
    ProgramFolder folder;
    const fs::path record = folder.Root() / "reporter_record.txt";
    const std::string standIn = std::string(ZARN_BINARY_DIR) + "/test_programs/recording_crash_reporter";
    const CrashRun run = RunAndCrash(folder, {
                                                 {"ZARN_TEST_CRASH_REPORTER", standIn},
                                                 {"ZARN_TEST_REPORTER_RECORD", record.string()},
                                                 {"ZARN_TEST_LOGIN_TOKEN", kToken},
                                             });
    ASSERT_TRUE(run.ended) << run.output;
    // WTERMSIG has a meaning only for a process that died by a signal, so a crash handler that
    // ended in a plain exit stops the test here.
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "exit status " << run.status << "\n" << run.output;
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV) << run.output;

    const fs::path userFolder = folder.UserDataDir() / "Mure" / "Quorlan" / (std::string("steam-") + kSteamUser);
    const std::string dumpPrefix = (userFolder / "Quorlan_CRASH_").string();
    const std::vector<long> order =
        FindInOrder(run.output, {"Crash!", "Crash Minidump written to " + dumpPrefix, "\nCallstack:\n",
                                 "0: ", "Sending Crash report.", "result:0"});
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_GE(order[i], 0) << "line " << i << " missing or out of order\n" << run.output;
    // The console carries each line twice; the log once.
    EXPECT_EQ(CountOccurrences(zarntest::ReadFile(userFolder / "client_log.txt"), "]: Crash!"), 1u);

    // The reporter is a process of its own and may still be starting when the program is already
    // dead, so its record is waited for.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(record); }, std::chrono::seconds(30))) << run.output;
    const std::string recorded = zarntest::ReadFile(record);
    const std::vector<std::string> args = RecordedArguments(recorded);

    EXPECT_EQ(ValueOf(args, "-r"), "0");
    EXPECT_EQ(ValueOf(args, "-b"), "PRODUCTION");
    EXPECT_EQ(ValueOf(args, "-h"), "default");
    const std::string dumpPath = DecodeBase64(ValueOf(args, "-d"));
    // Searching backwards from position 0 can match only at the start, so this checks the prefix;
    // the rest of the dump's name is left open.
    EXPECT_EQ(dumpPath.rfind(dumpPrefix, 0), 0u) << dumpPath;
    EXPECT_TRUE(fs::exists(dumpPath)) << dumpPath;
    EXPECT_EQ(DecodeBase64(ValueOf(args, "-l")), (userFolder / "client_log.cr.txt").string());
    // The saves go along zipped.
    EXPECT_EQ(DecodeBase64(ValueOf(args, "-s")), (userFolder / "savedata.zip").string());
    EXPECT_TRUE(fs::exists(userFolder / "savedata.zip"));
    EXPECT_TRUE(fs::exists(userFolder / "client_log.cr.txt"));
    EXPECT_NE(DecodeBase64(ValueOf(args, "-c")).find("0: "), std::string::npos);
    EXPECT_EQ(DecodeBase64(ValueOf(args, "-u")), "22202@steam:Player");
    // Asserted rather than expected, because back() on an empty vector is undefined.
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args.back(), "-t");

    // The token goes in on standard input only: never an argument, never the log.
    EXPECT_NE(recorded.find("\nstdin " + std::string(kToken) + "\n"), std::string::npos) << recorded;
    for (const std::string& arg : args)
        EXPECT_EQ(arg.find(kToken), std::string::npos) << arg;
    EXPECT_EQ(run.output.find(kToken), std::string::npos);
    // Nothing of the game's own open files reaches the reporter.
    EXPECT_EQ(recorded.find("\nfd "), std::string::npos) << recorded;
}

} // namespace
} // namespace programtest
