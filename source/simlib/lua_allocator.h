#pragma once
// The allocator of every Lua state of the program, on the engine heap, with process-wide accounting of the
// bytes in use (logged each time they pass another 100 MB) and optional tracking of the script call sites
// that allocate most ("allocation hot spots").
//
// It keeps Lua's contract for its allocator: osize is the block's size only when the block is not null;
// freeing returns null; a failed allocation returns null and leaves the block as it was; a shrinking
// request never fails. Only allocations that succeeded are counted.

#include <lua.hpp>

class LuaBlockPool;

#include <cstddef>
#include <cstdint>

// The allocator's user data. The simulation sets the state once it exists and clears it before the state
// is closed, so hot-spot tracking never walks a state that is being built or torn down. With a block pool,
// which must outlive the state, the state's small blocks come from it and the rest from the heap; which one
// holds a block follows from the size Lua gives with it.
struct LuaAllocatorContext
{
    lua_State* state = nullptr;
    bool trackHotspots = false;
    LuaBlockPool* blocks = nullptr;
};

constexpr int64_t kLuaAllocReportStep = 0x6400000; // 100 MB

// userData is a LuaAllocatorContext or null.
void* LuaAlloc(void* userData, void* block, size_t oldSize, size_t newSize);

int64_t GetLuaBytesInUse();
int64_t GetLuaAllocReportThreshold();

// Logs the ten call sites with the most allocations seen while tracking was on; the record is kept.
void DumpLuaAllocationHotspots();
