#pragma once
// A resource manager whose released resources outlive their last release by two frame boundaries, so that
// GPU work already submitted for the current and the previous frame may still use them. At the last
// release the name entry goes at once (a new load of the name makes a new record) while the record stays
// live and GetResource still returns it; the second OnFrame after the release destroys it and frees the
// handle.
//
// The manager adds OnFrame to its owner's end-of-frame callbacks when constructed; the owner must call
// Shutdown before destroying it. The manager lock is always taken before the pending lock.

#include "systemlib/frame_callback_list.h"
#include "systemlib/resource_manager.h"

#include <algorithm>
#include <mutex>
#include <vector>

template <typename T, typename TRecord = ResourceRecord<T>>
class FrameDelayedResourceManager : public ResourceManager<T, TRecord>
{
    using Base = ResourceManager<T, TRecord>;

public:
    // The owner may be null for a manager that nobody drives frame by frame.
    explicit FrameDelayedResourceManager(FrameCallbackList* owner) : mOwner(owner)
    {
        if (mOwner != nullptr)
            mOwner->Add(this, &FrameDelayedResourceManager::OnFrameCallback);
    }

    ~FrameDelayedResourceManager() override
    {
        // Leaving the callback registered would have the owner call into a destroyed manager.
        if (!ZARN_ASSERT(mShutDown))
            Shutdown();
    }

    // The end-of-frame step: switches releases to the other list and destroys what the list now current
    // received during the frame before last.
    void OnFrame()
    {
        zarninternal::OptionalLock lock(this->mLock, this->TakesLock());
        // The list swapped out keeps its room for the releases of a later frame, so that a steady stream of
        // releases allocates nothing.
        std::vector<uint32_t>& due = mDue;
        {
            zarninternal::OptionalLock pendingLock(mPendingLock, this->TakesLock());
            mCurrentList = 1 - mCurrentList;
            due.clear();
            due.swap(mPending[mCurrentList]);
            ClearPendingMarks(due);
        }
        // Unloaded outside the pending lock: destroying a resource may release another handle of this manager,
        // which then waits its own two boundaries in the current list.
        for (uint32_t handle : due)
            this->DoUnload(static_cast<ResourceHandle>(handle));
        due.clear();
    }

    // Destroys every pending resource now, both lists in order.
    void FlushPending()
    {
        zarninternal::OptionalLock lock(this->mLock, this->TakesLock());
        UnloadAllPending();
    }

    // Destroys every pending resource and leaves the owner's callbacks. Safe to call twice.
    void Shutdown()
    {
        zarninternal::OptionalLock lock(this->mLock, this->TakesLock());
        UnloadAllPending();
        if (mOwner != nullptr && !mShutDown)
            mOwner->Remove(this, &FrameDelayedResourceManager::OnFrameCallback);
        mShutDown = true;
    }

protected:
    void RetireHandle(ResourceHandle handle) override
    {
        zarninternal::OptionalLock pendingLock(mPendingLock, this->TakesLock());
        const auto value = static_cast<uint32_t>(handle);
        if (value >= mPendingMark.size())
            mPendingMark.resize(this->mResources.size(), kNotPending);
        if (mPendingMark[value] == mCurrentList)
            return;
        mPendingMark[value] = static_cast<uint8_t>(mCurrentList);
        mPending[mCurrentList].push_back(value);
    }

    bool IsRetirementPending(ResourceHandle handle) override
    {
        zarninternal::OptionalLock pendingLock(mPendingLock, this->TakesLock());
        const auto value = static_cast<uint32_t>(handle);
        return value < mPendingMark.size() && mPendingMark[value] != kNotPending;
    }

private:
    static void OnFrameCallback(void* context) { static_cast<FrameDelayedResourceManager*>(context)->OnFrame(); }

    // The caller holds the manager lock.
    // Repeats until nothing is pending, since a destroyed resource may release further handles.
    void UnloadAllPending()
    {
        while (true)
        {
            std::vector<uint32_t> due[2];
            {
                zarninternal::OptionalLock pendingLock(mPendingLock, this->TakesLock());
                if (mPending[0].empty() && mPending[1].empty())
                    return;
                due[0].swap(mPending[0]);
                due[1].swap(mPending[1]);
                ClearPendingMarks(due[0]);
                ClearPendingMarks(due[1]);
            }
            for (const std::vector<uint32_t>& list : due)
                for (uint32_t handle : list)
                    this->DoUnload(static_cast<ResourceHandle>(handle));
        }
    }

    // The caller holds the pending lock.
    void ClearPendingMarks(const std::vector<uint32_t>& handles)
    {
        for (uint32_t handle : handles)
            mPendingMark[handle] = kNotPending;
    }

    static constexpr uint8_t kNotPending = 2;

    uint64_t mCurrentList = 0;
    std::mutex mPendingLock;
    std::vector<uint32_t> mPending[2];
    // The list OnFrame destroys from.
    std::vector<uint32_t> mDue;
    // Per handle, the pending list holding it (0 or 1) or kNotPending, so that a release costs the same
    // however many releases wait.
    std::vector<uint8_t> mPendingMark;
    bool mShutDown = false;
    FrameCallbackList* mOwner;
};
