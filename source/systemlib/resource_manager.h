#pragma once
// Named, shared resources of one type behind 32-bit handles. A name (a virtual path) is loaded once; later
// loads of the same name, in any letter case, share its record and count a reference. Handles index the
// record vector and freed ones are reused last-freed first. Resources never released are reported when the
// manager is destroyed.
//
// A concrete manager supplies DoLoad and, where it needs them, the hooks. A manager whose records carry more
// than the four common fields passes its own record type, derived from ResourceRecord; such a record may
// hide DestroyResource to free what it adds.
//
// Every public operation holds the manager's lock for its whole run. The lock is recursive: hooks, DoLoad
// and DoReload run under it and may come back into the same manager. A manager that one thread alone reaches
// (the renderer's buffers, made and released every frame) is told so and takes no lock.

#include "systemlib/clock.h"
#include "util/logger.h"
#include "util/string_hash.h"
#include "zarn_sys/disk_utils.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

using ResourceHandle = int32_t;
constexpr ResourceHandle INVALID_RESOURCE_HANDLE = -1;

template <typename T> struct ResourceRecord
{
    // 0 marks a free record.
    int32_t mRefCount = 0;
    // Owned; null in a free record.
    T* mResource = nullptr;
    // As given by the first load or add; kept until the record is reused.
    std::string mName;
    // Seconds since 1970 of the named file when the record was made; 0 when it had no readable status.
    int64_t mModifiedTime = 0;

    void DestroyResource()
    {
        delete mResource;
        mResource = nullptr;
    }
};

namespace zarninternal
{
inline bool EqualsIgnoringAsciiCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size(); ++i)
    {
        char x = a[i];
        char y = b[i];
        if (y == '\0')
            return false;
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return b[i] == '\0';
}

// Holds a lock for a scope when asked to.
template <typename TMutex> class OptionalLock
{
public:
    OptionalLock(TMutex& mutex, bool take) : mMutex(take ? &mutex : nullptr)
    {
        if (mMutex != nullptr)
            mMutex->lock();
    }
    ~OptionalLock()
    {
        if (mMutex != nullptr)
            mMutex->unlock();
    }
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;

private:
    TMutex* mMutex;
};

// Name hashes are already well mixed.
struct IdentityHash
{
    size_t operator()(uint32_t hash) const { return hash; }
};
} // namespace zarninternal

