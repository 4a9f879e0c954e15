#pragma once
// A bounded queue between exactly one producing and one consuming thread, without locks: the main thread hands
// the mixer its commands through one, and the audio callback never waits on it or allocates. Its room is fixed
// when it is made.

#include <atomic>
#include <cstddef>
#include <memory>

namespace fmodlayer
{

template <typename T> class SpscQueue
{
public:
    // Room for at least `capacity` items (rounded up to a power of two).
    explicit SpscQueue(size_t capacity)
    {
        size_t size = 1;
        while (size < capacity)
            size <<= 1;
        mItems = std::make_unique<T[]>(size);
        mMask = size - 1;
    }
    SpscQueue(const SpscQueue&) = delete;
    SpscQueue& operator=(const SpscQueue&) = delete;

    // Producer only: false when the queue is full (the item is not taken).
    bool Push(const T& item)
    {
        const size_t head = mHead.load(std::memory_order_relaxed);
        if (head - mTail.load(std::memory_order_acquire) > mMask)
            return false;
        mItems[head & mMask] = item;
        mHead.store(head + 1, std::memory_order_release);
        return true;
    }

    // Consumer only: false when nothing is queued.
    bool Pop(T& item)
    {
        const size_t tail = mTail.load(std::memory_order_relaxed);
        if (tail == mHead.load(std::memory_order_acquire))
            return false;
        item = mItems[tail & mMask];
        mTail.store(tail + 1, std::memory_order_release);
        return true;
    }

    size_t Capacity() const { return mMask + 1; }

private:
    std::unique_ptr<T[]> mItems;
    size_t mMask = 0;
    alignas(64) std::atomic<size_t> mHead{0};
    alignas(64) std::atomic<size_t> mTail{0};
};

} // namespace fmodlayer
