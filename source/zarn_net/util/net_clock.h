#pragma once
// The transport's time. Everything that times out, paces or samples reads a NetClock, so that tests and
// benchmarks can run the transport on a clock they move themselves; the program runs on the engine's
// microsecond clock.

#include <atomic>
#include <cstdint>

class NetClock
{
public:
    virtual ~NetClock() = default;
    // Microseconds on a monotonic clock of the implementation's own epoch.
    virtual int64_t NowMicroseconds() const = 0;
};

// The engine's clock (zarn::GetTimeMicroseconds); one for the process, usable from any thread.
const NetClock& SystemNetClock();

// A clock that moves only when told to. Reading and moving it may happen on different threads.
class ManualNetClock final : public NetClock
{
public:
    explicit ManualNetClock(int64_t startMicroseconds = 1000000000) : mNow(startMicroseconds) {}
    int64_t NowMicroseconds() const override { return mNow.load(std::memory_order_acquire); }
    void Advance(double seconds) { AdvanceMicroseconds(int64_t(seconds * 1e6 + (seconds >= 0 ? 0.5 : -0.5))); }
    void AdvanceMicroseconds(int64_t microseconds) { mNow.fetch_add(microseconds, std::memory_order_acq_rel); }

private:
    std::atomic<int64_t> mNow;
};

// A stopwatch on a NetClock, in the shape of the engine's microsecond timer. It starts when made. The clock
// must outlive the timer.
class NetTimer
{
public:
    explicit NetTimer(const NetClock& clock = SystemNetClock()) : mClock(&clock), mStart(clock.NowMicroseconds()) {}

    double GetElapsedSeconds() const { return double(mClock->NowMicroseconds() - mStart) / 1e6; }
    // The elapsed seconds, restarting the timer.
    double Lap()
    {
        const int64_t now = mClock->NowMicroseconds();
        const double elapsed = double(now - mStart) / 1e6;
        mStart = now;
        return elapsed;
    }
    // Restarts at now plus the offset's whole seconds, truncated toward zero: an offset of -1 makes one second
    // read as already elapsed.
    void Reset(float offsetSeconds = 0.0f) { mStart = mClock->NowMicroseconds() + int64_t(offsetSeconds) * 1000000; }
    const NetClock& GetClock() const { return *mClock; }

private:
    const NetClock* mClock;
    int64_t mStart;
};
