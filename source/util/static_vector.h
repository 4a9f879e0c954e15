#pragma once
// A vector of fixed capacity that never allocates: elements live inline, mFreeIndex counts them. Going past
// the capacity, reading or popping an empty vector, or indexing past the end is reported through the engine
// assertion and refused, so nothing is written outside the storage.

#include "util/logger.h"

#include <array>
#include <cstddef>

template <typename T, size_t MaxNumElements> class StaticVector
{
    static_assert(MaxNumElements > 0, "a static vector holds at least one element");

public:
    StaticVector() = default;
    // Copies as many elements as the other vector holds, which a vector of this capacity always takes.
    StaticVector(const StaticVector& vec) { *this = vec; }
    StaticVector& operator=(const StaticVector& vec)
    {
        if (this == &vec || !ZARN_ASSERT(MaxNumElements >= vec.size()))
            return *this;
        for (size_t i = 0; i < vec.size(); ++i)
            mData[i] = vec.mData[i];
        mFreeIndex = vec.size();
        return *this;
    }

    size_t size() const { return mFreeIndex; }
    bool empty() const { return mFreeIndex == 0; }
    bool full() const { return mFreeIndex == MaxNumElements; }
    static constexpr size_t capacity() { return MaxNumElements; }
    void clear() { mFreeIndex = 0; }

    // False when full.
    bool push_back(const T& value)
    {
        if (!ZARN_ASSERT(mFreeIndex < MaxNumElements))
            return false;
        mData[mFreeIndex++] = value;
        return true;
    }
    // Moves every element up by one; false when full.
    bool push_front(const T& value)
    {
        if (!ZARN_ASSERT(mFreeIndex < MaxNumElements))
            return false;
        for (size_t i = mFreeIndex; i > 0; --i)
            mData[i] = mData[i - 1];
        mData[0] = value;
        ++mFreeIndex;
        return true;
    }
    void pop_back()
    {
        if (ZARN_ASSERT(mFreeIndex > 0))
            --mFreeIndex;
    }

    // On an empty vector these report and give the first slot, which always exists.
    T& back() { return mData[ZARN_ASSERT(mFreeIndex > 0) ? mFreeIndex - 1 : 0]; }
    const T& back() const { return mData[ZARN_ASSERT(mFreeIndex > 0) ? mFreeIndex - 1 : 0]; }
    // Past the end this reports and gives the first slot.
    T& operator[](size_t idx) { return mData[ZARN_ASSERT(idx < mFreeIndex) ? idx : 0]; }
    const T& operator[](size_t idx) const { return mData[ZARN_ASSERT(idx < mFreeIndex) ? idx : 0]; }

    T* begin() { return mData.data(); }
    T* end() { return mData.data() + mFreeIndex; }
    const T* begin() const { return mData.data(); }
    const T* end() const { return mData.data() + mFreeIndex; }

private:
    std::array<T, MaxNumElements> mData{};
    size_t mFreeIndex = 0;
};
