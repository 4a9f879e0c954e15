/*
 * Keeps the tables behind texture ids: one gives each lower-cased file name its id, another holds
 * the entry with the count and the texture. Loads and creations add entries, the getters look them
 * up by id, and DestroyTexture takes references away until the last one erases the entry and
 * releases its bgfx resources. An entry may stand without a texture while a preload runs, and the
 * getters treat that case like an unknown id. Only the table of hashed names has a lock; the rest
 * relies on the init thread.
 */
#include "zarn/textures.h"

#include "systemlib/profiler.h"
#include "util/logger.h"
#include "zarn/texture_file.h"
#include "zarn_sys/init_sys.h"
#include "zarn_sys/log_print.h"

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

using zarn::sInitThread;

namespace
{

constexpr zarn::TextureRegion kDefaultRegion{{0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f}};

// A map keeps its nodes in place, so a pointer from FindTextureEntry survives the adding of other
// entries and ends only with the erase of its own.
std::map<zarn::TextureID, zarninternal::TextureEntry> sTextures;
// Keyed by the lower-cased name rather than its hash alone: names that share a hash keep ids of their own.
std::unordered_map<std::string, zarn::TextureID> sTextureIdsByName;
std::vector<std::vector<zarn::TextureID>> sTextureGroups;
// Incremented before use: the first id handed out is 2, leaving 1 unused.
zarn::TextureID sTextureIdCounter = 1;
// A plain copy of the handle: nothing here destroys the texture through it.
bgfx::TextureHandle sDefaultTextureHandle = BGFX_INVALID_HANDLE;

std::mutex sFileNameLock;
// The first name seen for each hash, kept to notice a second name with the same hash.
std::unordered_map<uint32_t, std::string> sFileNames;

// A null name becomes the empty one. The cast to unsigned char matters because std::tolower is
// undefined for most negative values, which bytes above 127 have where char is signed.
std::string LowerName(const char* name)
{
    std::string lowered = name != nullptr ? name : "";
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

// GetTextureRegions returns a reference, so the answer for an id without a texture needs a list
// that outlives the call.
const std::vector<zarn::TextureRegion>& DefaultRegionList()
{
    static const std::vector<zarn::TextureRegion> sList{kDefaultRegion};
    return sList;
}

zarninternal::Texture* FindTexture(zarn::TextureID id)
{
    zarninternal::TextureEntry* entry = zarninternal::FindTextureEntry(id);
    return entry != nullptr ? entry->GetTexture() : nullptr;
}

void DropReference(std::map<zarn::TextureID, zarninternal::TextureEntry>::iterator it)
{
    zarninternal::TextureEntry& entry = it->second;
    // From 2 to 1 the entry stays; from 1 to 0 it goes, even while its preload runs, and
    // UpdatePreloads then finds no entry for the data.
    --entry.m_refCount;
    ZARN_ASSERT(entry.m_refCount >= 0);
    if (entry.m_refCount >= 1)
        return;
    // Taken out before the erase, because destroying a Texture gives back neither its bgfx handle
    // nor its reference of another texture.
    std::unique_ptr<zarninternal::Texture> texture = std::move(entry.m_texture);
    sTextures.erase(it);
    // After the erase: releasing may drop the last reference of the texture this one draws with.
    if (texture)
        zarninternal::ReleaseTexture(*texture);
}

// Shared by the CreateTexture overloads. The texture is registered under a fresh id that no file
// name maps to, so loads by name do not find it and each call makes a new one.
zarn::TextureID CreateRegisteredTexture(const char* name, uint16_t width, uint16_t height, uint16_t numLayers,
                                        bool hasMips, bgfx::TextureFormat::Enum format, uint64_t flags,
                                        const bgfx::Memory* memory)
{
    ZARN_ASSERT(std::this_thread::get_id() == sInitThread);
    ZARN_PROFILE_SCOPE("zarn::CreateTexture");
    // Taken before the creation is tried, so a refused texture leaves a gap in the ids.
    const zarn::TextureID id = zarninternal::TakeNewTextureId();
    const bgfx::TextureHandle handle = bgfx::createTexture2D(width, height, hasMips, numLayers, format, flags, memory);
    if (!bgfx::isValid(handle))
    {
        ZARN_ASSERT(false);
        return zarn::INVALID_ID;
    }
    auto texture = std::make_unique<zarninternal::Texture>();
    texture->mWidth = width;
    texture->mHeight = height;
    texture->mFormat = format;
    texture->mHandle = handle;
    texture->mNumMips = 1;
    texture->mNumLayers = numLayers;
    texture->mFlags = flags;
    zarninternal::RegisterTexture(id, std::move(texture));
    // Called only to record the name; the hash is not used here.
    zarn::FileNameHash(name);
    zarn::LogPrintIf(zarn::LoggingOption_VerboseLoading, "CreateTexture called. (TextureID = %d)\n",
                     static_cast<int>(id));
    return id;
}

} // namespace

namespace zarn
{

// Starts at 0 and multiplies by 31 before adding each lower-cased character, wrapping at 32 bits:
// "AB" gives 97, then 97 * 31 + 98 = 3105, the same as "ab". The table keeps the first name of
// each hash, and a different name with that hash trips the assertion.
uint32_t FileNameHash(const char* name)
{
    std::lock_guard<std::mutex> lock(sFileNameLock);
    const std::string lowered = LowerName(name);
    uint32_t hash = 0;
    for (char c : lowered)
    {
        const int value = std::tolower(static_cast<int>(static_cast<int8_t>(c)));
        hash = hash * 31u + static_cast<uint32_t>(value);
    }
    auto [it, inserted] = sFileNames.emplace(hash, lowered);
    if (!inserted && it->second != lowered)
        ZARN_ASSERT(false);
    return hash;
}

TextureID CreateTexture(const char* name, uint16_t width, uint16_t height, bgfx::TextureFormat::Enum format,
                        uint64_t flags)
{
    return CreateRegisteredTexture(name, width, height, 1, false, format, flags, nullptr);
}

TextureID CreateTexture(const char* name, uint16_t width, uint16_t height, uint16_t numLayers, bool hasMips,
                        bgfx::TextureFormat::Enum format, uint64_t flags)
{
    return CreateRegisteredTexture(name, width, height, numLayers, hasMips, format, flags, nullptr);
}

TextureID CreateTexture(const char* name, uint16_t width, uint16_t height, uint16_t numLayers, bool hasMips,
                        bgfx::TextureFormat::Enum format, uint64_t flags, const void* data, uint32_t size)
{
    // The copy lets the caller free its data on return. Null data or a size of 0 gives a texture
    // without initial contents.
    const bgfx::Memory* memory = data != nullptr && size > 0 ? bgfx::copy(data, size) : nullptr;
    return CreateRegisteredTexture(name, width, height, numLayers, hasMips, format, flags, memory);
}

// Takes away one reference; the texture itself goes with the last. INVALID_ID is accepted, so the
// result of a failed load can be passed straight in.
void DestroyTexture(TextureID id)
{
    if (id == INVALID_ID)
        return;
    ZARN_ASSERT(std::this_thread::get_id() == sInitThread);
    auto it = sTextures.find(id);
    if (it == sTextures.end())
    {
        LogPrint("Trying to destroy an unknown texture! (TextureID = %d)\n", static_cast<int>(id));
        return;
    }
    DropReference(it);
}

void ReleaseTextureGroup()
{
    if (sTextureGroups.empty())
        return;
    std::vector<TextureID> group = std::move(sTextureGroups.back());
    sTextureGroups.pop_back();
    for (TextureID id : group)
        DestroyTexture(id);
}

// Reads the stream only when the id has no texture yet; otherwise the registered one is shared and
// the stream stays untouched. The paths meet at the end, where one reference is added to the
// file's entry or to the default one.
TextureID LoadTexture(Stream& stream, const char* name)
{
    ZARN_ASSERT(std::this_thread::get_id() == sInitThread);
    ZARN_PROFILE_SCOPE("zarn::LoadTexture");
    TextureID id = zarninternal::GetTextureIdForFile(name);
    auto it = sTextures.find(id);
    if (it == sTextures.end())
    {
        if (std::unique_ptr<zarninternal::Texture> texture = zarninternal::ReadTextureFile(stream, name))
        {
            // The reference is added below, as for every result.
            zarninternal::RegisterTexture(id, std::move(texture)).m_refCount = 0;
        }
        else
        {
            LogPrint("Failed to load texture '%s'\n", name);
            id = sDefaultTextureID;
        }
    }
    else if (!ZARN_ASSERT(it->second.GetTexture() != nullptr))
    {
        // A preload of the same file is still under way: the bytes in hand make the texture now, and the
        // preload's data is dropped when it arrives.
        zarninternal::StoreLoadedTexture(id, zarninternal::ReadTextureFile(stream, name));
    }
    // Looked up afresh, since id may have become the default one and the iterator above may be the
    // end.
    if (zarninternal::TextureEntry* entry = zarninternal::FindTextureEntry(id))
        ++entry->m_refCount;
    LogPrintIf(LoggingOption_VerboseLoading, "LoadTexture called for %s. (TextureID = %d)\n", name,
               static_cast<int>(id));
    return id;
}

void UpdateTexture(TextureID id, uint16_t x, uint16_t y, uint16_t width, uint16_t height, const bgfx::Memory* memory,
                   uint16_t pitch)
{
    UpdateTexture(id, x, y, width, height, 0, 0, memory, pitch);
}

void UpdateTexture(TextureID id, uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint16_t layer, uint8_t mip,
                   const bgfx::Memory* memory, uint16_t pitch)
{
    ZARN_ASSERT(std::this_thread::get_id() == sInitThread);
    ZARN_PROFILE_SCOPE("zarn::UpdateTexture");
    // A reference record is found here but has no handle of its own, so updating it changes
    // nothing in the texture it draws with.
    const zarninternal::Texture* texture = FindTexture(id);
    if (texture == nullptr && memory == nullptr)
        return;
    // The graphics layer takes the memory in every case; handed an invalid handle it only releases it.
    bgfx::updateTexture2D(texture != nullptr ? texture->mHandle : bgfx::TextureHandle BGFX_INVALID_HANDLE, layer, mip,
                          x, y, width, height, memory, pitch);
}

void GetTextureSize(TextureID id, int32_t& width, int32_t& height)
{
    // Without a texture, also during a preload, the size is 0 x 0.
    const zarninternal::Texture* texture = FindTexture(id);
    width = texture != nullptr ? texture->mWidth : 0;
    height = texture != nullptr ? texture->mHeight : 0;
}

bgfx::TextureFormat::Enum GetTextureFormat(TextureID id)
{
    const zarninternal::Texture* texture = FindTexture(id);
    return texture != nullptr ? texture->mFormat : bgfx::TextureFormat::Unknown;
}

const std::vector<TextureRegion>& GetTextureRegions(TextureID id)
{
    // A texture's list is its own, so the returned reference is good only until that texture is
    // released.
    const zarninternal::Texture* texture = FindTexture(id);
    return texture != nullptr ? texture->mRegions : DefaultRegionList();
}

bgfx::TextureHandle GetBgfxTextureHandle(TextureID id)
{
    const zarninternal::Texture* texture = FindTexture(id);
    if (texture == nullptr)
        return BGFX_INVALID_HANDLE;
    if (!texture->IsReference())
        return texture->mHandle;
    // One level only: a reference record never draws with another reference record.
    const zarninternal::Texture* referenced = FindTexture(static_cast<TextureID>(texture->mReferencedTextureId));
    // The texture drawn with may still be loading, which gives an invalid handle for now; a later
    // call finds the pixels once they have arrived.
    return referenced != nullptr && !referenced->IsReference() ? referenced->mHandle
                                                               : bgfx::TextureHandle BGFX_INVALID_HANDLE;
}

bgfx::TextureHandle GetBgfxTextureHandleOrDefault(TextureID id)
{
    const bgfx::TextureHandle handle = GetBgfxTextureHandle(id);
    return bgfx::isValid(handle) ? handle : sDefaultTextureHandle;
}

} // namespace zarn

namespace zarninternal
{

Texture::Texture() : mRegions{kDefaultRegion} {}

// Has to run before a Texture is dropped. For a reference record it drops a reference of the other
// texture, which may release that one in turn. The id and the handle are reset, so a second call
// finds nothing to give back.
void ReleaseTexture(Texture& texture)
{
    if (texture.IsReference())
        zarn::DestroyTexture(static_cast<zarn::TextureID>(texture.mReferencedTextureId));
    texture.mReferencedTextureId = -1;
    if (bgfx::isValid(texture.mHandle))
        bgfx::destroy(texture.mHandle);
    texture.mHandle = BGFX_INVALID_HANDLE;
    texture.mRegions.clear();
    texture.mSecondRegions.clear();
    texture.mThirdRegions.clear();
}

std::unique_ptr<Texture> CreateTextureFromPixels(uint32_t width, uint32_t height, uint32_t pitch, const void* pixels,
                                                 uint32_t size, bool yFlip)
{
    // Worked out in 64 bits, since the product can pass 32 bits: 65535 x 65535 pixels need about
    // 17 GB.
    const uint64_t rowBytes = static_cast<uint64_t>(width) * 4;
    const uint64_t imageBytes = rowBytes * height;
    // The last row needs only its pixels, not the whole pitch: 2 x 3 pixels with a pitch of 12
    // need 12 * 2 + 8 = 32 bytes, not 36. Height is tested for 0 first, as height - 1 would wrap.
    // Passing also means that imageBytes is at most size, so the casts to 32 bits below lose
    // nothing.
    if (pixels == nullptr || width == 0 || height == 0 || width > UINT16_MAX || height > UINT16_MAX ||
        pitch < rowBytes || static_cast<uint64_t>(pitch) * (height - 1) + rowBytes > size)
        return nullptr;

    const bgfx::Memory* memory = nullptr;
    if (pitch == rowBytes && !yFlip)
    {
        memory = bgfx::copy(pixels, static_cast<uint32_t>(imageBytes));
    }
    else
    {
        // Rows are copied one at a time to drop the padding or to turn the image over.
        memory = bgfx::alloc(static_cast<uint32_t>(imageBytes));
        const auto* source = static_cast<const uint8_t*>(pixels);
        for (uint32_t row = 0; row < height; ++row)
        {
            // Flipped, rows 0, 1 and 2 of a 3-row image go to 2, 1 and 0.
            const uint32_t target = yFlip ? height - 1 - row : row;
            std::memcpy(memory->data + rowBytes * target, source + static_cast<uint64_t>(pitch) * row, rowBytes);
        }
    }
    const bgfx::TextureHandle handle = bgfx::createTexture2D(
        static_cast<uint16_t>(width), static_cast<uint16_t>(height), false, 1, bgfx::TextureFormat::BGRA8, 0, memory);
    if (!bgfx::isValid(handle))
        return nullptr;
    auto texture = std::make_unique<Texture>();
    texture->mWidth = static_cast<int32_t>(width);
    texture->mHeight = static_cast<int32_t>(height);
    texture->mFormat = bgfx::TextureFormat::BGRA8;
    texture->mHandle = handle;
    texture->mNumMips = 1;
    texture->mNumLayers = 1;
    return texture;
}

zarn::TextureID TakeNewTextureId()
{
    return ++sTextureIdCounter;
}

zarn::TextureID GetTextureIdForFile(const char* name)
{
    zarn::FileNameHash(name);
    // The 0 only holds the place: a new name gets its real id before the function returns. Having
    // an id says nothing about the file existing or about an entry in the registry.
    auto [it, inserted] = sTextureIdsByName.emplace(LowerName(name), 0);
    if (inserted)
        it->second = TakeNewTextureId();
    return it->second;
}

TextureEntry* FindTextureEntry(zarn::TextureID id)
{
    auto it = sTextures.find(id);
    return it != sTextures.end() ? &it->second : nullptr;
}

// For an id without an entry. On an existing one it would reset the count to 1 and drop the old
// texture without ReleaseTexture, so its bgfx handle would be lost.
TextureEntry& RegisterTexture(zarn::TextureID id, std::unique_ptr<Texture> texture)
{
    TextureEntry& entry = sTextures[id];
    entry.m_refCount = 1;
    entry.m_texture = std::move(texture);
    entry.mLoadFailed = false;
    return entry;
}

// Leaves the count alone, as references are counted when an entry is registered or shared. A null
// texture is turned down without marking a failure; that is up to the caller.
bool StoreLoadedTexture(zarn::TextureID id, std::unique_ptr<Texture> texture)
{
    if (!texture)
        return false;
    TextureEntry* entry = FindTextureEntry(id);
    if (entry == nullptr || entry->m_texture != nullptr)
    {
        ReleaseTexture(*texture);
        return false;
    }
    entry->m_texture = std::move(texture);
    entry->mLoadFailed = false;
    return true;
}

// A load that falls back to the default texture takes a reference of it, so its caller can pass
// the id to DestroyTexture like any other.
zarn::TextureID AddDefaultTextureReference()
{
    if (TextureEntry* entry = FindTextureEntry(zarn::sDefaultTextureID))
        ++entry->m_refCount;
    return zarn::sDefaultTextureID;
}

void SetDefaultTextureHandle(bgfx::TextureHandle handle)
{
    sDefaultTextureHandle = handle;
}

bgfx::TextureHandle GetDefaultTextureHandle()
{
    return sDefaultTextureHandle;
}

} // namespace zarninternal
