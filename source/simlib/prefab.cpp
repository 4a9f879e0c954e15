/*
 * Turns a prefab's asset list into loaded handles and back, while the owner does the actual
 * loading. Load and Unload pass each entry through LoadAsset, which keeps the handle that the
 * release needs later. Dependencies are held by name, so Load and Mark reach them only through the
 * owner, and each sets its flag first so that a walk coming back to the same prefab stops there.
 * Without an owner only the flags change.
 */
#include "simlib/prefab.h"

#include "simlib/prefab_owner.h"
#include "simlib/sim_log.h"
#include "systemlib/profiler.h"
#include "util/logger.h"

#include <strings.h>

namespace
{

struct AssetTypeRow
{
    const char* luaName;
    const char* zone;
};

// Indexed by PrefabAssetType. A package reference loads nothing and has no zone.
constexpr AssetTypeRow kAssetTypes[PrefabAsset_Count] = {
    {"MODEL", "LoadAsset:ASSET_MODEL"},
    {"ANIM", "LoadAsset:ASSET_ANIMATION"},
    {"DYNAMIC_ANIM", "LoadAsset:ASSET_DYNAMIC_ANIMATION"},
    {"ATLAS_BUILD", "LoadAsset:ASSET_ATLAS_ANIM_BUILD"},
    {"SOUND", "LoadAsset:ASSET_SOUND"},
    {"SOUNDPACKAGE", "LoadAsset:ASSET_SOUNDPACKAGE"},
    {"IMAGE", "LoadAsset:ASSET_TEXTURE"},
    {"FILE", "LoadAsset:ASSET_FILE"},
    {"SHADER", "LoadAsset:ASSET_SHADER"},
    {"FONT", "LoadAsset:ASSET_FONT"},
    {"PKGREF", nullptr},
    {"ATLAS", "LoadAsset:ASSET_ATLAS"},
    {"DYNAMIC_ATLAS", "LoadAsset:ASSET_DYNAMIC_ATLAS"},
};

} // namespace

cPrefab::cPrefab(const char* name, IPrefabOwner* owner) : mName(name), mOwner(owner)
{
    mNameHash.SetRegisteredOverwrite(name);
}

cPrefab::~cPrefab()
{
    ZARN_ASSERT((mLoadFlags & PrefabLoadFlags_Loaded) == 0);
}

int32_t cPrefab::AssetTypeFromName(const char* typeName)
{
    if (typeName == nullptr)
        return -1;
    // The row index is the type value, so "atlas_build" matches the fourth row and gives 3.
    for (int32_t type = 0; type < PrefabAsset_Count; ++type)
        if (strcasecmp(typeName, kAssetTypes[type].luaName) == 0)
            return type;
    return -1;
}

void cPrefab::AddAsset(const char* typeName, const char* file, float param1, float param2, float param3)
{
    const int32_t type = AssetTypeFromName(typeName);
    if (type < 0)
        return;
    PrefabAsset asset;
    asset.type = type;
    // A std::string cannot be built from null, so a missing file name is stored as empty.
    asset.file = file != nullptr ? file : "";
    asset.param1 = param1;
    asset.param2 = param2;
    asset.param3 = param3;
    mAssets.push_back(std::move(asset));
}

void cPrefab::AddDependency(const char* name)
{
    mDependencies.emplace_back(name);
}

bool cPrefab::Load(bool asRoot)
{
    const uint32_t oldFlags = mLoadFlags;
    // Set before any loading, so that a dependency cycle leading back here takes the early return
    // below instead of recursing. It stays set even when an asset fails to load.
    mLoadFlags |= PrefabLoadFlags_Loaded;
    if (asRoot)
        mLoadFlags |= PrefabLoadFlags_RootRequested;
    if ((oldFlags & PrefabLoadFlags_Loaded) != 0)
        return false;

    // Atlas builds are made from the atlases and animations of the first round.
    for (PrefabAsset& asset : mAssets)
        if (asset.type != PrefabAsset_AtlasBuild)
            LoadAsset(asset, true);
    for (PrefabAsset& asset : mAssets)
        if (asset.type == PrefabAsset_AtlasBuild)
            LoadAsset(asset, true);
    if (mOwner != nullptr)
    {
        // The owner may register or replace prefabs while loading; the names are copied first.
        const std::vector<std::string> dependencies = mDependencies;
        for (const std::string& dependency : dependencies)
            mOwner->LoadPrefab(dependency.c_str(), false);
    }
    return true;
}

bool cPrefab::Unload()
{
    // The root request and the mark survive an unload, and the dependencies are not touched;
    // unloading those is left to the owner.
    mLoadFlags &= ~uint32_t(PrefabLoadFlags_Loaded);
    for (PrefabAsset& asset : mAssets)
        LoadAsset(asset, false);
    return true;
}

void cPrefab::Mark()
{
    if (IsMarked())
        return;
    // Set before the dependencies are visited: if A and B depend on each other, the second Mark on
    // A returns at once.
    mLoadFlags |= PrefabLoadFlags_Marked;
    if (mOwner == nullptr)
        return;
    for (const std::string& dependency : mDependencies)
        mOwner->MarkPrefab(dependency.c_str());
}

void cPrefab::LoadAsset(PrefabAsset& asset, bool load)
{
    if (asset.type < 0 || asset.type >= PrefabAsset_Count)
    {
        SimLog(LogLevel_Warning, LogChannel_Scripting, "Unknown asset type in prefab %s", mName.c_str());
        return;
    }
    // This return also keeps the package reference's null zone name from reaching the profiler
    // scope below.
    if (asset.type == PrefabAsset_PackageReference || mOwner == nullptr)
        return;
    if (!load)
    {
        if (asset.handle != -1)
            mOwner->ReleasePrefabAsset(asset.type, asset.handle);
        return;
    }
    cProfileScope zone(kAssetTypes[asset.type].zone, __FILE__, __LINE__);
    // A failed load stores -1, which the release branch above skips.
    asset.handle = mOwner->LoadPrefabAsset(asset.type, asset.file, asset.param1, asset.param2, asset.param3);
}
