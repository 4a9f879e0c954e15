/*
 * Resolves an atlas and a region by name into a texture handle and three texture coordinates, and
 * holds one reference on that texture. SetBrightnessMap changes no member until both lookups have
 * succeeded. ReleaseTexture gives the reference back, on a change of region as well as on
 * destruction, and mTextures doubles as the record that one is held.
 */
#include "game/render/brightness_map.h"

#include "game/render/atlas_manager.h"
#include "renderlib/renderer.h"
#include "renderlib/texture_manager.h"
#include "util/logger.h"

BrightnessMap::~BrightnessMap()
{
    ReleaseTexture();
}

void BrightnessMap::ReleaseTexture()
{
    if (mTextures != nullptr)
        mTextures->Release(mTextureHandle);
    // Nulling the manager makes a second call do nothing, so a reference is not given back twice.
    // The handle keeps its old value here.
    mTextures = nullptr;
}

bool BrightnessMap::SetBrightnessMap(AtlasManager* atlases, const char* label, const char* atlasName,
                                     const char* regionName, float value)
{
    HashedString atlasHash;
    atlasHash.SetRegistered(atlasName);
    HashedString regionHash;
    regionHash.SetRegistered(regionName);
    // The stored names decide, without asking the atlas manager, so this path works even when the
    // atlas has since been unloaded.
    if (atlasHash == mAtlasName && regionHash == mRegionName)
    {
        mParams[3] = value;
        mSet = true;
        return true;
    }

    // The atlas must be loaded already; the map takes no reference on it, only on its texture.
    Atlas* atlas = atlases != nullptr ? atlases->GetResource(atlases->FindHandleByHash(atlasHash.GetHash())) : nullptr;
    if (atlas == nullptr)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "%s:SetBrightnessMap: atlas '%s' doesn't exist!\n", label,
                  atlasName);
        return false;
    }
    const AtlasRegion* region = atlas->FindRegion(regionHash.GetHash());
    if (region == nullptr)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "%s:SetBrightnessMap: atlas region '%s' in '%s' doesn't exist!\n",
                  label, regionName, atlasName);
        return false;
    }

    Renderer* renderer = atlases->GetRenderer();
    TextureManager* textures = renderer != nullptr ? renderer->GetTextureManager() : nullptr;
    const ResourceHandle texture = atlas->GetTextureHandle(textures);
    // Taken before the old one is given back: both may be the same texture.
    const bool held = textures != nullptr && textures->AddReference(texture);
    ReleaseTexture();
    mTextureHandle = texture;
    // If no reference was taken the manager stays null and nothing is released later; the handle
    // and region are stored all the same.
    mTextures = held ? textures : nullptr;
    mParams[0] = region->mUVParams[0];
    mParams[1] = region->mUVParams[1];
    mParams[2] = region->mUVParams[2];
    mParams[3] = value;
    mAtlasName = atlasHash;
    mRegionName = regionHash;
    mSet = true;
    return true;
}
