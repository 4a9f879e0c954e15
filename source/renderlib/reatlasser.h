#pragma once
// Gathers the block-compressed textures of the loaded animation builds onto two collated array textures, one
// per block format, so that animation draws bind one texture per format instead of one per character. The
// build textures never reach the GPU themselves: their blocks wait run-length packed in the animation texture
// cache, each build keeps a placeholder handle, and the animation manager is told where every placeholder's
// cells now lie (layer, page, UV offset and scale). Main thread only; the fill callbacks may run later inside
// the GPU layer and take the same lock.

#include "renderlib/texture_format.h"
#include "systemlib/resource_manager.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class DDSData;
class Renderer;
class TextureManager;
struct TextureFillCallbacks;

// Where a placed texture now lives: its cell's UV offset and scale within the page, the array layer and the page.
struct ReatlasRemap
{
    float mUOffset = 0.0f;
    float mVOffset = 0.0f;
    float mUScale = 0.0f;
    float mVScale = 0.0f;
    int32_t mLayer = 0;
    int32_t mPage = 0;
};
using ReatlasRemapMap = std::map<ResourceHandle, ReatlasRemap>;

// What the re-atlasser needs of the animation manager: the texture handles of the loaded builds, whether
// builds came or went since the last remap, and the remap itself (which clears that flag).
class ReatlasAnimSource
{
public:
    virtual void CollectBuildTextures(std::set<ResourceHandle>& handles) = 0;
    virtual bool IsCollationDirty() const = 0;
    virtual void RemapAnims(const ReatlasRemapMap& remap) = 0;

protected:
    ~ReatlasAnimSource() = default;
};

struct AnimTextureCacheEntry
{
    uint32_t mHandle = 0;
    int32_t mSourceSize = 0;
    uint32_t mPackedSize = 0;
    std::unique_ptr<uint8_t[]> mPackedData;
    TextureFormat mFormat = TextureFormat::None;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    std::string mName;
    // Additions of this handle not yet removed: builds that name the same texture file share its placeholder,
    // and the cells stay until the last of them goes.
    int32_t mUsers = 0;
};

struct ReatlasPage;

// One array layer of a page: a grid of equal cells, filled in cell order.
struct ReatlasLayer
{
    std::vector<uint32_t> mHandles;
    int32_t mIndex = 0;
    int32_t mPage = 0;
    int32_t mColumns = 0;
    int32_t mRows = 0;
};

// The layers of a page that hold cells of one size.
struct ReatlasCellGroup
{
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mRows = 0;
    int32_t mColumns = 0;
    ReatlasPage* mPage = nullptr;
    std::vector<ReatlasLayer*> mLayers;
};

struct ReatlasPage
{
    int32_t mIndex = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    std::vector<std::unique_ptr<ReatlasLayer>> m_Layers;
    TextureFormat mFormat = TextureFormat::None;
    std::map<std::pair<int32_t, int32_t>, ReatlasCellGroup> mCellGroups;
};

class Reatlasser
{
public:
    static constexpr int32_t kPageCount = 2;

    // The third page parameter is kept as given; nothing reads it.
    Reatlasser(Renderer* renderer, TextureManager* textureManager, ReatlasAnimSource* animManager, int32_t pageWidth,
               int32_t pageHeight, int32_t pageParameter);
    ~Reatlasser();
    Reatlasser(const Reatlasser&) = delete;
    Reatlasser& operator=(const Reatlasser&) = delete;

    // A build texture into the cache, packed, under a placeholder of its name in the texture manager (the
    // existing handle, with one more reference, when the name is known); -1 without data or renderer.
    static int32_t AddAnimTexture(Renderer* renderer, const DDSData* data, const char* name);
    // Forgets one addition of the handle; the caller releases its placeholder reference. Unknown handles
    // change nothing.
    static void RemoveAnimTexture(int32_t handle);
    static const std::map<uint32_t, AnimTextureCacheEntry>& GetAnimTextureCache() { return mAnimTextureCache; }

    // Once a frame before the world is drawn: re-atlasses when the cache or the loaded builds changed.
    void ReAtlasIfDirty();
    void ReAtlas();

    // The texture-manager handles of the collated pages (-1 while a page has none), for the animation draws.
    static ResourceHandle GetCollatedPage(int32_t page);
    // Gives back both collated pages at shutdown.
    static void ReleaseCollatedPages(TextureManager* textureManager);

    const ReatlasPage& GetPage(int32_t page) const { return mPages[page]; }
    int32_t GetPageWidth() const { return mPageWidth; }
    int32_t GetPageHeight() const { return mPageHeight; }

    // The page fill the collated texture is given: run by the GPU layer for page `index` with this
    // re-atlasser as user data.
    static const TextureFillCallbacks& GetFillCallbacks();

private:
    void PlaceTexture(uint32_t handle);
    void CollatePage(ReatlasPage& page);
    void LogPageUsage() const;
    void BuildRemap(const ReatlasPage& page, ReatlasRemapMap& remap) const;

    static void* FillBegin(void* user, int32_t index, int32_t& layerCount, int32_t& mipCount);
    static void FillLayer(void* user, int32_t index, void* work, int32_t layer);
    static void FillGetMip(void* user, int32_t index, void* work, int32_t mip, const void*& data, int32_t& width,
                           int32_t& height, int32_t& size);
    static void FillEnd(void* user, int32_t index, void* work);

    Renderer* mRenderer;
    TextureManager* mTextureManager;
    ReatlasAnimSource* mAnimManager;
    int32_t mPageWidth;
    int32_t mPageHeight;
    int32_t mPageParameter;
    ReatlasPage mPages[kPageCount];

    // The cache and the pages are one module-wide set: the animation loader adds to it without an object.
    static inline std::recursive_mutex sLock;
    static inline std::map<uint32_t, AnimTextureCacheEntry> mAnimTextureCache;
    static inline bool sDirty = false;
    static inline ResourceHandle sCollatedPages[kPageCount] = {INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE};
    static inline const TextureFormat sPageFormats[kPageCount] = {TextureFormat::BC7, TextureFormat::BC3};
};
