/*
 * Runs a worker body on its own std::thread, and builds on that a loop that acts when an interval
 * has passed. Owner and body agree on the end through the running flag under mLock: Stop clears it
 * and the loop sees that in IsRunning. Between actions the heartbeat sleeps on a condition
 * variable, which Wake cuts short.
 */
#include "mureonline/online_thread.h"

#include "util/logger.h"

#include <pthread.h>

#include <chrono>

namespace
{

// Linux keeps 15 characters of a thread's name.
constexpr size_t kMaxThreadNameLength = 15;

int64_t SteadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<MureOnline::HeartBeatThread::Clock> sClock{nullptr};

} // namespace

MureOnline::Thread::Thread(std::string name) : mName(std::move(name)) {}

MureOnline::Thread::~Thread()
{
    // A derived thread that is still attached here would run on a half-destroyed object.
    if (!ZARN_ASSERT(!mThread.joinable()))
        mThread.detach();
}

void MureOnline::Thread::Start()
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (mRunning)
        return;
    if (mThread.joinable())
        mThread.join(); // a body that ended by itself
    // Set before the thread exists; otherwise the first IsRunning in Run could return false and
    // end the loop at once.
    mRunning = true;
    OnStart();
    mThread = std::thread(
        [this]
        {
            Run();
            std::lock_guard<std::recursive_mutex> done(mLock);
            mRunning = false;
        });
    pthread_setname_np(mThread.native_handle(), mName.substr(0, kMaxThreadNameLength).c_str());
}

int MureOnline::Thread::Stop()
{
    bool wasRunning = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        wasRunning = mRunning;
    }
    if (wasRunning)
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        if (mRunning)
        {
            // The flag falls before the hook runs, so a heartbeat woken by it finds IsRunning
            // false.
            mRunning = false;
            OnStopRequested();
        }
    }
    // Joined without mLock, because the ending body takes that lock to clear mRunning.
    if (mThread.joinable() && ZARN_ASSERT(mThread.get_id() != std::this_thread::get_id()))
        mThread.join();
    OnStopped();
    return 0;
}

bool MureOnline::Thread::IsRunning() const
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mRunning;
}

MureOnline::HeartBeatThread::HeartBeatThread(std::string name, float intervalSeconds)
    : Thread(std::move(name)), mInterval(intervalSeconds)
{
}

void MureOnline::HeartBeatThread::SetClockForTesting(Clock clock)
{
    sClock = clock;
}

int64_t MureOnline::HeartBeatThread::Now()
{
    const Clock clock = sClock;
    return clock != nullptr ? clock() : SteadyNow();
}

void MureOnline::HeartBeatThread::Restart()
{
    mLast = Now();
    Wake();
}

void MureOnline::HeartBeatThread::Wake()
{
    {
        std::lock_guard<std::mutex> lock(mWaitLock);
        mWakeRequested = true;
    }
    mWake.notify_all();
}

void MureOnline::HeartBeatThread::OnStart()
{
    Restart();
}

void MureOnline::HeartBeatThread::OnStopRequested()
{
    Wake();
}

void MureOnline::HeartBeatThread::Run()
{
    while (IsRunning())
    {
        const int64_t now = Now();
        const float elapsed = float(double(now - mLast) / 1000000.0 / 1000.0);
        if (elapsed > mInterval)
        {
            // A long stall gives one action, not several: with an interval of 300 and 1000 seconds
            // elapsed, Action runs once and is told 1000.
            Action(elapsed, mInterval);
            // The time read before Action is stored, so Action's own duration counts towards the
            // next interval.
            mLast = now;
            continue;
        }
        std::unique_lock<std::mutex> lock(mWaitLock);
        const int64_t waitMilliseconds = int64_t((mInterval - elapsed) * 1000.0f);
        // With 299.5 of 300 seconds elapsed this waits 500 ms. The predicate keeps a spurious
        // wakeup from ending the wait.
        if (waitMilliseconds > 0)
            mWake.wait_for(lock, std::chrono::milliseconds(waitMilliseconds), [this] { return mWakeRequested; });
        mWakeRequested = false;
    }
}
