#include "platform/gfx/memory_block.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace zarn::gfx
{

namespace
{

// Vertex, index and instance data made anew every frame comes back to the layer two frames later in blocks of
// the same few sizes: those are kept and handed out again instead of going through the heap each time.
// Heap blocks (header included) come in four sizes for each power of two from 64 bytes, so that at most a
// quarter is unused. A block above 4 MiB (a large texture's upload) goes straight back to the heap, as do
// blocks past 32 MiB kept in all, so that what start-up uploads once is not held for good; a frame's buffers
// (a particle emitter's vertices, an animation flush's stream) stay well inside both. Any thread may make
// memory, so the lists are guarded.
constexpr uint32_t kSmallestBlock = 64;
constexpr uint64_t kLargestKeptBlock = uint64_t(4) << 20;
constexpr uint64_t kMostKeptBytes = uint64_t(32) << 20;
// Class 0 is the smallest block; then four a power of two from 64 bytes up to 4 MiB.
constexpr uint32_t kKeptClasses = 1 + 4 * 16;
static_assert(sizeof(cMemoryBlock) <= kSmallestBlock, "a reference's block is the header alone");

struct cBlockCache
{
    std::mutex lock;
    cMemoryBlock* free[kKeptClasses] = {};
    uint64_t keptBytes = 0;
    uint64_t made = 0;
};

// Never destroyed: blocks are released by static destructors of the back ends as the program ends.
cBlockCache& Cache()
{
    static cBlockCache* cache = new cBlockCache;
    return *cache;
}

// A block of bytes (header included): its class and the heap bytes it takes. Above 64, a class holds the
// sizes whose top three bits (of the size less one) are the same, and takes the largest of them.
struct cSizeClass
{
    uint32_t index;
    uint64_t bytes;
};

uint64_t BytesOfClass(uint32_t index)
{
    return index == 0 ? kSmallestBlock : uint64_t(5 + (index - 1) % 4) << ((index - 1) / 4 + 4);
}

cSizeClass SizeClassOf(uint64_t bytes)
{
    if (bytes <= kSmallestBlock)
        return {0, kSmallestBlock};
    const uint64_t last = bytes - 1;
    const uint32_t top = uint32_t(std::bit_width(last)) - 1;
    const uint32_t index = 1 + (top - 6) * 4 + (uint32_t(last >> (top - 2)) & 3);
    return {index, BytesOfClass(index)};
}

cMemoryBlock* TakeBlock(uint32_t room)
{
    const cSizeClass size = SizeClassOf(uint64_t(sizeof(cMemoryBlock)) + room);
    const bool kept = size.bytes <= kLargestKeptBlock;
    cBlockCache& cache = Cache();
    cMemoryBlock* block = nullptr;
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        if (kept && cache.free[size.index] != nullptr)
        {
            block = cache.free[size.index];
            cache.free[size.index] = block->next;
            cache.keptBytes -= size.bytes;
        }
        else
            ++cache.made;
    }
    if (block == nullptr)
    {
        block = static_cast<cMemoryBlock*>(std::aligned_alloc(alignof(cMemoryBlock), size_t(size.bytes)));
        if (block == nullptr)
            return nullptr;
    }
    block = new (block) cMemoryBlock{};
    block->sizeClass = uint8_t(kept ? size.index : kKeptClasses);
    return block;
}

void GiveBack(cMemoryBlock* block)
{
    const uint32_t index = block->sizeClass;
    if (index < kKeptClasses)
    {
        const uint64_t bytes = BytesOfClass(index);
        cBlockCache& cache = Cache();
        std::lock_guard<std::mutex> guard(cache.lock);
        if (cache.keptBytes + bytes <= kMostKeptBytes)
        {
            block->next = cache.free[index];
            cache.free[index] = block;
            cache.keptBytes += bytes;
            return;
        }
    }
    std::free(block);
}

} // namespace

void ReleaseMemory(const bgfx::Memory* mem)
{
    if (mem == nullptr)
    {
        return;
    }
    cMemoryBlock* block = ToBlock(mem);
    if (block->reference && block->release != nullptr)
    {
        block->release(block->mem.data, block->userData);
    }
    GiveBack(block);
}

void TrimMemoryBlocks()
{
    cBlockCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    for (cMemoryBlock*& list : cache.free)
    {
        while (list != nullptr)
        {
            cMemoryBlock* next = list->next;
            std::free(list);
            list = next;
        }
    }
    cache.keptBytes = 0;
}

} // namespace zarn::gfx

namespace bgfx
{

using zarn::gfx::cMemoryBlock;

const Memory* alloc(uint32_t size)
{
    cMemoryBlock* block = zarn::gfx::TakeBlock(size);
    if (block == nullptr)
    {
        return nullptr;
    }
    block->mem.data = reinterpret_cast<uint8_t*>(block + 1);
    block->mem.size = size;
    return &block->mem;
}

const Memory* copy(const void* data, uint32_t size)
{
    const Memory* mem = alloc(size);
    if (mem != nullptr && size != 0 && data != nullptr)
    {
        std::memcpy(mem->data, data, size);
    }
    return mem;
}

const Memory* makeRef(const void* data, uint32_t size, ReleaseFn releaseFn, void* userData)
{
    cMemoryBlock* block = zarn::gfx::TakeBlock(0);
    if (block == nullptr)
    {
        return nullptr;
    }
    block->mem.data = static_cast<uint8_t*>(const_cast<void*>(data));
    block->mem.size = size;
    block->release = releaseFn;
    block->userData = userData;
    block->reference = true;
    return &block->mem;
}

bool shorten(const Memory* mem, uint32_t size)
{
    if (mem == nullptr)
    {
        return false;
    }
    cMemoryBlock* block = zarn::gfx::ToBlock(mem);
    if (block->reference || size > block->mem.size)
    {
        return false;
    }
    block->mem.size = size;
    return true;
}

void release(const Memory* mem)
{
    zarn::gfx::ReleaseMemory(mem);
}

uint64_t getMemoryBlocksMade()
{
    zarn::gfx::cBlockCache& cache = zarn::gfx::Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    return cache.made;
}

} // namespace bgfx
