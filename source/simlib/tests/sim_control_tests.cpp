// TheSim's simulation-control and diagnostics rows: the game state and pause requests, single steps,
// resets, the time scale, launches, profiling, logging options and the rows kept only for old scripts.

#include "lua_test_support.h"

#include "systemlib/clock.h"
#include "systemlib/profiler.h"
#include "zarn/command_line_options.h"
#include "zarn_sys/log_print.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{

// Notes the requests the simulation makes of its game as strings, in call order, so a test can
// compare the whole list at once. The overrides only record: nothing here changes the state the
// simulation reads back, so a test sets that state itself.
class ControlGame : public luatest::TestGame
{
public:
    void SetDebugPause(bool paused) override { requests.push_back(paused ? "debugpause" : "debugresume"); }
    void SetGameplayPause(bool paused) override { requests.push_back(paused ? "pause" : "resume"); }
    void RequestReset() override { requests.push_back("reset"); }
    // The text is joined to a std::string, so a null pointer must not arrive here; a script call
    // without an argument has to come through as empty text.
    void SetInstanceParameters(const char* text) override { requests.push_back(std::string("instance ") + text); }

    std::vector<std::string> requests;
};

class ControlRowsTest : public luatest::SimulationTest
{
protected:
    // Runs main.lua in a simulation of the recording game.
    bool StartControl(const std::string& extra = "")
    {
        // The extra code follows the standard entry points in the same chunk, so a function it
        // defines again replaces the earlier one.
        mData.Write("scripts/main.lua", std::string(luatest::kRecordingEntryPoints) + extra);
        // The new simulation is built before the assignment destroys the old one, so a second call
        // in the same test has both alive for a moment.
        mSimulation = std::make_unique<cSimulation>(&mControl);
        return mSimulation->Reset();
    }

    ControlGame mControl;
};

TEST_F(ControlRowsTest, GameStateAndPauseRequests)
{
    ASSERT_TRUE(StartControl());
    struct Case
    {
        uint32_t state;
        const char* expected;
        const char* toggle;
    };
    // State 0 counts as playing and state 1 as debug-paused; 2 and 3 are neither. Only state 1
    // toggles to a resume, so the toggle from 2 or 3 still asks for a debug pause.
    for (const Case& c : {Case{0, "true|false", "debugpause"}, Case{1, "false|true", "debugresume"},
                          Case{2, "false|false", "debugpause"}, Case{3, "false|false", "debugpause"}})
    {
        SCOPED_TRACE(c.state);
        mControl.state = c.state;
        // The list grows with every toggle; without clearing it the size check would fail from the
        // second case on.
        mControl.requests.clear();
        EXPECT_EQ(Run("return TheSim:IsPlaying(), TheSim:IsDebugPaused()"), c.expected);
        Run("TheSim:ToggleDebugPause()");
        ASSERT_EQ(mControl.requests.size(), 1u);
        EXPECT_EQ(mControl.requests[0], c.toggle);
    }
    mControl.requests.clear();
    // The last call passes no argument and is still forwarded, which gives the bare "instance "
    // entry with its trailing space.
    Run("TheSim:DebugPause() TheSim:SetGameplayPause(true) TheSim:SetGameplayPause(false) "
        "TheSim:SetInstanceParameters('seed=4') TheSim:SetInstanceParameters()");
    EXPECT_EQ(mControl.requests,
              (std::vector<std::string>{"debugpause", "pause", "resume", "instance seed=4", "instance "}));
    // The argument must be a real boolean: 1 is true in a Lua condition but is refused here.
    EXPECT_NE(Run("TheSim:SetGameplayPause(1)").find("error: "), std::string::npos);
}

