#pragma once
// The scripts' callbacks waiting for asynchronous queries, by handle. A query registers its callback on the
// main thread and may finish on any thread; its answer reaches Lua only while the callback is still
// pending. When a simulation's TheSim goes, its callbacks are cancelled, so that a late answer finds
// nothing to call into a closed state. One registry in the process, made and deleted by the game object.

#include <cstdint>
#include <map>
#include <mutex>

class cSimulation;

class LuaQueryCallbackRegistry
{
public:
    struct PendingCallback
    {
        const cSimulation* simulation = nullptr;
        // Registry reference of the callback in the simulation's Lua state.
        int32_t luaReference = -2;
    };

    // A handle that is never 0 and never reused in this registry.
    uint64_t Register(const cSimulation* simulation, int32_t luaReference);
    // Takes the callback out of the registry; false when the handle is unknown or was cancelled.
    bool Complete(uint64_t handle, PendingCallback& out);
    // Removes every callback of the simulation, logging each handle; returns how many went.
    size_t CancelForSimulation(const cSimulation* simulation);
    size_t GetPendingCount() const;

private:
    mutable std::mutex mLock;
    std::map<uint64_t, PendingCallback> mPending;
    uint64_t mNextHandle = 1;
};

// The registry while the game object exists; null before and after.
extern LuaQueryCallbackRegistry* gLuaQueryCallbackRegistry;
