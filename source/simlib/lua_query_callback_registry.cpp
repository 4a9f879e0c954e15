/*
 * Keeps pending query callbacks in a map by handle, with one mutex guarding the map and the handle
 * counter. Registering adds an entry, and completing or cancelling removes it.
 */
#include "simlib/lua_query_callback_registry.h"

#include "simlib/sim_log.h"
#include "util/logger.h"

#include <cinttypes>
#include <vector>

LuaQueryCallbackRegistry* gLuaQueryCallbackRegistry = nullptr;

uint64_t LuaQueryCallbackRegistry::Register(const cSimulation* simulation, int32_t luaReference)
{
    std::lock_guard<std::mutex> lock(mLock);
    const uint64_t handle = mNextHandle++;
    mPending[handle] = PendingCallback{simulation, luaReference};
    return handle;
}

bool LuaQueryCallbackRegistry::Complete(uint64_t handle, PendingCallback& out)
{
    // Lookup and removal share one lock, so if a completion races with a cancellation or another
    // completion, only one of them gets the entry; the others find nothing.
    std::lock_guard<std::mutex> lock(mLock);
    const auto found = mPending.find(handle);
    if (found == mPending.end())
        return false;
    out = found->second;
    mPending.erase(found);
    return true;
}

size_t LuaQueryCallbackRegistry::CancelForSimulation(const cSimulation* simulation)
{
    // Collects the handles under the lock so that they can still be logged after their entries are
    // gone.
    std::vector<uint64_t> cancelled;
    {
        std::lock_guard<std::mutex> lock(mLock);
        for (auto it = mPending.begin(); it != mPending.end();)
        {
            if (it->second.simulation == simulation)
            {
                cancelled.push_back(it->first);
                // erase returns the next entry, so the iterator advances here without the
                // increment below.
                it = mPending.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }
    // Logged outside the lock: the logger may be slow, and a query finishing meanwhile only waits on it.
    for (const uint64_t handle : cancelled)
        SimLog(LogLevel_Normal, LogChannel_Network, "Cancelling LuaQueryCallback handle [%" PRIu64 "]", handle);
    return cancelled.size();
}

size_t LuaQueryCallbackRegistry::GetPendingCount() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mPending.size();
}
