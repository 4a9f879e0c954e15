#include "simlib/lua_block_pool.h"

#include <cstdint>
#include <new>

namespace
{

constexpr size_t kHeaderBytes = (sizeof(void*) + LuaBlockPool::kGranule - 1) / LuaBlockPool::kGranule *
                                LuaBlockPool::kGranule;
constexpr size_t kLineBytes = 64;

// The bytes to pass over before a new block of the size at the address, so that the block spans no more cache
// lines than its size needs. A script's loop over its objects reads a table's or a userdata's header, a few
// dozen bytes, from each one it comes to; one lying across two lines costs it two misses where one would do.
size_t BytesBeforeLine(const char* at, size_t bytes)
{
    const size_t offset = size_t(reinterpret_cast<uintptr_t>(at) % kLineBytes);
    const size_t lines = (bytes + kLineBytes - 1) / kLineBytes;
    return offset + bytes > lines * kLineBytes ? kLineBytes - offset : 0;
}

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
    const size_t bytes = (type + 1) * kGranule;
    size_t skipped = BytesBeforeLine(mNext, bytes);
    if (size_t(mEnd - mNext) < skipped + bytes)
    {
        if (!AddChunk())
            return nullptr;
        skipped = BytesBeforeLine(mNext, bytes);
    }
    // What is passed over is a block of a smaller class, for the next request of that class.
    if (skipped > 0)
    {
        Free(mNext, skipped);
        mNext += skipped;
    }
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
