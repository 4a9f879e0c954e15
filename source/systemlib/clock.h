#pragma once
// Time on the operating system's monotonic performance counter: the engine's microsecond clock, two
// stopwatches on top of it, the blocking sleep and the engine's random-number engine.

#include <cstdint>
#include <random>

namespace zarn
{
// Microseconds on the counter's own epoch (not the wall clock), rounded down.
int64_t GetTimeMicroseconds();
// Microseconds since the clock was first captured during static initialisation.
int64_t GetTimeSinceStartMicroseconds();
} // namespace zarn

// Hours are not wrapped at 24.
void SplitMicroseconds(int64_t microseconds, int32_t& hours, int32_t& minutes, int32_t& seconds, int32_t& milliseconds);

// Interval and time-out measurement on the engine clock.
class MicrosecondTimer
{
public:
    MicrosecondTimer();

    double GetElapsedSeconds() const;
    // The elapsed seconds, restarting the timer.
    double Lap();
    // Restarts at now plus the whole seconds of the offset (truncated toward zero); a negative offset makes
    // that much time appear already elapsed. Returns the new start.
    int64_t Reset(float offsetSeconds = 0.0f);

    int64_t GetStart() const { return mStart; }

private:
    int64_t mStart;
};

// Stopwatch in seconds on the raw counter. Reads 0 until InitFrequency has run once.
class cTimer
{
public:
    cTimer();

    int64_t Reset();
    float GetElapsedSeconds() const;
    double GetElapsedSecondsDouble() const;

    // Stores the counter's inverse frequency for every cTimer; returns the frequency in counts per second.
    static int64_t InitFrequency();

private:
    int64_t mStart;
};

// Blocks the calling thread for at least the given time; 0 returns at once.
void SleepMilliseconds(uint32_t milliseconds);

// mt19937 seeded once from the system's non-deterministic random device.
class RandomEngine
{
public:
    RandomEngine();

    // Uniform in [0, 2^31).
    uint32_t NextInt();
    // Uniform in [0, 1), never 1.
    float NextFloat();

private:
    std::mt19937 mEngine;
};

namespace zarninternal
{
// The canonical double in [0, 1) as a float below 1: plain conversion rounds the top 2^-25 of the range up
// to 1.0f, which callers scaling by a count would turn into an index one past the end.
float CanonicalToFloat(double canonical);
} // namespace zarninternal
