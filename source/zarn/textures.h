#pragma once
// The engine's texture registry: textures by integer id with reference counts. Id 0 is the 4 x 4 "DEFAULT"
// texture, which loads that find nothing hand out; a file name keeps its id for the whole run. Init thread
// only, except FileNameHash.

#include "platform/gfx/bgfx.h"
#include "zarn/engine_ids.h"
#include "zarn_sys/stream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zarn
{

// Eight floats: a texture-coordinate rectangle (u, v of one corner, then of the opposite one) and four more
// values carried with it.
struct TextureRegion
{
    float values[8];
};

constexpr TextureID sDefaultTextureID = 0;

// Case-insensitive hash of a file or program name; reports two different names that share a hash.
uint32_t FileNameHash(const char* name);

// A new texture without contents (no mips, one layer); -1 when the graphics layer refuses it.
TextureID CreateTexture(const char* name, uint16_t width, uint16_t height, bgfx::TextureFormat::Enum format,
                        uint64_t flags);
TextureID CreateTexture(const char* name, uint16_t width, uint16_t height, uint16_t numLayers, bool hasMips,
                        bgfx::TextureFormat::Enum format, uint64_t flags);
// The same with initial contents, copied: every layer's mips in the graphics layer's order.
TextureID CreateTexture(const char* name, uint16_t width, uint16_t height, uint16_t numLayers, bool hasMips,
                        bgfx::TextureFormat::Enum format, uint64_t flags, const void* data, uint32_t size);
void DestroyTexture(TextureID id);
void ReleaseTextureGroup();
// The texture file in the stream under the file's id: a new reference of it, or of the DEFAULT texture
// (id 0) when the stream holds no texture.
TextureID LoadTexture(Stream& stream, const char* name);
// Replaces a rectangle of mip 0 of layer 0 (or of the given layer and mip); the memory goes to the graphics
// layer whatever happens. A pitch of UINT16_MAX means rows packed tight.
void UpdateTexture(TextureID id, uint16_t x, uint16_t y, uint16_t width, uint16_t height, const bgfx::Memory* memory,
                   uint16_t pitch);
void UpdateTexture(TextureID id, uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint16_t layer, uint8_t mip,
                   const bgfx::Memory* memory, uint16_t pitch);

void GetTextureSize(TextureID id, int32_t& width, int32_t& height);
bgfx::TextureFormat::Enum GetTextureFormat(TextureID id);
const std::vector<TextureRegion>& GetTextureRegions(TextureID id);
bgfx::TextureHandle GetBgfxTextureHandle(TextureID id);
// The DEFAULT texture's handle when the texture has none (not registered, or still loading).
bgfx::TextureHandle GetBgfxTextureHandleOrDefault(TextureID id);

} // namespace zarn

namespace zarninternal
{

// The graphics resources are given back by ReleaseTexture, never by the destructor: the registry outlives
// the graphics layer at process exit.
class Texture
{
public:
    Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // True for a reference record: it draws with another texture's pixels and has none of its own.
    bool IsReference() const { return mReferencedTextureId >= 0; }

    int32_t mWidth = 0;
    int32_t mHeight = 0;
    // Count marks a texture that only refers to another one.
    bgfx::TextureFormat::Enum mFormat = bgfx::TextureFormat::Unknown;
    int32_t mNumMips = 0;
    int32_t mNumLayers = 0;
    // The texture whose pixels this one draws with; it holds one reference of it.
    int32_t mReferencedTextureId = -1;
    bgfx::TextureHandle mHandle = BGFX_INVALID_HANDLE;
    std::vector<zarn::TextureRegion> mRegions;
    // Read from reference records and kept; nothing hands them out.
    std::vector<zarn::TextureRegion> mSecondRegions;
    std::vector<zarn::TextureRegion> mThirdRegions;
    uint64_t mFlags = 0;
};

// A BGRA8 texture from pixel rows of pitch bytes; rows are stored bottom up when yFlip is set. Null when the
// pixels do not cover the size or the graphics layer refuses the texture. Not registered.
std::unique_ptr<Texture> CreateTextureFromPixels(uint32_t width, uint32_t height, uint32_t pitch, const void* pixels,
                                                 uint32_t size, bool yFlip);

struct TextureEntry
{
    Texture* GetTexture() const { return m_texture.get(); }

    int32_t m_refCount = 0;
    std::unique_ptr<Texture> m_texture; // null while a preload is under way
    bool mLoadFailed = false;
};

// Drops the texture's reference of the texture it draws with and destroys its own bgfx texture.
void ReleaseTexture(Texture& texture);

// A fresh id from the registry's counter, for a texture that has no file name.
zarn::TextureID TakeNewTextureId();
// The id a file name gets on first use, and keeps. Names are told apart by their text (in any letter case),
// also when two of them share a hash.
zarn::TextureID GetTextureIdForFile(const char* name);
// Null when the id is not registered.
TextureEntry* FindTextureEntry(zarn::TextureID id);
// Registers a texture (or, with null, a preload still under way) under the id with one reference.
TextureEntry& RegisterTexture(zarn::TextureID id, std::unique_ptr<Texture> texture);
// Gives a texture to a registered entry that has none yet; false (the texture released) when the id is not
// registered or already has its texture.
bool StoreLoadedTexture(zarn::TextureID id, std::unique_ptr<Texture> texture);
// One more reference of the DEFAULT texture; its id.
zarn::TextureID AddDefaultTextureReference();
// The bgfx handle of the DEFAULT texture, kept for drawing what has no texture yet.
void SetDefaultTextureHandle(bgfx::TextureHandle handle);
bgfx::TextureHandle GetDefaultTextureHandle();

} // namespace zarninternal
