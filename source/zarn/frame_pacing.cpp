/*
 * Holds each frame back until a deadline counted from the previous frame's start. PaceFrame gets
 * the deadline from the cap, waits on the performance counter and stores the time at which the
 * wait ended as the next starting point. A late frame therefore moves later deadlines along and is
 * not made up for.
 */
#include "zarn/frame_pacing.h"

#include "zarn/performance_counter.h"

#include <chrono>
#include <thread>

namespace
{

int32_t sFrameRateCap = zarn::FrameRateCap_None;
bool sPreciseFramePacing = false;
int64_t sLastFrameTime = 0;
int64_t sCounterFrequency = 0;

} // namespace

namespace zarn
{

void SetFrameRateCap(int32_t mode)
{
    // Stored unchecked; ComputeFrameDeadline treats a value it does not know as no cap.
    sFrameRateCap = mode;
}

int32_t GetFrameRateCap()
{
    return sFrameRateCap;
}

void SetPreciseFramePacing(bool precise)
{
    sPreciseFramePacing = precise;
}

bool GetPreciseFramePacing()
{
    return sPreciseFramePacing;
}

} // namespace zarn

namespace zarninternal
{

// Works in counter ticks with whole-number division: at 1,000,000 ticks a second, cap 60 adds
// 16,666 and cap 30 adds 33,333.
int64_t ComputeFrameDeadline(int64_t lastFrameTime, int64_t frequency, int32_t cap)
{
    switch (cap)
    {
    case zarn::FrameRateCap_60:
        return lastFrameTime + frequency / 60;
    case zarn::FrameRateCap_30:
        return lastFrameTime + frequency / 30;
    default:
        return lastFrameTime;
    }
}

// At 1,000,000 ticks a second and a deadline of 16,666, normal pacing stops sleeping at 15,666,
// while precise pacing stops at 14,666 and spins through the rest.
void WaitForFrameDeadline(int64_t deadline, int64_t frequency, bool precise, const FrameClock& clock)
{
    const int64_t oneMillisecond = frequency / 1000;
    if (precise)
    {
        while (clock.now() < deadline - 2 * oneMillisecond)
            clock.sleepOneMillisecond();
        // This loop ends only by the clock moving on, so a substitute clock must advance on
        // reading too.
        while (clock.now() < deadline)
        {
        }
        return;
    }
    while (clock.now() < deadline - oneMillisecond)
        clock.sleepOneMillisecond();
}

int64_t PaceFrame()
{
    // A frequency of zero marks the clock as not started.
    if (sCounterFrequency == 0)
    {
        sCounterFrequency = GetPerformanceFrequency();
        sLastFrameTime = GetPerformanceCounter();
    }
    const int64_t deadline = ComputeFrameDeadline(sLastFrameTime, sCounterFrequency, sFrameRateCap);
    static const FrameClock sRealClock{
        [] { return GetPerformanceCounter(); },
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); },
    };
    WaitForFrameDeadline(deadline, sCounterFrequency, sPreciseFramePacing, sRealClock);
    sLastFrameTime = GetPerformanceCounter();
    return sLastFrameTime;
}

} // namespace zarninternal
