#pragma once
// Every registered prefab, sorted by name hash (unsigned), at most one per hash, owned here. Scripts load
// prefabs as roots and release their root requests; a mark-and-sweep from the requested roots through the
// dependencies decides which stay loaded. Nothing is destroyed while loaded: a prefab that goes (replaced,
// unregistered, or with the registry) releases its assets first. The assets themselves are loaded by the
// subclass, through the managers it owns. Main thread only.

#include "simlib/prefab.h"
#include "simlib/prefab_owner.h"

#include <cstdint>
#include <memory>
#include <vector>

class cPrefabRegistry : public IPrefabOwner
{
public:
    cPrefabRegistry() = default;
    // Subclasses release the prefabs in their own destructor (DestroyAllPrefabs), while their asset
    // operations can still be called; any left here are only deleted.
    ~cPrefabRegistry() override;
    cPrefabRegistry(const cPrefabRegistry&) = delete;
    cPrefabRegistry& operator=(const cPrefabRegistry&) = delete;

    cPrefab* FindPrefab(const char* name) const override;
    // A prefab of the same name hash is replaced: the new one is loaded as a root before the old one goes,
    // so assets the two share stay resident.
    void RegisterPrefab(std::unique_ptr<cPrefab> prefab) override;
    void LoadPrefab(const char* name, bool asRoot) override;
    // Clears the root request only; the next sweep unloads what nothing reaches any more.
    void UnloadPrefab(const char* name) override;
    void MarkPrefab(const char* name) override;
    void MarkAndSweepPrefabs() override;
    void UnloadAllPrefabs() override;
    void UnregisterPrefab(const char* name) override;
    // Keeps the prefabs whose names end in "global"; the others are released and removed.
    void UnregisterAllPrefabs() override;

    const std::vector<cPrefab*>& GetPrefabs() const { return mPrefabs; }

protected:
    // Unloads everything and destroys every prefab.
    void DestroyAllPrefabs();

private:
    size_t LowerBound(uint32_t hash) const;
    static void DestroyPrefab(cPrefab* prefab);
    static bool IsKeptPrefab(const cPrefab& prefab);

    std::vector<cPrefab*> mPrefabs;
};
