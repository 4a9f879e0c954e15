#pragma once
// One player's machine of a network game on this computer: bin/quorlan in a scratch folder of its own (its own
// HOME and per-user folder, its own Steam user), the test's broker in its environment, on the recording
// renderer and the dummy audio driver. The test reads the program's output (the engine log, scripts' lines and
// all) as it comes; every wait is bounded, and a machine still running at the end is ended with SIGTERM, then
// SIGKILL.

#include "program_run.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace programtest
{

class GameMachine
{
public:
    // With the bundled sample data when script is empty, otherwise with that text as scripts/main.lua; the
    // extra files (relative to the folder, beside bin and data) are written before the program starts. The
    // Steam user's friends are the users given (itself left out), from a fixture of its own.
    GameMachine(const std::string& broker, uint64_t user, const std::vector<std::string>& args,
                const std::string& script = std::string(),
                const std::vector<std::pair<std::string, std::string>>& extraFiles = {},
                const std::map<std::string, std::string>& extraEnvironment = {},
                const std::vector<uint64_t>& friends = {})
        : mUser(user)
    {
        namespace fs = std::filesystem;
        if (script.empty())
            fs::copy(fs::path(ZARN_SOURCE_DIR) / "data", mFolder.DataDir(),
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        else
            mFolder.Write("data/scripts/main.lua", script);
        for (const auto& [relative, contents] : extraFiles)
            mFolder.Write(relative, contents);
        std::string command = "cd '" + (mFolder.Root() / "bin").string() + "' && exec '" + ProgramPath() + "'";
        for (const std::string& arg : args)
            command += " " + arg;
        std::map<std::string, std::string> environment = {
            {"HOME", (mFolder.Root() / "home").string()},
            {"XDG_DATA_HOME", mFolder.UserDataDir().string()},
            {"SDL_VIDEODRIVER", "dummy"},
            {"SDL_AUDIODRIVER", "dummy"},
            {"ZARN_STEAM_BROKER", broker},
            {"ZARN_STEAM_USER_ID", std::to_string(user)},
            {"ZARN_STEAM_PERSONA", "player" + std::to_string(user % 100)},
        };
        if (!friends.empty())
            environment["ZARN_STEAM_FIXTURE"] =
                mFolder.Write("steam_friends.json", zarntest::SteamFriendsFixture(user, friends));
        for (const auto& [key, value] : extraEnvironment)
            environment[key] = value;
        EXPECT_TRUE(mProcess.Start("/bin/sh", {"-c", command}, environment)) << mProcess.Output();
    }
    ~GameMachine()
    {
        if (!mProcess.Running())
            return;
        mProcess.Signal(SIGTERM);
        if (mProcess.Wait(std::chrono::seconds(10)) < 0)
            mProcess.Signal(SIGKILL);
    }
    GameMachine(const GameMachine&) = delete;
    GameMachine& operator=(const GameMachine&) = delete;

    uint64_t User() const { return mUser; }
    zarntest::ChildProcess& Process() { return mProcess; }
    const std::vector<std::string>& Lines()
    {
        mProcess.Poll();
        return mProcess.Lines();
    }
    std::string Output()
    {
        mProcess.Poll();
        return mProcess.Output();
    }
    size_t Count(const std::string& text)
    {
        size_t count = 0;
        for (const std::string& line : Lines())
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
    // Waits until the output holds the text at least count times (earlier lines count too).
    bool WaitFor(const std::string& text, std::chrono::milliseconds bound, size_t count = 1)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (Count(text) < count)
        {
            if (std::chrono::steady_clock::now() > deadline || !mProcess.Running())
                return Count(text) >= count;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // The first line holding the text, or "".
    std::string LineWith(const std::string& text)
    {
        for (const std::string& line : Lines())
            if (line.find(text) != std::string::npos)
                return line;
        return std::string();
    }
    // Ends the program as a player closing its window would (SIGTERM): its exit status, -1 past the bound.
    int Close(std::chrono::milliseconds bound = std::chrono::seconds(15))
    {
        mProcess.Signal(SIGTERM);
        return mProcess.Wait(bound);
    }
    std::string ReadClientLog() const { return mFolder.ReadClientLog(); }
    // The UDP ports the program has open, from the kernel's tables.
    std::vector<uint16_t> UdpPorts() const;

private:
    ProgramFolder mFolder;
    uint64_t mUser;
    zarntest::ChildProcess mProcess;
};

// Lines of the engine log or a sanitizer that no clean run writes: failed checks of either form, sanitizer
// reports and script errors. Without its assets (a test's own scripts) the renderer's checks fail at start-up:
// withAssetChecks false leaves the engine's own check lines out and keeps the networking code's.
std::vector<std::string> TroubleLines(const std::string& text, bool withAssetChecks = true);

} // namespace programtest