TEST_F(ControlRowsTest, StepResetAndQuitRequests)
{
    ASSERT_TRUE(StartControl());
    // Taking the request also clears it, so one Step gives exactly one true answer: false before
    // the call, true after it, then false again.
    EXPECT_FALSE(mSimulation->TakeSingleStepRequest());
    Run("TheSim:Step()");
    EXPECT_TRUE(mSimulation->TakeSingleStepRequest());
    EXPECT_FALSE(mSimulation->TakeSingleStepRequest());

    EXPECT_FALSE(mSimulation->IsResetPending());
    // A reset shows in two places: the simulation marks it as pending and the game is told once.
    // The exact list also proves that Step asked nothing of the game.
    Run("TheSim:Reset()");
    EXPECT_TRUE(mSimulation->IsResetPending());
    EXPECT_EQ(mControl.requests, std::vector<std::string>{"reset"});

    Run("TheSim:Quit()");
    EXPECT_TRUE(mSimulation->IsQuitRequested());
}

TEST_F(ControlRowsTest, TimeScaleIsClampedToTheGamesMaximum)
{
    struct Case
    {
        float frameInterval;
        const char* scale;
        const char* expected;
    };
    // The maximum depends on the frame interval: 1/60 s allows 2.0 and 1/30 s allows 1.0, so both
    // fit (1/30) / interval. Negative scales end at 0, a NaN (0/0) ends at the maximum, and a
    // value inside the range is kept.
    for (const Case& c :
         {Case{1.0f / 60.0f, "5", "2.0"}, Case{1.0f / 30.0f, "5", "1.0"}, Case{1.0f / 60.0f, "-1", "0.0"},
          Case{1.0f / 60.0f, "0/0", "2.0"}, Case{1.0f / 60.0f, "0.5", "0.5"}})
    {
        SCOPED_TRACE(c.scale);
        mControl.frameInterval = c.frameInterval;
        // A new simulation for each case, built after the interval is set, keeps the scale of one
        // case from reaching the next.
        ASSERT_TRUE(StartControl());
        EXPECT_EQ(Run(std::string("TheSim:SetTimeScale(") + c.scale + ") return TheSim:GetTimeScale()"), c.expected);
    }
}

TEST_F(ControlRowsTest, LaunchesCountEverySimulation)
{
    ASSERT_TRUE(StartControl());
    // Only the difference is checked, because the count outlives a simulation and other tests in
    // the same process may have raised it already.
    const int first = std::stoi(Run("return math.tointeger(TheSim:GetNumLaunches())"));
    ASSERT_TRUE(StartControl());
    EXPECT_EQ(std::stoi(Run("return math.tointeger(TheSim:GetNumLaunches())")), first + 1);
}

TEST_F(ControlRowsTest, ProfileStartsACountdownOfWholeSeconds)
{
    // This print collects its text in a global, so the test can read the profiler's message back
    // from the scripts.
    ASSERT_TRUE(StartControl("function print(text) printed = (printed or '') .. text end"));
    EXPECT_EQ(Run("return TheSim:IsProfiling()"), "0.0");
    // The fraction is cut, not rounded: 2.9 starts a countdown of 2. This fixture installs no
    // profiler of its own, and the countdown starts all the same.
    Run("TheSim:Profile(2.9)");
    EXPECT_EQ(Run("return TheSim:IsProfiling(), printed"), "2.0|Profiler started.");
    // Nothing is compared here: a zone name of 200 characters just has to pass through the push
    // and the pop.
    Run("TheSim:ProfilerPush(string.rep('z', 200)) TheSim:ProfilerPop()");
}

// A profiler capturing into a scratch "LOGGING:" folder.
class ProfilingTest : public ControlRowsTest
{
protected:
    void SetUp() override
    {
        ControlRowsTest::SetUp();
        cTimer::InitFrequency();
        // The profile is written to "LOGGING:", so the name must be mounted on the scratch folder
        // before a capture ends.
        ASSERT_GE(zarn::MountDirectory(mLogs.Str().c_str(), "LOGGING", false), 0);
        // Installs this test's profiler and keeps the former one in a single step.
        mPrevious = gProfiler.exchange(&mProfiler);
    }
    void TearDown() override
    {
        ControlRowsTest::TearDown();
        // The global must stop pointing at mProfiler before the fixture is destroyed. The base
        // teardown runs first, while the profiler is still installed.
        gProfiler = mPrevious;
    }

