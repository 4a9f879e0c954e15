#include "systemlib/thread.h"

#include "util/logger.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <system_error>

namespace
{
constexpr int32_t kPriorities[3] = {128, 256, 384};

// The cThread whose Run the calling OS thread is in. A worker can run before Start has stored its
// std::thread, so asking mThread whether the caller is the worker races with that store and may answer no.
thread_local const cThread* tRunningWorker = nullptr;

int32_t PriorityFromIndex(int32_t index)
{
    if (index < 0)
        index = 0;
    if (index > 2)
        index = 2;
    return kPriorities[index];
}
} // namespace

cThread::cThread(const char* name, int32_t priorityIndex)
    : mPriority(PriorityFromIndex(priorityIndex)), mName(name ? name : "")
{
}

cThread::~cThread()
{
    // A std::thread destroyed while attached ends the process. Owners are meant to join first; when one did
    // not, a worker that has left Run is still joined here rather than taking the process down. One still
    // inside Run is not: the derived object is already destroyed, so the worker would go on reading freed
    // members while the join waited for it. The process ends instead, loudly.
    if (mThread.joinable())
    {
        if (!mRunReturned.load(std::memory_order_acquire) && !IsCallerTheWorker())
        {
            if (gLogger)
                gLogger->Printf(LogLevel_Error, LogChannel_General, "THREAD - '%s' destroyed while running",
                                mName.c_str());
            else
                std::fprintf(stderr, "THREAD - '%s' destroyed while running\n", mName.c_str());
            std::terminate();
        }
        mRunning.store(false, std::memory_order_release);
        JoinAttached();
    }
}

bool cThread::IsCallerTheWorker() const
{
    return tRunningWorker == this;
}

void cThread::JoinAttached()
{
    if (IsCallerTheWorker())
    {
        // The worker is letting go of itself; it is on its way out of Run.
        if (mThread.joinable())
            mThread.detach();
        return;
    }
    if (mThread.joinable())
        mThread.join();
}

bool cThread::Start()
{
    if (mRunning.load(std::memory_order_acquire))
        return true;
    // A worker that ended Run by itself is still attached; it has nothing left to do but return.
    if (IsCallerTheWorker())
    {
        if (gLogger)
            gLogger->Printf(LogLevel_Error, LogChannel_General, "THREAD - '%s' cannot restart itself", mName.c_str());
        return false;
    }
    if (mThread.joinable())
        mThread.join();
    mRunReturned.store(false, std::memory_order_release);
    mRunning.store(true, std::memory_order_release);
    OnStart();
    try
    {
        mThread = std::thread(&cThread::StartRoutine, this);
    }
    catch (const std::system_error& error)
    {
        mRunning.store(false, std::memory_order_release);
        if (gLogger)
            gLogger->Printf(LogLevel_Error, LogChannel_General, "THREAD - failed to start '%s': %s", mName.c_str(),
                            error.what());
        return false;
    }
    return true;
}

void cThread::StartRoutine(cThread* self)
{
    if (gLogger)
        gLogger->Printf(LogLevel_Warning, LogChannel_General, "THREAD - started '%s' (%u)", self->mName.c_str(),
                        zarn::HashThreadId(zarn::GetOsThreadId()));
    tRunningWorker = self;
    self->Run();
    tRunningWorker = nullptr;
    self->mRunReturned.store(true, std::memory_order_release);
    self->mRunning.store(false, std::memory_order_release);
}

void cThread::RequestStop()
{
    if (mRunning.exchange(false, std::memory_order_acq_rel))
        OnStop();
}

int32_t cThread::Join()
{
    if (IsCallerTheWorker())
    {
        if (gLogger)
            gLogger->Printf(LogLevel_Error, LogChannel_General, "THREAD - '%s' cannot join itself", mName.c_str());
        return -1;
    }
    RequestStop();
    if (mThread.joinable())
        mThread.join();
    OnJoined();
    return 0;
}

int32_t cThread::StopAndJoin()
{
    if (!IsRunning())
        return 0;
    return Join();
}

void cThread::Detach()
{
    if (mThread.joinable())
        mThread.detach();
}

std::thread::id GetThisThreadId()
{
    return std::this_thread::get_id();
}

namespace zarn
{

uint32_t GetOsThreadId()
{
    return static_cast<uint32_t>(::syscall(SYS_gettid));
}

uint32_t HashThreadId(uint32_t osThreadId)
{
    uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < 4; ++i)
    {
        hash ^= (osThreadId >> (8 * i)) & 0xFFu;
        hash *= 1099511628211ull;
    }
    return static_cast<uint32_t>(hash);
}

} // namespace zarn
