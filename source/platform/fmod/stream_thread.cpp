/*
 * Runs the loop that fills stream buffers. Add() and Cancel() change state and poke the thread,
 * which drops cancelled jobs, copies the list and fills each job with the list unlocked, so a fill
 * may itself call either.
 */
#include "platform/fmod/stream_thread.h"

#include <algorithm>
#include <chrono>

namespace fmodlayer
{

namespace
{

// Far below the shortest buffer a stream is given, so that a buffer never runs dry between two wakes.
constexpr std::chrono::milliseconds kFillPeriod{4};

} // namespace

// mThread is declared last, so the lock and flags that Run() uses exist before it starts.
StreamThread::StreamThread() : mThread(&StreamThread::Run, this) {}

StreamThread::~StreamThread()
{
    {
        std::lock_guard<std::mutex> lock(mLock);
        mQuit = true;
    }
    mWake.notify_all();
    mThread.join();
}

void StreamThread::Add(std::shared_ptr<StreamJob> job)
{
    {
        std::lock_guard<std::mutex> lock(mLock);
        mJobs.push_back(std::move(job));
        mPoked = true;
    }
    mWake.notify_all();
}

void StreamThread::Cancel(StreamJob& job, bool wait)
{
    job.mCancelled.store(true, std::memory_order_release);
    if (wait && !IsCurrentThread())
    {
        // Taking the lock waits out a running fill; a later one sees the cancel under the same
        // lock.
        job.mFilling.lock();
        job.mFilling.unlock();
    }
    {
        std::lock_guard<std::mutex> lock(mLock);
        mPoked = true;
    }
    mWake.notify_all();
}

void StreamThread::Run()
{
    std::vector<std::shared_ptr<StreamJob>> jobs;
    std::unique_lock<std::mutex> lock(mLock);
    while (!mQuit)
    {
        mJobs.erase(std::remove_if(mJobs.begin(), mJobs.end(),
                                   [](const std::shared_ptr<StreamJob>& job) { return job->IsCancelled(); }),
                    mJobs.end());
        jobs = mJobs;
        lock.unlock();
        for (const std::shared_ptr<StreamJob>& job : jobs)
        {
            std::lock_guard<std::mutex> filling(job->mFilling);
            if (!job->IsCancelled())
                job->Fill();
        }
        jobs.clear();
        lock.lock();
        // Without streams the thread sleeps until one comes.
        const auto woken = [this] { return mQuit || mPoked; };
        if (mJobs.empty())
            mWake.wait(lock, woken);
        else
            mWake.wait_for(lock, kFillPeriod, woken);
        // Cleared under mLock just before the list is read again, so a job added during the fills
        // is not missed.
        mPoked = false;
    }
}

} // namespace fmodlayer
