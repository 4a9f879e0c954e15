/*
 * Packs the animation textures in use into large array textures, sorted by format, and tells the
 * animations where each texture went. AddAnimTexture keeps a packed copy of the blocks in a cache;
 * ReAtlasIfDirty later starts ReAtlas, which places the handles in cells, creates and fills the
 * page textures, then builds the remap from the same layers. A texture's position in its layer's
 * handle list is its cell number, counted row by row, and both the fill and the remap depend on
 * that. sLock guards the cache and the pages during a rebuild.
 */
#include "renderlib/reatlasser.h"

#include "platform/gfx/bgfx.h"
#include "renderlib/block_packing.h"
#include "renderlib/dds_data.h"
#include "renderlib/renderer.h"
#include "renderlib/texture.h"
#include "renderlib/texture_manager.h"
#include "systemlib/clock.h"
#include "util/logger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

// The working name of a page texture until the manager's record takes "collated texture %d".
constexpr const char* kWorkingPageName = "Reatlas Page";

// What the fill callbacks hand each other: the page being filled and its work image.
struct PageFill
{
    // Points into the Reatlasser's own page array; the fill does not own it.
    const ReatlasPage* page = nullptr;
    DDSData image;
};

// Shared by all fills. FillBegin resets it and FillEnd reads it while sLock is held, so the times
// of two fills cannot mix.
cTimer sFillTimer;

void Report(const char* expression)
{
    ReportAssertFailure(expression, __LINE__, __FILE__);
}

// Layers a page may have: what the GPU layer allows an array texture.
uint32_t MaxPageLayers()
{
    // Without caps the limit is 0, so PlaceTexture can open no layer and skips the textures with
    // its warning.
    const bgfx::Caps* caps = bgfx::getCaps();
    return caps != nullptr ? caps->limits.maxTextureLayers : 0;
}

} // namespace

Reatlasser::Reatlasser(Renderer* renderer, TextureManager* textureManager, ReatlasAnimSource* animManager,
                       int32_t pageWidth, int32_t pageHeight, int32_t pageParameter)
    : mRenderer(renderer), mTextureManager(textureManager), mAnimManager(animManager), mPageWidth(pageWidth),
      mPageHeight(pageHeight), mPageParameter(pageParameter)
{
    // A page's mIndex equals its position in mPages. The collated handles and the fill callbacks
    // are looked up by the same number, so the two must not drift apart.
    for (int32_t i = 0; i < kPageCount; ++i)
    {
        mPages[i].mIndex = i;
        mPages[i].mWidth = pageWidth;
        mPages[i].mHeight = pageHeight;
        mPages[i].mFormat = sPageFormats[i];
    }
}

// Releases no collated pages; that takes a call of ReleaseCollatedPages.
Reatlasser::~Reatlasser() = default;

// Registers the texture under the handle the renderer gives it and marks the atlas dirty; the
// pages themselves change only at the next rebuild. A null argument or a failed creation returns
// -1 and leaves the cache as it was.
int32_t Reatlasser::AddAnimTexture(Renderer* renderer, const DDSData* data, const char* name)
{
    if (renderer == nullptr || data == nullptr || name == nullptr)
        return -1;
    const ResourceHandle handle =
        renderer->CreateTextureFromMemory(static_cast<uint32_t>(data->m_DataSize), nullptr, name);
    if (handle == INVALID_RESOURCE_HANDLE)
        return -1;
    // The blocks are packed before the lock is taken, so other threads do not wait for the
    // compression.
    BlockBuffer packed;
    PackBlocks(data->mFormat, data->mData, static_cast<uint32_t>(data->m_DataSize), packed);

    std::lock_guard<std::recursive_mutex> lock(sLock);
    AnimTextureCacheEntry& entry = mAnimTextureCache[static_cast<uint32_t>(handle)];
    entry.mHandle = static_cast<uint32_t>(handle);
    entry.mSourceSize = data->m_DataSize;
    entry.mPackedSize = packed.size;
    entry.mPackedData = std::move(packed.data);
    entry.mFormat = data->mFormat;
    entry.mWidth = data->m_Width;
    entry.mHeight = data->m_Height;
    entry.mName = name;
    // A handle that is already cached gets its data replaced and one more user, so two adds need
    // two RemoveAnimTexture calls before the entry goes.
    ++entry.mUsers;
    sDirty = true;
    return handle;
}

