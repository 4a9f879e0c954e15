#include "zarn/textures.h"

#include "systemlib/profiler.h"
#include "util/logger.h"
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

std::map<zarn::TextureID, zarninternal::TextureEntry> sTextures;
std::unordered_map<uint32_t, zarn::TextureID> sTextureIdsByName;
std::vector<std::vector<zarn::TextureID>> sTextureGroups;
// Incremented before use: the first id handed out is 2, leaving 1 unused.
zarn::TextureID sTextureIdCounter = 1;
bgfx::TextureHandle sDefaultTextureHandle = BGFX_INVALID_HANDLE;

std::mutex sFileNameLock;
std::unordered_map<uint32_t, std::string> sFileNames;

const std::vector<zarn::TextureRegion>& DefaultRegionList()
{
    static const std::vector<zarn::TextureRegion> sList{kDefaultRegion};
    return sList;
}

zarninternal::Texture* FindTexture(zarn::TextureID id)
{
    zarninternal::TextureEntry* entry = zarninternal::FindTextureEntry(id);
    return entry != nullptr ? entry->m_texture.get() : nullptr;
}

void DropReference(std::map<zarn::TextureID, zarninternal::TextureEntry>::iterator it)
{
    zarninternal::TextureEntry& entry = it->second;
    --entry.m_refCount;
    ZARN_ASSERT(entry.m_refCount >= 0);
    if (entry.m_refCount >= 1)
        return;
    std::unique_ptr<zarninternal::Texture> texture = std::move(entry.m_texture);
    sTextures.erase(it);
    // After the erase: releasing may drop the last reference of the texture this one draws with.
    if (texture)
        zarninternal::ReleaseTexture(*texture);
}

} // namespace

namespace zarn
{

uint32_t FileNameHash(const char* name)
{
    std::lock_guard<std::mutex> lock(sFileNameLock);
    std::string lowered = name != nullptr ? name : "";
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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

void GetTextureSize(TextureID id, int32_t& width, int32_t& height)
{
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
    const zarninternal::Texture* texture = FindTexture(id);
    return texture != nullptr ? texture->mRegions : DefaultRegionList();
}

bgfx::TextureHandle GetBgfxTextureHandle(TextureID id)
{
    const zarninternal::Texture* texture = FindTexture(id);
    if (texture == nullptr)
        return BGFX_INVALID_HANDLE;
    if (texture->mReferencedTextureId >= 0)
        return GetBgfxTextureHandle(static_cast<TextureID>(texture->mReferencedTextureId));
    return texture->mHandle;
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

void ReleaseTexture(Texture& texture)
{
    if (texture.mReferencedTextureId >= 0)
        zarn::DestroyTexture(static_cast<zarn::TextureID>(texture.mReferencedTextureId));
    texture.mReferencedTextureId = -1;
    if (bgfx::isValid(texture.mHandle))
        bgfx::destroy(texture.mHandle);
    texture.mHandle = BGFX_INVALID_HANDLE;
    texture.mRegions.clear();
}

std::unique_ptr<Texture> CreateTextureFromPixels(uint32_t width, uint32_t height, uint32_t pitch, const void* pixels,
                                                 uint32_t size, bool yFlip)
{
    const uint64_t rowBytes = static_cast<uint64_t>(width) * 4;
    const uint64_t imageBytes = rowBytes * height;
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
        memory = bgfx::alloc(static_cast<uint32_t>(imageBytes));
        const auto* source = static_cast<const uint8_t*>(pixels);
        for (uint32_t row = 0; row < height; ++row)
        {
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
    const uint32_t hash = zarn::FileNameHash(name);
    auto it = sTextureIdsByName.find(hash);
    if (it != sTextureIdsByName.end())
        return it->second;
    const zarn::TextureID id = TakeNewTextureId();
    sTextureIdsByName.emplace(hash, id);
    return id;
}

TextureEntry* FindTextureEntry(zarn::TextureID id)
{
    auto it = sTextures.find(id);
    return it != sTextures.end() ? &it->second : nullptr;
}

TextureEntry& RegisterTexture(zarn::TextureID id, std::unique_ptr<Texture> texture)
{
    TextureEntry& entry = sTextures[id];
    entry.m_refCount = 1;
    entry.m_texture = std::move(texture);
    entry.mLoadFailed = false;
    return entry;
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
