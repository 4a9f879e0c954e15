#include "systemlib/file_exists_checker.h"

#include "systemlib/clock.h"
#include "systemlib/profiler.h"
#include "util/logger.h"
#include "zarn_sys/file_system.h"

FilesExistAsyncThread gFilesExistAsyncThread;

namespace
{
constexpr uint32_t kPauseSleepMilliseconds = 250;
}

FilesExistAsyncThread::FilesExistAsyncThread() : cThread("FilesExistAsyncThread", 1) {}

FilesExistAsyncThread::~FilesExistAsyncThread()
{
    {
        std::lock_guard<std::mutex> lock(mLock);
        mPending.clear();
    }
    mPaused.store(false, std::memory_order_relaxed);
    Join();
}

void FilesExistAsyncThread::AddFile(const char* path)
{
    std::lock_guard<std::mutex> lock(mLock);
    mPending.emplace_back(path ? path : "");
}

void FilesExistAsyncThread::AddFileAndStart(const char* path)
{
    AddFile(path);
    Start();
}

void FilesExistAsyncThread::Abort()
{
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (!mPending.empty())
        {
            mPending.clear();
            mPaused.store(false, std::memory_order_relaxed);
            if (gLogger)
                gLogger->Printf(LogLevel_Normal, LogChannel_General, "FilesExistAsyncThread aborted.");
        }
    }
    StopAndJoin();
}

void FilesExistAsyncThread::SetPaused(bool paused)
{
    if (paused)
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mPending.empty())
            return;
    }
    mPaused.store(paused, std::memory_order_relaxed);
}

size_t FilesExistAsyncThread::GetPendingCount()
{
    std::lock_guard<std::mutex> lock(mLock);
    return mPending.size();
}

int32_t FilesExistAsyncThread::Run()
{
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (gLogger)
            gLogger->Printf(LogLevel_Normal, LogChannel_General, "FilesExistAsyncThread started (%d files)...",
                            static_cast<int>(mPending.size()));
    }
    ZARN_PROFILE_SCOPE("FilesExistAsyncThread");
    for (;;)
    {
        // A stop request (abort, shutdown) also ends a pause.
        while (mPaused.load(std::memory_order_relaxed) && IsRunning())
            SleepMilliseconds(kPauseSleepMilliseconds);

        std::unique_lock<std::mutex> lock(mLock);
        if (mPending.empty() || !IsRunning())
        {
            // Logged before the stop is marked, so that whoever sees the thread done finds its last line; under
            // the lock, so that a file added meanwhile waits for a new start instead of being left unchecked.
            if (gLogger)
                gLogger->Printf(LogLevel_Normal, LogChannel_General, "... FilesExistAsyncThread complete");
            RequestStop();
            return 0;
        }
        // Tested under the lock, so an add waits for at most one existence test.
        const std::string& name = mPending.front();
        if (!zarn::FileExists(name.c_str()))
        {
            if (gLogger)
                gLogger->Printf(LogLevel_Error, LogChannel_General, "Error: Could not find file: %s", name.c_str());
            ZARN_ASSERT(false);
        }
        mPending.pop_front();
    }
}
