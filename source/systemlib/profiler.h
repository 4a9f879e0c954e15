#pragma once
// Scoped profiler zones. Every initialisation step and frame phase opens one; the zone names are part of
// the program's behaviour (they appear in captures).
//
// While a capture runs, each thread records its zones in its own record; stopping the capture writes them
// all to "LOGGING:quorlan.prf". Outside a capture a zone costs one test of the capturing flag.
//
// The process-wide profiler is reached through gProfiler, set by its owner after construction:
//     gProfiler = new cProfiler();  ...  delete gProfiler.exchange(nullptr);

#include "systemlib/clock.h"
#include "systemlib/profiler_event_log.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class cProfiler
{
public:
    static constexpr uint32_t kZoneStackSize = 16;
    // A capture that has opened more zones than this is written out and restarted at the owner's next
    // outermost zone end, so memory stays bounded on long runs. Threads add their zones to the count in
    // batches of a thousand, so the restart may come that many zones a thread later.
    static constexpr uint32_t kAutoWriteZoneCount = 0x40000000u;
    static constexpr const char* kCapturePath = "LOGGING:quorlan.prf";

    // Key/value pairs (key, value, key, value...) written at the head of every capture.
    using MetaDataCallback = std::vector<std::string> (*)(void* context);

    // Not capturing; clears gProfiler; measures the calibration.
    cProfiler();
    // Writes the capture if one is running.
    virtual ~cProfiler();
    cProfiler(const cProfiler&) = delete;
    cProfiler& operator=(const cProfiler&) = delete;

    void BeginZone(const char* name, const char* file, int32_t line);
    void EndZone();
    // Stops and writes a running capture, or starts a new one. Ignored, with a log line, when called from the
    // metadata provider while it fills the capture being written (a script's "GetProfilerMetaData").
    void ToggleCapture();
    // Milliseconds the calibration loop takes now; the stored calibration stays.
    float Calibrate();

    float GetCalibration() const { return mCalibration; }
    bool IsCapturing() const { return mCapturing.load(std::memory_order_acquire); }
    uint32_t GetCaptureSequence() const { return mCaptureSequence; }

    // One process-wide provider; null removes it.
    static void SetMetaDataCallback(MetaDataCallback callback, void* context);
    // Removes the provider only while it is the one installed with this context.
    static void ClearMetaDataCallback(void* context);

private:
    struct ThreadRecord;

    ThreadRecord* FindThreadRecord() const;
    ThreadRecord* FindOrCreateThreadRecord();
    uint64_t NowMicroseconds() const;
    // The caller holds mLock.
    void StartCapture(uint32_t sequence);
    void StopAndWriteCapture();

    std::atomic<uint32_t> mOwnerThread{0};
    // The OS id of the thread writing a capture, 0 while none is: that thread already holds mLock.
    std::atomic<uint32_t> mWritingThread{0};
    cTimer mCaptureTimer;
    std::atomic<bool> mCapturing{false};
    std::atomic<uint32_t> mZoneCounter{0};
    uint32_t mCaptureSequence = 0;
    float mCalibration = 0.0f;
    volatile uint32_t mCalibrationCounter = 0;

    // Tells this profiler's records apart from those of an earlier instance in the threads' caches.
    uint64_t mInstanceSerial;
    // Guards the record list and capture start, stop and write.
    std::mutex mLock;
    // Never removed while the profiler lives, so a record stays valid after its thread ends.
    std::vector<std::unique_ptr<ThreadRecord>> mRecords;
};

extern std::atomic<cProfiler*> gProfiler;

class cProfileScope
{
public:
    cProfileScope(const char* name, const char* file, int line)
    {
        cProfiler* profiler = gProfiler.load(std::memory_order_acquire);
        if (profiler && profiler->IsCapturing())
            profiler->BeginZone(name, file, line);
    }
    ~cProfileScope()
    {
        cProfiler* profiler = gProfiler.load(std::memory_order_acquire);
        if (profiler && profiler->IsCapturing())
            profiler->EndZone();
    }
    cProfileScope(const cProfileScope&) = delete;
    cProfileScope& operator=(const cProfileScope&) = delete;
};

#define ZARN_PROFILE_CONCAT2(a, b) a##b
#define ZARN_PROFILE_CONCAT(a, b) ZARN_PROFILE_CONCAT2(a, b)
#define ZARN_PROFILE_SCOPE(name) cProfileScope ZARN_PROFILE_CONCAT(profileScope_, __LINE__)(name, __FILE__, __LINE__)
