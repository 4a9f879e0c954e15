#pragma once
// Block allocator for the component pools and the entities' world nodes. Items come from blocks of a fixed
// number of items; a released item goes on a free list threaded through its own first bytes, so creating and
// destroying objects touches the heap only when every item of every block is in use. Blocks are freed only
// with the pool.
//
// The blocks are cut one after another from larger heap chunks, each chunk holding twice the blocks of the
// one before. An update phase walks a type's components in the order they were made; were every block a heap
// allocation of its own, the blocks of all types and the entities' own allocations would interleave, and a
// walk over one type past the caches would restart the hardware's prefetching at every block.

#include "util/logger.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// The face the component factory sees: pools of different classes behind one base type.
template <class Base> class PoolBase
{
public:
    virtual ~PoolBase() = default;
    virtual Base* Create() = 0;
    virtual void Release(Base* item) = 0;
};

// Items start at multiples of Alignment as well as of their type's own: a pool whose passes read a few lines of
// each item asks for 64, so that no item spreads over one line more than it needs.
template <class T, class Base = T, size_t Alignment = alignof(T)> class Pool : public PoolBase<Base>
{
public:
    // The first block exists from construction.
    explicit Pool(uint32_t blockSize) : mBlockSize(std::max<uint32_t>(blockSize, 1u)) { AddBlock(); }

    ~Pool() override
    {
        // Objects still out would be left pointing into freed blocks.
        ZARN_ASSERT(mCurrent == 0);
        while (mChunks != nullptr)
        {
            Chunk* next = mChunks->next;
            ::operator delete(static_cast<void*>(mChunks), std::align_val_t(kChunkAlignment));
            mChunks = next;
        }
    }

    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // A T made from the arguments (default-constructed without any) in a free item.
    template <class... Args> T* Allocate(Args&&... args)
    {
        if (mCurrent == mBlockSize * mBlockCount)
            AddBlock();
        FreeItem* item = mFreeHead;
        mFreeHead = item->next;
        // The next Allocate hands out the new head; past the caches, asking for it now hides the wait.
        if (mFreeHead != nullptr)
        {
            __builtin_prefetch(mFreeHead, 1);
            __builtin_prefetch(reinterpret_cast<const char*>(mFreeHead) + kStride - 1, 1);
        }
        ++mAllocations;
        ++mCurrent;
        mPeak = std::max(mPeak, mCurrent);
        ASAN_UNPOISON_MEMORY_REGION(item, kStride);
        return new (static_cast<void*>(item)) T(std::forward<Args>(args)...);
    }

    // Runs the destructor and keeps the item for the next Allocate. Under the address sanitizer the item past
    // its link is poisoned until it is handed out again, so that a use of a freed object is reported as a use
    // of freed heap memory would be.
    void Free(T* object)
    {
        object->~T();
        FreeItem* item = reinterpret_cast<FreeItem*>(object);
        item->next = mFreeHead;
        ASAN_POISON_MEMORY_REGION(reinterpret_cast<char*>(item) + sizeof(FreeItem), kStride - sizeof(FreeItem));
        mFreeHead = item;
        --mCurrent;
        ++mReleases;
    }

    Base* Create() override { return Allocate(); }
    void Release(Base* item) override { Free(static_cast<T*>(item)); }

    uint32_t GetBlockSize() const { return mBlockSize; }
    uint32_t GetCurrent() const { return mCurrent; }
    uint32_t GetBlockCount() const { return mBlockCount; }
    uint32_t GetReleases() const { return mReleases; }
    uint32_t GetAllocations() const { return mAllocations; }
    uint32_t GetPeak() const { return mPeak; }

private:
    struct FreeItem
    {
        FreeItem* next;
    };
    struct Chunk
    {
        Chunk* next;
    };

    // A chunk holds at most this many blocks and, unless a single block is larger, at most this many bytes:
    // growth stays geometric while a pool is small, and a large pool reserves no more than a few MiB ahead.
    static constexpr size_t kMaxBlocksPerChunk = 64;
    static constexpr size_t kMaxChunkBytes = size_t(4) << 20;

    static constexpr size_t kAlignment = std::max({alignof(T), alignof(Chunk), Alignment});
    static constexpr size_t kStride =
        (std::max(sizeof(T), sizeof(FreeItem)) + kAlignment - 1) / kAlignment * kAlignment;
    // A chunk's items start on a cache line, so that those of a stride of whole lines each start on one: an item
    // spread over one line more than it needs costs a pass over many of them a wait more for each.
    static constexpr size_t kLine = 64;
    static constexpr size_t kChunkAlignment = std::max(kAlignment, kLine);
    static constexpr size_t kHeader = (sizeof(Chunk) + kChunkAlignment - 1) / kChunkAlignment * kChunkAlignment;

    // The new block's items go first on the free list, first to last, ahead of whatever was free before.
    void AddBlock()
    {
        if (mChunkBlocksLeft == 0)
            AddChunk();
        char* items = mNextBlock;
        mNextBlock += BlockBytes();
        --mChunkBlocksLeft;
        for (uint32_t i = 0; i < mBlockSize; ++i)
        {
            FreeItem* item = reinterpret_cast<FreeItem*>(items + kStride * i);
            item->next = i + 1 < mBlockSize ? reinterpret_cast<FreeItem*>(items + kStride * (i + 1)) : mFreeHead;
        }
        ++mBlockCount;
        mFreeHead = reinterpret_cast<FreeItem*>(items);
    }

    size_t BlockBytes() const { return kStride * mBlockSize; }

    void AddChunk()
    {
        const size_t fitting = std::max<size_t>(kMaxChunkBytes / BlockBytes(), 1);
        const size_t blocks = std::min(mNextChunkBlocks, fitting);
        void* memory = ::operator new(kHeader + BlockBytes() * blocks, std::align_val_t(kChunkAlignment));
        Chunk* chunk = static_cast<Chunk*>(memory);
        chunk->next = nullptr;
        if (mLastChunk != nullptr)
            mLastChunk->next = chunk;
        else
            mChunks = chunk;
        mLastChunk = chunk;
        mNextBlock = static_cast<char*>(memory) + kHeader;
        mChunkBlocksLeft = blocks;
        mNextChunkBlocks = std::min(mNextChunkBlocks * 2, kMaxBlocksPerChunk);
    }

    Chunk* mChunks = nullptr;
    Chunk* mLastChunk = nullptr;
    // Where the current chunk's next block starts, and how many blocks it has left.
    char* mNextBlock = nullptr;
    size_t mChunkBlocksLeft = 0;
    size_t mNextChunkBlocks = 1;
    FreeItem* mFreeHead = nullptr;
    uint32_t mBlockSize;
    uint32_t mCurrent = 0;
    uint32_t mBlockCount = 0;
    uint32_t mReleases = 0;
    uint32_t mAllocations = 0;
    uint32_t mPeak = 0;
};
