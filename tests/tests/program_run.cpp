/*
 * Starts the built program inside a scratch folder and examines the text it leaves behind. The
 * constructor lays the folder out, a test may then write more files into it, and Run turns the
 * options into a child process whose result carries the output. Log text read back from the user
 * data folder, or that output, goes to the search helpers, which work on plain strings and keep no
 * state.
 */
#include "program_run.h"

#include "assets/stored_zip.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>

namespace fs = std::filesystem;

namespace programtest
{

std::string ProgramPath()
{
    return std::string(ZARN_BIN_DIR) + "/quorlan";
}

ProgramFolder::ProgramFolder()
{
    // Run uses bin as the working folder, so it has to exist before the process starts.
    fs::create_directories(Root() / "bin");
    fs::create_directories(Root() / "home");
    fs::create_directories(UserDataDir());
    // A placeholder that never calls Quit; a test replaces it by writing the same path.
    Write("data/scripts/main.lua", "function Start() end\n");
}

zarntest::ProcessResult ProgramFolder::Run(const RunOptions& options) const
{
    zarntest::ProcessOptions process;
    process.workingDirectory = Root() / "bin";
    process.environment = {
        {"HOME", (Root() / "home").string()},
        {"XDG_DATA_HOME", UserDataDir().string()},
        {"SDL_VIDEODRIVER", "dummy"},
        {"SDL_AUDIODRIVER", "dummy"},
    };
    // Applied after the defaults so that a test can override them, as with SDL_VIDEODRIVER set to
    // x11.
    for (const auto& [key, value] : options.environment)
        process.environment[key] = value;
    process.timeout = options.timeout;
    process.standardInput = options.standardInput;
    // With terminateAfter at zero, terminateWhen is ignored too.
    if (options.terminateAfter.count() > 0)
    {
        process.signalToSend = SIGTERM;
        process.signalAfter = options.terminateAfter;
        process.signalWhen = options.terminateWhen;
    }
    return zarntest::RunProcess(ProgramPath(), options.args, process);
}

fs::path UserFolder(const ProgramFolder& folder)
{
    return folder.UserDataDir() / "Mure" / "Quorlan" / (std::string("steam-") + kSteamUser);
}

std::string ProgramFolder::ReadClientLog() const
{
    // With the error code, a folder that can't be read ends the walk instead of throwing, and the
    // result is empty.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(UserDataDir(), ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
    {
        if (it->path().filename() == "client_log.txt")
            return zarntest::ReadFile(it->path());
    }
    return std::string();
}

std::vector<long> FindInOrder(const std::string& text, const std::vector<std::string>& lines)
{
    std::vector<long> positions;
    size_t from = 0;
    for (const auto& line : lines)
    {
        const size_t at = text.find(line, from);
        if (at == std::string::npos)
        {
            // The search position stays put, so one missing line doesn't fail those after it: a,
            // b, c in "a c" gives 0, -1, 2.
            positions.push_back(-1);
            continue;
        }
        positions.push_back(static_cast<long>(at));
        from = at + line.size();
    }
    return positions;
}

void ExpectLinesInOrder(const std::string& text, const std::vector<std::string>& lines)
{
    const std::vector<long> positions = FindInOrder(text, lines);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_GE(positions[i], 0) << "missing or out of order: \"" << lines[i] << "\"\n" << text;
}

size_t CountOccurrences(const std::string& text, const std::string& needle)
{
    // Matches don't overlap: "aa" counts twice in "aaaa". The needle must not be empty, since its
    // length moves the search on.
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

std::string ScriptThatQuits(const std::string& startBody, const std::string& prelude)
{
    // The equality test makes Quit run once, on the third WallUpdate, even if more frames follow.
    return prelude +
           "\nfunction Start()\n" + startBody +
           "\nend\n"
           "frames = 0\n"
           "Updaters = {\n"
           "    WallUpdate = function(dt)\n"
           "        frames = frames + 1\n"
           "        if frames == 3 then TheSim:Quit() end\n"
           "    end,\n"
           "    Update = function(dt) end,\n"
           "}\n"
           "function PostUpdate() end\n"
           "function PostPhysicsWallUpdate() end\n"
           "function CameraUpdate() end\n"
           "function Render() end\n"
           "function RequestShutdown() end\n";
}

std::string MakeStoredZip(const std::vector<std::pair<std::string, std::string>>& entries)
{
    return zarnassets::WriteStoredZip(entries);
}

} // namespace programtest
