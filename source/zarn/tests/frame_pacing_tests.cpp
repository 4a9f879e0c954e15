#include "zarn/frame_pacing.h"

#include <gtest/gtest.h>

namespace
{

constexpr int64_t kFrequency = 10'000'000; // ticks per second
constexpr int64_t kMillisecond = kFrequency / 1000;

TEST(FramePacingTest, DeadlinePerCap)
{
    const struct
    {
        int32_t cap;
        int64_t expected;
    } cases[] = {
        {zarn::FrameRateCap_None, 5000},
        {zarn::FrameRateCap_60, 5000 + 166'666},
        {zarn::FrameRateCap_30, 5000 + 333'333},
        {3, 5000},
        {-1, 5000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zarninternal::ComputeFrameDeadline(5000, kFrequency, c.cap), c.expected) << "cap " << c.cap;
}

// A clock that only moves when it is slept on, plus one tick per reading so that spinning ends.
struct FakeClock
{
    int64_t now = 0;
    int sleeps = 0;
    int64_t readings = 0;

    zarninternal::FrameClock Make()
    {
        return {[this]
                {
                    ++readings;
                    return now++;
                },
                [this]
                {
                    ++sleeps;
                    now += kMillisecond;
                }};
    }
};

TEST(FramePacingTest, WithoutPrecisePacingSleepsUntilWithinOneMillisecond)
{
    FakeClock clock;
    const int64_t deadline = 166'666;
    zarninternal::WaitForFrameDeadline(deadline, kFrequency, false, clock.Make());
    // It stops as soon as it is no more than 1 ms early and never spins up to the deadline.
    EXPECT_GE(clock.now, deadline - kMillisecond);
    EXPECT_LT(clock.now, deadline);
    EXPECT_EQ(clock.sleeps, 16);
}

TEST(FramePacingTest, PrecisePacingSleepsToTwoMillisecondsThenSpinsToTheDeadline)
{
    FakeClock clock;
    const int64_t deadline = 166'666;
    zarninternal::WaitForFrameDeadline(deadline, kFrequency, true, clock.Make());
    EXPECT_GE(clock.now, deadline);
    EXPECT_EQ(clock.sleeps, 15);
    // The last 2 ms are spent reading the counter, not sleeping.
    EXPECT_GT(clock.readings, kMillisecond);
}

TEST(FramePacingTest, NoWaitWhenTheDeadlineHasPassed)
{
    for (bool precise : {false, true})
    {
        FakeClock clock;
        clock.now = 1000;
        zarninternal::WaitForFrameDeadline(1000, kFrequency, precise, clock.Make());
        EXPECT_EQ(clock.sleeps, 0) << "precise " << precise;
        EXPECT_LE(clock.readings, 2) << "precise " << precise;
    }
}

} // namespace
