/*
 * Makes an animation build out of an atlas, turning each region into a symbol with one frame drawn
 * as a textured quad, and shares the result by name. A request whose name hash is not in mBuilds
 * creates and fills a new file, then registers it under mLock; a request for a listed build only
 * adds a reference, provided the scale agrees. mBuilds and mAtlasScales are kept sorted by name
 * hash, which the binary searches depend on. mBuilds holds plain pointers into the files, so an
 * entry must not outlive its file.
 */
#include "animlib/anim_manager.h"
#include "animlib/anim_optimization.h"
#include "animlib/anim_textures.h"
#include "game/render/atlas_manager.h"
#include "renderlib/renderer.h"
#include "renderlib/texture_manager.h"
#include "util/logger.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/memory_stream.h"

#include <algorithm>
#include <cstdio>

namespace
{

// The size and file of an atlas page.
bool DescribePage(TextureManager* textures, ResourceHandle handle, int32_t& width, int32_t& height, std::string& path)
{
    // The outputs are written only when the handle resolves; on false they keep the values the
    // caller gave them.
    const Texture* page = textures != nullptr ? textures->GetTexture(handle) : nullptr;
    if (page == nullptr)
        return false;
    width = page->GetWidth();
    height = page->GetHeight();
    path = page->GetName();
    return true;
}

} // namespace

// Each successful call adds one reference to the name's record. Later requests are matched by name
// and scale alone: the anchors of the build already made stay in force, whatever the new caller
// passes.
ResourceHandle AnimManager::AddBuildFromAtlas(const char* name, float scale, float anchorX, float anchorY)
{
    if (name == nullptr)
        return INVALID_RESOURCE_HANDLE;
    const uint32_t hash = HashString(name);
    auto built = std::lower_bound(mBuilds.begin(), mBuilds.end(), hash,
                                  [](const NamedBuild& b, uint32_t value) { return b.mName < value; });
    if (built == mBuilds.end() || built->mName != hash)
    {
        AnimationFile* file = CreateBuildFromAtlas(name, scale, anchorX, anchorY);
        std::lock_guard<std::recursive_mutex> lock(mLock);
        // The file was made before the lock was taken, so the name is looked up again here. It may
        // already have a handle although mBuilds lacked it, because a file whose atlas was not
        // found is inserted too.
        ResourceHandle handle = FindHandle(name);
        if (handle == INVALID_RESOURCE_HANDLE)
        {
            handle = InsertNamedUnlocked(file, name);
            mNameMap.emplace(HashString(name), handle);
        }
        else
        {
            Record& rec = mResources[static_cast<size_t>(handle)];
            ++rec.mRefCount;
            LogPrintf(LogLevel_Normal, LogChannel_ResourceManager, "Incremented %s resource refcount : %s is now %d",
                      GetTypeName(), name, rec.mRefCount);
            // The new build must not stay listed once its file is gone.
            UnregisterFile(*file);
            delete file;
        }
        Record& rec = mResources[static_cast<size_t>(handle)];
        rec.mModifiedTime = GetFileModifiedTime(rec);
        return handle;
    }

    auto recorded = std::lower_bound(mAtlasScales.begin(), mAtlasScales.end(), hash,
                                     [](const AtlasScale& s, uint32_t value) { return s.mName < value; });
    // A listed build with no recorded scale gets 0 here, so a request for it at scale 1 fails the
    // comparison below and is refused. Inserting at the found position keeps the list sorted.
    if (recorded == mAtlasScales.end() || recorded->mName != hash)
        recorded = mAtlasScales.insert(recorded, AtlasScale{hash, 0.0f});
    // The comparison is exact, with no tolerance: a build made at 0.5 is shared only with callers
    // that pass the same float.
    if (recorded->mScale != scale)
    {
        char location[300];
        std::snprintf(location, sizeof(location), "%s(%d)", __FILE__, __LINE__);
        LogPrintf(LogLevel_Error, LogChannel_General,
                  "Failed at %s: Tried to create build [%s] from atlas but we've already added it at a different "
                  "scale!",
                  location, name);
        // The build already made keeps its scale; this caller gets none.
        return INVALID_RESOURCE_HANDLE;
    }
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const ResourceHandle handle = FindHandle(name);
    if (handle == INVALID_RESOURCE_HANDLE)
        return INVALID_RESOURCE_HANDLE;
    Record& rec = mResources[static_cast<size_t>(handle)];
    // A record without references is not revived; the caller gets an invalid handle instead.
    if (!ZARN_ASSERT(rec.mRefCount > 0))
        return INVALID_RESOURCE_HANDLE;
    ++rec.mRefCount;
    return handle;
}

