#include "systemlib/profiler.h"

#include "systemlib/profiler_capture.h"
#include "systemlib/thread.h"
#include "util/logger.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

std::atomic<cProfiler*> gProfiler{nullptr};

namespace
{

constexpr uint32_t kCalibrationIncrements = 0x200000;
// Zones a thread opens before it adds them to the profiler's count.
constexpr uint32_t kZoneCountBatch = 1024;

std::atomic<uint64_t> sNextInstanceSerial{1};

std::mutex sMetaDataLock;
cProfiler::MetaDataCallback sMetaDataCallback = nullptr;
void* sMetaDataContext = nullptr;

// Each thread remembers its record of the current profiler; the serial keeps a record of a destroyed
// profiler from being mistaken for one of its successor.
struct ThreadRecordCache
{
    uint64_t serial = 0;
    void* record = nullptr;
};
thread_local ThreadRecordCache tRecordCache;

const char* FileNameOf(const char* path)
{
    if (!path)
        return "";
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

} // namespace

struct cProfiler::ThreadRecord
{
    ProfilerZoneEvent zoneStack[kZoneStackSize];
    // Open zones, counted past the stack's size so that ends pair with their begins; only the zones that
    // fit on the stack are recorded.
    uint32_t depth = 0;
    uint32_t index = 0;
    uint32_t threadId = 0;
    // Zones opened on this thread and not yet added to the profiler's count.
    uint32_t uncountedZones = 0;
    ProfilerEventLog events;
    // Every distinct zone name of the capture once; addresses stay put as it grows.
    std::deque<std::string> names;
    std::unordered_map<std::string_view, uint32_t> nameLookup;
    // Zone names are mostly literals: the last index seen at an address, confirmed by comparing the text,
    // spares a hash lookup per zone.
    struct CachedName
    {
        const char* text = nullptr;
        uint32_t index = 0;
    };
    CachedName nameCache[64];
    ProfilerRecordLock lock;

    uint32_t Intern(const char* name)
    {
        CachedName& cached = nameCache[(reinterpret_cast<uintptr_t>(name) >> 3) & 63];
        if (cached.text == name && names[cached.index] == name)
            return cached.index;
        uint32_t found;
        auto it = nameLookup.find(std::string_view(name));
        if (it != nameLookup.end())
        {
            found = it->second;
        }
        else
        {
            found = uint32_t(names.size());
            names.emplace_back(name);
            nameLookup.emplace(std::string_view(names.back()), found);
        }
        cached.text = name;
        cached.index = found;
        return found;
    }

    void Clear()
    {
        depth = 0;
        uncountedZones = 0;
        events.clear();
        names.clear();
        nameLookup.clear();
        for (CachedName& cached : nameCache)
            cached = CachedName();
    }
};

cProfiler::cProfiler() : mInstanceSerial(sNextInstanceSerial.fetch_add(1))
{
    gProfiler.store(nullptr, std::memory_order_release);
    mCaptureTimer.Reset();
    mCalibration = Calibrate();
}

cProfiler::~cProfiler()
{
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mCapturing.load(std::memory_order_acquire))
            StopAndWriteCapture();
    }
    cProfiler* self = this;
    gProfiler.compare_exchange_strong(self, nullptr);
}

float cProfiler::Calibrate()
{
    cTimer timer;
    for (uint32_t i = 0; i < kCalibrationIncrements; ++i)
        mCalibrationCounter = mCalibrationCounter + 1;
    return timer.GetElapsedSeconds() * 1000.0f;
}

void cProfiler::SetMetaDataCallback(MetaDataCallback callback, void* context)
{
    std::lock_guard<std::mutex> lock(sMetaDataLock);
    sMetaDataCallback = callback;
    sMetaDataContext = context;
}

void cProfiler::ClearMetaDataCallback(void* context)
{
    std::lock_guard<std::mutex> lock(sMetaDataLock);
    if (sMetaDataContext != context)
        return;
    sMetaDataCallback = nullptr;
    sMetaDataContext = nullptr;
}

cProfiler::ThreadRecord* cProfiler::FindThreadRecord() const
{
    const ThreadRecordCache& cache = tRecordCache;
    return cache.serial == mInstanceSerial ? static_cast<ThreadRecord*>(cache.record) : nullptr;
}