template <typename T, typename TRecord = ResourceRecord<T>> class ResourceManager
{
public:
    using Resource = T;
    using Record = TRecord;

    ResourceManager() = default;
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    virtual const char* GetTypeName() const { return "UNKNOWN"; }
    virtual ~ResourceManager();
    virtual void HotReload(bool force);
    // Loads on first use; -1 when DoLoad fails (nothing is stored and a later load tries again). The flags
    // reach DoLoad in swapped order: DoLoad (name, flag, reportErrors).
    virtual ResourceHandle Load(const char* name, bool reportErrors, bool flag);

    // Adopts a resource the caller made under a name. When the name is known the existing record gains a
    // reference and the passed resource is destroyed; a null resource under an unknown name gives -1.
    ResourceHandle AddByName(T* resource, const char* name);
    // A record without a name entry, reachable only through its handle; -1 for a null resource.
    ResourceHandle InsertNamed(T* resource, const char* name);
    // The same for a caller that already holds the lock.
    ResourceHandle InsertNamedUnlocked(T* resource, const char* name);
    // Null for -1, an out-of-range handle or a free record.
    T* GetResource(ResourceHandle handle);
    // The same without taking the lock, for the thread that alone changes the manager: the renderer's managers
    // are made, changed and drawn from on the main thread, and every draw looks several resources up.
    T* GetResourceUnlocked(ResourceHandle handle) const;
    // Drops one reference; -1 is ignored. At the last reference the release hooks run, the name entry goes
    // and the record is retired (unloaded at once here; later in a frame-delayed manager).
    void Release(ResourceHandle handle);
    // The handle loaded or added under the name, without adding a reference; -1 when there is none.
    ResourceHandle FindHandle(const char* name);

    // Modification time of the record's file (a package's when the name leads into one); 0 without status.
    static int64_t GetFileModifiedTime(const Record& record)
    {
        return zarn::GetDiskFileModifiedTime(record.mName.c_str());
    }

protected:
    virtual T* DoLoad(const char* name, bool flag, bool reportErrors) = 0;
    // Frees the record and puts its handle on the free list.
    virtual void DoUnload(ResourceHandle handle);
    virtual void OnResourceAdded(T* /*resource*/) {}
    virtual void OnResourceLoaded(T* /*resource*/) {}
    virtual void OnResourceReleased(T* /*resource*/) {}
    virtual void DoReload(Record& /*record*/)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "base DoReload on record");
    }
    virtual void OnHotReloadBegin() {}
    virtual void OnHotReloadEnd() {}

    // The release hooks of a record at its last reference; a manager whose records hold more than one
    // resource reports each of them here.
    virtual void CallReleaseHooks(Record& record) { OnResourceReleased(record.mResource); }
    // What the last release does with the record once its name entry is gone.
    virtual void RetireHandle(ResourceHandle handle) { DoUnload(handle); }
    // True while a released record waits for its delayed destruction; such a record is not released again.
    virtual bool IsRetirementPending(ResourceHandle /*handle*/) { return false; }

    // Stores the record in the most recently freed slot, or appends it; returns its handle.
    // name, when given, is set to the placed record's name string for the caller to fill: a reused record's
    // string with its room, else the given record's.
    ResourceHandle PlaceRecord(Record&& record, std::string** name = nullptr);
    // What a load does with the resource it made (timed since the timer started): the "loaded" line, a record
    // with one reference and the file's time, the name entry and the load hook. The caller holds the lock.
    ResourceHandle StoreLoaded(T* resource, const char* name, const cTimer& timer);
    // The name entry of a live record with this name, compared by text without regard to ASCII case.
    using NameMap = std::unordered_multimap<uint32_t, ResourceHandle, zarninternal::IdentityHash>;
    typename NameMap::iterator FindNameEntry(const char* name);
    // Removes the name entry that points at this handle, if any; entries of other records stay.
    void EraseNameEntryOf(ResourceHandle handle);

    // For a manager that one thread alone makes, changes and reads, before any other thread could see it:
    // its operations take no lock from then on.
    void SetReachedByOneThread() { mOneThread = true; }
    bool TakesLock() const { return !mOneThread; }

    std::recursive_mutex mLock;
    bool mOneThread = false;
    std::vector<Record> mResources;
    // Name hash to handle; names that share a hash have one entry each. Reports list it by ascending hash.
    NameMap mNameMap;
    std::vector<uint32_t> mFreeList;
    std::string mManagerName;
};

template <typename T, typename TRecord> ResourceManager<T, TRecord>::~ResourceManager()
{
    zarninternal::OptionalLock lock(mLock, TakesLock());
    if (!mNameMap.empty())
    {
        // Derived managers are gone by now, so the type name is the template's own.
        LogPrintf(LogLevel_Warning, LogChannel_General, "%s Manager - ORPHANED %s RESOURCES:", mManagerName.c_str(),
                  ResourceManager::GetTypeName());
        std::vector<std::pair<uint32_t, ResourceHandle>> named(mNameMap.begin(), mNameMap.end());
        std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [hash, handle] : named)
        {
            Record& rec = mResources[static_cast<size_t>(handle)];
            LogPrintf(LogLevel_Warning, LogChannel_General, "%s - %d", rec.mName.c_str(), rec.mRefCount);
            rec.DestroyResource();
        }
        mNameMap.clear();
    }
    for (Record& rec : mResources)
    {
        if (rec.mResource == nullptr)
            continue;
        LogPrintf(LogLevel_Error, LogChannel_General,
                  "Orphaned unnamed resource. This resource must have used Add( resource ) to "
                  "insert itself into the manager. %s",
                  rec.mName.c_str());
        rec.DestroyResource();
    }
}

template <typename T, typename TRecord>
typename ResourceManager<T, TRecord>::NameMap::iterator ResourceManager<T, TRecord>::FindNameEntry(const char* name)
{
    auto [first, last] = mNameMap.equal_range(HashString(name));
    for (auto it = first; it != last; ++it)
        if (zarninternal::EqualsIgnoringAsciiCase(mResources[static_cast<size_t>(it->second)].mName, name))
            return it;
    return mNameMap.end();
}

template <typename T, typename TRecord> void ResourceManager<T, TRecord>::EraseNameEntryOf(ResourceHandle handle)
{
    // Managers whose records are all inserted without a name skip hashing the name at every release.
    if (mNameMap.empty())
        return;
    const Record& rec = mResources[static_cast<size_t>(handle)];
    auto [first, last] = mNameMap.equal_range(HashString(rec.mName.c_str()));
    for (auto it = first; it != last; ++it)
    {
        if (it->second == handle)
        {
            mNameMap.erase(it);
            return;
        }
    }
}

