// The console on the program's real standard input: lines written before the simulation exists run in order as
// the scripts' console commands once it does, an empty line runs and logs nothing, a line longer than the
// console's buffer is dropped whole, and the game goes on after the input has closed.

#include "program_run.h"

#include <gtest/gtest.h>

#include <string>

namespace programtest
{
namespace
{

TEST(ProgramConsoleTest, LinesOfStandardInputRunAsConsoleCommandsInOrder)
{
    ProgramFolder folder;
    folder.Write("data/scripts/main.lua", R"lua(
function ExecuteConsoleCommand(line)
    print("CONSOLE " .. #line .. " " .. line:sub(1, 20))
    local command = load(line)
    if command then command() end
end
function Start() end
frames = 0
Updaters = {
    WallUpdate = function(dt)
        frames = frames + 1
        if frames == 40 then print("STILL RUNNING") TheSim:Quit() end
    end,
    Update = function(dt) end,
}
function PostUpdate() end
function PostPhysicsWallUpdate() end
function CameraUpdate() end
function Render() end
function RequestShutdown() end
)lua");

    RunOptions options;
    options.args = {"-enable_debug_console"};
    options.environment["ZARN_STEAM_USER_ID"] = kSteamUser;
    options.terminateAfter = std::chrono::milliseconds(0);
    options.standardInput = "print('one')\n\n" + std::string(20000, 'x') + "\nprint('two')\nprint('three')";
    const zarntest::ProcessResult result = folder.Run(options);
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    ExpectLinesInOrder(result.output, {"CONSOLE 12 print('one')", "one", "CONSOLE 12 print('two')", "two",
                                       "CONSOLE 14 print('three')", "three", "STILL RUNNING"});
    EXPECT_EQ(CountOccurrences(result.output, "CONSOLE "), 3u) << "the empty and the long line run nothing";

    const std::string log = folder.ReadClientLog();
    ExpectLinesInOrder(log, {"RemoteCommandInput: \"print('one')\"", "RemoteCommandInput: \"print('two')\"",
                             "RemoteCommandInput: \"print('three')\""});
    EXPECT_EQ(CountOccurrences(log, "RemoteCommandInput: \"\""), 0u);
    EXPECT_EQ(CountOccurrences(log, "RemoteCommandInput: 1 line(s) longer than 16383 characters dropped"), 1u) << log;
    EXPECT_EQ(CountOccurrences(log, "xxxxxxxx"), 0u);
}

} // namespace
} // namespace programtest
