/*
 * Reads atlas files for the shared resource manager and answers questions about loaded atlases by
 * hash. DoLoad, DoUnload and DoReload are the hooks the base class provides for: they pass the
 * file's text to an Atlas and see that its texture is given back. The lookups go from atlas hash
 * to handle to Atlas to region while holding mLock. Some of them call FindHandleByHash, which
 * takes the same lock again, so the mutex has to be a recursive one.
 */
#include "game/render/atlas_manager.h"

#include "renderlib/renderer.h"
#include "renderlib/texture_manager.h"
#include "systemlib/profiler.h"
#include "util/logger.h"
#include "util/string_hash.h"
#include "zarn_sys/file_system.h"

#include <algorithm>
#include <string>

namespace
{

// The whole file as text; false when it cannot be opened. A file cut short gives what could be read.
bool ReadAtlasText(const char* name, std::string& text)
{
    zarn::StreamPtr stream = zarn::OpenReadStream(name);
    if (!stream)
    {
        LogPrintf(LogLevel_Error, LogChannel_Atlas, "Could not load atlas %s", name);
        return false;
    }
    // A negative length is treated as an empty file, so it never reaches the cast to an unsigned
    // size.
    const int64_t length = std::max<int64_t>(stream->GetLength(), 0);
    text.assign(static_cast<size_t>(length), '\0');
    const int64_t read = length > 0 ? stream->Read(text.data(), static_cast<uint64_t>(length)) : 0;
    // Cuts off the zero bytes that were not filled. With a length of 100, a read of 60 leaves 60
    // characters and a result of -1 leaves none.
    text.resize(static_cast<size_t>(std::clamp<int64_t>(read, 0, length)));
    return true;
}

// The name scripts and data know the atlas by, for the warnings; "FROMNUM" when only its hash was given.
const char* AtlasNameOf(uint32_t atlasHash)
{
    return gHashStringLookup != nullptr ? gHashStringLookup->Find(atlasHash) : "FROMNUM";
}

} // namespace

TextureManager* AtlasManager::GetTextureManager() const
{
    // Null without a renderer. The Atlas methods accept that, but a texture that is neither
    // deferred nor allowed to fall back then fails its load.
    return mRenderer != nullptr ? mRenderer->GetTextureManager() : nullptr;
}

Atlas* AtlasManager::DoLoad(const char* name, bool deferTexture, bool fallback)
{
    std::string text;
    if (!ReadAtlasText(name, text))
        return nullptr;
    ZARN_PROFILE_SCOPE("AtlasManager::DoLoad -Processing");
    Atlas* atlas = new Atlas(name);
    // Wherever LoadXMLData returns false the atlas holds no valid texture handle, so deleting it
    // without ReleaseTexture loses no reference.
    if (!atlas->LoadXMLData(text.c_str(), GetTextureManager(), deferTexture, fallback))
    {
        delete atlas;
        return nullptr;
    }
    return atlas;
}

void AtlasManager::DoUnload(ResourceHandle handle)
{
    // Has to happen before the base class unloads the handle, while the atlas can still be reached
    // through it; the Atlas destructor does not release the texture.
    if (Atlas* atlas = GetResource(handle))
        atlas->ReleaseTexture(GetTextureManager());
    ResourceManager::DoUnload(handle);
}

void AtlasManager::DoReload(Record& record)
{
    std::string text;
    // A file that cannot be opened, perhaps because it is just being written, leaves the old
    // regions in use.
    if (!ReadAtlasText(record.mName.c_str(), text))
        return;
    LogPrintf(LogLevel_Normal, LogChannel_General, "reloading Atlas %s", record.mName.c_str());
    ZARN_PROFILE_SCOPE("AtlasManager::Reload -Processing");
    // The Atlas object itself is kept, so pointers to it survive a reload, while pointers to its
    // regions do not.
    record.mResource->ReloadRegions(text.c_str(), GetTextureManager());
}

ResourceHandle AtlasManager::FindHandleByHash(uint32_t atlasHash)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    auto it = mNameMap.find(atlasHash);
    return it != mNameMap.end() ? it->second : INVALID_RESOURCE_HANDLE;
}

// Nothing remembers that a warning was given, so asking again for an atlas that is not loaded logs
// again.
bool AtlasManager::AtlasContains(uint32_t atlasHash, uint32_t regionHash)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const ResourceHandle handle = FindHandleByHash(atlasHash);
    if (handle == INVALID_RESOURCE_HANDLE)
    {
        const char* name = AtlasNameOf(atlasHash);
        LogPrintf(LogLevel_Normal, LogChannel_General,
                  "WARNING! Invalid resource handle for atlas '%s', load it in a prefab like this:\n"
                  "\tAsset(\"ATLAS\", \"%s\"),\n\tAsset(\"IMAGE\", \"%s.tex\"), -- remove the .xml",
                  name, name, name);
        return false;
    }
    const Atlas* atlas = GetResource(handle);
    if (atlas == nullptr)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General,
                  "WARNING! Could not find atlas '%s', is the file valid and referenced by a prefab?",
                  AtlasNameOf(atlasHash));
        return false;
    }
    return atlas->FindRegion(regionHash) != nullptr;
}

bool AtlasManager::GetRegionUVs(uint32_t atlasHash, uint32_t regionHash, float uvs[4])
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // FindHandleByHash may return the invalid handle; the code counts on GetResource giving null
    // for it.
    const Atlas* atlas = GetResource(FindHandleByHash(atlasHash));
    const AtlasRegion* region = atlas != nullptr ? atlas->FindRegion(regionHash) : nullptr;
    // On failure uvs is left untouched, which AtlasRegionNode::GetRegionUVs relies on to keep its
    // defaults.
    if (region == nullptr)
        return false;
    std::copy(region->mUVParams, region->mUVParams + 4, uvs);
    return true;
}

void AtlasManager::GetAtlasRegions(const char* name, std::vector<std::string>& regions)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const ResourceHandle handle = Load(name, true, false);
    if (const Atlas* atlas = GetResource(handle))
        for (const AtlasRegion& region : atlas->GetRegions())
            regions.push_back(region.mName);
    // Comes last because dropping the reference may unload the atlas; the names handed out are
    // copies and outlive it.
    Release(handle);
}