    zarntest::TempDir mLogs;
    cProfiler mProfiler;
    cProfiler* mPrevious = nullptr;
};

TEST_F(ProfilingTest, ATimedProfileEndsWrittenAndTellsTheScripts)
{
    ASSERT_TRUE(StartControl("function print(text) printed = (printed or '') .. text .. ';' end "
                             "function ProfilingDone() done = (done or 0) + 1 end"));
    Run("TheSim:Profile(1)");
    EXPECT_TRUE(mProfiler.IsCapturing());
    // 59 frames of 1/60 s make about 0.983 s, just short of the one second asked for, so the
    // capture must still be running.
    for (int frame = 0; frame < 59; ++frame)
        mSimulation->Update(1.0f / 60.0f, false, false);
    EXPECT_TRUE(mProfiler.IsCapturing());
    EXPECT_EQ(Run("return done"), "nil");
    // A double frame brings the total to 61/60 s, clearly past the end, so the test doesn't hang
    // on how 60 float steps add up.
    mSimulation->Update(2.0f / 60.0f, false, false);
    EXPECT_FALSE(mProfiler.IsCapturing());
    EXPECT_EQ(Run("return printed, done, TheSim:IsProfiling()"),
              "Profiler started.;Profiler stopped - profile located at LOGGING:quorlan.prf;|1|0.0");
    EXPECT_TRUE(std::filesystem::exists(mLogs.Path() / "quorlan.prf"));
    // One more frame shows that the end is told once and not again on later updates.
    mSimulation->Update(1.0f / 60.0f, false, false);
    EXPECT_EQ(Run("return done"), "1");
}

// A timed capture that the scripts stopped early (toggled, or by a second Profile) stays stopped when its time
// runs out; the time's end is still told.
TEST_F(ProfilingTest, ACaptureStoppedBeforeItsTimeIsNotStartedAgain)
{
    ASSERT_TRUE(StartControl("function ProfilingDone() done = (done or 0) + 1 end"));
    // Both calls stop a capture that is running; the second Profile acts as a toggle and doesn't
    // begin a new one.
    for (const char* stop : {"TheSim:ToggleFrameProfiler()", "TheSim:Profile(1)"})
    {
        SCOPED_TRACE(stop);
        // Resets the counter, so each round can expect exactly one call of ProfilingDone.
        Run("done = 0 TheSim:Profile(1)");
        ASSERT_TRUE(mProfiler.IsCapturing());
        Run(stop);
        EXPECT_FALSE(mProfiler.IsCapturing());
        // 70 frames are about 1.17 s, so the one-second countdown runs out after the capture was
        // already stopped.
        for (int frame = 0; frame < 70; ++frame)
            mSimulation->Update(1.0f / 60.0f, false, false);
        EXPECT_FALSE(mProfiler.IsCapturing());
        EXPECT_EQ(Run("return done, TheSim:IsProfiling()"), "1|0.0");
    }
}

// Script numbers of any size: a NaN or a huge duration would leave the capture running for good.
TEST_F(ProfilingTest, DurationsThatCouldNeverEndAreRefusedOrBounded)
{
    ASSERT_TRUE(StartControl());
    EXPECT_THAT(Run("TheSim:Profile(0/0)"), testing::HasSubstr("(not a number)"));
    EXPECT_FALSE(mProfiler.IsCapturing());
    EXPECT_EQ(Run("return TheSim:IsProfiling()"), "0.0");
    // The refused call leaves its Lua error recorded; clearing it keeps it out of the calls that
    // follow.
    cSimulation::ClearLuaError();
    // Each value is cut to 86400 s, which is 24 x 3600 or one day. The list mixes floats,
    // infinity, 2^31 (one more than a signed 32-bit integer holds) and the largest Lua integer.
    for (const char* huge : {"1e300", "math.huge", "2^31", "math.maxinteger"})
    {
        SCOPED_TRACE(huge);
        Run(std::string("TheSim:Profile(") + huge + ")");
        EXPECT_EQ(Run("return TheSim:IsProfiling()"), "86400.0");
        EXPECT_TRUE(mProfiler.IsCapturing());
        // With a capture running, this call stops it, so the next value starts from a stopped
        // profiler.
        Run("TheSim:Profile(0)");
        EXPECT_FALSE(mProfiler.IsCapturing());
    }
}

