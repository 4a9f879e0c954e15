#pragma once
// The sound layer's stream thread: it keeps the buffers of the playing streams filled, decoding long sounds
// from their files and calling the read callbacks of user streams, so that neither the main thread nor the
// audio callback waits on a file or a caller. While it has streams it wakes every few milliseconds and fills
// each job's buffer as far as it has room; without, it sleeps until one comes. The audio callback never takes
// its locks.

#include "platform/fmod/stream_buffer.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace fmodlayer
{

class StreamJob
{
public:
    explicit StreamJob(std::shared_ptr<StreamBuffer> buffer) : mBuffer(std::move(buffer)) {}
    virtual ~StreamJob() = default;
    StreamJob(const StreamJob&) = delete;
    StreamJob& operator=(const StreamJob&) = delete;

    StreamBuffer& Buffer() { return *mBuffer; }
    const std::shared_ptr<StreamBuffer>& SharedBuffer() const { return mBuffer; }
    bool IsCancelled() const { return mCancelled.load(std::memory_order_acquire); }

    // On the stream thread: fills the buffer as far as it has room, or ends it.
    virtual void Fill() = 0;

private:
    friend class StreamThread;
    std::shared_ptr<StreamBuffer> mBuffer;
    // Held while Fill() runs, so that a cancel can wait for the fill in progress.
    std::mutex mFilling;
    std::atomic<bool> mCancelled{false};
};

class StreamThread
{
public:
    StreamThread();
    // Ends the thread; the jobs still held go with it.
    ~StreamThread();
    StreamThread(const StreamThread&) = delete;
    StreamThread& operator=(const StreamThread&) = delete;

    void Add(std::shared_ptr<StreamJob> job);
    // No fill of the job starts from now on. With `wait`, the fill in progress has also ended when this
    // returns, unless this is called from a fill (a read callback that stops its own stream).
    void Cancel(StreamJob& job, bool wait);
    bool IsCurrentThread() const { return std::this_thread::get_id() == mThread.get_id(); }

private:
    void Run();

    std::mutex mLock;
    std::condition_variable mWake;
    std::vector<std::shared_ptr<StreamJob>> mJobs;
    bool mPoked = false;
    bool mQuit = false;
    std::thread mThread;
};

} // namespace fmodlayer