cProfiler::ThreadRecord* cProfiler::FindOrCreateThreadRecord()
{
    if (ThreadRecord* record = FindThreadRecord())
        return record;
    auto record = std::make_unique<ThreadRecord>();
    record->threadId = zarn::GetOsThreadId();
    ThreadRecord* raw = record.get();
    {
        std::lock_guard<std::mutex> lock(mLock);
        record->index = uint32_t(mRecords.size());
        mRecords.push_back(std::move(record));
    }
    tRecordCache.serial = mInstanceSerial;
    tRecordCache.record = raw;
    return raw;
}

uint64_t cProfiler::NowMicroseconds() const
{
    return static_cast<uint64_t>(mCaptureTimer.GetElapsedSeconds() * 1000000.0f);
}

void cProfiler::BeginZone(const char* name, const char* file, int32_t line)
{
    if (!mCapturing.load(std::memory_order_acquire))
        return;
    ThreadRecord* record = FindOrCreateThreadRecord();

    std::lock_guard<ProfilerRecordLock> lock(record->lock);
    // Counted in batches: a shared counter changed by every zone of every thread costs a zone a quarter of its
    // time, and the count only bounds a capture's length.
    if (++record->uncountedZones == kZoneCountBatch)
    {
        mZoneCounter.fetch_add(kZoneCountBatch, std::memory_order_relaxed);
        record->uncountedZones = 0;
    }
    const uint32_t depth = record->depth++;
    if (depth >= kZoneStackSize)
        return;
    ProfilerZoneEvent& slot = record->zoneStack[depth];
    slot.nameIndex = record->Intern(name ? name : "");
    slot.time = NowMicroseconds();
    slot.type = 'B';
    slot.file = FileNameOf(file);
    slot.line = line;
    record->events.push_back(slot);
}

void cProfiler::EndZone()
{
    if (!mCapturing.load(std::memory_order_acquire))
        return;
    ThreadRecord* record = FindThreadRecord();
    if (!record)
        return;
    {
        std::lock_guard<ProfilerRecordLock> lock(record->lock);
        if (record->depth == 0)
            return;
        const uint32_t depth = --record->depth;
        if (depth < kZoneStackSize)
        {
            ProfilerZoneEvent& slot = record->zoneStack[depth];
            slot.time = NowMicroseconds();
            slot.type = 'E';
            record->events.push_back(slot);
        }
        if (depth != 0)
            return;
    }

    if (mZoneCounter.load(std::memory_order_relaxed) <= kAutoWriteZoneCount ||
        record->threadId != mOwnerThread.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> lock(mLock);
    if (!mCapturing.load(std::memory_order_acquire) || mZoneCounter.load() <= kAutoWriteZoneCount)
        return;
    const uint32_t sequence = mCaptureSequence + 1;
    StopAndWriteCapture();
    StartCapture(sequence);
}

void cProfiler::ToggleCapture()
{
    if (mWritingThread.load(std::memory_order_acquire) == zarn::GetOsThreadId())
    {
        if (gLogger)
            gLogger->Printf(LogLevel_Warning, LogChannel_General,
                            "Profiler capture toggled while it is being written; ignored");
        return;
    }
    std::lock_guard<std::mutex> lock(mLock);
    if (mCapturing.load(std::memory_order_acquire))
        StopAndWriteCapture();
    else
        StartCapture(0);
}

void cProfiler::StartCapture(uint32_t sequence)
{
    mOwnerThread.store(zarn::GetOsThreadId(), std::memory_order_relaxed);
    for (const auto& record : mRecords)
    {
        std::lock_guard<ProfilerRecordLock> recordLock(record->lock);
        record->Clear();
    }
    mZoneCounter.store(0, std::memory_order_relaxed);
    mCaptureSequence = sequence;
    mCaptureTimer.Reset();
    mCapturing.store(true, std::memory_order_release);
}

void cProfiler::StopAndWriteCapture()
{
    // Cleared first: zones opened by the metadata provider or the file layer while writing are not recorded.
    mCapturing.store(false, std::memory_order_release);

    MetaDataCallback callback;
    void* context;
    {
        std::lock_guard<std::mutex> lock(sMetaDataLock);
        callback = sMetaDataCallback;
        context = sMetaDataContext;
    }
    mWritingThread.store(zarn::GetOsThreadId(), std::memory_order_release);
    std::vector<std::string> metaData;
    if (callback)
        metaData = callback(context);
    std::vector<ProfilerCaptureThread> threads;
    threads.reserve(mRecords.size());
    for (const auto& record : mRecords)
        threads.push_back({&record->lock, &record->events, &record->names, record->threadId});
    WriteProfilerCapture(kCapturePath, metaData, threads);
    mWritingThread.store(0, std::memory_order_release);
}
