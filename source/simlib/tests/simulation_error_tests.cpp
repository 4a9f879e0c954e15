/*
 * Makes scripts fail while loading, in Start and during ticks, then checks what is shown, logged
 * and reported and when the clock stops. Most tests set the global `fail`, run one Update so that
 * the tick script throws that value once, and read the outcome from `displayed`, the captured log
 * or the game's crash reports. The first error is treated differently from later ones, and its
 * text is reached through static functions of cSimulation. Tests that need several first errors
 * therefore clear or reset it in between.
 */
#include "lua_test_support.h"

#include "simlib/simulation.h"
#include "systemlib/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{

using luatest::CountLogged;
using luatest::SimulationTest;
using testing::HasSubstr;
using testing::StartsWith;

// The tick script fails once each time the global "fail" is set to an error value.
const char* kFailingUpdate = R"lua(
Updaters.Update = function(dt)
    calls[#calls + 1] = "Update"
    if fail ~= nil then
        local value = fail
        fail = nil
        error(value, 0)
    end
end
)lua";

TEST_F(SimulationTest, FirstErrorIsShownThenTheClockStopsATenthOfASecondLater)
{
    ASSERT_TRUE(Start(kFailingUpdate));
    Run("fail = '#The world broke.\\n@in the tick'");
    // The frame in which the error happens finishes its ticks.
    EXPECT_TRUE(mSimulation->Update(0.05f, false, false));
    // 0.05 s is three ticks of 1/60 s. The first one throws, and the other two still run.
    EXPECT_EQ(mSimulation->GetTick(), 3u);
    // The marks are removed, and the line marked @ is indented by four spaces.
    EXPECT_EQ(Run("return displayed"), "The world broke.\n    in the tick\n");
    EXPECT_EQ(Run("return TheSim:GetLuaError()"), "The world broke.\n    in the tick\n");
    EXPECT_EQ(CountLogged("The world broke."), 1u);
    // The traceback goes to the log only; the text shown to the player above has none.
    EXPECT_EQ(CountLogged("stack traceback:"), 1u);
    EXPECT_EQ(Run("return TheSim:GetTimeScale()"), "1.0");

    // 0.05 s of the 0.1 s pass with the clock still running.
    Calls();
    EXPECT_TRUE(mSimulation->Update(0.05f, false, false));
    EXPECT_EQ(mSimulation->GetTick(), 6u);
    EXPECT_EQ(Run("return TheSim:GetTimeScale()"), "1.0");

    // Then the clock stops for good; the wall update and the camera-less frame go on.
    for (int frame = 0; frame < 3; ++frame)
    {
        // Empties the list of recorded calls, so the check below sees this frame alone.
        Calls();
        EXPECT_TRUE(mSimulation->Update(0.05f, false, false));
        EXPECT_EQ(mSimulation->GetTick(), 6u);
        // The wall update still gets the real frame time, although no tick runs any more.
        EXPECT_EQ(Calls(), "WallUpdate(0.0500)");
    }
    EXPECT_EQ(Run("return TheSim:GetTimeScale()"), "0.0");
    // A time scale set afterwards does not restart it; nor does ignoring the scale.
    Run("TheSim:SetTimeScale(1)");
    EXPECT_TRUE(mSimulation->Update(0.05f, true, false));
    EXPECT_EQ(mSimulation->GetTick(), 6u);
    // A forced single tick still runs.
    EXPECT_TRUE(mSimulation->Update(0.0f, true, true));
    EXPECT_EQ(mSimulation->GetTick(), 7u);
}

TEST_F(SimulationTest, LaterErrorsAreLoggedOnceAndShownNever)
{
    ASSERT_TRUE(Start(kFailingUpdate));
    Run("fail = 'first'");
    mSimulation->Update(1.0f / 60.0f, false, false);
    for (const char* value : {"second", "third", "fourth"})
    {
        Run(std::string("fail = '") + value + "'");
        mSimulation->Update(1.0f / 60.0f, false, false);
    }
    // The later errors must not replace the text that is already shown.
    EXPECT_THAT(Run("return displayed"), StartsWith("first"));
    EXPECT_EQ(CountLogged("Script Error after script error was thrown: second"), 1u);
    // Counting the prefix without a value covers all three later errors: "second" was logged,
    // "third" and "fourth" were not.
    EXPECT_EQ(CountLogged("Script Error after script error was thrown:"), 1u);
}

