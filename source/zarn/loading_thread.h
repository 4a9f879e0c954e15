#pragma once
// The loading thread reads texture files into memory in the background; the main thread turns the results
// into textures at the end of each frame. Requests and results pass through two mutex-guarded queues that
// are never held together, and neither is held while a file is read.

#include "zarn_sys/memory_stream.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zarninternal
{

struct LoadRequest
{
    int32_t textureId = -1;
    std::string fileName;
};

struct LoadResult
{
    int32_t textureId = -1;
    std::unique_ptr<zarn::MemoryStream> stream; // null when the file could not be read
    std::string fileName;
};

class LoadingThread
{
public:
    // Starts the thread at once.
    explicit LoadingThread(bool verbose);
    // Stops and joins the thread; requests not yet read are dropped.
    ~LoadingThread();
    LoadingThread(const LoadingThread&) = delete;
    LoadingThread& operator=(const LoadingThread&) = delete;

    void AddLoadRequest(int32_t textureId, const char* fileName);
    // Moves the oldest finished read into out; false when none is waiting.
    bool GetLoadResult(LoadResult& out);

private:
    void ThreadFunc();

    bool mVerbose;
    std::mutex mRequestLock;
    std::condition_variable mRequestSignal;
    std::vector<LoadRequest> mRequests;
    bool mStop = false;
    std::mutex mResultLock;
    std::deque<LoadResult> mResults;
    std::atomic<int32_t> m_activeRequests{0};
    std::thread mThread; // last: starts once everything above exists
};

// The engine's loading thread, while the engine runs (null otherwise).
LoadingThread* GetLoadingThread();
void StartLoadingThread();
void StopLoadingThread();

} // namespace zarninternal
