// The bundled sample data must keep running: its scripts load, start, tick and raise no script error.

#include "program_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace programtest
{
namespace
{

namespace fs = std::filesystem;

TEST(SampleDataTest, TheBundledScriptsStartAndTickWithoutAnError)
{
    ProgramFolder folder;
    // The scripts with the assets the build wrote beside them.
    fs::copy(fs::path(ZARN_SOURCE_DIR) / "data", folder.DataDir(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);

    RunOptions options;
    // Past the start-up logo's three seconds, so that the simulation ticks with its entities for a while.
    options.terminateAfter = std::chrono::milliseconds(5000);
    const zarntest::ProcessResult result = folder.Run(options);
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Quorlan sample data: started"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("LOADING LUA SUCCESS"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Script error"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("attempt to"), std::string::npos) << result.output;
}

// A screenshot takes the first number no picture in the folder has: the count starts again with each run, and
// the pictures earlier runs left are the player's, kept as they are.
TEST(SampleDataTest, AScreenshotKeepsThePicturesEarlierRunsLeft)
{
    ProgramFolder folder;
    fs::copy(fs::path(ZARN_SOURCE_DIR) / "data", folder.DataDir(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Two screenshots, each asked for once the one before is written (or five seconds have passed), then the
    // quit.
    {
        std::ofstream main(folder.DataDir() / "scripts" / "main.lua", std::ios::app);
        main << R"lua(
local shotsAwaited = { "CACHE:screenshots/quorlan_002.jpg", "CACHE:screenshots/quorlan_004.jpg" }
local shotsAsked = 0
local shotAskedAt = 0
local shotTick = Updaters.Update
function Updaters.Update(dt)
    shotTick(dt)
    local tick = TheSim:GetTick()
    if scene == nil or tick < 10 then
        return
    end
    if shotsAsked > 0 and not TheSim:FileExists(shotsAwaited[shotsAsked]) and tick - shotAskedAt < 300 then
        return
    end
    if shotsAsked == #shotsAwaited then
        TheSim:Quit()
        return
    end
    shotsAsked = shotsAsked + 1
    shotAskedAt = tick
    TheSim:RequestScreenshot()
end
)lua";
    }
    const fs::path shots = UserFolder(folder) / "cache" / "screenshots";
    const std::vector<std::string> earlier = {"quorlan_001.jpg", "quorlan_003.jpg"};
    for (const std::string& name : earlier)
        folder.Write(fs::relative(shots / name, folder.Root()).string(), "an earlier run's " + name);

    RunOptions options;
    options.environment = {{"ZARN_STEAM_USER_ID", kSteamUser}};
    options.terminateAfter = std::chrono::milliseconds(0);
    options.timeout = std::chrono::milliseconds(60000);
    const zarntest::ProcessResult result = folder.Run(options);
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find("Script error"), std::string::npos) << result.output;

    for (const std::string& name : earlier)
    {
        std::ifstream file(shots / name, std::ios::binary);
        const std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(contents, "an earlier run's " + name) << name << " was overwritten\n" << result.output;
    }
    for (const char* name : {"quorlan_002.jpg", "quorlan_004.jpg"})
    {
        std::ifstream file(shots / name, std::ios::binary);
        char start[2] = {};
        file.read(start, 2);
        // A JPEG file begins with its start-of-image marker.
        EXPECT_TRUE(file && uint8_t(start[0]) == 0xFF && uint8_t(start[1]) == 0xD8)
            << name << " is no new picture\n" << result.output;
    }
}

// A peer's chat line (or persona) may hold anything: the interface shows its printable characters only, cut to
// its field.
TEST(SampleDataTest, TheInterfaceShowsAChatLineCutToItsFieldWithoutControlCharacters)
{
    ProgramFolder folder;
    fs::copy(fs::path(ZARN_SOURCE_DIR) / "data", folder.DataDir(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Each case prints "chat [<shown>]".
    folder.Write("data/scripts/main.lua", R"lua(
package.path = "scripts/?.lua"
local Hud = require("sample.hud")
local Printable = require("sample.printable")
local function Show(name, text, limit)
    TheSim:LuaPrint("chat [" .. Hud.ChatLine(name, text, limit) .. "]")
end
function Start()
    Show("player01", "hello")
    Show("player01", "a\nb\tc\27[31md\127e\0f")
    Show("player01", "x\194\133y\226\128\168z")
    Show("bad\255name", "caf\195\169")
    Show("p", "caf\195\169 \195", 40)
    Show("p", string.rep("\195\169", 30), 10)
    Show(nil, nil)
    -- A friend's name as the network menu lists it.
    TheSim:LuaPrint("name [" .. Printable.Text("ev\27[2Jil\nfriend\255 with a long name", 12) .. "]")
    TheSim:Quit()
end
)lua");
    RunOptions options;
    options.terminateAfter = std::chrono::milliseconds(0);
    options.timeout = std::chrono::milliseconds(30000);
    const zarntest::ProcessResult result = folder.Run(options);
    ASSERT_FALSE(result.timedOut) << result.output;
    const char* const shown[] = {
        "chat [player01: hello]",
        "chat [player01: abc[31mdef]",
        "chat [player01: xyz]",
        "chat [badname: caf\xc3\xa9]",
        "chat [p: caf ]",
        "chat [p: \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9]",
        "chat [: ]",
        "name [ev[2Jilfrien]",
    };
    for (const char* line : shown)
        EXPECT_NE(result.output.find(line), std::string::npos) << line << "\n" << result.output;
    EXPECT_EQ(result.output.find("Script error"), std::string::npos) << result.output;
}

} // namespace
} // namespace programtest
