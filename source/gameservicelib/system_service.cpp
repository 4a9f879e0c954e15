/*
 * Connects storage requests to the game's Lua state and caches named data blocks for saving.
 * SetSimulation binds a state and references two script functions in its registry; ClearSimulation
 * releases them, so the state must still be open then. PutCacheItem fills the cache, and SaveNext
 * requests one save per call, turning to the overwrite callback once no block is out of sync.
 */
#include "gameservicelib/system_service.h"

#include "gameservicelib/game_service_library.h"
#include "simlib/simulation.h"
#include "systemlib/persistent_storage.h"
#include "util/logger.h"
#include "util/string_hash.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace
{

constexpr uint32_t kCrcPolynomial = 0x0112FE7Au;

// Looked up raw: this runs outside any protected call, where a metamethod's error would end the process.
int32_t ReferenceRawGlobal(lua_State* L, const char* name)
{
    // The raw get replaces the name with its value, the table beneath is removed and luaL_ref pops
    // the value, so the stack ends at its starting height.
    lua_pushglobaltable(L);
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

const std::array<uint32_t, 256>& CrcTable()
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> entries{};
        for (uint32_t i = 0; i < 256; ++i)
        {
            // Works from the highest bit down: the index sits in the top byte and eight shifts
            // push it out, mixing in the polynomial whenever a set bit leaves. Entry 0 is 0 and
            // entry 1 is the polynomial itself.
            uint32_t c = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 0x80000000u) != 0 ? (c << 1) ^ kCrcPolynomial : c << 1;
            entries[i] = c;
        }
        return entries;
    }();
    return table;
}

} // namespace

// A failed allocation gives null instead of throwing, which is why GetCache and PutCacheItem test
// the pointer.
DuskHollowSystemService::DuskHollowSystemService() : mStorageCache(new (std::nothrow) Cache())
{
    ZARN_ASSERT_TEXT(mStorageCache != nullptr, "NULL != mStorageCache");
}

const DuskHollowSystemService::Cache& DuskHollowSystemService::GetCache() const
{
    // An empty map spares callers that loop over the cache a null check.
    static const Cache sNone;
    return mStorageCache != nullptr ? *mStorageCache : sNone;
}

DuskHollowSystemService::~DuskHollowSystemService()
{
    // The simulation goes before the service; anything still bound belongs to a state that is closed by now.
    mPrepareCallback = LUA_NOREF;
    mOverwriteCallback = LUA_NOREF;
    mSaveLoadErrorFunction = LUA_NOREF;
    mPauseFunction = LUA_NOREF;
    mSimulation = nullptr;
    mLuaState = nullptr;
    mStorageCache.reset();
    DestroySystemService();
}

void DuskHollowSystemService::SetSimulation(cSimulation* simulation)
{
    if (!ZARN_ASSERT_TEXT(NULL != simulation, "NULL != sim") ||
        !ZARN_ASSERT_TEXT(NULL != simulation->GetLuaState(), "NULL != sim->GetLuaState()"))
        return;
    // Must come before mLuaState changes, as the old references are numbers in the old state's
    // registry.
    ReleaseReferences();
    mSimulation = simulation;
    mLuaState = simulation->GetLuaState();
    // Whatever the globals hold, nil included: a reference of nil calls nothing.
    mSaveLoadErrorFunction = ReferenceRawGlobal(mLuaState, "OnSaveLoadError");
    mPauseFunction = ReferenceRawGlobal(mLuaState, "SetPauseFromCode");
}

void DuskHollowSystemService::ClearSimulation()
{
    ReleaseReferences();
    mSimulation = nullptr;
    mLuaState = nullptr;
}

void DuskHollowSystemService::Update()
{
    ++mUpdateCount;
    SystemServiceUpdate();
}

void DuskHollowSystemService::ReleaseReference(int32_t& reference)
{
    // luaL_unref ignores LUA_NOREF and the reference of nil, so an empty slot can be released
    // again.
    if (mLuaState != nullptr)
        luaL_unref(mLuaState, LUA_REGISTRYINDEX, reference);
    reference = LUA_NOREF;
}

void DuskHollowSystemService::ReleaseReferences()
{
    ReleaseReference(mSaveLoadErrorFunction);
    ReleaseReference(mPauseFunction);
    ReleaseReference(mPrepareCallback);
    ReleaseReference(mOverwriteCallback);
}

