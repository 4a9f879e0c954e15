#pragma once
// Block allocator whose items stay constructed while free. The entity pool uses it: an entity is put back in
// its default state by its owner rather than destroyed, so the buffers of its vectors and tag set survive for
// the next entity and creating entities touches the heap only when every item of every block is in use.

#include "util/logger.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

template <class T> class RecyclingPool
{
public:
    explicit RecyclingPool(uint32_t blockSize) : mBlockSize(std::max<uint32_t>(blockSize, 1u)) { AddBlock(); }

    ~RecyclingPool() { ZARN_ASSERT(mCurrent == 0); }

    RecyclingPool(const RecyclingPool&) = delete;
    RecyclingPool& operator=(const RecyclingPool&) = delete;

    // A free item, in the state its owner left it at Recycle (or default-constructed).
    T* Acquire()
    {
        if (mFree.empty())
            AddBlock();
        T* item = mFree.back();
        mFree.pop_back();
        ++mAllocations;
        ++mCurrent;
        mPeak = std::max(mPeak, mCurrent);
        return item;
    }

    // The item that the Acquire after the next ahead ones will hand out, or null when the free items run out
    // first; for the owner to ask for its memory before it needs it.
    const T* PeekAhead(size_t ahead) const { return ahead < mFree.size() ? mFree[mFree.size() - 1 - ahead] : nullptr; }

    // The owner has already reset the item.
    void Recycle(T* item)
    {
        mFree.push_back(item);
        --mCurrent;
        ++mReleases;
    }

    uint32_t GetBlockSize() const { return mBlockSize; }
    uint32_t GetCurrent() const { return mCurrent; }
    uint32_t GetBlockCount() const { return uint32_t(mBlocks.size()); }
    uint32_t GetReleases() const { return mReleases; }
    uint32_t GetAllocations() const { return mAllocations; }
    uint32_t GetPeak() const { return mPeak; }

private:
    // The block's first item is handed out first.
    void AddBlock()
    {
        mBlocks.push_back(std::make_unique<T[]>(mBlockSize));
        T* items = mBlocks.back().get();
        mFree.reserve(size_t(mBlockSize) * mBlocks.size());
        for (uint32_t i = mBlockSize; i > 0; --i)
            mFree.push_back(&items[i - 1]);
    }

    std::vector<std::unique_ptr<T[]>> mBlocks;
    std::vector<T*> mFree;
    uint32_t mBlockSize;
    uint32_t mCurrent = 0;
    uint32_t mReleases = 0;
    uint32_t mAllocations = 0;
    uint32_t mPeak = 0;
};