TEST_F(SimulationTest, ResetErrorForgetsTheErrorButNotTheStoppedClock)
{
    ASSERT_TRUE(Start(kFailingUpdate));
    // Without an error the getter returns no value at all, hence the count.
    EXPECT_EQ(Run("return select('#', TheSim:GetLuaError())"), "0");
    Run("fail = 'first'");
    mSimulation->Update(1.0f / 60.0f, false, false);
    // 0.2 s is longer than the 0.1 s countdown, so this frame stops the clock.
    mSimulation->Update(0.2f, false, false);
    EXPECT_EQ(mSimulation->GetTimeScale(), 0.0f);

    EXPECT_EQ(Run("TheSim:ResetError() return select('#', TheSim:GetLuaError())"), "0");
    EXPECT_EQ(mSimulation->GetTimeScale(), 0.0f);
    // The next error is a first error again: shown, and it starts a new countdown.
    Run("fail = 'again' displayed = nil");
    // The clock is still stopped, so only a forced tick can make the script fail again.
    mSimulation->Update(0.0f, true, true);
    EXPECT_THAT(Run("return displayed"), StartsWith("again"));
    EXPECT_THAT(Run("return TheSim:GetLuaError()"), StartsWith("again"));
    // Had the reset not worked, "again" would have been logged as a later error and not shown.
    EXPECT_EQ(CountLogged("Script Error after script error was thrown"), 0u);
}

TEST_F(SimulationTest, DisplayErrorLeavesTheStackAsItWas)
{
    // A display function that fails itself, one that is missing, and a global table that raises an
    // error at the mere lookup of the name.
    const char* const displays[] = {
        "function DisplayError(text) error('display failed') end",
        "DisplayError = nil",
        "DisplayError = nil setmetatable(_G, {__index = function(_, name)"
        "    if name == 'DisplayError' then error('undeclared ' .. name) end end})",
    };
    for (const char* display : displays)
    {
        SCOPED_TRACE(display);
        // The extra text comes last in the script, so it replaces any DisplayError defined before
        // it.
        ASSERT_TRUE(Start(std::string(kFailingUpdate) + display));
        zarntest::ClearCapturedLog();
        lua_State* L = mSimulation->GetLuaState();
        // A marker on top of the stack: the depth and this value must both be unchanged after the
        // failing frame.
        lua_pushliteral(L, "the caller's value");
        const int top = lua_gettop(L);
        Run("fail = 'first'");
        EXPECT_TRUE(mSimulation->Update(1.0f / 60.0f, false, false));
        EXPECT_EQ(lua_gettop(L), top);
        EXPECT_STREQ(lua_tostring(L, -1), "the caller's value");
        EXPECT_EQ(CountLogged("first"), 1u);
        EXPECT_THAT(std::string(cSimulation::GetLastLuaError()), StartsWith("first"));
        lua_pop(L, 1);
        // The last error is static and would carry over, so it is cleared for the next pass to
        // have a first error of its own.
        cSimulation::ClearLuaError();
    }
}

TEST_F(SimulationTest, AnErrorValueThatIsNoStringIsNamedByItsType)
{
    ASSERT_TRUE(Start(kFailingUpdate));
    Run("fail = {}");
    mSimulation->Update(1.0f / 60.0f, false, false);
    // Such a value has no text to format, so its type is named instead, without the final line
    // feed that string errors get.
    EXPECT_EQ(Run("return displayed"), "(error object is a table value)");
}

TEST_F(SimulationTest, CrashReportGoesOutOnlyWhenAllowed)
{
    // The first gate: with the online switch off nothing is sent, and the log says why.
    mGame.onlineEnabled = false;
    ASSERT_TRUE(Start(kFailingUpdate));
    Run("fail = 'plain'");
    mSimulation->Update(1.0f / 60.0f, false, false);
    EXPECT_EQ(CountLogged("Lua Crash reports are NOT being sent because data collection was turned off. "), 1u);
    EXPECT_TRUE(mGame.crashReports.empty());
    cSimulation::ClearLuaError();

    // Development builds (no version number) do not report by default.
    mGame.onlineEnabled = true;
    ASSERT_TRUE(Start(kFailingUpdate));
    Run("fail = '#shown\\n@detail'");
    mSimulation->Update(1.0f / 60.0f, false, false);
    EXPECT_EQ(CountLogged("report_lua_crash set to false. "), 1u);
    EXPECT_TRUE(mGame.crashReports.empty());
    cSimulation::ClearLuaError();

    cSettings settings;
    // An explicit setting overrides the default that held the report back above.
    settings.GetDocument().SetValue("developer", "report_lua_crash", "true");
    gSettings = &settings;
    ASSERT_TRUE(Start(kFailingUpdate));
    Run("fail = '#shown\\n@detail'");
    mSimulation->Update(1.0f / 60.0f, false, false);
    // gSettings points at a local object. It is cleared before the next ASSERT, which would leave
    // the test at once on failure.
    gSettings = nullptr;
    ASSERT_EQ(mGame.crashReports.size(), 1u);
    // The report holds the text as shown to the player, then "||", then the log's text: marks
    // removed, no indent, traceback included.
    EXPECT_THAT(mGame.crashReports[0], StartsWith("shown\n    detail\n||shown\ndetail\nstack traceback:"));
}