void Reatlasser::RemoveAnimTexture(int32_t handle)
{
    std::lock_guard<std::recursive_mutex> lock(sLock);
    auto it = mAnimTextureCache.find(static_cast<uint32_t>(handle));
    if (handle < 0 || it == mAnimTextureCache.end())
        return;
    // The packed blocks go with the last user. The atlas is marked dirty even when users remain.
    if (--it->second.mUsers <= 0)
        mAnimTextureCache.erase(it);
    sDirty = true;
}

ResourceHandle Reatlasser::GetCollatedPage(int32_t page)
{
    // Also invalid for a page that got no texture, for instance because nothing was placed on it.
    return page >= 0 && page < kPageCount ? sCollatedPages[page] : INVALID_RESOURCE_HANDLE;
}

void Reatlasser::ReleaseCollatedPages(TextureManager* textureManager)
{
    std::lock_guard<std::recursive_mutex> lock(sLock);
    for (ResourceHandle& page : sCollatedPages)
    {
        // With a null manager the handles are only forgotten, not released.
        if (page != INVALID_RESOURCE_HANDLE && textureManager != nullptr)
            textureManager->Release(page);
        page = INVALID_RESOURCE_HANDLE;
    }
}

void Reatlasser::ReAtlasIfDirty()
{
    // A rebuild has two triggers: a changed cache, noted in sDirty, or changed builds, reported by
    // the animation source, which may be null.
    const bool buildsChanged = mAnimManager != nullptr && mAnimManager->IsCollationDirty();
    if (!sDirty && !buildsChanged)
        return;
    // Cleared before the rebuild, not after it, so that an add or remove arriving later marks the
    // atlas again instead of being lost.
    sDirty = false;
    ReAtlas();
}

void Reatlasser::ReAtlas()
{
    // Held for the whole rebuild, since placing, filling and remapping must see the same cache.
    // The mutex is recursive, so FillBegin can lock it again on this thread.
    std::lock_guard<std::recursive_mutex> lock(sLock);
    cTimer total;
    // Every rebuild starts from nothing. The cell groups hold plain pointers to layers that
    // m_Layers owns, so both are emptied together.
    for (ReatlasPage& page : mPages)
    {
        page.mCellGroups.clear();
        page.m_Layers.clear();
    }

    // The set yields each handle once and in ascending order, so a texture gets a single cell and
    // the same set of handles is placed in the same order.
    std::set<ResourceHandle> handles;
    if (mAnimManager != nullptr)
        mAnimManager->CollectBuildTextures(handles);
    for (ResourceHandle handle : handles)
        if (handle >= 0)
            PlaceTexture(static_cast<uint32_t>(handle));

    LogPrintf(LogLevel_Normal, LogChannel_General, "ReAtlasing - Textures registered");
    LogPageUsage();
    int64_t sourceSum = 0;
    int64_t packedSum = 0;
    // These sums cover the whole cache, including textures that no build uses at the moment.
    for (const auto& [handle, entry] : mAnimTextureCache)
    {
        sourceSum += entry.mSourceSize;
        packedSum += entry.mPackedSize;
    }
    LogPrintf(LogLevel_Normal, LogChannel_General, "Anim Texture Cache size: %d", static_cast<int>(sourceSum));
    LogPrintf(LogLevel_Normal, LogChannel_General, "Compressed size: %d", static_cast<int>(packedSum));
    // Packed size over source size, so smaller is better: 250 bytes kept for 1000 gives 0.25. An
    // empty cache logs 0 instead of dividing by zero.
    LogPrintf(LogLevel_Normal, LogChannel_General, "Animcache compression ratio: %f",
              sourceSum > 0 ? double(packedSum) / double(sourceSum) : 0.0);

    cTimer collation;
    for (ReatlasPage& page : mPages)
        CollatePage(page);
    LogPrintf(LogLevel_Normal, LogChannel_General, "DoReAtlas took %f", collation.GetElapsedSecondsDouble());

    LogPrintf(LogLevel_Normal, LogChannel_General, "ReAtlasing - RemapAnims");
    // One map collects the textures of all pages, so the animations are remapped in a single call,
    // after the pages have been collated.
    ReatlasRemapMap remapInfo;
    for (const ReatlasPage& page : mPages)
        BuildRemap(page, remapInfo);
    if (mAnimManager != nullptr)
        mAnimManager->RemapAnims(remapInfo);
    LogPrintf(LogLevel_Normal, LogChannel_General, "ReAtlasing - RemapAnims done");
    LogPrintf(LogLevel_Normal, LogChannel_General, "ReAtlasing done - took %f", total.GetElapsedSecondsDouble());
}

