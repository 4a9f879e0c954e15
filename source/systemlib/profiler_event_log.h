#pragma once
// One thread's recorded zone events. They are stored in fixed chunks that never move, so that recording a zone
// never copies the events before it, and the chunks stay with the log when a capture ends: the next capture
// writes into memory that is already there instead of growing into fresh pages zone by zone. Chunks of a log
// that goes are kept for the next log, up to a bound.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// One begin or end of a zone on one thread. The name is an index into that thread's list of names, so that
// recording a zone copies no text; 32 bytes, so a long capture costs half the memory (and page faults).
struct ProfilerZoneEvent
{
    // Microseconds since the capture started.
    uint64_t time = 0;
    // The text after the last '\\' of the source path given (the whole path when it has none); not owned.
    const char* file = "";
    uint32_t nameIndex = 0;
    int32_t line = 0;
    char type = 'B'; // 'B' begin, 'E' end
};

class ProfilerEventLog
{
public:
    // 128 KiB of events a chunk.
    static constexpr size_t kChunkEvents = 4096;

    ProfilerEventLog() = default;
    ~ProfilerEventLog();
    ProfilerEventLog(const ProfilerEventLog&) = delete;
    ProfilerEventLog& operator=(const ProfilerEventLog&) = delete;

    void push_back(const ProfilerZoneEvent& event)
    {
        const size_t chunk = mSize / kChunkEvents;
        if (chunk == mChunks.size())
            AddChunk();
        mChunks[chunk][mSize % kChunkEvents] = event;
        ++mSize;
    }
    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    const ProfilerZoneEvent& operator[](size_t i) const { return mChunks[i / kChunkEvents][i % kChunkEvents]; }
    // Empties the log and keeps its chunks.
    void clear() { mSize = 0; }

private:
    using Chunk = std::unique_ptr<ProfilerZoneEvent[]>;
    void AddChunk();

    std::vector<Chunk> mChunks;
    size_t mSize = 0;
};
