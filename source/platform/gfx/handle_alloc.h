#pragma once
// 16-bit handles of one resource kind: freed handles are parked until the frame that may still use them has
// executed, then handed out again last-freed first.

#include <cstdint>
#include <vector>

namespace zarn::gfx
{

class cHandleAlloc
{
public:
    explicit cHandleAlloc(uint16_t capacity = 0) { Reset(capacity); }

    void Reset(uint16_t capacity)
    {
        mCapacity = capacity;
        mNext = 0;
        mLive = 0;
        mFree.clear();
        mParked.clear();
    }

    // UINT16_MAX when every handle is in use.
    uint16_t Alloc()
    {
        if (!mFree.empty())
        {
            const uint16_t handle = mFree.back();
            mFree.pop_back();
            ++mLive;
            return handle;
        }
        if (mNext >= mCapacity)
        {
            return UINT16_MAX;
        }
        ++mLive;
        return mNext++;
    }

    void Park(uint16_t handle) { mParked.push_back(handle); }

    // After a frame has executed: the parked handles become free.
    void ReleaseParked()
    {
        for (uint16_t handle : mParked)
        {
            mFree.push_back(handle);
            --mLive;
        }
        mParked.clear();
    }

    uint16_t Capacity() const { return mCapacity; }
    uint16_t Live() const { return mLive; }

private:
    uint16_t mCapacity = 0;
    uint16_t mNext = 0;
    uint16_t mLive = 0;
    std::vector<uint16_t> mFree;
    std::vector<uint16_t> mParked;
};

} // namespace zarn::gfx
