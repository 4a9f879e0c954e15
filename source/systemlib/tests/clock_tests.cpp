/*
 * Checks the splitting of microseconds into clock fields, both timer types against short real
 * sleeps, and the random engine's conversion to float. A sleep may run longer than asked, so
 * elapsed times are mostly held to lower bounds. cTimer also needs InitFrequency first, which one
 * test proves in a process of its own.
 */
#include "systemlib/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{

struct SplitCase
{
    int64_t microseconds;
    int32_t hours, minutes, seconds, milliseconds;
};

TEST(SplitMicroseconds, SplitsIntoClockFields)
{
    // For example 3723456789 is 3723 s and 456789 us: 1 h (3600 s), 2 min (120 s), 3 s and 456 ms,
    // with the last 789 us dropped rather than rounded.
    const SplitCase cases[] = {
        {0, 0, 0, 0, 0},
        {999, 0, 0, 0, 0},
        {3723456789, 1, 2, 3, 456},
        {59999999, 0, 0, 59, 999},
        {86400000000, 24, 0, 0, 0},   // hours are not wrapped at a day
        {360000000000, 100, 0, 0, 0}, // the log's hour field then shows three digits
        {362521001000, 100, 42, 1, 1},
    };
    for (const SplitCase& c : cases)
    {
        // Started at -1, which no case expects, so a field left unwritten fails.
        int32_t h = -1, m = -1, s = -1, ms = -1;
        SplitMicroseconds(c.microseconds, h, m, s, ms);
        EXPECT_EQ(h, c.hours) << c.microseconds;
        EXPECT_EQ(m, c.minutes) << c.microseconds;
        EXPECT_EQ(s, c.seconds) << c.microseconds;
        EXPECT_EQ(ms, c.milliseconds) << c.microseconds;
    }
}

TEST(MicrosecondTimer, ResetMovesStartByWholeSecondsOfTheOffset)
{
    struct
    {
        float offset;
        int64_t shiftMicroseconds;
    } const cases[] = {{0.0f, 0}, {1.9f, 1000000}, {-0.5f, 0}, {-1.0f, -1000000}, {-60.0f, -60000000}};
    // The offset is cut toward zero to whole seconds: 1.9 moves the start by 1 s and -0.5 by
    // nothing.
    for (const auto& c : cases)
    {
        MicrosecondTimer timer;
        // Reset reads the clock somewhere between these two readings, so the start must lie
        // between both, each shifted by the same offset.
        const int64_t before = zarn::GetTimeMicroseconds();
        const int64_t start = timer.Reset(c.offset);
        const int64_t after = zarn::GetTimeMicroseconds();
        EXPECT_EQ(start, timer.GetStart()) << c.offset;
        EXPECT_GE(start, before + c.shiftMicroseconds) << c.offset;
        EXPECT_LE(start, after + c.shiftMicroseconds) << c.offset;
    }
}

TEST(MicrosecondTimer, ResetIntoThePastReadsAsElapsedAndLapRestarts)
{
    MicrosecondTimer timer;
    timer.Reset(-60.0f);
    EXPECT_GE(timer.GetElapsedSeconds(), 60.0);
    EXPECT_GE(timer.Lap(), 60.0);
    // Under 60 only because Lap moved the start to now; without that the minute from Reset would
    // still count.
    EXPECT_LT(timer.GetElapsedSeconds(), 60.0);
}

TEST(Clock, SinceStartFollowsTheClockAndSleepWaitsAtLeastTheTimeAsked)
{
    for (uint32_t milliseconds : {0u, 1u, 15u})
    {
        const int64_t before = zarn::GetTimeSinceStartMicroseconds();
        MicrosecondTimer timer;
        SleepMilliseconds(milliseconds);
        EXPECT_GE(timer.GetElapsedSeconds(), milliseconds / 1000.0);
        EXPECT_GE(zarn::GetTimeSinceStartMicroseconds() - before, int64_t(milliseconds) * 1000);
        EXPECT_GE(before, 0);
    }
}

// A fresh process, so that no earlier test has set the frequency.
TEST(cTimerDeathTest, ReadsZeroUntilTheFrequencyIsKnown)
{
    // This style runs the test binary again for the child instead of only forking, so the static
    // frequency is still unset there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            cTimer timer;
            SleepMilliseconds(2);
            const bool zeroBefore = timer.GetElapsedSeconds() == 0.0f && timer.GetElapsedSecondsDouble() == 0.0;
            const bool frequencyKnown = cTimer::InitFrequency() > 0;
            const bool countsAfter = timer.GetElapsedSecondsDouble() >= 0.002;
            std::exit(zeroBefore && frequencyKnown && countsAfter ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(cTimer, MeasuresSecondsAndResets)
{
    cTimer::InitFrequency();
    // Never reset, so it bounds the other timer's reading from above after that one's Reset.
    cTimer earlier;
    cTimer timer;
    SleepMilliseconds(5);
    EXPECT_GE(timer.GetElapsedSecondsDouble(), 0.005);
    EXPECT_GE(timer.GetElapsedSeconds(), 0.005f);
    timer.Reset();
    SleepMilliseconds(1);
    const double sinceReset = timer.GetElapsedSecondsDouble();
    EXPECT_GE(sinceReset, 0.001);
    EXPECT_LT(sinceReset, earlier.GetElapsedSecondsDouble());
}

TEST(RandomEngine, CanonicalValuesNearOneStayBelowOne)
{
    // The float just below 1 is 1 - 2^-24. The value 1 - 2^-25 lies halfway between it and 1, and
    // rounding to even would pick 1.
    const float largestBelowOne = std::nextafter(1.0f, 0.0f);
    struct
    {
        double canonical;
        float expected;
    } const cases[] = {
        {0.0, 0.0f},
        {0.5, 0.5f},
        {1.0 - std::ldexp(1.0, -24), largestBelowOne},
        // Plain conversion rounds these up to 1.0f.
        {1.0 - std::ldexp(1.0, -25), largestBelowOne},
        {1.0 - std::ldexp(1.0, -40), largestBelowOne},
        {std::nextafter(1.0, 0.0), largestBelowOne},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zarninternal::CanonicalToFloat(c.canonical), c.expected) << c.canonical;
}

TEST(RandomEngine, DrawsStayInTheirRanges)
{
    RandomEngine engine;
    for (int i = 0; i < 100000; ++i)
    {
        // Draws keep to 31 bits, so the top bit is never set.
        ASSERT_LT(engine.NextInt(), 0x80000000u);
        const float f = engine.NextFloat();
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
    }
}

} // namespace
