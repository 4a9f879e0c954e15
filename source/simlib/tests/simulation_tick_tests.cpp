/*
 * Drives the simulation frame by frame and checks how frame time becomes fixed ticks of a sixtieth
 * of a second, and which script functions run in which order. Frame time, multiplied by the time
 * scale, gathers in an accumulator that pays for the ticks; the wall update runs once a frame
 * regardless, and the camera update once after a frame's ticks. Pauses, quitting and nested frames
 * are checked as departures from that path. Most tests start a simulation, empty the call record,
 * run Update and compare the record with the tick count.
 */
#include "lua_test_support.h"

#include "simlib/simulation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using luatest::SimulationTest;
using testing::HasSubstr;

TEST_F(SimulationTest, FrameCallsTheEntryPointsInOrder)
{
    ASSERT_TRUE(Start());
    EXPECT_EQ(Calls(), "Start()");

    EXPECT_TRUE(mSimulation->Update(1.0f / 60.0f, false, false));
    EXPECT_EQ(Calls(), "WallUpdate(0.0167) PostPhysicsWallUpdate(0.0167) Update(0.0167) PostUpdate() "
                       "CameraUpdate(0.0167)");

    // Two ticks in one frame: one wall update with the real frame time, one camera update for both ticks.
    EXPECT_TRUE(mSimulation->Update(2.0f / 60.0f, false, false));
    EXPECT_EQ(Calls(), "WallUpdate(0.0333) PostPhysicsWallUpdate(0.0167) Update(0.0167) PostUpdate() "
                       "PostPhysicsWallUpdate(0.0167) Update(0.0167) PostUpdate() CameraUpdate(0.0333)");

    // A frame too short for a tick still updates the wall clock, but not the camera.
    EXPECT_TRUE(mSimulation->Update(0.001f, false, false));
    EXPECT_EQ(Calls(), "WallUpdate(0.0010)");
}

// One frame length in seconds, before scaling, for each entry of ticksPerFrame; the two lists must
// be equally long.
struct TickCase
{
    const char* name;
    float timeScale;
    std::vector<float> frames;
    std::vector<int> ticksPerFrame;
};

TEST_F(SimulationTest, TicksPerFrameFollowTheAccumulator)
{
    // A tick runs once 95 percent of its length has gathered, about 0.01583 s, and then takes the
    // full 0.01667 s. So 0.016 runs a tick and leaves -0.00067; the next 0.016 brings that to
    // 0.01533, too little; the third brings it to 0.03133, enough for one. At half speed each
    // frame adds 0.00833, so the second one completes a tick.
    const TickCase cases[] = {
        {"one tick", 1.0f, {1.0f / 60.0f}, {1}},
        {"95 percent is enough", 1.0f, {0.016f}, {1}},
        {"short frame carries over", 1.0f, {0.015f, 0.015f}, {0, 1}},
        {"early tick is paid back", 1.0f, {0.016f, 0.016f, 0.016f}, {1, 0, 1}},
        {"longest frame", 1.0f, {0.2f}, {12}},
        {"no cap on ticks", 1.0f, {0.5f}, {30}},
        {"negative frame adds nothing", 1.0f, {-0.1f, 0.01f}, {0, 0}},
        {"time scale zero", 0.0f, {0.2f, 0.2f}, {0, 0}},
        {"double speed", 2.0f, {0.1f}, {12}},
        {"half speed", 0.5f, {1.0f / 60.0f, 1.0f / 60.0f, 1.0f / 60.0f}, {0, 1, 0}},
    };
    for (const TickCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Start());
        mSimulation->SetTimeScale(c.timeScale);
        Calls();
        // Ticks are compared as growth since the previous frame, because the counter runs on
        // through a case.
        uint32_t tick = mSimulation->GetTick();
        for (size_t i = 0; i < c.frames.size(); ++i)
        {
            EXPECT_TRUE(mSimulation->Update(c.frames[i], false, false));
            EXPECT_EQ(int(mSimulation->GetTick() - tick), c.ticksPerFrame[i]) << "frame " << i;
            // CountCalls matches a name from its beginning: if PostUpdate and CameraUpdate counted
            // as well, a frame with one tick would give more than 1.
            EXPECT_EQ(CountCalls("Update("), c.ticksPerFrame[i]) << "frame " << i;
            EXPECT_EQ(CountCalls("CameraUpdate("), c.ticksPerFrame[i] > 0 ? 1 : 0) << "frame " << i;
            EXPECT_EQ(CountCalls("WallUpdate("), 1);
            tick = mSimulation->GetTick();
            // Empties the record so that the next frame's counts are its own.
            Calls();
        }
    }
}

