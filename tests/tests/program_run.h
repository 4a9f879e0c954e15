#pragma once
// Runs bin/quorlan the way a player's machine would, inside a scratch folder: <root>/bin is the working
// folder, <root>/data beside it is the game data, and HOME and XDG_DATA_HOME point into the folder, so a
// run never touches the real user's files.

#include "support/test_support.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace programtest
{

struct RunOptions
{
    std::vector<std::string> args;
    std::map<std::string, std::string> environment; // on top of the defaults below
    // SIGTERM this long after start; zero sends none (the run must end by itself).
    std::chrono::milliseconds terminateAfter{1500};
    // When set, SIGTERM as soon as this holds, terminateAfter being the latest.
    std::function<bool()> terminateWhen;
    std::chrono::milliseconds timeout{60000};
    // Written to the program's standard input at start, which is then closed.
    std::string standardInput;
};

class ProgramFolder
{
public:
    // With data/scripts/main.lua in place.
    ProgramFolder();

    const std::filesystem::path& Root() const { return mRoot.Path(); }
    std::filesystem::path DataDir() const { return Root() / "data"; }
    std::filesystem::path UserDataDir() const { return Root() / "xdg"; }
    std::string Write(const std::string& relative, const std::string& contents) const
    {
        return mRoot.Write(relative, contents);
    }

    // Defaults: SDL's dummy video driver (the recording renderer), dummy audio.
    zarntest::ProcessResult Run(const RunOptions& options = {}) const;

    // The main log the run left in the per-user folder; empty when there is none.
    std::string ReadClientLog() const;

private:
    zarntest::TempDir mRoot;
};

// The Steam user the tests start the program as (through ZARN_STEAM_USER_ID), and the per-user folder the
// program then keeps its log, settings and saves in.
constexpr const char* kSteamUser = "76561197960287930";
std::filesystem::path UserFolder(const ProgramFolder& folder);

// The path of the built program.
std::string ProgramPath();

// Positions of the lines in the text, in the order given; -1 for a line that is missing or out of order.
std::vector<long> FindInOrder(const std::string& text, const std::vector<std::string>& lines);
// A test failure, with the text, for each line that is missing or out of order.
void ExpectLinesInOrder(const std::string& text, const std::vector<std::string>& lines);
size_t CountOccurrences(const std::string& text, const std::string& needle);

// A main script with the engine's entry points that runs startBody in Start (after prelude at file level),
// plays three frames and quits by itself.
std::string ScriptThatQuits(const std::string& startBody, const std::string& prelude = "");

// A zip package of stored (uncompressed) entries.
std::string MakeStoredZip(const std::vector<std::pair<std::string, std::string>>& entries);

} // namespace programtest