template <typename T, typename TRecord>
ResourceHandle ResourceManager<T, TRecord>::PlaceRecord(Record&& record, std::string** name)
{
    if (mFreeList.empty())
    {
        mResources.push_back(std::move(record));
        if (name != nullptr)
            *name = &mResources.back().mName;
        return static_cast<ResourceHandle>(mResources.size() - 1);
    }
    const uint32_t handle = mFreeList.back();
    mFreeList.pop_back();
    Record& slot = mResources[handle];
    if (name != nullptr)
    {
        // The caller writes the name into the free record's own string, whose room it keeps.
        std::string room = std::move(slot.mName);
        slot = std::move(record);
        slot.mName = std::move(room);
        *name = &slot.mName;
    }
    else
        slot = std::move(record);
    return static_cast<ResourceHandle>(handle);
}

template <typename T, typename TRecord>
ResourceHandle ResourceManager<T, TRecord>::Load(const char* name, bool reportErrors, bool flag)
{
    if (!ZARN_ASSERT(name != nullptr))
        return INVALID_RESOURCE_HANDLE;
    zarninternal::OptionalLock lock(mLock, TakesLock());
    auto found = FindNameEntry(name);
    if (found != mNameMap.end())
    {
        ++mResources[static_cast<size_t>(found->second)].mRefCount;
        return found->second;
    }

    cTimer timer;
    T* resource = DoLoad(name, flag, reportErrors);
    if (resource == nullptr)
    {
        if (reportErrors)
            LogPrintf(LogLevel_Error, LogChannel_ResourceManager,
                      "Error loading %s resource %s. Is the filename case correct?", GetTypeName(), name);
        return INVALID_RESOURCE_HANDLE;
    }
    return StoreLoaded(resource, name, timer);
}

template <typename T, typename TRecord>
ResourceHandle ResourceManager<T, TRecord>::StoreLoaded(T* resource, const char* name, const cTimer& timer)
{
    LogPrintf(LogLevel_Normal, LogChannel_ResourceManager, "%s Resource %s loaded in %2.2fms", GetTypeName(), name,
              timer.GetElapsedSecondsDouble() * 1000.0);

    Record record;
    record.mRefCount = 1;
    record.mResource = resource;
    record.mName = name;
    record.mModifiedTime = GetFileModifiedTime(record);
    const ResourceHandle handle = PlaceRecord(std::move(record));
    mNameMap.emplace(HashString(name), handle);
    OnResourceLoaded(resource);
    return handle;
}

template <typename T, typename TRecord>
ResourceHandle ResourceManager<T, TRecord>::AddByName(T* resource, const char* name)
{
    if (!ZARN_ASSERT(name != nullptr))
    {
        delete resource;
        return INVALID_RESOURCE_HANDLE;
    }
    zarninternal::OptionalLock lock(mLock, TakesLock());
    auto found = FindNameEntry(name);
    if (found != mNameMap.end())
    {
        Record& rec = mResources[static_cast<size_t>(found->second)];
        ++rec.mRefCount;
        LogPrintf(LogLevel_Normal, LogChannel_ResourceManager, "Incremented %s resource refcount : %s is now %d",
                  GetTypeName(), name, rec.mRefCount);
        // The caller's object is never stored next to the one already known by this name.
        delete resource;
        return found->second;
    }
    if (resource == nullptr)
        return INVALID_RESOURCE_HANDLE;

    Record record;
    record.mRefCount = 1;
    record.mResource = resource;
    record.mName = name;
    const ResourceHandle handle = PlaceRecord(std::move(record));
    mNameMap.emplace(HashString(name), handle);
    OnResourceAdded(resource);
    return handle;
}

template <typename T, typename TRecord>
ResourceHandle ResourceManager<T, TRecord>::InsertNamed(T* resource, const char* name)
{
    if (resource == nullptr)
        return INVALID_RESOURCE_HANDLE;
    zarninternal::OptionalLock lock(mLock, TakesLock());
    return InsertNamedUnlocked(resource, name);
}

