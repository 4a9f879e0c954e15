#pragma once
// The small blocks of one Lua state: its tables, closures, userdata, short strings and their little arrays,
// which make up nearly all of its allocations. Blocks are cut in turn from chunks of kChunkBytes, in classes of
// kGranule bytes up to kLargestBlock, and a freed block goes on its class's free list for the next request
// of that class. Objects made together lie together, and a state that makes and drops many objects at once
// neither walks nor merges the C heap's own free lists, whose upkeep past the caches grows with the number
// of blocks freed. The chunks go back to the heap only with the pool.
//
// The pool does not know the size of a block: its caller gives it, as Lua gives its allocator. A block
// freed with a smaller size than it was made with only goes to a smaller class.

#include <cstddef>
#include <cstdint>

class LuaBlockPool
{
public:
    static constexpr size_t kGranule = 16;
    static constexpr size_t kLargestBlock = 256;
    static constexpr size_t kChunkBytes = size_t(256) << 10;

    LuaBlockPool() = default;
    ~LuaBlockPool();
    LuaBlockPool(const LuaBlockPool&) = delete;
    LuaBlockPool& operator=(const LuaBlockPool&) = delete;

    static bool Holds(size_t size) { return size > 0 && size <= kLargestBlock; }
    static size_t ClassOf(size_t size) { return (size - 1) / kGranule; }

    // A block of at least size bytes (1 to kLargestBlock), or null when the heap refuses a new chunk.
    void* Allocate(size_t size);
    // size is the one the block was allocated or last resized with.
    void Free(void* block, size_t size);

    // Heap chunks held, for the tests.
    size_t GetChunkCount() const { return mChunkCount; }

private:
    static constexpr size_t kClasses = kLargestBlock / kGranule;

    struct FreeBlock
    {
        FreeBlock* next;
    };
    struct Chunk
    {
        Chunk* next;
    };

    bool AddChunk();

    FreeBlock* mFree[kClasses] = {};
    Chunk* mChunks = nullptr;
    size_t mChunkCount = 0;
    // The unused end of the newest chunk.
    char* mNext = nullptr;
    char* mEnd = nullptr;
};
