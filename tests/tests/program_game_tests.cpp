// The game object inside the running program: its start-up lines, the master banks, restarts asked for by
// the scripts, and how the program ends when something fails.

#include "program_run.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace programtest
{
namespace
{

// Scripts that play a few frames and quit by themselves. On the first game (RUN_GLOBAL_INIT) the hook may
// ask for a restart; the hook text is spliced in, as is the condition to quit on.
std::string GameScript(const std::string& firstGameFrame, const std::string& onStart = "",
                       const std::string& quitWhen = "frames == 4")
{
    // The spliced texts must be whole Lua: firstGameFrame and onStart are statements and may be
    // empty, quitWhen is an expression and may name globals that onStart sets. A restarted game
    // loads the script afresh, so frames is 0 again. The last two lines leave a marker in the
    // output when a function is absent, which the tests look for before they judge the run.
    return "frames = 0\n"
           "Updaters = {\n"
           "    WallUpdate = function(dt)\n"
           "        frames = frames + 1\n"
           "        if RUN_GLOBAL_INIT and frames == 2 then\n" +
           firstGameFrame +
           "\n        end\n"
           "        if " +
           quitWhen +
           " then TheSim:Quit() end\n"
           "    end,\n"
           "    Update = function(dt) end,\n"
           "}\n"
           "function PostUpdate() end\n"
           "function PostPhysicsWallUpdate() end\n"
           "function CameraUpdate() end\n"
           "function Render() end\n"
           "function RequestShutdown() end\n"
           "function Start()\n" +
           onStart +
           "\nend\n"
           "if TheSim.Reset == nil then print('SCRIPT: no TheSim:Reset') end\n"
           "if TheSim.ForceAbort == nil then print('SCRIPT: no TheSim:ForceAbort') end\n";
}

// The counts here come back in the log line MasterBanksLoadUnlessSoundIsOff expects: two vca
// lines, two bus lines and one event line give "2 vcas, 2 groups, 1 events, 0 strings". A line
// added here changes that text.
const char* kMasterBank = "bank 1\nbus bus:/SFX\nbus bus:/Music\nvca vca:/Master\nvca vca:/Music\n"
                          "event event:/ui/click length=0.2\n";
// Three string lines and nothing else to count, hence "0 vcas, 0 groups, 0 events, 3 strings" in
// the same test.
const char* kMasterStringsBank = "bank 1\nstring bus:/SFX\nstring bus:/Music\nstring event:/ui/click\n";

// For runs whose script or failure brings the end: terminateAfter is zero, so the run leans on
// TheSim:Quit() or an error. A program that hangs instead is bounded by the 60 seconds and shows
// up as timedOut, which the tests assert first.
RunOptions EndsByItself(std::vector<std::string> args = {})
{
    RunOptions options;
    options.args = std::move(args);
    options.terminateAfter = std::chrono::milliseconds(0);
    options.timeout = std::chrono::milliseconds(60000);
    return options;
}

// Relies on FindInOrder giving one position for each line, negative where the line was not found
// in its turn. EXPECT rather than ASSERT lets one run report all the lines that fail.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines)
{
    const std::vector<long> positions = FindInOrder(text, lines);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_GE(positions[i], 0) << "missing or out of order: \"" << lines[i] << "\"\n" << text;
}

TEST(ProgramGameTest, StartsInItsOrderPlaysAndShutsDownInOrder)
{
    ProgramFolder folder;
    folder.Write("data/scripts/main.lua", GameScript(""));
    const zarntest::ProcessResult result = folder.Run(EndsByItself());
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;

    const std::string log = folder.ReadClientLog();
    // "Shutting down\n" keeps its line break because the bare words also begin "Shutting down
    // zarn...", and the earlier line could then be missing unnoticed.
    ExpectInOrder(log, {
                           "cGame::InitializeInternal",
                           "Renderer initialize: Okay",
                           "AnimManager initialize: Okay",
                           "ModelManager initialize: Okay",
                           "Buffers initialize: Okay",
                           "cDuskHollowGame::DoGameSpecificInitialize()",
                           "GameSpecific initialize: Okay",
                           "cGame::StartPlaying",
                           "LOADING LUA",
                           "LOADING LUA SUCCESS",
                           "Shutting down\n",
                           "Shutting down zarn...",
                           "Unmounting all mount points...",
                           "Shutting down bgfx...",
                           "Destroying window",
                       });
    // The order check above would pass with repeats, so the count shows that no second game was
    // started.
    EXPECT_EQ(CountOccurrences(log, "cGame::StartPlaying"), 1u);
    EXPECT_EQ(log.find("ORPHANED"), std::string::npos) << log;
}

TEST(ProgramGameTest, MasterBanksLoadUnlessSoundIsOff)
{
    // Both cases write the same banks, so with -nosound the missing log lines come from the option
    // and not from missing files.
    const struct
    {
        std::vector<std::string> args;
        bool sound;
    } cases[] = {{{}, true}, {{"-nosound"}, false}};
    for (const auto& c : cases)
    {
        // A new folder for each case keeps the log of the run with sound out of the check on the
        // run without it.
        ProgramFolder folder;
        folder.Write("data/scripts/main.lua", GameScript(""));
        folder.Write("data/sound/Master.bank", kMasterBank);
        folder.Write("data/sound/Master.strings.bank", kMasterStringsBank);
        const zarntest::ProcessResult result = folder.Run(EndsByItself(c.args));
        ASSERT_FALSE(result.timedOut) << result.output;
        EXPECT_EQ(result.exitCode, 0) << result.output;
        const std::string log = folder.ReadClientLog();
        // These are pieces of log lines: what stands between "[" and "]" in a "Loaded" line is
        // left out, so the first bank's line is matched as two pieces. The one list serves both
        // cases, found in order with sound and each piece absent without.
        const std::vector<std::string> bankLines = {
            "[FMOD] Init complete. Version: v20220",  "Loading bank sound/Master.bank",
            "Loaded 'sound/Master.bank' [",           "] with 2 vcas, 2 groups, 1 events, 0 strings.",
            "Loading bank sound/Master.strings.bank", "] with 0 vcas, 0 groups, 0 events, 3 strings.",
        };
        if (c.sound)
            ExpectInOrder(log, bankLines);
        else
            for (const std::string& line : bankLines)
                EXPECT_EQ(log.find(line), std::string::npos) << "with -nosound: " << line;
        EXPECT_EQ(log.find("ERROR LOADING"), std::string::npos) << log;
    }
}

TEST(ProgramGameTest, ARestartAskedForByTheScriptsStartsPlayingAgain)
{
    ProgramFolder folder;
    // The first game asks for the restart at frame 2, before its own quit at frame 4. In the
    // second game RUN_GLOBAL_INIT is no longer true, so the hook stays silent and frame 4 ends the
    // program; if it were still true, each game would ask for another restart.
    folder.Write("data/scripts/main.lua", GameScript("TheSim:Reset()"));
    const zarntest::ProcessResult result = folder.Run(EndsByItself());
    // This comes before the exit checks because without the function the hook's call is a Lua
    // error, and the run would look like a failure of the restart.
    if (result.output.find("SCRIPT: no TheSim:Reset") != std::string::npos)
        GTEST_SKIP() << "the scripts cannot ask for a restart yet";
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::string log = folder.ReadClientLog();
    // One start for the first game and one for the restarted game; the next count shows that the
    // second load of the scripts also succeeded.
    EXPECT_EQ(CountOccurrences(log, "cGame::StartPlaying"), 2u) << log;
    EXPECT_EQ(CountOccurrences(log, "LOADING LUA SUCCESS"), 2u) << log;
}

// The error sits on the script's first line and needs RUN_GLOBAL_INIT to be exactly false. The
// first game therefore loads and plays up to its reset at frame 2, and the load that follows is
// the one that fails.
TEST(ProgramGameTest, AFailedRestartIsReportedAndTheProgramExitsWithAFailure)
{
    ProgramFolder folder;
    // The restarted simulation cannot load its main script, so the restart itself fails.
    folder.Write("data/scripts/main.lua",
                 "if RUN_GLOBAL_INIT == false then error('the restarted game cannot start') end\n" +
                     GameScript("TheSim:Reset()"));
    const zarntest::ProcessResult result = folder.Run(EndsByItself());
    if (result.output.find("SCRIPT: no TheSim:Reset") != std::string::npos)
        GTEST_SKIP() << "the scripts cannot ask for a restart yet";
    ASSERT_FALSE(result.timedOut) << result.output;
    const std::string log = folder.ReadClientLog();
    // The last line matters as much as the first two: after the failed restart the engine is still
    // shut down, not just dropped.
    ExpectInOrder(log, {"Error during game restart!",
                        "BOX Error: An error occurred while starting the game. Check your log for details.",
                        "Shutting down zarn..."});
    EXPECT_NE(result.exitCode, 0) << result.output;
}

TEST(ProgramGameTest, AnAbortEndsTheProgramWithAFailure)
{
    ProgramFolder folder;
    // The abort is asked for at frame 2, ahead of the quit at frame 4, which would end the program
    // with exit code 0.
    folder.Write("data/scripts/main.lua", GameScript("TheSim:ForceAbort()"));
    const zarntest::ProcessResult result = folder.Run(EndsByItself());
    if (result.output.find("SCRIPT: no TheSim:ForceAbort") != std::string::npos)
        GTEST_SKIP() << "the scripts cannot abort yet";
    ASSERT_FALSE(result.timedOut) << result.output;
    const std::string log = folder.ReadClientLog();
    EXPECT_NE(log.find("Force aborting..."), std::string::npos) << log;
    // An abort still goes through the ordinary shutdown; what sets it apart from a quit is the
    // exit code below.
    ExpectInOrder(log, {"Shutting down\n", "Shutting down zarn..."});
    EXPECT_NE(result.exitCode, 0) << result.output;
}

TEST(ProgramGameTest, AScreenshotAskedForByTheScriptsReachesThemAndIsSavedAsAJpeg)
{
    ProgramFolder folder;
    // Start() sets the callback before frame 2 asks for the picture. The callback saves the file
    // and sets saved, which the next WallUpdate takes as its sign to quit. The usual frames == 4
    // could end the game before the picture arrives; frame 600 ends a run where it never does, so
    // the log checks fail instead of the time-out.
    folder.Write("data/scripts/main.lua", GameScript("TheSim:RequestScreenshot(80)",
                                                     "saved = false\n"
                                                     "TheSim:SetScreenshotReadyFn(function()\n"
                                                     "    TheSim:SaveLastScreenshotAsFile('shot')\n"
                                                     "    saved = true\n"
                                                     "end)",
                                                     "saved or frames == 600"));
    const zarntest::ProcessResult result = folder.Run(EndsByItself());
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::string log = folder.ReadClientLog();
    ExpectInOrder(log, {"Screenshot taken. ID = ", "[Screenshot] Wrote screenshot to file CACHE:screenshots/shot.jpg"});
    // The piece "Screenshot taken. ID = " above also matches an ID of -1, so that value is ruled
    // out separately.
    EXPECT_EQ(log.find("Screenshot taken. ID = -1"), std::string::npos) << log;

    // The log names the file by its CACHE: mount, so it is searched for by name below the user
    // data folder. If it is not there, jpeg stays empty.
    std::string jpeg;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.UserDataDir()))
        if (entry.path().filename() == "shot.jpg")
            jpeg = zarntest::ReadFile(entry.path());
    // This has to be an ASSERT: on an empty string size() - 2 wraps round and substr would throw.
    // More than 4 bytes also means that the 3 bytes checked at the start and the 2 at the end
    // cannot overlap.
    ASSERT_GT(jpeg.size(), 4u);
    // A JPEG begins with the marker FF D8, followed by the FF of the next marker, and ends with FF
    // D9. Checking both ends catches a file that was cut short.
    EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
}

} // namespace
} // namespace programtest