// Returns a file even when filling fails, in which case it has no build and is entered in neither
// list. The caller takes ownership and must register or delete it.
AnimationFile* AnimManager::CreateBuildFromAtlas(const char* name, float scale, float anchorX, float anchorY)
{
    auto* file = new AnimationFile();
    file->mFolder = name;
    if (FillBuildFromAtlas(*file, name, scale, anchorX, anchorY))
    {
        const uint32_t key = HashString(name);
        auto at = std::lower_bound(mBuilds.begin(), mBuilds.end(), key,
                                   [](const NamedBuild& b, uint32_t value) { return b.mName < value; });
        // An entry with the same hash is redirected to the new build rather than duplicated, so a
        // search finds a single entry per name.
        if (at != mBuilds.end() && at->mName == key)
            at->mBuild = file->mBuild.get();
        else
            mBuilds.insert(at, NamedBuild{key, file->mBuild.get()});
        auto recorded = std::lower_bound(mAtlasScales.begin(), mAtlasScales.end(), key,
                                         [](const AtlasScale& s, uint32_t value) { return s.mName < value; });
        if (recorded != mAtlasScales.end() && recorded->mName == key)
            recorded->mScale = scale;
        else
            mAtlasScales.insert(recorded, AtlasScale{key, scale});
    }
    return file;
}

