#pragma once
// Texture atlases by file name, shared through the resource-manager template. The atlas file reader is not
// here yet: loading a name finds nothing, so atlases exist only where code adds them.

#include "systemlib/resource_manager.h"
#include "util/logger.h"
#include "util/string_hash.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class Renderer;

// One named rectangle of an atlas's texture.
struct AtlasRegion
{
    uint32_t mNameHash = 0;
    std::string mName;
    // u1, v1, u2, v2 as the atlas file gives them.
    float mUVParams[4] = {};
};

struct Atlas
{
    std::string mName;
    int32_t mTextureHandle = INVALID_RESOURCE_HANDLE;
    // Sorted by ascending name hash.
    std::vector<AtlasRegion> mRegions;

    void AddRegion(const char* name, float u1, float v1, float u2, float v2)
    {
        AtlasRegion region;
        region.mNameHash = HashString(name);
        region.mName = name;
        region.mUVParams[0] = u1;
        region.mUVParams[1] = v1;
        region.mUVParams[2] = u2;
        region.mUVParams[3] = v2;
        auto at = std::upper_bound(mRegions.begin(), mRegions.end(), region.mNameHash,
                                   [](uint32_t hash, const AtlasRegion& r) { return hash < r.mNameHash; });
        mRegions.insert(at, region);
    }
    const AtlasRegion* FindRegion(uint32_t nameHash) const
    {
        auto at = std::lower_bound(mRegions.begin(), mRegions.end(), nameHash,
                                   [](const AtlasRegion& r, uint32_t hash) { return r.mNameHash < hash; });
        return at != mRegions.end() && at->mNameHash == nameHash ? &*at : nullptr;
    }
};

class AtlasManager final : public ResourceManager<Atlas>
{
public:
    explicit AtlasManager(Renderer* renderer) : mRenderer(renderer) {}

    Renderer* GetRenderer() const { return mRenderer; }

    // The handle of the loaded atlas with that name hash; -1 when none is loaded.
    ResourceHandle FindHandleByHash(uint32_t atlasHash)
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        auto it = mNameMap.find(atlasHash);
        return it != mNameMap.end() ? it->second : INVALID_RESOURCE_HANDLE;
    }

    // Whether the loaded atlas has the region; an atlas that is not loaded is warned about.
    bool AtlasContains(uint32_t atlasHash, uint32_t regionHash)
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        const Atlas* atlas = GetResource(FindHandleByHash(atlasHash));
        if (atlas == nullptr)
        {
            LogPrintf(LogLevel_Warning, LogChannel_Atlas, "AtlasContains: no atlas is loaded for hash 0x%08x",
                      atlasHash);
            return false;
        }
        return atlas->FindRegion(regionHash) != nullptr;
    }

    // The region's texture rectangle, when the atlas is loaded and has it.
    bool GetRegionUVs(uint32_t atlasHash, uint32_t regionHash, float uvs[4])
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        const Atlas* atlas = GetResource(FindHandleByHash(atlasHash));
        const AtlasRegion* region = atlas != nullptr ? atlas->FindRegion(regionHash) : nullptr;
        if (region == nullptr)
            return false;
        std::copy(region->mUVParams, region->mUVParams + 4, uvs);
        return true;
    }

    // Appends the names of all regions of the atlas: loaded for the call and released after it.
    void GetAtlasRegions(const char* name, std::vector<std::string>& regions)
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        const ResourceHandle handle = Load(name, true, false);
        if (const Atlas* atlas = GetResource(handle))
            for (const AtlasRegion& region : atlas->mRegions)
                regions.push_back(region.mName);
        Release(handle);
    }

protected:
    Atlas* DoLoad(const char* /*name*/, bool /*flag*/, bool /*reportErrors*/) override { return nullptr; }

private:
    Renderer* mRenderer;
};
