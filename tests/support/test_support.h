#pragma once
// Shared test helpers: scratch folders, captured engine output, and running a program with a time bound.

#include <chrono>
#include <cstdint>
#include <functional>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace zarntest
{

// A fresh folder under the system temporary folder, removed with everything in it on destruction.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return mPath; }
    std::string Str() const { return mPath.string(); }
    // Writes a file (creating its folders) relative to the folder; returns its full path.
    std::string Write(const std::string& relative, const std::string& contents) const;
    std::string Read(const std::string& relative) const;

private:
    std::filesystem::path mPath;
};

// Files of this process cannot grow past the limit while it lives, as on a nearly full disk: a write beyond it
// comes up short (EFBIG) instead of raising the signal.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit mSaved{};
    sighandler_t mSavedHandler = SIG_DFL;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& contents);
// A Steam user's fixture (ZARN_STEAM_FIXTURE) whose friends are the users given, the user itself left out.
std::string SteamFriendsFixture(uint64_t user, const std::vector<uint64_t>& friends);
// The folder's "*.tmp" files: what an atomic save would leave behind.
size_t CountTemporaryFiles(const std::filesystem::path& folder);

// Every text the engine handed to its log-output hook since the last ClearCapturedLog (test hooks only).
std::vector<std::string> CapturedLog();
std::string CapturedLogText();
void ClearCapturedLog();
void AppendCapturedLog(const std::string& text);
// The captured texts that report a failed assertion of the expression.
size_t CountAssertReports(const std::string& expression);

struct ProcessResult
{
    int exitCode = -1;     // exit status, or 128 + signal when killed by a signal
    bool timedOut = false; // killed because the bound ran out
    std::string output;    // standard output and standard error, interleaved
};

struct ProcessOptions
{
    std::filesystem::path workingDirectory;
    std::map<std::string, std::string> environment; // added to (or replacing in) the current environment
    std::string standardInput;
    std::chrono::milliseconds timeout{30000};
    // When set, the signal is sent this long after the child's first output (SIGTERM style shutdown tests).
    int signalToSend = 0;
    std::chrono::milliseconds signalAfter{0};
    // When set, the signal goes as soon as this holds (asked while the child runs), signalAfter being the latest.
    std::function<bool()> signalWhen;
};

// The environment of this process with the variables added (or replacing its own), as "NAME=value" texts.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& variables);
// The texts as a null-terminated vector of pointers for exec and spawn; the texts must outlive it.
std::vector<char*> PointersTo(std::vector<std::string>& texts);

// Runs a program with an argument vector (no shell) and waits for it within the bound.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

} // namespace zarntest