// Fails only when the atlas cannot be found, and then leaves the file without a build. Once the
// atlas is there it succeeds, even if no texture could be obtained for the page.
bool AnimManager::FillBuildFromAtlas(AnimationFile& file, const char* name, float scale, float anchorX, float anchorY)
{
    const ResourceHandle atlasHandle =
        mAtlasManager != nullptr ? mAtlasManager->FindHandleByHash(HashString(name)) : INVALID_RESOURCE_HANDLE;
    if (atlasHandle == INVALID_RESOURCE_HANDLE)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "Error converting build to atlas. No atlas handle.");
        return false;
    }
    Atlas* atlas = mAtlasManager->GetResource(atlasHandle);
    if (atlas == nullptr)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "Error converting build to atlas. No atlas handle resource.");
        return false;
    }

    file.mMadeFromAtlas = true;
    file.mAtlasScale = scale;
    file.mAtlasAnchorX = anchorX;
    file.mAtlasAnchorY = anchorY;
    file.mBuild = std::make_unique<Build>(&file);
    Build& build = *file.mBuild;
    build.SetName(name);
    const uint32_t regionCount = static_cast<uint32_t>(atlas->GetRegions().size());
    // One symbol and one frame per region lets the index r address both. The arrays get their full
    // size before the loop because each symbol stores a pointer into mFrames, which a later resize
    // would leave dangling.
    build.AllocateSymbols(regionCount, regionCount);

    TextureManager* textures = mRenderer != nullptr ? mRenderer->GetTextureManager() : nullptr;
    // A deferred atlas texture is loaded here, at its first use.
    const ResourceHandle page = atlas->GetTextureHandle(textures);
    ResourceHandle texture = INVALID_RESOURCE_HANDLE;
    int32_t width = 0;
    int32_t height = 0;
    std::string path;
    // If the page cannot be described, width and height stay 0, so the loop below produces quads
    // without height.
    if (DescribePage(textures, page, width, height, path))
    {
        // With sReatlasAnims set, the page's file is read again and its bytes are handed over as a
        // new animation texture; otherwise the texture already loaded under that path is
        // referenced.
        if (sReatlasAnims)
        {
            std::unique_ptr<zarn::MemoryStream> bytes = zarn::OpenReadStreamToMemory(path.c_str());
            if (bytes != nullptr)
                texture = AddAnimTextureFromFile(mRenderer, bytes->GetData(),
                                                 static_cast<uint32_t>(bytes->GetLength()), path.c_str());
        }
        else
            texture = ReferenceLoadedTexture(textures, path.c_str());
    }
    // A handle that holds no reference of the build is not kept: releasing it would take another owner's.
    if (texture != INVALID_RESOURCE_HANDLE)
    {
        build.mTextures.push_back(texture);
        build.mOwnsTextures = true;
    }

    std::vector<FileBuildVertex> vertices(size_t(regionCount) * 6);
    for (uint32_t r = 0; r < regionCount; ++r)
    {
        const AtlasRegion& region = atlas->GetRegions()[r];
        const float uMin = region.mUVParams[0];
        const float vMin = region.mUVParams[1];
        const float uMax = region.mUVParams[2];
        const float vMax = region.mUVParams[3];
        // Half the quad's width, so a region is drawn scale units wide whatever its size in
        // pixels.
        const float hx = scale * 0.5f;
        // Keeps the region's pixel aspect; a region without width has no height either.
        const float across = (uMax - uMin) * static_cast<float>(width);
        // On a 1024 by 512 page, a region spanning 0.25 in both u and v covers 256 by 128 pixels;
        // at scale 2, hx is 1 and hy is 128 / 256 = 0.5, giving a quad of 2 by 1.
        const float hy = across != 0.0f ? hx * ((vMax - vMin) * static_cast<float>(height)) / across : 0.0f;
        // Anchor 0 centres the quad on the origin; anchor 1 moves it by half its width, so it runs
        // from -2 * hx to 0, and -1 mirrors that.
        const float cx = -hx * anchorX;
        const float cy = -hy * anchorY;

        BuildSymbol& symbol = build.mSymbols[r];
        // Symbols keep the order of the regions and are not sorted here, while
        // Build::FindSymbolFrame searches them by binary search, so the regions must come in
        // ascending hash order.
        symbol.mName = region.mNameHash;
        symbol.mFrameCount = 1;
        symbol.mFrames = &build.mFrames[r];
        BuildFrame& frame = build.mFrames[r];
        frame.mFrameNumber = 0;
        // With frame number 0 and this duration, the single frame answers for frame requests 0 to
        // 0xFFFFFFFE.
        frame.mDuration = 0xFFFFFFFFu;
        frame.mFirstVertex = 6 * r;
        frame.mVertexCount = 6;
        frame.SetBounds(cx, cy, hx, hy);

        // Two triangles share the diagonal from the minimum to the maximum corner. The zero third
        // value satisfies the check in SetPositions, and the zero last value becomes material 0.
        const FileBuildVertex corners[6] = {
            {cx - hx, cy - hy, 0.0f, uMin, vMin, 0.0f}, {cx - hx, cy + hy, 0.0f, uMin, vMax, 0.0f},
            {cx + hx, cy + hy, 0.0f, uMax, vMax, 0.0f}, {cx - hx, cy - hy, 0.0f, uMin, vMin, 0.0f},
            {cx + hx, cy + hy, 0.0f, uMax, vMax, 0.0f}, {cx + hx, cy - hy, 0.0f, uMax, vMin, 0.0f},
        };
        std::copy(corners, corners + 6, vertices.begin() + size_t(r) * 6);
    }
    build.CreateVertices(static_cast<uint32_t>(vertices.size()), vertices.data());
    build.SetPositions(static_cast<uint32_t>(vertices.size()), vertices.data());
    SetCollationDirty();
    return true;
}
