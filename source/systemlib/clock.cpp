#include "systemlib/clock.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{

constexpr int64_t kMicrosecondsPerSecond = 1000000;

// The monotonic clock in nanoseconds stands in for the performance counter.
constexpr int64_t kCounterFrequency = 1000000000;

int64_t ReadCounter()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * kCounterFrequency + now.tv_nsec;
}

int64_t CounterToMicroseconds(int64_t counter)
{
    // Split so that counter * 1e6 cannot overflow after a long uptime.
    const int64_t whole = counter / kCounterFrequency;
    const int64_t rest = counter % kCounterFrequency;
    return whole * kMicrosecondsPerSecond + rest * kMicrosecondsPerSecond / kCounterFrequency;
}

// Captured on first use; the reference below makes that happen during static initialisation, and any
// other static initialiser that asks earlier gets the same value instead of an unset one.
int64_t StartMicroseconds()
{
    static const int64_t sStart = CounterToMicroseconds(ReadCounter());
    return sStart;
}
[[maybe_unused]] const int64_t sStartCapturedEarly = StartMicroseconds();

// 0 until cTimer::InitFrequency; read by timers on any thread.
std::atomic<double> sTimerInverseFrequency{0.0};

} // namespace

namespace zarn
{

int64_t GetTimeMicroseconds()
{
    return CounterToMicroseconds(ReadCounter());
}

int64_t GetTimeSinceStartMicroseconds()
{
    return GetTimeMicroseconds() - StartMicroseconds();
}

} // namespace zarn

void SplitMicroseconds(int64_t microseconds, int32_t& hours, int32_t& minutes, int32_t& seconds, int32_t& milliseconds)
{
    // Whole-number arithmetic: splitting a double of seconds loses a millisecond whenever the fraction is not
    // exact in binary (362521.001 s would read .000). Division truncates toward zero like the double form.
    const int64_t totalSeconds = microseconds / kMicrosecondsPerSecond;
    hours = int32_t(totalSeconds / 3600);
    minutes = int32_t(totalSeconds / 60 - int64_t(hours) * 60);
    seconds = int32_t(totalSeconds - int64_t(hours) * 3600 - int64_t(minutes) * 60);
    milliseconds = int32_t((microseconds % kMicrosecondsPerSecond) / 1000);
}

MicrosecondTimer::MicrosecondTimer() : mStart(zarn::GetTimeMicroseconds()) {}

double MicrosecondTimer::GetElapsedSeconds() const
{
    return double(zarn::GetTimeMicroseconds() - mStart) / double(kMicrosecondsPerSecond);
}

double MicrosecondTimer::Lap()
{
    const int64_t now = zarn::GetTimeMicroseconds();
    const double elapsed = double(now - mStart) / double(kMicrosecondsPerSecond);
    mStart = now;
    return elapsed;
}

int64_t MicrosecondTimer::Reset(float offsetSeconds)
{
    const int64_t wholeSeconds = int64_t(std::trunc(offsetSeconds));
    mStart = zarn::GetTimeMicroseconds() + wholeSeconds * kMicrosecondsPerSecond;
    return mStart;
}

cTimer::cTimer() : mStart(ReadCounter()) {}

int64_t cTimer::Reset()
{
    mStart = ReadCounter();
    return mStart;
}

float cTimer::GetElapsedSeconds() const
{
    return float(GetElapsedSecondsDouble());
}

double cTimer::GetElapsedSecondsDouble() const
{
    return double(ReadCounter() - mStart) * sTimerInverseFrequency.load(std::memory_order_relaxed);
}

int64_t cTimer::InitFrequency()
{
    sTimerInverseFrequency.store(1.0 / double(kCounterFrequency), std::memory_order_relaxed);
    return kCounterFrequency;
}

void SleepMilliseconds(uint32_t milliseconds)
{
    if (milliseconds == 0)
        return;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    const auto wanted = std::chrono::milliseconds(milliseconds);
    const Clock::time_point deadline =
        (Clock::time_point::max() - now < wanted) ? Clock::time_point::max() : now + wanted;
    constexpr auto kLongestSleep = std::chrono::milliseconds(24 * 60 * 60 * 1000);
    // sleep_for may wake early (signals); keep going until the deadline has really passed.
    for (Clock::time_point t = now; t < deadline; t = Clock::now())
    {
        auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - t);
        if (remaining > kLongestSleep)
            remaining = kLongestSleep;
        std::this_thread::sleep_for(remaining);
    }
}

RandomEngine::RandomEngine()
{
    std::random_device device;
    mEngine.seed(device());
}

uint32_t RandomEngine::NextInt()
{
    return uint32_t(mEngine()) >> 1;
}

float RandomEngine::NextFloat()
{
    const double first = double(uint32_t(mEngine()));
    const double second = double(uint32_t(mEngine()));
    double canonical = (first + second * 4294967296.0) / 18446744073709551616.0;
    // The sum rounds to 2^64 for the very top outputs.
    if (canonical >= 1.0)
        canonical = std::nextafter(1.0, 0.0);
    return zarninternal::CanonicalToFloat(canonical);
}

namespace zarninternal
{

float CanonicalToFloat(double canonical)
{
    const float value = float(canonical);
    return value < 1.0f ? value : std::nextafter(1.0f, 0.0f);
}

} // namespace zarninternal
