#pragma once
// Block allocator for the component pools. Items come from blocks of a fixed number of items; a released
// item goes on a free list threaded through its own first bytes, so creating and destroying objects touches
// the heap only when every item of every block is in use. Blocks are freed only with the pool.

#include "util/logger.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

// The face the component factory sees: pools of different classes behind one base type.
template <class Base> class PoolBase
{
public:
    virtual ~PoolBase() = default;
    virtual Base* Create() = 0;
    virtual void Release(Base* item) = 0;
};

template <class T, class Base = T> class Pool : public PoolBase<Base>
{
public:
    // The first block exists from construction.
    explicit Pool(uint32_t blockSize) : mBlockSize(std::max<uint32_t>(blockSize, 1u)) { AddBlock(); }

    ~Pool() override
    {
        // Objects still out would be left pointing into freed blocks.
        ZARN_ASSERT(mCurrent == 0);
        while (mBlocks != nullptr)
        {
            Block* next = mBlocks->next;
            ::operator delete(static_cast<void*>(mBlocks), std::align_val_t(kAlignment));
            mBlocks = next;
        }
    }

    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // A default-constructed T in a free item.
    T* Allocate()
    {
        if (mCurrent == mBlockSize * mBlockCount)
            AddBlock();
        FreeItem* item = mFreeHead;
        mFreeHead = item->next;
        ++mAllocations;
        ++mCurrent;
        mPeak = std::max(mPeak, mCurrent);
        return new (static_cast<void*>(item)) T();
    }

    // Runs the destructor and keeps the item for the next Allocate.
    void Free(T* object)
    {
        object->~T();
        FreeItem* item = reinterpret_cast<FreeItem*>(object);
        item->next = mFreeHead;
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
    struct Block
    {
        Block* next;
    };

    static constexpr size_t kAlignment = std::max(alignof(T), alignof(Block));
    static constexpr size_t kStride =
        (std::max(sizeof(T), sizeof(FreeItem)) + kAlignment - 1) / kAlignment * kAlignment;
    static constexpr size_t kHeader = (sizeof(Block) + kAlignment - 1) / kAlignment * kAlignment;

    // The new block's items go first on the free list, first to last, ahead of whatever was free before.
    void AddBlock()
    {
        void* memory = ::operator new(kHeader + kStride * mBlockSize, std::align_val_t(kAlignment));
        Block* block = static_cast<Block*>(memory);
        block->next = nullptr;
        char* items = static_cast<char*>(memory) + kHeader;
        for (uint32_t i = 0; i < mBlockSize; ++i)
        {
            FreeItem* item = reinterpret_cast<FreeItem*>(items + kStride * i);
            item->next = i + 1 < mBlockSize ? reinterpret_cast<FreeItem*>(items + kStride * (i + 1)) : mFreeHead;
        }
        if (mLastBlock != nullptr)
            mLastBlock->next = block;
        else
            mBlocks = block;
        mLastBlock = block;
        ++mBlockCount;
        mFreeHead = reinterpret_cast<FreeItem*>(items);
    }

    Block* mBlocks = nullptr;
    Block* mLastBlock = nullptr;
    FreeItem* mFreeHead = nullptr;
    uint32_t mBlockSize;
    uint32_t mCurrent = 0;
    uint32_t mBlockCount = 0;
    uint32_t mReleases = 0;
    uint32_t mAllocations = 0;
    uint32_t mPeak = 0;
};
