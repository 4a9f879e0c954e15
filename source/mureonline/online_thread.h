#pragma once
// The thread base of the online workers (the HTTP worker, the login and metrics heartbeats, the metrics
// queue) and the periodic thread the heartbeats share. The owner stops a thread before deleting it.

#include "mureonline/mure_online.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class MureOnline::Thread
{
public:
    explicit Thread(std::string name);
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs OnStart on the calling thread, then Run on a new thread named after the thread (cut to the 15
    // characters the system keeps). A second Start while running does nothing.
    void Start();
    // Clears the running flag, calls OnStopRequested and joins the thread; OnStopped follows in every case.
    int Stop();
    bool IsRunning() const;
    const std::string& GetName() const { return mName; }

protected:
    virtual void Run() = 0;
    virtual void OnStart() {}
    virtual void OnStopRequested() {}
    virtual void OnStopped() {}

private:
    bool mRunning = false;
    std::string mName;
    std::thread mThread;
    mutable std::recursive_mutex mLock;
};

// Calls Action once per interval, the first one interval after Start.
class MureOnline::HeartBeatThread : public MureOnline::Thread
{
public:
    using Clock = int64_t (*)();

    HeartBeatThread(std::string name, float intervalSeconds);

    float GetInterval() const { return mInterval; }
    // Restarts the interval from now and wakes the thread.
    void Restart();
    // Makes the thread look at the clock again now.
    void Wake();
    // Where the heartbeats read the time (steady-clock nanoseconds); tests install a clock of their own
    // to stand in for a long stall. Null restores the steady clock.
    static void SetClockForTesting(Clock clock);
    static int64_t Now();

protected:
    virtual void Action(float elapsedSeconds, float intervalSeconds) = 0;
    void Run() override;
    void OnStart() override;
    void OnStopRequested() override;

private:
    float mInterval;
    std::atomic<int64_t> mLast{0};
    std::condition_variable mWake;
    std::mutex mWaitLock;
    // Set under mWaitLock by every wake, so a wake that comes before the wait is not lost.
    bool mWakeRequested = false;
};