template <typename T, typename TRecord>
ResourceHandle ResourceManager<T, TRecord>::InsertNamedUnlocked(T* resource, const char* name)
{
    if (resource == nullptr)
        return INVALID_RESOURCE_HANDLE;
    Record record;
    record.mRefCount = 1;
    record.mResource = resource;
    std::string* kept = nullptr;
    const ResourceHandle handle = PlaceRecord(std::move(record), &kept);
    // Written into the room the reused record's last name left: buffers made and released every frame under
    // one name allocate none for it.
    kept->assign(name != nullptr ? name : "");
    OnResourceAdded(resource);
    return handle;
}

template <typename T, typename TRecord> T* ResourceManager<T, TRecord>::GetResource(ResourceHandle handle)
{
    if (handle < 0)
        return nullptr;
    zarninternal::OptionalLock lock(mLock, TakesLock());
    if (static_cast<size_t>(handle) >= mResources.size())
        return nullptr;
    const Record& rec = mResources[static_cast<size_t>(handle)];
    return rec.mRefCount > 0 ? rec.mResource : nullptr;
}

template <typename T, typename TRecord> T* ResourceManager<T, TRecord>::GetResourceUnlocked(ResourceHandle handle) const
{
    if (handle < 0 || static_cast<size_t>(handle) >= mResources.size())
        return nullptr;
    const Record& rec = mResources[static_cast<size_t>(handle)];
    return rec.mRefCount > 0 ? rec.mResource : nullptr;
}

template <typename T, typename TRecord> ResourceHandle ResourceManager<T, TRecord>::FindHandle(const char* name)
{
    if (name == nullptr)
        return INVALID_RESOURCE_HANDLE;
    zarninternal::OptionalLock lock(mLock, TakesLock());
    auto found = FindNameEntry(name);
    return found != mNameMap.end() ? found->second : INVALID_RESOURCE_HANDLE;
}

template <typename T, typename TRecord> void ResourceManager<T, TRecord>::Release(ResourceHandle handleValue)
{
    if (handleValue == INVALID_RESOURCE_HANDLE)
        return;
    zarninternal::OptionalLock lock(mLock, TakesLock());
    // Negative values other than -1 come out huge and fail the range check like any stray handle.
    const size_t handle = static_cast<size_t>(static_cast<uint32_t>(handleValue));
    if (!ZARN_ASSERT(handle < mResources.size()))
        return;
    Record& rec = mResources[handle];
    // Releasing a free record would unload it a second time.
    if (!ZARN_ASSERT(rec.mRefCount > 0 && rec.mResource != NULL))
        return;
    if (rec.mRefCount > 1)
    {
        --rec.mRefCount;
        return;
    }
    if (!ZARN_ASSERT(!IsRetirementPending(handleValue)))
        return;
    CallReleaseHooks(rec);
    EraseNameEntryOf(handleValue);
    RetireHandle(handleValue);
}

template <typename T, typename TRecord> void ResourceManager<T, TRecord>::DoUnload(ResourceHandle handleValue)
{
    const uint32_t handle = static_cast<uint32_t>(handleValue);
    if (!ZARN_ASSERT(handle < mResources.size()))
        return;
    Record& rec = mResources[handle];
    // A handle already on the free list has been unloaded; doing it again would destroy its resource twice.
    // A record is on the free list exactly while its count is 0, which answers in constant time what a search
    // of the list would; the report names the condition so.
    if (rec.mRefCount == 0)
    {
        ReportAssertFailure("std::find( mFreeList.begin(), mFreeList.end(), handle ) == mFreeList.end()", __LINE__,
                            __FILE__);
        zarn::DebugBreakIfDebugging();
        return;
    }
    ZARN_ASSERT(rec.mRefCount == 1);
    if (!ZARN_ASSERT(rec.mResource != NULL))
        return;
    mFreeList.push_back(handle);
    rec.mRefCount = 0;
    rec.DestroyResource();
}

template <typename T, typename TRecord> void ResourceManager<T, TRecord>::HotReload(bool force)
{
    zarninternal::OptionalLock lock(mLock, TakesLock());
    OnHotReloadBegin();
    // By index: a reload may load further resources into this manager and grow the vector.
    for (size_t i = 0; i < mResources.size(); ++i)
    {
        if (mResources[i].mResource == nullptr)
            continue;
        if (force || GetFileModifiedTime(mResources[i]) != mResources[i].mModifiedTime)
        {
            DoReload(mResources[i]);
            mResources[i].mModifiedTime = GetFileModifiedTime(mResources[i]);
        }
    }
    OnHotReloadEnd();
}
