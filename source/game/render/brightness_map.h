#pragma once
// The brightness map of an image-like node: a region of an atlas's texture and a brightness value. A node
// that has one draws with the gradient effect, the map's texture on sampler 1 and its four floats (u1, v1,
// u2, value) as the batch parameter. The map holds a reference on the texture it binds, so the texture
// outlives any atlas reload or unload while the node still draws with it.

#include "systemlib/resource_manager.h"
#include "util/string_hash.h"

#include <cstdint>

class AtlasManager;
class TextureManager;

class BrightnessMap
{
public:
    BrightnessMap() = default;
    ~BrightnessMap();
    BrightnessMap(const BrightnessMap&) = delete;
    BrightnessMap& operator=(const BrightnessMap&) = delete;

    // Points the map at a region of an atlas that is already loaded, with a value. The same atlas and region
    // again only change the value. An atlas or region that cannot be found is logged under the label and
    // leaves the map as it was; false then.
    bool SetBrightnessMap(AtlasManager* atlases, const char* label, const char* atlasName, const char* regionName,
                          float value);

    // Switches the map off. Its region and texture stay, so the same region set again only switches it on.
    void Clear() { mSet = false; }

    bool IsSet() const { return mSet; }
    ResourceHandle GetTextureHandle() const { return mTextureHandle; }
    // u1, v1, u2 of the region, then the value.
    const float* GetParams() const { return mParams; }
    const HashedString& GetAtlasName() const { return mAtlasName; }
    const HashedString& GetRegionName() const { return mRegionName; }

private:
    void ReleaseTexture();

    bool mSet = false;
    ResourceHandle mTextureHandle = INVALID_RESOURCE_HANDLE;
    float mParams[4] = {};
    HashedString mAtlasName;
    HashedString mRegionName;
    // Where the reference on the texture is held; null while none is.
    TextureManager* mTextures = nullptr;
};
