#include "simlib/lua_allocator.h"

#include "simlib/lua_block_pool.h"
#include "simlib/sim_log.h"
#include "systemlib/memory_accounting.h"
#include "util/logger.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace
{

constexpr int kHotspotLevels = 5;

struct Hotspot
{
    std::string text;
    int64_t count = 0;
    int64_t bytes = 0;
};

int64_t sBytesInUse = 0;
int64_t sReportThreshold = 0;

std::map<uint64_t, Hotspot>& Hotspots()
{
    static std::map<uint64_t, Hotspot> sHotspots;
    return sHotspots;
}

uint64_t MurmurHash64A(const void* key, size_t length, uint64_t seed)
{
    const uint64_t m = 0xc6a4a7935bd1e995ull;
    const int r = 47;
    uint64_t h = seed ^ (length * m);
    const unsigned char* data = static_cast<const unsigned char*>(key);
    const size_t blocks = length / 8;
    for (size_t i = 0; i < blocks; ++i)
    {
        uint64_t k;
        std::memcpy(&k, data + i * 8, 8);
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    const unsigned char* tail = data + blocks * 8;
    switch (length & 7)
    {
    case 7:
        h ^= uint64_t(tail[6]) << 48;
        [[fallthrough]];
    case 6:
        h ^= uint64_t(tail[5]) << 40;
        [[fallthrough]];
    case 5:
        h ^= uint64_t(tail[4]) << 32;
        [[fallthrough]];
    case 4:
        h ^= uint64_t(tail[3]) << 24;
        [[fallthrough]];
    case 3:
        h ^= uint64_t(tail[2]) << 16;
        [[fallthrough]];
    case 2:
        h ^= uint64_t(tail[1]) << 8;
        [[fallthrough]];
    case 1:
        h ^= uint64_t(tail[0]);
        h *= m;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

// The part of a stack record that names the call site; the rest (frame pointers) differs between calls
// made from the same place.
struct CallSite
{
    char source[LUA_IDSIZE];
    int32_t line;
    int32_t lineDefined;
};

// Runs inside the allocator, so it allocates nothing from the Lua heap: the records are read with
// lua_getstack and lua_getinfo only, and the text is built on the engine heap.
void TrackAllocation(lua_State* L, size_t oldSize, size_t newSize)
{
    lua_Debug records[kHotspotLevels];
    CallSite sites[kHotspotLevels];
    std::memset(sites, 0, sizeof(sites));
    int count = 0;
    for (int level = 0; level < kHotspotLevels; ++level)
    {
        if (lua_getstack(L, level, &records[count]) == 0 || lua_getinfo(L, "Sln", &records[count]) == 0)
            break;
        // Only the text: the bytes after its end are whatever the stack held, and they would split one call
        // site into many.
        std::strncpy(sites[count].source, records[count].short_src, sizeof(sites[count].source) - 1);
        sites[count].line = records[count].currentline;
        sites[count].lineDefined = records[count].linedefined;
        ++count;
    }
    if (count == 0)
        return;
    const uint64_t hash = MurmurHash64A(sites, sizeof(CallSite) * size_t(count), 0);
    try
    {
        Hotspot& spot = Hotspots()[hash];
        ++spot.count;
        spot.bytes += int64_t(newSize) - int64_t(oldSize);
        if (spot.text.empty())
        {
            spot.text = "stack traceback:";
            for (int i = 0; i < count; ++i)
            {
                char line[LUA_IDSIZE + 160];
                const char* name = records[i].name != nullptr ? records[i].name : "?";
                std::snprintf(line, sizeof(line), "\n\t%s:%d: in %s", records[i].short_src, records[i].currentline,
                              name);
                spot.text += line;
            }
        }
    }
    catch (...)
    {
        // Out of engine memory: the record misses one allocation; nothing may unwind into the interpreter.
    }
}

void CountAllocation(int64_t delta)
{
    sBytesInUse += delta;
    if (sBytesInUse > sReportThreshold)
    {
        sReportThreshold += kLuaAllocReportStep;
        SimLog(LogLevel_Normal, LogChannel_General, "Changing Lua alloc treshold to %dMB",
               int(sReportThreshold / 1048576));
    }
}

} // namespace

namespace
{

void* HeapResize(void* block, size_t oldSize, size_t newSize)
{
    // The heap grows or shrinks the block in place where it can: tables, strings and stacks grow by doubling,
    // and a copy each time would cost as much again.
    void* resized = block != nullptr ? zarn::ResizeHeapBlock(block, newSize) : ::operator new(newSize, std::nothrow);
    if (resized == nullptr)
    {
        // Lua counts on a shrinking block never failing; the old block is large enough to stay.
        if (block != nullptr && newSize <= oldSize)
        {
            CountAllocation(int64_t(newSize) - int64_t(oldSize));
            return block;
        }
        return nullptr;
    }
    CountAllocation(int64_t(newSize) - int64_t(oldSize));
    return resized;
}

// A block moves between the pool and the heap when its size crosses the pool's largest, and between the
// pool's classes when it changes class.
void* PoolResize(LuaBlockPool& pool, void* block, size_t oldSize, size_t newSize)
{
    const bool oldPooled = block != nullptr && LuaBlockPool::Holds(oldSize);
    const bool newPooled = LuaBlockPool::Holds(newSize);
    if (!oldPooled && !newPooled)
        return HeapResize(block, oldSize, newSize);
    if (oldPooled && newPooled && LuaBlockPool::ClassOf(oldSize) == LuaBlockPool::ClassOf(newSize))
    {
        CountAllocation(int64_t(newSize) - int64_t(oldSize));
        return block;
    }
    void* moved = newPooled ? pool.Allocate(newSize) : ::operator new(newSize, std::nothrow);
    if (moved == nullptr)
    {
        // A shrinking block stays where it is; once its size is the pool's, the pool keeps it for good.
        if (block != nullptr && newSize <= oldSize)
        {
            CountAllocation(int64_t(newSize) - int64_t(oldSize));
            return block;
        }
        return nullptr;
    }
    if (block != nullptr)
    {
        std::memcpy(moved, block, std::min(oldSize, newSize));
        if (oldPooled)
            pool.Free(block, oldSize);
        else
            ::operator delete(block);
    }
    CountAllocation(int64_t(newSize) - int64_t(oldSize));
    return moved;
}

} // namespace

void* LuaAlloc(void* userData, void* block, size_t oldSize, size_t newSize)
{
    // Without a block, oldSize tells the kind of object being made, not a size.
    if (block == nullptr)
        oldSize = 0;
    const LuaAllocatorContext* context = static_cast<const LuaAllocatorContext*>(userData);
    if (context != nullptr && context->trackHotspots && context->state != nullptr)
        TrackAllocation(context->state, oldSize, newSize);
    LuaBlockPool* pool = context != nullptr ? context->blocks : nullptr;

    if (newSize == 0)
    {
        if (block != nullptr)
        {
            if (pool != nullptr && LuaBlockPool::Holds(oldSize))
                pool->Free(block, oldSize);
            else
                ::operator delete(block);
            CountAllocation(-int64_t(oldSize));
        }
        return nullptr;
    }
    return pool != nullptr ? PoolResize(*pool, block, oldSize, newSize) : HeapResize(block, oldSize, newSize);
}

int64_t GetLuaBytesInUse()
{
    return sBytesInUse;
}

int64_t GetLuaAllocReportThreshold()
{
    return sReportThreshold;
}

void DumpLuaAllocationHotspots()
{
    std::vector<Hotspot> spots;
    spots.reserve(Hotspots().size());
    for (const auto& entry : Hotspots())
        spots.push_back(entry.second);
    std::stable_sort(spots.begin(), spots.end(), [](const Hotspot& a, const Hotspot& b) { return a.count > b.count; });
    SimLogText(LogLevel_Normal, LogChannel_General, "============== Top 10 allocation hotspots ====\n");
    for (size_t i = 0; i < spots.size() && i < 10; ++i)
    {
        SimLog(LogLevel_Normal, LogChannel_General, " %d - %lld allocations (for %lld bytes)\n", int(i),
               static_cast<long long>(spots[i].count), static_cast<long long>(spots[i].bytes));
        SimLog(LogLevel_Normal, LogChannel_General, "%s\n", spots[i].text.c_str());
    }
    SimLogText(LogLevel_Normal, LogChannel_General, "==============================================\n");
}
