#pragma once
// What a prefab needs of the registry that owns it: its dependencies by name, and the resource managers that
// load and release its assets. The game object's prefab registry implements it; the TheSim rows reach the
// registry through the same interface.

#include <cstdint>
#include <memory>
#include <string>

class cPrefab;

class IPrefabOwner
{
public:
    virtual ~IPrefabOwner() = default;

    // Registry operations, by name. Unknown names are logged when loading or unloading, ignored otherwise.
    virtual cPrefab* FindPrefab(const char* name) const = 0;
    // Takes ownership; a prefab of the same name is replaced.
    virtual void RegisterPrefab(std::unique_ptr<cPrefab> prefab) = 0;
    virtual void LoadPrefab(const char* name, bool asRoot) = 0;
    virtual void UnloadPrefab(const char* name) = 0;
    virtual void MarkPrefab(const char* name) = 0;
    virtual void MarkAndSweepPrefabs() = 0;
    virtual void UnloadAllPrefabs() = 0;
    virtual void UnregisterPrefab(const char* name) = 0;
    virtual void UnregisterAllPrefabs() = 0;

    // One asset through the manager of its type: the handle, or -1 when the load failed or the manager is
    // absent. Release skips -1.
    virtual int32_t LoadPrefabAsset(int32_t type, const std::string& file, float param1, float param2,
                                    float param3) = 0;
    virtual void ReleasePrefabAsset(int32_t type, int32_t handle) = 0;
};
