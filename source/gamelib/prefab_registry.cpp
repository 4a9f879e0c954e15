/*
 * Finds prefabs by binary search over one hash-sorted vector and decides in two steps what stays
 * loaded. Calls by name set or clear root requests; MarkAndSweepPrefabs then marks from the
 * remaining roots and unloads whatever is loaded but unmarked. Methods that remove a prefab for
 * good go through DestroyPrefab, so unloading comes before deletion. Lookup, insertion and removal
 * depend on the vector's order, so a change to it must keep the hashes ascending.
 */
#include "gamelib/prefab_registry.h"

#include "simlib/sim_log.h"
#include "util/logger.h"
#include "util/string_hash.h"

#include <algorithm>
#include <chrono>
#include <cstring>

cPrefabRegistry::~cPrefabRegistry()
{
    for (cPrefab* prefab : mPrefabs)
        delete prefab;
}

void cPrefabRegistry::DestroyAllPrefabs()
{
    for (cPrefab* prefab : mPrefabs)
        DestroyPrefab(prefab);
    mPrefabs.clear();
}

void cPrefabRegistry::DestroyPrefab(cPrefab* prefab)
{
    // Its assets would stay referenced for good otherwise.
    if (prefab->IsLoaded())
        prefab->Unload();
    delete prefab;
}

// Compares the last six characters, case included: "ui_global" has 9, so the comparison starts at
// 3. The size test comes first because the subtraction would wrap for a shorter name.
bool cPrefabRegistry::IsKeptPrefab(const cPrefab& prefab)
{
    static constexpr char kSuffix[] = "global";
    constexpr size_t kSuffixLength = sizeof(kSuffix) - 1;
    const std::string& name = prefab.GetName();
    return name.size() >= kSuffixLength && name.compare(name.size() - kSuffixLength, kSuffixLength, kSuffix) == 0;
}

// Gives the first index whose hash is not below the one asked for, or the size if there is none.
// With hashes 10, 20, 30, asking for 20 gives 1, 25 gives 2 and 31 gives 3, so callers must check
// both range and equality.
size_t cPrefabRegistry::LowerBound(uint32_t hash) const
{
    const auto found =
        std::lower_bound(mPrefabs.begin(), mPrefabs.end(), hash,
                         [](const cPrefab* prefab, uint32_t value) { return prefab->GetNameHash().GetHash() < value; });
    return size_t(found - mPrefabs.begin());
}

// Only hashes are compared, so two names with the same hash count as one prefab.
cPrefab* cPrefabRegistry::FindPrefab(const char* name) const
{
    const uint32_t hash = HashString(name);
    const size_t index = LowerBound(hash);
    if (index < mPrefabs.size() && mPrefabs[index]->GetNameHash().GetHash() == hash)
        return mPrefabs[index];
    return nullptr;
}

void cPrefabRegistry::RegisterPrefab(std::unique_ptr<cPrefab> prefab)
{
    if (prefab == nullptr)
        return;
    const uint32_t hash = prefab->GetNameHash().GetHash();
    const size_t index = LowerBound(hash);
    if (index < mPrefabs.size() && mPrefabs[index]->GetNameHash().GetHash() == hash)
    {
        // The slot already holds the replacement when Load runs, so a lookup by this name
        // meanwhile finds the new prefab.
        cPrefab* replacement = prefab.release();
        cPrefab* old = mPrefabs[index];
        mPrefabs[index] = replacement;
        replacement->Load(true);
        DestroyPrefab(old);
        return;
    }
    // Inserting at the lower bound keeps the order. A prefab added this way is not loaded here,
    // unlike a replacement.
    mPrefabs.insert(mPrefabs.begin() + std::ptrdiff_t(index), prefab.release());
}

void cPrefabRegistry::LoadPrefab(const char* name, bool asRoot)
{
    cPrefab* prefab = FindPrefab(name);
    if (prefab == nullptr)
    {
        SimLog(LogLevel_Warning, LogChannel_Scripting, "Could not preload undefined prefab (%s)", name);
        return;
    }
    prefab->Load(asRoot);
}

void cPrefabRegistry::UnloadPrefab(const char* name)
{
    cPrefab* prefab = FindPrefab(name);
    if (prefab == nullptr)
    {
        SimLog(LogLevel_Warning, LogChannel_Scripting, "Could not unload undefined prefab (%s)", name);
        return;
    }
    prefab->ClearRootRequest();
}

void cPrefabRegistry::MarkPrefab(const char* name)
{
    if (cPrefab* prefab = FindPrefab(name))
        prefab->Mark();
}

// The three passes must stay separate: marking can reach prefabs anywhere in the vector, so every
// old mark is cleared first, and nothing is unloaded until every root has been followed.
void cPrefabRegistry::MarkAndSweepPrefabs()
{
    const auto start = std::chrono::steady_clock::now();
    for (cPrefab* prefab : mPrefabs)
        prefab->ClearMark();
    for (cPrefab* prefab : mPrefabs)
        if (prefab->IsRootRequested())
            prefab->Mark();
    for (cPrefab* prefab : mPrefabs)
        if (prefab->IsLoaded() && !prefab->IsMarked())
            prefab->Unload();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    SimLog(LogLevel_Normal, LogChannel_General, "MarkAndSweepPrefabs: %f", seconds);
}

// With no root requests left the sweep marks nothing and unloads every loaded prefab, but all of
// them stay registered.
void cPrefabRegistry::UnloadAllPrefabs()
{
    for (cPrefab* prefab : mPrefabs)
        prefab->ClearRootRequest();
    MarkAndSweepPrefabs();
}

void cPrefabRegistry::UnregisterPrefab(const char* name)
{
    const uint32_t hash = HashString(name);
    const size_t index = LowerBound(hash);
    if (index >= mPrefabs.size() || mPrefabs[index]->GetNameHash().GetHash() != hash)
        return;
    cPrefab* prefab = mPrefabs[index];
    // Taken out of the vector first, so no lookup can find the prefab while it is being unloaded
    // and deleted.
    mPrefabs.erase(mPrefabs.begin() + std::ptrdiff_t(index));
    DestroyPrefab(prefab);
}

void cPrefabRegistry::UnregisterAllPrefabs()
{
    // Kept prefabs retain whatever root request they had; one without a request can still be
    // unloaded by the sweep, though it stays registered.
    for (cPrefab* prefab : mPrefabs)
        if (!IsKeptPrefab(*prefab))
            prefab->ClearRootRequest();
    MarkAndSweepPrefabs();
    std::vector<cPrefab*> kept;
    kept.reserve(mPrefabs.size());
    std::vector<cPrefab*> removed;
    for (cPrefab* prefab : mPrefabs)
        (IsKeptPrefab(*prefab) ? kept : removed).push_back(prefab);
    // Splitting in order leaves the kept prefabs sorted, so no new sort is needed.
    mPrefabs.swap(kept);
    // A kept root may still reach one of these through its dependencies; it is released before it goes.
    for (cPrefab* prefab : removed)
        DestroyPrefab(prefab);
}
