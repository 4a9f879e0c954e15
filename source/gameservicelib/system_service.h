#pragma once
// The game's system services as the scripts reach them through "TheSystemService": the platform's storage
// life cycle, focus and the last storage operation. This platform has no system service behind it, so storage
// requests go nowhere; what the scripts see is the state kept here.
//
// A simulation binds itself after it built its Lua state (SetSimulation takes references of the scripts'
// "OnSaveLoadError" and "SetPauseFromCode") and unbinds itself before that state closes (ClearSimulation
// releases them). Main thread only.

#include <lua.hpp>

#include <cstdint>

class cSimulation;

class DuskHollowSystemService
{
public:
    // GetLastOperation's values when there was none.
    static constexpr int32_t kNoOperation = 4;
    static constexpr int32_t kNoResult = 7;

    DuskHollowSystemService() = default;
    ~DuskHollowSystemService();
    DuskHollowSystemService(const DuskHollowSystemService&) = delete;
    DuskHollowSystemService& operator=(const DuskHollowSystemService&) = delete;

    // The simulation must have its Lua state. Binding again first lets go of the references of the last binding.
    void SetSimulation(cSimulation* simulation);
    // Lets go of the references while the bound Lua state still exists, and forgets the simulation.
    void ClearSimulation();
    // Per tick, while a simulation runs: the platform's system service, of which this platform has none.
    void Update() { ++mUpdateCount; }

    cSimulation* GetSimulation() const { return mSimulation; }
    lua_State* GetLuaState() const { return mLuaState; }
    int32_t GetSaveLoadErrorReference() const { return mSaveLoadErrorFunction; }
    int32_t GetPauseReference() const { return mPauseFunction; }
    uint64_t GetUpdateCount() const { return mUpdateCount; }

    // The state the scripts read and switch.
    bool IsStorageAvailable() const { return mStorageAvailable; }
    bool IsStorageEnabled() const { return mStorageEnabled; }
    void EnableStorage(bool enabled) { mStorageEnabled = enabled; }
    bool IsAutosaveEnabled() const { return mAutosaveEnabled; }
    void EnableAutosave(bool enabled) { mAutosaveEnabled = enabled; }
    bool HasFocus() const { return mHasFocus; }
    int32_t GetLastOperation() const { return mLastOperation; }
    int32_t GetLastResult() const { return mLastResult; }
    void ClearLastOperation()
    {
        mLastOperation = kNoOperation;
        mLastResult = kNoResult;
    }

private:
    void ReleaseReferences();

    cSimulation* mSimulation = nullptr;
    lua_State* mLuaState = nullptr;
    int32_t mSaveLoadErrorFunction = LUA_NOREF;
    int32_t mPauseFunction = LUA_NOREF;
    uint64_t mUpdateCount = 0;

    bool mStorageAvailable = false;
    bool mStorageEnabled = true;
    bool mAutosaveEnabled = true;
    bool mHasFocus = true;
    int32_t mLastOperation = kNoOperation;
    int32_t mLastResult = kNoResult;
};