// Gives a texture the next free cell on the page of its format. Textures of one size share layers,
// and a layer holds one size only, which keeps each layer a plain grid. On a 2048 by 2048 page,
// textures of 512 by 1024 get 4 columns and 2 rows, so the ninth opens a second layer. A texture
// that cannot be placed is left out of the page and so out of the remap.
void Reatlasser::PlaceTexture(uint32_t handle)
{
    const auto it = mAnimTextureCache.find(handle);
    if (it == mAnimTextureCache.end())
    {
        Report("it != mAnimTextureCache.end()");
        return;
    }
    const AnimTextureCacheEntry& entry = it->second;
    ReatlasPage* page = nullptr;
    // The first page with the texture's format wins.
    for (ReatlasPage& candidate : mPages)
        if (candidate.mFormat == entry.mFormat)
        {
            page = &candidate;
            break;
        }
    if (page == nullptr)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "ReAtlas - Skipped %s - unsupported texture format",
                  entry.mName.c_str());
        Report("false && \"Unsupported anim texture format\"");
        return;
    }

    const int32_t width = entry.mWidth;
    const int32_t height = entry.mHeight;
    const int32_t m_Width = page->mWidth;
    const int32_t m_Height = page->mHeight;
    // A texture without size or larger than the page would make a grid of no cells: it stays where it is.
    if (width <= 0 || height <= 0)
        return;
    const bool fitsAcross = ZARN_ASSERT(width <= m_Width);
    const bool fitsDown = ZARN_ASSERT(height <= m_Height);
    if (!fitsAcross || !fitsDown)
        return;
    // The size should divide the page evenly: BuildRemap takes 1 / columns as the cell width,
    // while FillLayer steps by the texture's own width, and the two agree only then. The same goes
    // for the height.
    ZARN_ASSERT(m_Width % width == 0);
    ZARN_ASSERT(m_Height % height == 0);

    // The order matters: 256 by 512 and 512 by 256 are different groups.
    const auto key = std::make_pair(width, height);
    auto group = page->mCellGroups.find(key);
    if (group == page->mCellGroups.end())
    {
        const int32_t tw = m_Width;
        const int32_t th = m_Height;
        const int32_t w = width;
        const int32_t h = height;
        ZARN_ASSERT(tw % w == 0);
        ZARN_ASSERT(th % h == 0);
        ReatlasCellGroup created;
        created.mWidth = width;
        created.mHeight = height;
        created.mRows = th / h;
        created.mColumns = tw / w;
        created.mPage = page;
        group = page->mCellGroups.emplace(key, std::move(created)).first;
    }
    ReatlasCellGroup& cells = group->second;
    const size_t perLayer = size_t(cells.mRows) * size_t(cells.mColumns);
    // Only the group's newest layer is tested, because cells are filled in order and none is freed
    // during a rebuild.
    if (cells.mLayers.empty() || cells.mLayers.back()->mHandles.size() >= perLayer)
    {
        // The page's array texture cannot have more layers than the GPU layer allows.
        if (page->m_Layers.size() >= MaxPageLayers())
        {
            LogPrintf(LogLevel_Warning, LogChannel_General, "ReAtlas - Skipped %s - page %d has no layer left",
                      entry.mName.c_str(), page->mIndex);
            return;
        }
        auto layer = std::make_unique<ReatlasLayer>();
        // Layers are numbered across the whole page, not per group, as this number becomes the
        // layer of the array texture. It has to be read before the push below.
        layer->mIndex = static_cast<int32_t>(page->m_Layers.size());
        layer->mPage = page->mIndex;
        layer->mColumns = cells.mColumns;
        layer->mRows = cells.mRows;
        // The group keeps a plain pointer, taken before the move hands ownership to the page.
        cells.mLayers.push_back(layer.get());
        page->m_Layers.push_back(std::move(layer));
    }
    cells.mLayers.back()->mHandles.push_back(handle);
}

