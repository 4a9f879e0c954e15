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
        if (!mRunReturned.load(std::memory_order_acquire) && mThread.get_id() != std::this_thread::get_id())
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

void cThread::JoinAttached()
{
    if (!mThread.joinable())
        return;
    if (mThread.get_id() == std::this_thread::get_id())
    {
        // The worker is letting go of itself; it is on its way out of Run.
        mThread.detach();
        return;
    }
    mThread.join();
}

bool cThread::Start()
{
    if (mRunning.load(std::memory_order_acquire))
        return true;
    // A worker that ended Run by itself is still attached; it has nothing left to do but return.
    if (mThread.joinable())
    {
        if (mThread.get_id() == std::this_thread::get_id())
        {
            if (gLogger)
                gLogger->Printf(LogLevel_Error, LogChannel_General, "THREAD - '%s' cannot restart itself",
                                mName.c_str());
            return false;
        }
        mThread.join();
    }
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
    self->Run();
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
    if (mThread.joinable() && mThread.get_id() == std::this_thread::get_id())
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