void DuskHollowSystemService::RequestStorage(lua_State* L, int index, int32_t& slot, bool overwrite)
{
    // The previous callback is given up even when the new argument is not a function.
    ReleaseReference(slot);
    // A service bound to no state keeps no callback: there is nothing to call it in.
    if (mLuaState != nullptr && lua_isfunction(L, index))
    {
        // luaL_ref pops what it stores, so a copy is pushed and the caller's argument stays in
        // place. Coroutines share their state's registry, so a reference taken through L also
        // works in mLuaState.
        lua_pushvalue(L, index);
        slot = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    StoragePrepareRequest request;
    request.user = mUser;
    request.size = kStorageBytes;
    request.flag = 1;
    request.overwrite = overwrite ? 1 : 0;
    SystemServicePrepareStorage(request, kStorageBytes, 1);
}

void DuskHollowSystemService::PrepareStorage(lua_State* L, int index)
{
    RequestStorage(L, index, mPrepareCallback, false);
}

void DuskHollowSystemService::OverwriteStorage(lua_State* L, int index)
{
    RequestStorage(L, index, mOverwriteCallback, true);
}

void DuskHollowSystemService::SaveNext()
{
    const CacheItem* next = nullptr;
    // The loop does not stop at the first match, so the last unsynced item in the map's order is
    // chosen.
    for (const auto& entry : GetCache())
    {
        if (!entry.second.inSync)
            next = &entry.second;
    }
    if (next != nullptr)
    {
        StorageSaveRequest request;
        request.user = mUser;
        // The name buffer starts zeroed and holds one byte more than is copied, so a name of 255
        // characters is still terminated.
        std::strncpy(request.name, next->name.c_str(), StorageSaveRequest::kMaxNameLength);
        request.length = next->length;
        // The cache keeps ownership; PutCacheItem frees this block when it replaces the item's
        // contents.
        request.data = next->mData.get();
        SystemServiceSave(request);
        return;
    }
    if (mOverwriteCallback == LUA_NOREF || mSimulation == nullptr || mLuaState == nullptr)
        return;
    // Taken out before the call: the callback may start another overwrite, and it hears true only once. It
    // runs on the main state, as every script callback does, and an error in it goes to the simulation's
    // handler instead of the script that asked for the retry.
    lua_rawgeti(mLuaState, LUA_REGISTRYINDEX, mOverwriteCallback);
    ReleaseReference(mOverwriteCallback);
    // Lua expects the function below its arguments, so the value is pushed second.
    lua_pushboolean(mLuaState, 1);
    mSimulation->CallLua(1, 0);
}

void DuskHollowSystemService::EraseFile(const char* name)
{
    PersistentStorage* storage = PersistentStorage::GetInstance();
    if (storage == nullptr || name == nullptr)
        return;
    std::string root;
    storage->GetRootPath(root);
    storage->ErasePersistentString(root, name, nullptr, 0, 0);
}

uint32_t DuskHollowSystemService::ComputeCrc32(const void* data, uint32_t length)
{
    const std::array<uint32_t, 256>& table = CrcTable();
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Starts at 0 and has no final inversion: empty data gives 0, and the single byte 1 gives
    // table entry 1, 0x0112FE7A.
    uint32_t crc = 0;
    for (uint32_t i = 0; i < length; ++i)
        crc = (crc << 8) ^ table[(crc >> 24) ^ bytes[i]];
    return crc;
}

void DuskHollowSystemService::PutCacheItem(const char* name, const void* data, uint32_t length, bool inSync)
{
    if (name == nullptr || (length != 0 && !ZARN_ASSERT(NULL != data)))
        return;
    if (mStorageCache == nullptr)
        return;
    const uint32_t crc = ComputeCrc32(data, length);
    // Creates the item when the hash is new; its empty name then tells it from one already filled,
    // whose checksum can be compared.
    CacheItem& item = (*mStorageCache)[HashedString(name).GetHash()];
    // An equal checksum leaves the item as it was, including its inSync flag.
    if (!item.name.empty() && item.crc == crc)
        return;
    // Allocated before any field changes, so a failure leaves an existing item's old contents
    // whole.
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[length != 0 ? length : 1]);
    if (!ZARN_ASSERT_TEXT(copy != nullptr, "NULL != item.mData"))
        return;
    if (length != 0)
        std::memcpy(copy.get(), data, length);
    item.crc = crc;
    item.length = length;
    item.inSync = inSync;
    // Cut to what a save request's name buffer can hold; the hash above was taken from the full
    // name.
    item.name.assign(name, std::min<size_t>(std::strlen(name), StorageSaveRequest::kMaxNameLength));
    item.mData = std::move(copy);
}