TEST_F(SimulationTest, IgnoringTheTimeScaleCountsItAsOne)
{
    ASSERT_TRUE(Start());
    mSimulation->SetTimeScale(0.0f);
    // With the scale ignored, 0.1 s makes six ticks although the scale is zero.
    EXPECT_TRUE(mSimulation->Update(0.1f, true, false));
    EXPECT_EQ(mSimulation->GetTick(), 6u);
}

TEST_F(SimulationTest, GameplayPauseStopsTicksButNotTheWallUpdate)
{
    ASSERT_TRUE(Start());
    Calls();
    mSimulation->SetGameplayPaused(true);
    EXPECT_TRUE(mSimulation->Update(0.1f, false, false));
    EXPECT_EQ(mSimulation->GetTick(), 0u);
    // The wall update still gets the whole frame time.
    EXPECT_EQ(Calls(), "WallUpdate(0.1000)");

    mSimulation->SetGameplayPaused(false);
    // Only one tick follows, not seven: the 0.1 s spent paused was not saved up.
    EXPECT_TRUE(mSimulation->Update(1.0f / 60.0f, false, false));
    EXPECT_EQ(mSimulation->GetTick(), 1u);
}

TEST_F(SimulationTest, DebugPauseRunsOneSpecialTickPerFrameWithoutScripts)
{
    ASSERT_TRUE(Start());
    Calls();
    for (const uint32_t state : {cSimulation::kStateDebugPaused, cSimulation::kStatePaused})
    {
        mGame.state = state;
        // The frame length does not matter while paused: an empty frame and a half-second one both
        // give one tick, and the camera gets the fixed tick length.
        for (const float frame : {0.0f, 0.5f})
        {
            EXPECT_TRUE(mSimulation->Update(frame, false, false));
            // The special tick leaves the clock alone and calls no tick entry point; the camera still follows.
            EXPECT_EQ(mSimulation->GetTick(), 0u);
            EXPECT_EQ(CountCalls("Update("), 0);
            EXPECT_EQ(CountCalls("PostUpdate("), 0);
            EXPECT_EQ(CountCalls("PostPhysicsWallUpdate("), 0);
            EXPECT_EQ(CountCalls("CameraUpdate(0.0167)"), 1);
            EXPECT_EQ(CountCalls("WallUpdate("), 1);
            Calls();
        }
    }
    // Two states with two frames each. The special ticks count here, though GetTick() stays at 0.
    EXPECT_EQ(mSimulation->GetTicksSinceReset(), 4u);
}

TEST_F(SimulationTest, RenderOneFrameRunsExactlyOneTick)
{
    ASSERT_TRUE(Start("function Tick() TheSim:RenderOneFrame() end"));
    // A time scale of zero shows that the tick does not depend on gathered time.
    mSimulation->SetTimeScale(0.0f);
    Calls();
    // The tick count reaches Lua as a float, hence 1.0.
    EXPECT_EQ(Run("Tick() return TheSim:GetTick()"), "1.0");
    // The frame itself has no length, so the wall update gets zero while the tick functions get a
    // full tick.
    EXPECT_EQ(Calls(), "WallUpdate(0.0000) PostPhysicsWallUpdate(0.0167) Update(0.0167) PostUpdate() "
                       "CameraUpdate(0.0167)");
}

TEST_F(SimulationTest, AFrameStartedInsideAFrameIsRefused)
{
    // Updaters.Update runs inside a tick, so the frame it asks for would be nested in the running
    // one.
    ASSERT_TRUE(Start("Updaters.Update = function() TheSim:RenderOneFrame() end"));
    zarntest::ClearCapturedLog();
    EXPECT_TRUE(mSimulation->Update(1.0f / 60.0f, false, false));
    // The refused frame adds no tick of its own; the outer one finishes normally.
    EXPECT_EQ(mSimulation->GetTick(), 1u);
    EXPECT_EQ(luatest::CountLogged("Assert failure '!sInSimUpdate'"), 1u);
    // The refused frame left nothing behind: the next frame runs normally.
    EXPECT_TRUE(mSimulation->Update(1.0f / 60.0f, false, false));
    EXPECT_EQ(mSimulation->GetTick(), 2u);
    // The log was not cleared in between, so this is one refusal from each of the two frames.
    EXPECT_EQ(luatest::CountLogged("Assert failure '!sInSimUpdate'"), 2u);
}

TEST_F(SimulationTest, QuitEndsTheTickAfterTheScriptUpdate)
{
    ASSERT_TRUE(Start("Updaters.Update = function() calls[#calls + 1] = 'Update' TheSim:Quit() end"));
    Calls();
    zarntest::ClearCapturedLog();
    // A frame of 0.1 s would hold six ticks. The false result tells the caller that the scripts
    // asked to quit.
    EXPECT_FALSE(mSimulation->Update(0.1f, false, false));
    EXPECT_TRUE(mSimulation->IsQuitRequested());
    // The first tick stopped after the script update: no post update, no further ticks, no camera.
    EXPECT_EQ(Calls(), "WallUpdate(0.1000) PostPhysicsWallUpdate(0.0167) Update");
    // A later frame is still a frame of its own, not one inside the stopped one.
    EXPECT_FALSE(mSimulation->Update(0.0f, false, false));
    // An assertion here would mean that the early end of the stopped frame had left the simulation
    // marked as still updating.
    EXPECT_EQ(luatest::CountLogged("Assert failure"), 0u);
}

