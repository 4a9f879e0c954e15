/*
 * Gives tests scratch files, a store for captured log text, a temporary file size limit and a way
 * to run another program. TempDir and FileSizeLimit tie their effect to an object's lifetime and
 * undo it in the destructor. The log functions share one list guarded by one mutex, so texts may
 * arrive from other threads while a test reads. RunProcess builds the child's environment and
 * arguments with EnvironmentWith and PointersTo, then uses a single loop to collect output, send a
 * signal, enforce the time bound and notice the exit.
 */
#include "support/test_support.h"

#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace zarntest
{

namespace fs = std::filesystem;

// The signal is ignored before the limit drops, as its default action would end the process at the
// first oversized write. Only the soft limit changes; the hard limit stays, so the destructor can
// raise the soft one again without privileges.
FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    getrlimit(RLIMIT_FSIZE, &mSaved);
    mSavedHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = mSaved;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

// Undoes the constructor's steps in reverse, so the low limit is never in force with the old
// handler back in place.
FileSizeLimit::~FileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &mSaved);
    signal(SIGXFSZ, mSavedHandler);
}

// create_directory returns true only when it made the folder itself, so a name already taken leads
// to another attempt instead of sharing a folder. The process id and counter separate concurrent
// users, and the random part avoids leftovers of earlier runs.
TempDir::TempDir()
{
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        fs::path candidate =
            fs::temp_directory_path() / ("zarn-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) +
                                         "-" + std::to_string(rd() % 100000));
        std::error_code ec;
        if (fs::create_directory(candidate, ec))
        {
            mPath = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

// The error code overload keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir()
{
    std::error_code ec;
    fs::remove_all(mPath, ec);
}

std::string TempDir::Write(const std::string& relative, const std::string& contents) const
{
    fs::path full = mPath / relative;
    WriteFile(full, contents);
    return full.string();
}

std::string TempDir::Read(const std::string& relative) const
{
    return ReadFile(mPath / relative);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The separator depends on whether anything is listed yet, not on the position, so skipping the
// user leaves no stray comma: user 1 with friends 1, 2 and 3 gives {"friends": [{"steam_id": 2},
// {"steam_id": 3}]}.
std::string SteamFriendsFixture(uint64_t user, const std::vector<uint64_t>& friends)
{
    std::string listed;
    for (const uint64_t other : friends)
        if (other != user)
            listed += (listed.empty() ? "{\"steam_id\": " : ", {\"steam_id\": ") + std::to_string(other) + "}";
    return "{\"friends\": [" + listed + "]}";
}

void WriteFile(const fs::path& path, const std::string& contents)
{
    // A bare file name has no parent, and create_directories must not be given an empty path.
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

namespace
{
// Guards sCaptured and is not recursive: code holding it must not call another of the log
// functions.
std::mutex sCaptureLock;
std::vector<std::string> sCaptured;
} // namespace

std::vector<std::string> CapturedLog()
{
    std::lock_guard<std::mutex> lock(sCaptureLock);
    return sCaptured;
}

// Looks at the folder's direct entries only, not at subfolders.
size_t CountTemporaryFiles(const std::filesystem::path& folder)
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        count += entry.path().extension() == ".tmp";
    return count;
}

// Counts texts, not occurrences within one. The closing quote makes the whole expression match, so
// asking for "x" does not count a report of "x > 0". It searches a copy from CapturedLog and so
// holds no lock meanwhile.
size_t CountAssertReports(const std::string& expression)
{
    const std::string report = "Assert failure '" + expression + "'";
    size_t count = 0;
    for (const std::string& text : CapturedLog())
        count += text.find(report) != std::string::npos ? 1 : 0;
    return count;
}

std::string CapturedLogText()
{
    std::lock_guard<std::mutex> lock(sCaptureLock);
    std::string all;
    for (const auto& line : sCaptured)
        all += line;
    return all;
}

void ClearCapturedLog()
{
    std::lock_guard<std::mutex> lock(sCaptureLock);
    sCaptured.clear();
}

void AppendCapturedLog(const std::string& text)
{
    std::lock_guard<std::mutex> lock(sCaptureLock);
    sCaptured.push_back(text);
}

// Keying by name lets a given variable replace the inherited one instead of appearing twice. The
// split is at the first equals sign, so "A=b=c" is A with the value "b=c"; entries without one are
// left out.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& variables)
{
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (const char* equals = std::strchr(*entry, '='))
            merged[std::string(*entry, static_cast<size_t>(equals - *entry))] = equals + 1;
    for (const auto& [name, value] : variables)
        merged[name] = value;
    std::vector<std::string> texts;
    for (const auto& [name, value] : merged)
        texts.push_back(name + "=" + value);
    return texts;
}

// The pointers lead into the strings themselves, so the texts must not be changed or resized while
// the result is in use.
std::vector<char*> PointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options)
{
    ProcessResult result;

    std::vector<std::string> envStrings = EnvironmentWith(options.environment);
    std::vector<char*> envp = PointersTo(envStrings);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv = PointersTo(argStrings);

    int outPipe[2];
    int inPipe[2];
    // Close-on-exec leaves the child only the copies made by dup2 below. Otherwise it would
    // inherit the write end of its own input pipe and never see the end of its input.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(inPipe, O_CLOEXEC) != 0)
        return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 2);
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());

    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(inPipe[0]);
    // posix_spawn returns the error number itself; exitCode stays -1 here.
    if (rc != 0)
    {
        close(outPipe[0]);
        close(inPipe[1]);
        result.output = "spawn failed: " + std::string(std::strerror(rc));
        return result;
    }

    if (!options.standardInput.empty())
    {
        ssize_t ignored = write(inPipe[1], options.standardInput.data(), options.standardInput.size());
        (void)ignored;
    }
    // Closing the write end is what gives the child end of file, at once when there was no input.
    close(inPipe[1]);

    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    // The signal's delay counts from the child's first output: a loaded machine can take longer than the delay
    // just to start the child, which would then die of the signal's default action before it could handle it.
    std::optional<clock::time_point> firstOutput;
    // Starting as true when no signal was asked for keeps the sending branch below from running.
    bool signalled = options.signalToSend == 0;
    bool killed = false;
    // Non-blocking reads let the loops empty the pipe and return, even if a process started by the
    // child still holds it open.
    fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
    int status = 0;
    bool exited = false;
    char buffer[4096];
    while (true)
    {
        pollfd pfd{outPipe[0], POLLIN, 0};
        // Waits at most 20 ms, so the checks for exit, signal and time bound still run while the
        // child is silent.
        poll(&pfd, 1, 20);
        while (true)
        {
            ssize_t n = read(outPipe[0], buffer, sizeof(buffer));
            if (n <= 0)
                break;
            result.output.append(buffer, static_cast<size_t>(n));
            if (!firstOutput)
                firstOutput = clock::now();
        }
        // Checked after reading, so output written between that read and the exit is still in the
        // pipe and needs the final drain.
        if (!exited && waitpid(pid, &status, WNOHANG) == pid)
            exited = true;
        if (exited)
        {
            // Drain what is left in the pipe.
            ssize_t n;
            while ((n = read(outPipe[0], buffer, sizeof(buffer))) > 0)
                result.output.append(buffer, static_cast<size_t>(n));
            break;
        }
        // The time bound counts from the start, but the signal also needs a first output, even
        // when signalWhen already holds. A child that prints nothing gets no signal and runs until
        // it exits or the bound ends it.
        const auto elapsed = clock::now() - start;
        if (!signalled && firstOutput &&
            (clock::now() - *firstOutput >= options.signalAfter || (options.signalWhen && options.signalWhen())))
        {
            kill(pid, options.signalToSend);
            signalled = true;
        }
        // The loop goes on after the kill, so the child is still reaped and its last output kept.
        if (!killed && elapsed >= options.timeout)
        {
            kill(pid, SIGKILL);
            killed = true;
            result.timedOut = true;
        }
    }
    close(outPipe[0]);
    // Follows the shell's convention: a child ended by SIGKILL, signal 9, reports 128 + 9 = 137.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exitCode = 128 + WTERMSIG(status);
    return result;
}

} // namespace zarntest
