#pragma once
// The profiler's capture file. Little-endian, no padding:
//   "QPRF", version 1 (1 byte)
//   pair count (2), per pair: key length (4), key, value length (4), value
//   name count (2), per name in ascending byte order: length (2), bytes
//   file count (2), per begin-event file in ascending byte order: length (2), bytes
//   thread count (2), per thread: event count (4), then per event:
//     type (1); for 'B' only: line (2), file index (2); then name index (2), thread key (4), time (8)
// The 16-bit fields bound what one capture can hold; what does not fit is left out whole (a zone's begin
// and end together, a thread with all its events) so that the file always reads back consistently.

#include "systemlib/profiler.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <vector>

// Guards one thread's event list. Its thread holds it for a few instructions per zone, the writer while it
// reads the list; a plain mutex costs a zone more than the whole rest of its recording.
class ProfilerRecordLock
{
public:
    void lock()
    {
        while (mLocked.exchange(true, std::memory_order_acquire))
            while (mLocked.load(std::memory_order_relaxed))
                std::this_thread::yield();
    }
    void unlock() { mLocked.store(false, std::memory_order_release); }

private:
    std::atomic<bool> mLocked{false};
};

struct ProfilerCaptureThread
{
    // Held while the events and names are read: the thread may still be appending.
    ProfilerRecordLock* lock = nullptr;
    const ProfilerEventLog* events = nullptr;
    // The texts the events' name indices refer to.
    const std::deque<std::string>* names = nullptr;
    // The OS id of the thread, written as its FNV-1a key with every event.
    uint32_t threadId = 0;
};

// Opens the file and fills it through one 1 MiB buffer. False (with a log line) when the file cannot be
// opened, the buffer cannot be had, or writing fails.
bool WriteProfilerCapture(const char* virtualPath, const std::vector<std::string>& metaData,
                          const std::vector<ProfilerCaptureThread>& threads);

// The capture as bytes, for writers that want them in memory.
std::vector<uint8_t> BuildProfilerCapture(const std::vector<std::string>& metaData,
                                          const std::vector<ProfilerCaptureThread>& threads);
