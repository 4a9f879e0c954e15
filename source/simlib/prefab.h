#pragma once
// A named recipe Lua registers once: the asset files an entity kind needs and the names of the prefabs it
// depends on. Loading makes the assets resident and asks the owner to load the dependencies; unloading
// releases the assets. Which prefabs stay loaded is the owner's mark-and-sweep, which uses the flags kept
// here. A prefab must be unloaded before it is destroyed.

#include "util/string_hash.h"

#include <cstdint>
#include <string>
#include <vector>

class IPrefabOwner;

enum PrefabAssetType : int32_t
{
    PrefabAsset_Model = 0,
    PrefabAsset_Anim = 1,
    PrefabAsset_DynamicAnim = 2,
    PrefabAsset_AtlasBuild = 3,
    PrefabAsset_Sound = 4,
    PrefabAsset_SoundPackage = 5,
    PrefabAsset_Image = 6,
    PrefabAsset_File = 7,
    PrefabAsset_Shader = 8,
    PrefabAsset_Font = 9,
    PrefabAsset_PackageReference = 10,
    PrefabAsset_Atlas = 11,
    PrefabAsset_DynamicAtlas = 12,
    PrefabAsset_Count = 13,
};

enum PrefabLoadFlags : uint32_t
{
    PrefabLoadFlags_Loaded = 1,
    PrefabLoadFlags_RootRequested = 2,
    PrefabLoadFlags_Marked = 4,
};

struct PrefabAsset
{
    int32_t type = 0;
    std::string file;
    float param1 = 0.0f;
    float param2 = 0.0f;
    float param3 = 0.0f;
    int32_t handle = -1;
};

class cPrefab
{
public:
    // The name's hash is registered with its text, replacing a differently written one.
    cPrefab(const char* name, IPrefabOwner* owner);
    ~cPrefab();
    cPrefab(const cPrefab&) = delete;
    cPrefab& operator=(const cPrefab&) = delete;

    // The Lua type name is matched without regard to letter case; an unknown one adds nothing.
    void AddAsset(const char* typeName, const char* file, float param1, float param2, float param3);
    void AddDependency(const char* name);

    // True when this call did the loading; a loaded prefab only gains the root request.
    bool Load(bool asRoot);
    bool Unload();
    void Mark();
    void ClearRootRequest() { mLoadFlags &= ~uint32_t(PrefabLoadFlags_RootRequested); }
    void ClearMark() { mLoadFlags &= ~uint32_t(PrefabLoadFlags_Marked); }

    bool IsLoaded() const { return (mLoadFlags & PrefabLoadFlags_Loaded) != 0; }
    bool IsRootRequested() const { return (mLoadFlags & PrefabLoadFlags_RootRequested) != 0; }
    bool IsMarked() const { return (mLoadFlags & PrefabLoadFlags_Marked) != 0; }
    uint32_t GetLoadFlags() const { return mLoadFlags; }

    const std::string& GetName() const { return mName; }
    const HashedString& GetNameHash() const { return mNameHash; }
    const std::vector<PrefabAsset>& GetAssets() const { return mAssets; }
    const std::vector<std::string>& GetDependencies() const { return mDependencies; }

    // -1 for a name not in the asset-type table.
    static int32_t AssetTypeFromName(const char* typeName);

private:
    void LoadAsset(PrefabAsset& asset, bool load);

    std::string mName;
    HashedString mNameHash;
    std::vector<PrefabAsset> mAssets;
    IPrefabOwner* mOwner;
    std::vector<std::string> mDependencies;
    uint32_t mLoadFlags = 0;
};
