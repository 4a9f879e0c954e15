#pragma once
// Named long-lived worker threads. A derived class supplies Run, which polls IsRunning and returns once a
// stop is requested; the base owns the operating-system thread and logs every start.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// The owner must join (or detach) before the derived object goes: destroying one whose worker is still
// inside Run ends the process, as the standard thread object does.
class cThread
{
public:
    // priorityIndex selects 128, 256 or 384; the value is kept but not applied to the OS thread.
    cThread(const char* name, int32_t priorityIndex);
    virtual ~cThread();
    cThread(const cThread&) = delete;
    cThread& operator=(const cThread&) = delete;

    // Does nothing while running. A thread that finished on its own is joined first, so a finished worker
    // can be started again. False (and a log line) when the OS refuses a new thread.
    bool Start();
    void RequestStop();
    // Always waits for an attached thread and calls OnJoined. -1 when called from the worker itself.
    int32_t Join();
    // Nothing at all unless running.
    int32_t StopAndJoin();
    void Detach();

    bool IsRunning() const { return mRunning.load(std::memory_order_acquire); }
    bool HasThread() const { return mThread.joinable(); }
    const std::string& GetName() const { return mName; }
    int32_t GetPriority() const { return mPriority; }

protected:
    virtual int32_t Run() = 0;
    // On the starting thread, before the new thread exists.
    virtual void OnStart() {}
    // On the thread that asked for the stop; Run may still be going.
    virtual void OnStop() {}
    virtual void OnJoined() {}

private:
    static void StartRoutine(cThread* self);
    void JoinAttached();
    bool IsCallerTheWorker() const;

    std::atomic<bool> mRunning{false};
    // Set by the worker once Run has returned: from then on it no longer touches the derived object.
    std::atomic<bool> mRunReturned{false};
    int32_t mPriority;
    std::thread mThread;
    std::string mName;
};

std::thread::id GetThisThreadId();

namespace zarn
{
// The operating-system id of the calling thread (the 32-bit id the logs and profiler captures identify
// threads by).
uint32_t GetOsThreadId();
// Low 32 bits of the 64-bit FNV-1a hash of the id's 4 bytes, least significant first: the number printed in
// the thread start line and written as the thread key of profiler captures.
uint32_t HashThreadId(uint32_t osThreadId);
} // namespace zarn