TEST_F(ControlRowsTest, LoggingOptionsAndDebuggerFlag)
{
    ASSERT_TRUE(StartControl());
    const uint32_t bit = zarn::LoggingOption_VerboseFileIO;
    // The bit is cleared first, so the true below can only come from the script's call. The
    // options are shared by the process, which is why the C++ side sees the same change.
    zarn::DisableLoggingOption(bit);
    const std::string option = std::to_string(bit);
    EXPECT_EQ(Run("TheSim:EnableLoggingOption(" + option + ") return TheSim:IsLoggingOptionEnabled(" + option + ")"),
              "true");
    EXPECT_TRUE(zarn::IsLoggingOptionEnabled(bit));
    EXPECT_EQ(Run("TheSim:DisableLoggingOption(" + option + ") return TheSim:IsLoggingOptionEnabled(" + option + ")"),
              "false");

    // The debugger flag is a global that outlives the test, so its value is saved here and put
    // back at the end.
    const bool before = gCommandLineOptions.mEnableLuaDebugger;
    EXPECT_EQ(Run("TheSim:UseDebuggerNextRestart(true) return TheSim:ShouldInitDebugger()"), "true");
    EXPECT_EQ(luatest::CountLogged("[Debug] UseDebuggerNextRestart(1): beware that lua debugger causes degraded "
                                   "performance."),
              1u);
    EXPECT_EQ(Run("TheSim:UseDebuggerNextRestart(false) return TheSim:ShouldInitDebugger()"), "false");
    gCommandLineOptions.mEnableLuaDebugger = before;
}

TEST_F(ControlRowsTest, MessagesAndLogLines)
{
    ASSERT_TRUE(StartControl(R"lua(
function ProcessJsonMessage(json)
    received = json
    if json == "bad" then error("handler failed") end
end
)lua"));
    // The handler gets the message as the raw string; nothing parses the JSON on the way.
    EXPECT_EQ(Run("TheSim:DebugPushJsonMessage('{\"a\":1}') return received"), "{\"a\":1}");
    // The handler's error is reported by the simulation and stops there.
    EXPECT_EQ(Run("TheSim:DebugPushJsonMessage('bad') return 'after'"), "after");
    // Although the script carried on, the handler's failure can still be read as the last Lua
    // error.
    EXPECT_NE(cSimulation::GetLastLuaError(), nullptr);

    Run("TheSim:LuaPrint('from the script') TheSim:Hook() TheSim:ValidateHeap()");
    for (const char* line : {"from the script", "HOOK!", "Not implemented: TheSim:ValidateHeap"})
        EXPECT_EQ(luatest::CountLogged(line), 1u) << line;
    // The elapsed time can't be predicted, so only a wide range is checked: not negative and under
    // an hour.
    EXPECT_EQ(Run("TheSim:StartTimer() local t = TheSim:StopTimer() return t >= 0 and t < 3600"), "true");
}

TEST_F(ControlRowsTest, RowsKeptForOldScriptsDoNothing)
{
    ASSERT_TRUE(StartControl());
    for (const char* call :
         {"SendHardwareStats()", "SendJSMessage('x')", "StartMemProfiler()", "EndMemProfiler()", "DrawMemProfiler()",
          "ToggleDebugTexture()", "UpdateDebugTexture()", "RequestPlayerID()", "MemTrackerPush('a')", "MemTrackerPop()",
          "SendProfileStats({}, 'b')", "LogBulkMetric(12)", "SendUITrigger('x')"})
    {
        // select('#') counts the returned values, so "0" means nothing came back, not even a nil.
        EXPECT_EQ(Run(std::string("return select('#', TheSim:") + call + ")"), "0") << call;
    }
    // Unlike the calls above, this one does give an answer, and it is a fixed true here.
    EXPECT_EQ(Run("return TheSim:HasPlayerSkeletons()"), "true");
}

} // namespace