void Reatlasser::LogPageUsage() const
{
    for (const ReatlasPage& page : mPages)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "Atlas %d", page.mIndex);
        // Counts one byte per texel, times 4/3 for the mip chain (1 + 1/4 + 1/16 and so on). Two
        // layers of 2048 by 2048 come to 11184810.
        const int32_t arrayMem =
            static_cast<int32_t>(double(page.m_Layers.size()) * page.mWidth * page.mHeight * 1.3333333);
        int32_t sourceMem = 0;
        for (const auto& layer : page.m_Layers)
        {
            // Share of the layer's cells in use: 2 textures in a grid of 4 by 2 count as a quarter
            // of the layer's area. The gap between the two logged figures is the space left empty.
            const float used = float(layer->mHandles.size()) / float(layer->mRows * layer->mColumns);
            const float area = std::trunc(used * float(page.mWidth) * float(page.mHeight));
            sourceMem += static_cast<int32_t>(area * 1.3333333f);
        }
        LogPrintf(LogLevel_Normal, LogChannel_General, "   ArrayMem %10d SourceMem %10d", arrayMem, sourceMem);
    }
}

// Replaces the page's array texture with a new one made for the current layers and has it filled
// through the callbacks. Without layers, without a manager or after a failed creation the page
// ends up with an invalid handle.
void Reatlasser::CollatePage(ReatlasPage& page)
{
    if (page.mFormat == TextureFormat::None)
        return;
    ResourceHandle& collated = sCollatedPages[page.mIndex];
    // The old page stays drawable until its frame-delayed release; an empty page gets no texture at all.
    if (collated != INVALID_RESOURCE_HANDLE && mTextureManager != nullptr)
        mTextureManager->Release(collated);
    collated = INVALID_RESOURCE_HANDLE;
    if (page.m_Layers.empty() || mTextureManager == nullptr)
        return;

    // The GPU layer makes an array texture only of two layers or more, and the animation effects sample the
    // pages as arrays: a page of one layer gets an empty second one.
    const int32_t layers = std::max(static_cast<int32_t>(page.m_Layers.size()), 2);
    auto* texture =
        new Texture(mRenderer, page.mWidth, page.mHeight, layers, page.mFormat, TextureUsage::Default, true);
    texture->SetName(kWorkingPageName);
    // A page whose texture cannot be made (reported by the renderer) is not entered: it would bind nothing.
    if (mRenderer == nullptr || !mRenderer->InitializeTexture(texture, 0, nullptr))
    {
        // The manager has not been given the texture yet, so it must be deleted here.
        delete texture;
        return;
    }
    char name[32];
    std::snprintf(name, sizeof(name), "collated texture %d", page.mIndex);
    // The handle is entered before the fill starts; the index passed to the fill is what leads
    // FillBegin back to this page.
    collated = mTextureManager->InsertNamed(texture, name);
    texture->FillFromCallbacks(this, page.mIndex, GetFillCallbacks());
}

// Turns each cell number into an offset and scale in texture coordinates. With 4 columns and 2
// rows, cell 6 lies in column 2 of row 1: offset (0.5, 0.5), scale (0.25, 0.5).
void Reatlasser::BuildRemap(const ReatlasPage& page, ReatlasRemapMap& remapInfo) const
{
    for (const auto& layer : page.m_Layers)
    {
        const float uScale = 1.0f / float(layer->mColumns);
        const float vScale = 1.0f / float(layer->mRows);
        for (size_t j = 0; j < layer->mHandles.size(); ++j)
        {
            const ResourceHandle handle = static_cast<ResourceHandle>(layer->mHandles[j]);
            // Each handle is placed once per rebuild, so a second find means a broken layout; it
            // is reported and the later cell overwrites the earlier.
            if (remapInfo.find(handle) != remapInfo.end())
                Report("it == remapInfo.end()");
            ReatlasRemap& remap = remapInfo[handle];
            remap.mUOffset = float(int32_t(j) % layer->mColumns) * uScale;
            remap.mVOffset = float(int32_t(j) / layer->mColumns) * vScale;
            remap.mUScale = uScale;
            remap.mVScale = vScale;
            remap.mLayer = layer->mIndex;
            remap.mPage = page.mIndex;
        }
    }
}

const TextureFillCallbacks& Reatlasser::GetFillCallbacks()
{
    static const TextureFillCallbacks sCallbacks = {&FillBegin, &FillLayer, &FillGetMip, &FillEnd};
    return sCallbacks;
}

