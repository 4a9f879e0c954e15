#pragma once
// An atlas names rectangles of one texture, read from the small XML file that sits beside the ".tex" image.
// Drawing code asks for a region by name hash and gets its texture rectangle; the texture is held by one
// reference in the texture manager, loaded with the atlas or, when deferred, at its first use.

#include "systemlib/resource_manager.h"

#include <cstdint>
#include <string>
#include <vector>

class TextureManager;

struct AtlasRegion
{
    uint32_t mNameHash = 0;
    std::string mName;
    // u1, v1, u2, v2 exactly as the atlas file gives them.
    float mUVParams[4] = {};
};

// Stands for a whole standalone texture.
extern const AtlasRegion FullImageRegion;

class Atlas
{
public:
    explicit Atlas(const char* name);
    Atlas(const Atlas&) = delete;
    Atlas& operator=(const Atlas&) = delete;
    // The texture reference is the manager's to give back (ReleaseTexture), not the destructor's.
    ~Atlas() = default;

    // Reads the regions and the texture from the atlas file's text. With the defer flag the texture is only
    // named here and loaded at the first GetTextureHandle. A texture that cannot be loaded fails the load,
    // unless the fallback flag lets the atlas share "images/global.tex". False for text that is no XML.
    bool LoadXMLData(const char* xml, TextureManager* textures, bool deferTexture, bool fallback);
    // Replaces the regions from a changed file; the texture stays as it is.
    bool ReloadRegions(const char* xml, TextureManager* textures);
    // Loads a deferred texture on first use; -1 when it could not be loaded.
    ResourceHandle GetTextureHandle(TextureManager* textures);
    // The first region with that name hash, or null.
    const AtlasRegion* FindRegion(uint32_t nameHash) const;
    void ReleaseTexture(TextureManager* textures);

    const std::string& GetName() const { return mName; }
    // Sorted by ascending name hash.
    const std::vector<AtlasRegion>& GetRegions() const { return mRegions; }
    // The deferred texture's path; empty once it has been loaded.
    const std::string& GetTextureFileName() const { return mTextureFileName; }
    bool IsTextureLoaded() const { return mTextureLoaded; }

private:
    std::string mName;
    ResourceHandle mTextureHandle = INVALID_RESOURCE_HANDLE;
    std::vector<AtlasRegion> mRegions;
    std::string mTextureFileName;
    bool mTextureLoaded = false;
};
