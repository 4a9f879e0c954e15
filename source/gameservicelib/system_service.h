#pragma once
// The game's system services as the scripts reach them through "TheSystemService": the platform's storage
// life cycle (prepare, overwrite, enable, autosave, retry), focus, and the last storage operation, with a
// cache of stored files and their checksums for a platform that saves asynchronously. This platform has no
// system service behind it, so storage requests go nowhere and their completions never come; what the
// scripts see is the state and the callbacks kept here.
//
// A simulation binds itself after it built its Lua state (SetSimulation takes references of the scripts'
// "OnSaveLoadError" and "SetPauseFromCode") and unbinds itself before that state closes (ClearSimulation
// releases them, and the storage callbacks). Main thread only.

#include "gameservicelib/service_user.h"

#include <lua.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class cSimulation;

class DuskHollowSystemService
{
public:
    // GetLastOperation's values when there was none.
    static constexpr int32_t kNoOperation = 4;
    static constexpr int32_t kNoResult = 7;
    // What a prepare or overwrite asks the platform for.
    static constexpr uint32_t kStorageBytes = 25u * 1024u * 1024u;
    // RetryOperation's operations.
    static constexpr int32_t kRetrySaveNext = 2;
    static constexpr int32_t kRetryErase = 3;

    struct CacheItem
    {
        uint32_t crc = 0;
        uint32_t length = 0;
        // The stored copy equals the cached data.
        bool inSync = false;
        std::string name; // at most 255 characters
        std::unique_ptr<uint8_t[]> mData; // length bytes
    };
    using Cache = std::map<uint32_t, CacheItem>;

    DuskHollowSystemService();
    ~DuskHollowSystemService();
    DuskHollowSystemService(const DuskHollowSystemService&) = delete;
    DuskHollowSystemService& operator=(const DuskHollowSystemService&) = delete;

    // The simulation must have its Lua state. Binding again first lets go of the references of the last binding.
    void SetSimulation(cSimulation* simulation);
    // Lets go of the references while the bound Lua state still exists, and forgets the simulation.
    void ClearSimulation();
    // Per tick, while a simulation runs: the platform's system service, of which this platform has none.
    void Update();

    cSimulation* GetSimulation() const { return mSimulation; }
    lua_State* GetLuaState() const { return mLuaState; }
    int32_t GetSaveLoadErrorReference() const { return mSaveLoadErrorFunction; }
    int32_t GetPauseReference() const { return mPauseFunction; }
    int32_t GetPrepareCallbackReference() const { return mPrepareCallback; }
    int32_t GetOverwriteCallbackReference() const { return mOverwriteCallback; }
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

    // Asks the platform to prepare (or, overwriting, to wipe) its storage; the function at the index of the
    // Lua state, when it is one, is kept to hear the outcome, replacing the one kept before.
    void PrepareStorage(lua_State* L, int index);
    void OverwriteStorage(lua_State* L, int index);
    // Saves the next file that is out of sync; with none left, a pending overwrite callback hears true,
    // through the bound simulation's protected call.
    void SaveNext();
    // Removes a file from the storage root; a name that would leave the root is refused.
    void EraseFile(const char* name);

    // What a load completion puts in the cache: a new item, or new data for an item whose checksum changed.
    void PutCacheItem(const char* name, const void* data, uint32_t length, bool inSync);
    const Cache& GetCache() const;
    // Most-significant bit first, polynomial 0x0112FE7A, starting at 0, no final inversion.
    static uint32_t ComputeCrc32(const void* data, uint32_t length);

private:
    void ReleaseReferences();
    void ReleaseReference(int32_t& reference);
    void RequestStorage(lua_State* L, int index, int32_t& slot, bool overwrite);

    cSimulation* mSimulation = nullptr;
    lua_State* mLuaState = nullptr;
    // Null only when it could not be made.
    std::unique_ptr<Cache> mStorageCache;
    ServiceUserID mUser;
    bool mStorageAvailable = false;
    bool mStorageEnabled = true;
    bool mAutosaveEnabled = true;
    bool mHasFocus = true;
    int32_t mLastOperation = kNoOperation;
    int32_t mLastResult = kNoResult;
    int32_t mPrepareCallback = LUA_NOREF;
    int32_t mOverwriteCallback = LUA_NOREF;
    int32_t mSaveLoadErrorFunction = LUA_NOREF;
    int32_t mPauseFunction = LUA_NOREF;
    uint64_t mUpdateCount = 0;
};
