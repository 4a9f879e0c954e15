#include "systemlib/profiler_event_log.h"

#include <mutex>

namespace
{

// The chunks of logs that are gone. The program makes its profiler more than once, and each has its threads'
// logs; a bound keeps a large capture from holding its memory for ever.
constexpr size_t kMostSpareChunks = 512;

std::mutex sSpareLock;

// Never destroyed: a log may go during the process's exit, after any static that could hold the chunks.
std::vector<std::unique_ptr<ProfilerZoneEvent[]>>& Spares()
{
    static auto* sSpares = new std::vector<std::unique_ptr<ProfilerZoneEvent[]>>();
    return *sSpares;
}

} // namespace

ProfilerEventLog::~ProfilerEventLog()
{
    std::lock_guard<std::mutex> lock(sSpareLock);
    auto& spares = Spares();
    for (Chunk& chunk : mChunks)
    {
        if (spares.size() >= kMostSpareChunks)
            break;
        spares.push_back(std::move(chunk));
    }
}

void ProfilerEventLog::AddChunk()
{
    {
        std::lock_guard<std::mutex> lock(sSpareLock);
        auto& spares = Spares();
        if (!spares.empty())
        {
            mChunks.push_back(std::move(spares.back()));
            spares.pop_back();
            return;
        }
    }
    mChunks.push_back(std::make_unique<ProfilerZoneEvent[]>(kChunkEvents));
}
