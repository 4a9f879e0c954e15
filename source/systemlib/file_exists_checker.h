#pragma once
// Checks on a worker thread whether queued virtual paths exist, so scripts can validate many asset names
// without stalling the main thread. The log is the result: every missing file is an error line.

#include "systemlib/thread.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

class FilesExistAsyncThread : public cThread
{
public:
    FilesExistAsyncThread();
    // Drops what is pending and joins the worker: it must not outlive the file system and logger it uses.
    ~FilesExistAsyncThread() override;

    void AddFile(const char* path);
    // Starting does nothing while the worker is still running; it takes the new name up itself.
    void AddFileAndStart(const char* path);
    // Drops the pending names and joins a running worker.
    void Abort();
    // Pausing an empty queue is ignored.
    void SetPaused(bool paused);

    size_t GetPendingCount();
    bool IsPaused() const { return mPaused.load(std::memory_order_relaxed); }

protected:
    int32_t Run() override;

private:
    std::deque<std::string> mPending;
    std::atomic<bool> mPaused{false};
    std::mutex mLock;
};

// The process-wide checker behind the simulation's script calls.
extern FilesExistAsyncThread gFilesExistAsyncThread;