// Opens a fill and returns its PageFill as the work pointer for the other callbacks. Each call
// needs a matching FillEnd on the same thread, which frees the work and unlocks the mutex.
void* Reatlasser::FillBegin(void* user, int32_t index, int32_t& layerCount, int32_t& mipCount)
{
    auto* self = static_cast<Reatlasser*>(user);
    // Held until FillEnd, so that neither the cache nor the pages change while the page is filled.
    sLock.lock();
    sFillTimer.Reset();
    auto* fill = new PageFill;
    const ReatlasPage& page = self->mPages[index >= 0 && index < kPageCount ? index : 0];
    fill->page = &page;
    // The image stands for one layer and is used for all of them in turn, so a layer's mips have
    // to be read through FillGetMip before the next FillLayer.
    fill->image.Init(page.mFormat, nullptr, 0, page.mWidth, page.mHeight, 1);
    // The number of layers with content: a second layer added by CollatePage only to make an array
    // is not filled.
    layerCount = static_cast<int32_t>(page.m_Layers.size());
    mipCount = fill->image.m_NumMips;
    return fill;
}

void Reatlasser::FillLayer(void* user, int32_t /*index*/, void* work, int32_t layer)
{
    auto* self = static_cast<Reatlasser*>(user);
    auto* fill = static_cast<PageFill*>(work);
    DDSData& image = fill->image;
    // The page is found again by its format rather than by the index, which relies on no two pages
    // sharing a format.
    for (const ReatlasPage& page : self->mPages)
    {
        if (page.mFormat != image.mFormat)
            continue;
        if (layer < 0 || size_t(layer) >= page.m_Layers.size())
        {
            Report("layer < m_Layers.size()");
            continue;
        }
        const ReatlasLayer& cells = *page.m_Layers[size_t(layer)];
        for (size_t j = 0; j < cells.mHandles.size(); ++j)
        {
            const auto it = mAnimTextureCache.find(cells.mHandles[j]);
            if (it == mAnimTextureCache.end())
            {
                Report("it != mAnimTextureCache.end()");
                continue;
            }
            const AnimTextureCacheEntry& entry = it->second;
            BlockBuffer blocks;
            // The blocks are unpacked for this one copy and freed at the end of the loop pass. If
            // unpacking fails, the cell is skipped and the other textures still go in.
            if (!UnpackBlocks(entry.mFormat, entry.mPackedData.get(), entry.mPackedSize, blocks))
                continue;
            DDSData view;
            view.Init(entry.mFormat, blocks.data.get(), static_cast<int32_t>(blocks.size), entry.mWidth, entry.mHeight,
                      1);
            const int32_t column = static_cast<int32_t>(j) % cells.mColumns;
            const int32_t row = static_cast<int32_t>(j) / cells.mColumns;
            // Each mip of the texture goes into the same mip of the page, with the cell's corner
            // scaled down alike: column 3 of a 512 wide texture starts at 1536, and at 384 in mip
            // 2.
            for (int32_t mip = 0; mip < view.m_NumMips; ++mip)
                image.CopyBlocks(0, view, mip, (entry.mWidth * column) >> mip, (entry.mHeight * row) >> mip);
        }
    }
}

void Reatlasser::FillGetMip(void* /*user*/, int32_t /*index*/, void* work, int32_t mip, const void*& data,
                            int32_t& width, int32_t& height, int32_t& size)
{
    auto* fill = static_cast<PageFill*>(work);
    const DDSData& image = fill->image;
    const int32_t m_NumMips = image.m_NumMips;
    // A mip outside the chain yields null data and zero sizes instead of a read past the size
    // table.
    if (!ZARN_ASSERT(mip < m_NumMips) || mip < 0)
    {
        data = nullptr;
        width = height = size = 0;
        return;
    }
    // Points into the work image without a copy, so it must not be used after FillEnd.
    data = image.mData + image.GetMipOffset(mip);
    width = image.m_Width >> mip;
    height = image.m_Height >> mip;
    size = static_cast<int32_t>(image.mMipSizes[mip]);
}

void Reatlasser::FillEnd(void* /*user*/, int32_t /*index*/, void* work)
{
    delete static_cast<PageFill*>(work);
    // Read before the unlock, because the next fill may reset the shared timer as soon as the
    // mutex is free.
    const double seconds = sFillTimer.GetElapsedSecondsDouble();
    sLock.unlock();
    LogPrintf(LogLevel_Normal, LogChannel_General, "Actual Texture ReAtlas took %f", seconds);
}
