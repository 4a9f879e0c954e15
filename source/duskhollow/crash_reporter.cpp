/*
 * Collects what is known about a crash, turns it into command line options and standard input for
 * a separate reporter program, and starts that program. LaunchCrashReporter drives the steps: it
 * stops if the game data were modified, otherwise it gathers a CrashReport, builds the launch from
 * it and spawns the reporter. Building the launch reads only the report, while gathering reads the
 * global gGame, which may be null, and writes files: a copy of the log and a zip of the saves. A
 * fact that could not be gathered stays empty, and most empty facts lead to an option being left
 * out.
 */
#include "duskhollow/crash_reporter.h"

#include "duskhollow/steam_platform.h"
#include "gamelib/game.h"
#include "mureonline/mure_online.h"
#include "simlib/simulation.h"
#include "systemlib/build_info.h"
#include "util/base64.h"
#include "util/logger.h"
#include "zarn/command_line_options.h"
#include "zarn/game_callbacks.h"
#include "zarn/steam_queries.h"
#include "zarn_sys/disk_utils.h"
#include "zarn_sys/file_system.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace
{

constexpr const char* kMainLogPath = "LOGGING:client_log.txt";
constexpr const char* kReporterName = "CrashReporter";
constexpr const char* kSaveArchivePath = "SAVEROOT:savedata.zip";

std::string Encode(const std::string& text)
{
    return Base64Encode(text.data(), text.size());
}

// Gives 0 for a missing path and for anything but a regular file, so a missing package and an
// empty one look the same to the caller.
int64_t DiskFileSize(const char* path)
{
    struct stat status
    {
    };
    if (stat(path, &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    return static_cast<int64_t>(status.st_size);
}

// The log as it was at the crash, in a copy beside it that the game does not write to; the log itself when
// the copy fails.
std::string CopyOfMainLog()
{
    std::string logPath;
    if (!zarn::GetFullPath(kMainLogPath, logPath) || logPath.size() < 4)
        return logPath;
    // The last four characters give way to the new ending, so client_log.txt is copied to
    // client_log.cr.txt; the length check above keeps this subtraction from wrapping around.
    const std::string copyPath = logPath.substr(0, logPath.size() - 4) + ".cr.txt";
    return zarn::CopyDiskFile(logPath.c_str(), copyPath.c_str()) ? copyPath : logPath;
}

// The online client's login token when it holds one; a test build may hand one in to see where it goes.
std::string LoginToken()
{
    if (gGame != nullptr && gGame->GetMureOnline() != nullptr && !gGame->GetMureOnline()->GetToken().empty())
        return gGame->GetMureOnline()->GetToken();
#ifdef ZARN_TEST_OVERRIDES
    if (const char* token = std::getenv("ZARN_TEST_LOGIN_TOKEN"))
        return token;
#endif
    return std::string();
}

CrashReport GatherCrashReport(const char* callstack, const char* minidumpPath)
{
    CrashReport report;
    report.versionText = BuildInfo::GetAppVersionString();
    report.configuration = BuildInfo::GetConfiguration();
    report.betaName = GetSteamBetaName();
    report.dumpPath = minidumpPath != nullptr ? minidumpPath : "";
    report.logPath = CopyOfMainLog();
    report.callstack = callstack != nullptr ? callstack : "";
    if (gGame != nullptr && gGame->GetSimulation() != nullptr)
    {
        // Set whenever a simulation exists, even if no script failed; BuildCrashReporterLaunch
        // drops the option when the text turns out empty.
        report.hasLuaError = true;
        const char* error = cSimulation::GetLastLuaError();
        report.luaError = error != nullptr ? error : "";
    }
    if (gGame != nullptr)
    {
        // The saves go along zipped; the feedback folder is left as it is.
        std::string savePath;
        // The path is resolved only once the archive was written; if either step fails,
        // saveDataPath stays empty and the report goes without saves.
        if (gGame->ZipSaveData(kSaveArchivePath, false) && zarn::GetFullPath(kSaveArchivePath, savePath))
            report.saveDataPath = savePath;
        report.hasUser = true;
        report.userName = GetReportUserName();
        report.loginToken = LoginToken();
    }
    return report;
}

} // namespace

CrashReporterLaunch BuildCrashReporterLaunch(const CrashReport& report)
{
    CrashReporterLaunch launch;
    std::vector<std::string>& args = launch.arguments;
    args.push_back("-r");
    // A version text of "-1" is passed on as "0"; any other text goes through unchanged.
    args.push_back(report.versionText == "-1" ? "0" : report.versionText);
    args.push_back("-b");
    args.push_back(report.configuration);
    args.push_back("-h");
    args.push_back(report.betaName);
    args.push_back("-d");
    // Unlike the options below, -d is present even when there is no dump path.
    args.push_back(Encode(report.dumpPath));
    if (!report.logPath.empty())
    {
        args.push_back("-l");
        args.push_back(Encode(report.logPath));
    }
    if (!report.saveDataPath.empty())
    {
        args.push_back("-s");
        args.push_back(Encode(report.saveDataPath));
    }
    if (!report.callstack.empty())
    {
        args.push_back("-c");
        args.push_back(Encode(report.callstack));
    }
    if (report.hasLuaError)
    {
        std::string error = report.luaError;
        std::replace(error.begin(), error.end(), '"', '\'');
        if (!error.empty())
        {
            args.push_back("-e");
            args.push_back(Encode("\nLua callstack:\n" + error));
        }
    }
    if (report.hasUser)
    {
        args.push_back("-u");
        args.push_back(Encode(report.userName));
    }
    if (!report.loginToken.empty())
    {
        // -t takes no value: the token follows as one line on standard input, since other
        // processes can see a program's arguments.
        args.push_back("-t");
        launch.standardInput = report.loginToken + "\n";
    }
    return launch;
}

bool IsGameDataModified()
{
    if (gGame != nullptr)
        return gGame->IsGameDataModified();
    const int64_t dataSize = DiskFileSize("../data.zip");
    const int64_t scriptsSize = DiskFileSize("../data_scripts.zip");
    // A missing package counts as size 0, so it reads as modified unless the build recorded 0 for
    // it as well.
    return zarn::DiskDirectoryExists("scripts") || dataSize != BuildInfo::GetDataZipSize() ||
           scriptsSize != BuildInfo::GetDataScriptsZipSize() || gCommandLineOptions.mEnableDebugConsole ||
           gCommandLineOptions.mEnableCustomCommands;
}

std::string GetCrashReporterPath()
{
#ifdef ZARN_TEST_OVERRIDES
    // Tests start a stand-in that records what it was given.
    if (const char* stand_in = std::getenv("ZARN_TEST_CRASH_REPORTER"))
        return stand_in;
#endif
    char program[PATH_MAX] = {};
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", program, sizeof(program) - 1);
    if (length <= 0)
        return kReporterName;
    std::string folder(program, static_cast<size_t>(length));
    const size_t separator = folder.find_last_of('/');
    // Keeps the slash: /opt/game/client becomes /opt/game/ before the reporter's name is added.
    folder.resize(separator == std::string::npos ? 0 : separator + 1);
    return folder + kReporterName;
}

int SpawnCrashReporter(const std::string& program, const CrashReporterLaunch& launch)
{
    int input[2];
    // Close-on-exec keeps the pipe's write end out of the reporter; if it held a copy, it would
    // never see the end of its input.
    if (pipe2(input, O_CLOEXEC) != 0)
        return errno;

    // The pointers borrow from program and launch, so both must stay unchanged until posix_spawn
    // returns.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : launch.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    // File actions run in the order they were added: the pipe has to become descriptor 0 before
    // everything from 3 upwards is closed.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    // The crash handler runs with signals blocked; the reporter must start with a clean slate.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    // The mask, default signals and process group set above take effect only through these flags.
    // Group 0 means a new group named after the child's own pid, so signals sent to the game's
    // group miss the reporter.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    const int result = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // With our read end closed, writing to a reporter that has exited fails instead of blocking on
    // a full pipe.
    close(input[0]);

    if (result == 0 && !launch.standardInput.empty())
    {
        // A reporter that is already gone must not take this process down with SIGPIPE.
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        struct sigaction previous = {};
        sigaction(SIGPIPE, &ignore, &previous);
        const char* at = launch.standardInput.data();
        size_t left = launch.standardInput.size();
        while (left > 0)
        {
            // A write may take only part of the text: if 60 of 100 bytes go out, the next round
            // starts at byte 60 with 40 left. An interrupted write is repeated; any other failure
            // ends the loop without changing the result.
            const ssize_t written = write(input[1], at, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            at += written;
            left -= static_cast<size_t>(written);
        }
        sigaction(SIGPIPE, &previous, nullptr);
    }
    // Closing the write end gives the reporter its end of input, also when there was no text to
    // send.
    close(input[1]);
    return result;
}

void LaunchCrashReporter(const char* callstack, const char* minidumpPath)
{
    // Checked before gathering, so that a refused report neither copies the log nor zips the
    // saves.
    if (IsGameDataModified())
    {
        LogPrintf(LogLevel_Normal, LogChannel_General,
                  "Not sending a crash report because modified game data was detected. ");
        return;
    }
    const CrashReporterLaunch launch = BuildCrashReporterLaunch(GatherCrashReport(callstack, minidumpPath));
    LogPrintf(LogLevel_Normal, LogChannel_General, "Sending Crash report.\n");
    const int result = SpawnCrashReporter(GetCrashReporterPath(), launch);
    LogPrintf(LogLevel_Normal, LogChannel_General, "result:%d\n", result);
}
