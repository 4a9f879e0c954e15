/*
 * Reads files on a worker thread and hands them back to whoever polls. AddLoadRequest queues a
 * name and wakes ThreadFunc, which takes the waiting requests as a batch, reads them in order and
 * queues a result for each; GetLoadResult removes one result per call. m_activeRequests counts
 * requests from being queued to being collected. The one engine-wide instance is created and
 * destroyed by the start and stop functions at the end.
 */
#include "zarn/loading_thread.h"

#include "systemlib/profiler.h"
#include "util/logger.h"
#include "zarn/performance_counter.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/log_print.h"

#include <SDL.h>

namespace
{
std::unique_ptr<zarninternal::LoadingThread> sLoadingThread;
}

namespace zarninternal
{

LoadingThread::LoadingThread(bool verbose) : mVerbose(verbose), mThread([this] { ThreadFunc(); }) {}

LoadingThread::~LoadingThread()
{
    {
        // Setting the flag under the lock keeps the worker from missing it between testing its
        // condition and going to sleep. The lock is released before the join, because the worker
        // needs it to see the flag.
        std::lock_guard<std::mutex> lock(mRequestLock);
        mStop = true;
    }
    mRequestSignal.notify_all();
    if (mThread.joinable())
        mThread.join();
}

void LoadingThread::AddLoadRequest(int32_t textureId, const char* fileName)
{
    ZARN_PROFILE_SCOPE("zarninternal::LoadingThread::AddLoadRequest");
    {
        std::lock_guard<std::mutex> lock(mRequestLock);
        if (!ZARN_ASSERT_TEXT(fileName != nullptr, "filename != nullptr"))
            return;
        mRequests.push_back(LoadRequest{textureId, fileName});
        // Counted while the lock still keeps the worker from taking the request, so its result
        // cannot be collected before it is counted.
        m_activeRequests.fetch_add(1);
        if (mVerbose)
            zarn::LogPrintIf(zarn::LoggingOption_VerbosePreloading, "PRELOAD: Adding %s to queue\n", fileName);
    }
    mRequestSignal.notify_one();
}

bool LoadingThread::GetLoadResult(LoadResult& out)
{
    std::lock_guard<std::mutex> lock(mResultLock);
    if (mResults.empty())
        return false;
    out = std::move(mResults.front());
    mResults.pop_front();
    // fetch_sub returns the count before the subtraction, hence the extra 1.
    const int32_t remaining = m_activeRequests.fetch_sub(1) - 1;
    ZARN_ASSERT_TEXT(remaining >= 0, "m_activeRequests >= 0");
    return true;
}

void LoadingThread::ThreadFunc()
{
    if (mVerbose)
        zarn::LogPrintIf(zarn::LoggingOption_VerbosePreloading, "PRELOAD THREAD: Starting\n");
    std::vector<LoadRequest> taken;
    while (true)
    {
        {
            std::unique_lock<std::mutex> lock(mRequestLock);
            mRequestSignal.wait(lock, [this] { return !mRequests.empty() || mStop; });
            // Swapping takes the whole queue at once and keeps the lock short. On a stop, the
            // requests just taken are dropped unread.
            taken.swap(mRequests);
            if (mStop)
                break;
        }
        {
            ZARN_PROFILE_SCOPE("LoadingThread::ThreadFunc Load");
            // mStop is not tested inside this loop, so the destructor waits until a batch already
            // begun has been read.
            for (LoadRequest& request : taken)
            {
                if (mVerbose)
                    zarn::LogPrintIf(zarn::LoggingOption_VerbosePreloading, "PRELOAD THREAD: Loading %s\n",
                                     request.fileName.c_str());
                const int64_t start = GetPerformanceCounter();
                LoadResult result;
                result.textureId = request.textureId;
                result.stream = zarn::OpenReadStreamToMemory(request.fileName.c_str());
                // The name is moved only after the open has used it. A failed read is queued too,
                // so the caller learns of it and the count still falls.
                result.fileName = std::move(request.fileName);
                if (mVerbose)
                    zarn::LogPrintIf(
                        zarn::LoggingOption_VerbosePreloading, "PRELOAD THREAD: Done, took %d ms\n",
                        static_cast<int>((GetPerformanceCounter() - start) * 1000 / GetPerformanceFrequency()));
                std::lock_guard<std::mutex> lock(mResultLock);
                mResults.push_back(std::move(result));
            }
        }
        // Without this the next swap would put the finished requests back into the queue.
        taken.clear();
        std::lock_guard<std::mutex> lock(mRequestLock);
        if (mStop)
            break;
    }
    if (mVerbose)
        zarn::LogPrintIf(zarn::LoggingOption_VerbosePreloading, "PRELOAD THREAD: Ending\n");
    // File streams are SDL's: a file that fails to open leaves SDL's per-thread error text behind, which
    // only SDL's own threads free by themselves.
    SDL_TLSCleanup();
}

LoadingThread* GetLoadingThread()
{
    // The pointer is borrowed: it dangles after StopLoadingThread or another StartLoadingThread.
    return sLoadingThread.get();
}

void StartLoadingThread()
{
    // A second start replaces the running thread.
    sLoadingThread.reset();
    sLoadingThread = std::make_unique<LoadingThread>(false);
}

void StopLoadingThread()
{
    sLoadingThread.reset();
}

} // namespace zarninternal
