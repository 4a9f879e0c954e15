/*
 * Hands out blocks from the free list of their size class, or else cuts them from the newest
 * chunk. Freed blocks hold the list links in their own memory, so a free costs no extra storage.
 * Chunks are linked only so that the destructor can release them.
 */
#include "simlib/lua_block_pool.h"

#include <new>

namespace
{

// The link's size rounded up to a whole granule, (8 + 15) / 16 * 16 = 16 with 8-byte pointers, so
// blocks after it stay on granule boundaries.
constexpr size_t kHeaderBytes = (sizeof(void*) + LuaBlockPool::kGranule - 1) / LuaBlockPool::kGranule *
                                LuaBlockPool::kGranule;

} // namespace

LuaBlockPool::~LuaBlockPool()
{
    while (mChunks != nullptr)
    {
        Chunk* next = mChunks->next;
        ::operator delete(static_cast<void*>(mChunks));
        mChunks = next;
    }
}

bool LuaBlockPool::AddChunk()
{
    void* memory = ::operator new(kChunkBytes, std::nothrow);
    if (memory == nullptr)
        return false;
    Chunk* chunk = static_cast<Chunk*>(memory);
    chunk->next = mChunks;
    mChunks = chunk;
    ++mChunkCount;
    mNext = static_cast<char*>(memory) + kHeaderBytes;
    mEnd = static_cast<char*>(memory) + kChunkBytes;
    return true;
}

void* LuaBlockPool::Allocate(size_t size)
{
    const size_t type = ClassOf(size);
    if (FreeBlock* block = mFree[type])
    {
        mFree[type] = block->next;
        // The next request of the class takes the new head: past the caches, asking for it now hides the wait.
        if (mFree[type] != nullptr)
            __builtin_prefetch(mFree[type], 1);
        return block;
    }
    // A request of 20 bytes has class 1 and takes 32.
    const size_t bytes = (type + 1) * kGranule;
    // When a new chunk is needed, the old one's remaining tail is given up.
    if (size_t(mEnd - mNext) < bytes && !AddChunk())
        return nullptr;
    void* block = mNext;
    mNext += bytes;
    return block;
}

void LuaBlockPool::Free(void* block, size_t size)
{
    FreeBlock* item = static_cast<FreeBlock*>(block);
    const size_t type = ClassOf(size);
    item->next = mFree[type];
    mFree[type] = item;
}
