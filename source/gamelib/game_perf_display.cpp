// The game object's performance display: each rendered frame's averages, timing text and frame-time record,
// the indicators it keeps, and saving the statistics on request.

#include "gamelib/game.h"

#include "gamelib/perf_average.h"
#include "gamelib/perf_indicators.h"
#include "gamelib/perf_text.h"
#include "simlib/simulation.h"
#include "systemlib/clock.h"
#include "systemlib/perf_stats.h"

#include <memory>

namespace
{

// Frames no longer than this add no sample to the frame rate, as 1 / dt would exceed a million and
// swamp the average.
constexpr float kMinFrameSeconds = 0.000001f;
constexpr float kMillisecondsPerSecond = 1000.0f;

// Made on first use, like the counter it drives.
cTimer& TicksPerSecondTimer()
{
    static cTimer sTimer;
    return sTimer;
}

TicksPerSecondCounter sTicksPerSecond;

} // namespace

static_assert(cGame::kPerfIndicatorCount == 15 && cGame::kPerfGraphCount == 4, "the display's table sizes");

void cGame::InitPerfIndicators()
{
    CreatePerfIndicators(this, mPerfIndicators, mPerfGraphs);
}

// The loops take each slot by reference, so the table itself is cleared. The getters then return
// null instead of a deleted object, and a second call finds nothing to delete.
void cGame::DeletePerfIndicators()
{
    for (PerfIndicator*& indicator : mPerfIndicators)
    {
        delete indicator;
        indicator = nullptr;
    }
    for (PerfGraph*& graph : mPerfGraphs)
    {
        delete graph;
        graph = nullptr;
    }
}

// Null stands both for an index outside the table and for a slot that holds nothing, so callers
// have one case to test.
PerfIndicator* cGame::GetPerfIndicator(int32_t index) const
{
    return index >= 0 && index < kPerfIndicatorCount ? mPerfIndicators[index] : nullptr;
}

PerfGraph* cGame::GetPerfGraph(int32_t index) const
{
    return index >= 0 && index < kPerfGraphCount ? mPerfGraphs[index] : nullptr;
}

// False when there are no statistics to save as well as when saving them fails.
bool cGame::SavePerfStats()
{
    return mPerfStats != nullptr && mPerfStats->Save();
}

// Gathers one frame's timings, feeds the averages, then formats the text and writes the record.
// The samples go in before the averages are read, so the text already includes the current frame.
void cGame::UpdatePerfDisplay(float dt)
{
    PerfTimings timings;
    // A frame of 0.016 seconds adds a sample of 62.5. For a frame too short to count, mFPS keeps
    // its last value.
    if (dt > kMinFrameSeconds)
    {
        PerfAverages::FramesPerSecond().AddSample(1.0f / dt);
        mFPS = PerfAverages::FramesPerSecond().GetAverage();
    }
    timings.fpsAverage = PerfAverages::FramesPerSecond().GetAverage();
    timings.fpsRaw = 1.0f / dt;

    // Without a simulation these four fields keep the values PerfTimings starts with, and the
    // averages below take those in.
    if (mSimulation != nullptr)
    {
        timings.update = mSimulation->GetLastFrameSeconds() * kMillisecondsPerSecond;
        timings.physics = mSimulation->GetLastPhysicsSeconds() * kMillisecondsPerSecond;
        timings.lua = mSimulation->GetLastLuaSeconds() * kMillisecondsPerSecond;
        timings.tick = static_cast<int32_t>(mSimulation->GetTick());
    }
    timings.render = mLastRenderTime * kMillisecondsPerSecond;
    timings.swap = mLastSwapTime * kMillisecondsPerSecond;
    PerfAverages::Update().AddSample(timings.update);
    PerfAverages::Physics().AddSample(timings.physics);
    PerfAverages::Lua().AddSample(timings.lua);
    PerfAverages::Render().AddSample(timings.render);
    PerfAverages::Swap().AddSample(timings.swap);
    timings.updateAverage = PerfAverages::Update().GetAverage();
    timings.physicsAverage = PerfAverages::Physics().GetAverage();
    timings.luaAverage = PerfAverages::Lua().GetAverage();
    timings.renderAverage = PerfAverages::Render().GetAverage();
    timings.swapAverage = PerfAverages::Swap().GetAverage();

    bool restart = false;
    cTimer& timer = TicksPerSecondTimer();
    // The counter is given the time and does not hold the timer, so it reports through restart
    // when a new measuring period begins and the timer is reset here.
    timings.ticksLastSecond =
        sTicksPerSecond.Sample(static_cast<uint32_t>(timings.tick), timer.GetElapsedSecondsDouble(), restart);
    if (restart)
        timer.Reset();

    FormatPerfText(mPerfText, sizeof(mPerfText), timings);

    if (mFrameTimeStream != nullptr)
    {
        mFrameTimeStream->BeginPacket();
        if (ZARN_ASSERT(mFrameTimeStream->IsOpen()))
        {
            // The order of these six values is the record's layout, so a reader must take them in
            // the same order. The first is in seconds, the other five in milliseconds.
            mFrameTimeStream->WriteHalfFloat(dt);
            mFrameTimeStream->WriteHalfFloat(timings.update);
            mFrameTimeStream->WriteHalfFloat(timings.physics);
            mFrameTimeStream->WriteHalfFloat(timings.lua);
            mFrameTimeStream->WriteHalfFloat(timings.render);
            mFrameTimeStream->WriteHalfFloat(timings.swap);
            mFrameTimeStream->EndPacket();
        }
    }
    // The text goes to the screen once the renderer has its debug text stage.
}