TEST_F(SimulationTest, TimeReadsFromTheScripts)
{
    ASSERT_TRUE(Start());
    EXPECT_EQ(Run("return TheSim:GetTick(), TheSim:GetSimTime()"), "0.0|0.0");
    // A sixtieth as a 32-bit float; nine digits are enough to tell it from its neighbours.
    EXPECT_EQ(Run("return string.format('%.9g', TheSim:GetTickTime())"), "0.0166666675");
    for (int i = 0; i < 60; ++i)
        mSimulation->Update(1.0f / 60.0f, false, false);
    EXPECT_EQ(Run("return TheSim:GetTick(), TheSim:GetSimTime()"), "60.0|1.0");
    // The process has run less than a second of whole seconds or some; either way a multiple of 1000.
    EXPECT_EQ(Run("return TheSim:GetRealTime() % 1000"), "0.0");
}

// The scale is Lua source pasted into the call, so it can be an expression such as 0/0; the
// expected value is the text Lua prints.
struct TimeScaleCase
{
    float frameInterval;
    const char* scale;
    const char* expected;
};

TEST_F(SimulationTest, TimeScaleIsClampedToTheGamesMaximum)
{
    // The maximum depends on the game's frame interval: 2 at a sixtieth of a second, 1 at a
    // thirtieth. Negative values become 0, and 0/0, which is not a number, ends up at the maximum.
    const TimeScaleCase cases[] = {
        {1.0f / 60.0f, "5", "2.0"},   {1.0f / 30.0f, "5", "1.0"},   {1.0f / 60.0f, "-1", "0.0"},
        {1.0f / 60.0f, "0.5", "0.5"}, {1.0f / 60.0f, "0/0", "2.0"}, {1.0f / 30.0f, "0.25", "0.25"},
    };
    for (const TimeScaleCase& c : cases)
    {
        SCOPED_TRACE(c.scale);
        mGame.frameInterval = c.frameInterval;
        ASSERT_TRUE(Start());
        EXPECT_EQ(Run(std::string("TheSim:SetTimeScale(") + c.scale + ") return TheSim:GetTimeScale()"), c.expected);
    }
    // A wrong type raises a script error that names the method and both types.
    EXPECT_THAT(Run("TheSim:SetTimeScale('fast')"), HasSubstr("'SetTimeScale'"));
    EXPECT_THAT(Run("TheSim:SetTimeScale('fast')"), HasSubstr("number expected, got string"));
}

TEST_F(SimulationTest, QueuedEventsReachTheScriptsAtTheNextTick)
{
    ASSERT_TRUE(Start("function OnGesture(value) calls[#calls + 1] = 'OnGesture ' .. value end"));
    // Before the first tick of a run, events are dropped.
    mSimulation->QueueGameEvent(7);
    mSimulation->Update(1.0f / 60.0f, false, false);
    EXPECT_EQ(CountCalls("OnGesture"), 0);
    Calls();
    mSimulation->QueueGameEvent(8);
    mSimulation->QueueGameEvent(9);
    EXPECT_EQ(CountCalls("OnGesture"), 0);
    mSimulation->Update(1.0f / 60.0f, false, false);
    // Both events arrive in the order they were queued, after the wall update and before the first
    // tick function.
    EXPECT_THAT(Calls(), HasSubstr("WallUpdate(0.0167) OnGesture 8 OnGesture 9 PostPhysicsWallUpdate"));
}

// The overlay's rate is the heap's growth per second over its half-second window.
TEST_F(SimulationTest, TheLuaMemoryRateIsTheGrowthOverTheWholeWindow)
{
    // About 10 KB more held each frame, with the collector stopped so that nothing is taken back.
    ASSERT_TRUE(Start("collectgarbage('stop') kept = {} "
                      "Updaters.WallUpdate = function() kept[#kept + 1] = string.format('%010d', #kept):rep(1024) end"));
    for (int frame = 0; frame < 60; ++frame)
        mSimulation->Update(1.0f / 60.0f, false, false);
    // Each string is 10 characters repeated 1024 times, so 60 frames a second hold about 600 KB
    // more per second. The bounds leave room for the growing table and other allocations. A result
    // near 300 would mean that the half-second growth had not been turned into a rate per second.
    const int32_t rate = mSimulation->GetLuaMemoryRateKB();
    EXPECT_GE(rate, 500) << rate;
    EXPECT_LE(rate, 800) << rate;
}

} // namespace
