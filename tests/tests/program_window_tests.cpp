// The program's window under a real X server (a private Xvfb): a move made by the user reaches the log and
// the window keys of settings.ini.

#include "program_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "support/x11_test_display.h"

namespace programtest
{
namespace
{

namespace fs = std::filesystem;

// The integer of the first "key = value" line of an ini text.
bool IniValue(const std::string& ini, const std::string& key, long& value)
{
    std::istringstream lines(ini);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.compare(0, key.size(), key) != 0)
            continue;
        size_t at = line.find_first_not_of(' ', key.size());
        if (at == std::string::npos || line[at] != '=')
            continue;
        at = line.find_first_not_of(' ', at + 1);
        if (at == std::string::npos)
            return false;
        char* end = nullptr;
        value = std::strtol(line.c_str() + at, &end, 10);
        return end != line.c_str() + at;
    }
    return false;
}

TEST(ProgramWindowTest, AWindowMovedByTheUserIsLoggedAndKeptInTheSettings)
{
    zarntest::XvfbServer server;
    if (!server.Started())
        GTEST_SKIP() << "no X server for window-manager tests: " << server.Failure();

    ProgramFolder folder;
    const fs::path settingsFile =
        folder.UserDataDir() / "Mure" / "Quorlan" / (std::string("steam-") + kSteamUser) / "settings.ini";
    folder.Write(fs::relative(settingsFile, folder.Root()).string(),
                 "[graphics]\nwindow_x = 100\nwindow_y = 80\nwindow_width = 1280\nwindow_height = 720\n");

    RunOptions options;
    // The window is what this test is about, not its drawing: without an OpenGL library the program draws
    // with the recording back end. (Mesa's GLX under Xvfb leaves allocations in modules it has unloaded by
    // the time the leak check runs, which the check cannot tell from ours.)
    options.environment = {{"SDL_VIDEODRIVER", "x11"},
                           {"DISPLAY", server.Display()},
                           {"SDL_OPENGL_LIBRARY", "/nonexistent/libGL.so.1"},
                           {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                           {"ZARN_STEAM_USER_ID", kSteamUser}};
    options.terminateAfter = std::chrono::milliseconds(0); // this test ends the run itself
    options.timeout = std::chrono::seconds(60);
    zarntest::ProcessResult result;
    std::thread run([&] { result = folder.Run(options); });

    const auto waitFor = [](const std::function<bool()>& condition, std::chrono::seconds bound)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!condition())
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    };
    const auto logHas = [&](const char* line) { return folder.ReadClientLog().find(line) != std::string::npos; };

    // Once the start-up has placed the window, the user drags it; then the program is asked to end.
    zarntest::XUser user(server.Display());
    Window window = 0;
    long pid = 0;
    bool placed = false;
    bool moved = false;
    if (user.Connected())
    {
        waitFor([&] { return (window = user.FindByTitle("Quorlan")) != 0; }, std::chrono::seconds(30));
        if (window != 0)
        {
            pid = user.ProcessId(window);
            placed = waitFor([&] { return logHas("Resetting Window Mode to Windowed"); }, std::chrono::seconds(30));
            user.Move(window, 400, 250);
            moved = waitFor([&] { return logHas("Window Moved to 400,250"); }, std::chrono::seconds(10));
        }
    }
    if (pid > 0)
        kill(static_cast<pid_t>(pid), SIGTERM);
    run.join();
    ASSERT_TRUE(user.Connected());
    ASSERT_NE(window, 0u) << "the program's window never appeared\n" << result.output;
    ASSERT_GT(pid, 0) << "the window does not name its process";
    EXPECT_TRUE(placed) << result.output;
    EXPECT_TRUE(moved) << result.output;
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;

    EXPECT_NE(result.output.find("Window Moved to 400,250"), std::string::npos) << result.output;
    const std::string ini = zarntest::ReadFile(settingsFile);
    long x = 0;
    long y = 0;
    ASSERT_TRUE(IniValue(ini, "window_x", x)) << ini;
    ASSERT_TRUE(IniValue(ini, "window_y", y)) << ini;
    EXPECT_EQ(x, 400) << ini;
    EXPECT_EQ(y, 250) << ini;
}

} // namespace
} // namespace programtest