TEST(LuaErrorFormat, MarksSelectLinesForThePlayerAndTheLog)
{
    const char* text = "#Something went wrong\n@in the tick\nstack traceback:";
    // The log form keeps every line and only removes the marks.
    EXPECT_EQ(cSimulation::FormatLuaError(text, false), "Something went wrong\nin the tick\nstack traceback:\n");
    // The player form keeps the marked lines, indents the @ line and drops the unmarked traceback
    // line.
    EXPECT_EQ(cSimulation::FormatLuaError(text, true), "Something went wrong\n    in the tick\n");
    // A single line is kept; a final line feed opens no empty line.
    EXPECT_EQ(cSimulation::FormatLuaError("#alone", true), "alone\n");
    EXPECT_EQ(cSimulation::FormatLuaError("#alone\n", false), "alone\n");
    // An empty line in the middle is kept, unlike the one a final line feed would open.
    EXPECT_EQ(cSimulation::FormatLuaError("a\n\nb", false), "a\n\nb\n");
    // No text gives no line, so no line feed is added either.
    EXPECT_EQ(cSimulation::FormatLuaError("", false), "");
}

TEST_F(SimulationTest, ResetFailsWithoutAUsableMainScript)
{
    mSimulation = std::make_unique<cSimulation>(&mGame);
    // No main script has been written yet. The three parts of this test cover a file that is
    // missing, one that does not parse and one that fails while running, each with its own log
    // line.
    EXPECT_FALSE(mSimulation->Reset());
    EXPECT_EQ(CountLogged("DoLuaFile Could not load lua file scripts/main.lua"), 1u);
    EXPECT_EQ(CountLogged("Error loading main.lua"), 1u);
    // Without entry points a frame does nothing, and says nothing.
    zarntest::ClearCapturedLog();
    EXPECT_TRUE(mSimulation->Update(0.1f, false, false));
    EXPECT_TRUE(zarntest::CapturedLog().empty());

    zarntest::ClearCapturedLog();
    mData.Write("scripts/main.lua", "this is not lua");
    // The same object is used again: a failed Reset can be followed by another.
    EXPECT_FALSE(mSimulation->Reset());
    EXPECT_EQ(CountLogged("DoLuaFile Error running lua file scripts/main.lua:"), 1u);

    zarntest::ClearCapturedLog();
    mData.Write("scripts/main.lua", "error('no start')");
    EXPECT_FALSE(mSimulation->Reset());
    EXPECT_EQ(CountLogged("DoLuaFile Error: [string \"scripts/main.lua\"]:1: no start"), 1u);
    EXPECT_EQ(CountLogged("Error loading main.lua"), 1u);
}

class FailingSubclass : public cSimulation
{
public:
    using cSimulation::cSimulation;
    bool ResetSubclass() override { return false; }
};

TEST_F(SimulationTest, ResetFailsWhenTheSubclassDoes)
{
    mData.Write("scripts/main.lua", luatest::kRecordingEntryPoints);
    FailingSubclass simulation(&mGame);
    EXPECT_FALSE(simulation.Reset());
    EXPECT_EQ(CountLogged("Failed to reset subclass"), 1u);
    // The main script was loaded, since `calls` exists, but no entry point had run when the reset
    // gave up.
    EXPECT_EQ(luatest::Run(simulation.GetLuaState(), "return #calls"), "0");
}

TEST_F(SimulationTest, ErrorsInStartDoNotFailTheReset)
{
    // Level 0 keeps Lua from putting the script position in front of the text, so the # stays the
    // first character and works as a mark.
    ASSERT_TRUE(Start("function Start() error('#start failed', 0) end"));
    EXPECT_EQ(Run("return displayed"), "start failed\n");
}

} // namespace
