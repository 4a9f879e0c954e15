/*
 * Turns a stream into a texture, choosing the path by its first four bytes. A QTEX header is
 * followed by raw pixels (version 1) or by an image container, a PLAX record names another texture
 * and lists regions, and anything else is rewound and parsed whole as an image container. Reader
 * and stream share one position, so reads must follow the file's layout in order. A path that
 * fails returns null. Pixel memory passes to the graphics layer, which frees it through a
 * callback.
 */
#include "zarn/texture_file.h"

#include "platform/bimg/bimg.h"
#include "util/logger.h"
#include "zarn/texture_loading.h"
#include "zarn_sys/binary_reader.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace
{

constexpr uint32_t kMagicQtex = 0x58455451u; // "QTEX" read little-endian
constexpr uint32_t kMagicPlax = 0x58414c50u; // "PLAX"
// The size of a record in the file is taken from the struct, so TextureRegion must hold nothing
// but its values: a further member would make ReadRegionList refuse complete lists.
constexpr uint32_t kRegionBytes = sizeof(zarn::TextureRegion);

int64_t GetRemainingBytes(const zarn::Stream& stream)
{
    const int64_t remaining = stream.GetLength() - stream.GetPosition();
    // Never negative, because ReadRegionList casts the result to unsigned, where a position past
    // the end would look like a huge remainder.
    return remaining > 0 ? remaining : 0;
}

// Sizes beyond what the graphics layer can create are refused before anything is allocated for them.
bool FitsTextureLimits(uint64_t width, uint64_t height, uint64_t layers = 1)
{
    const bgfx::Caps* caps = bgfx::getCaps();
    return caps != nullptr && width <= caps->limits.maxTextureSize && height <= caps->limits.maxTextureSize &&
           layers <= caps->limits.maxTextureLayers;
}

bgfx::TextureFormat::Enum FormatFromVersion1Code(uint8_t code)
{
    using F = bgfx::TextureFormat;
    // The position in the table is the code stored in the file, so entries must not be moved or
    // removed. Codes 3 and 4 both mean RGBA8; code 20 holds a place without a format and is
    // refused like the codes from 25 up.
    static const F::Enum kFormats[] = {
        F::BC1, F::BC2,  F::BC3,     F::RGBA8,  F::RGBA8,   F::RGB8,   F::R16,    F::R32U, F::A8,
        F::ATC, F::ATCE, F::ATCI,    F::PTC14,  F::PTC12,   F::PTC14A, F::PTC12A, F::RG8,  F::D16,
        F::D24, F::D32,  F::Unknown, F::RGBA16, F::RGBA32I, F::D24S8,  F::BGRA8,
    };
    if (code >= sizeof(kFormats) / sizeof(kFormats[0]) || kFormats[code] == F::Unknown)
    {
        ZARN_ASSERT(false);
        return F::Unknown;
    }
    return kFormats[code];
}

void FreePixels(void* pixels, void* /*userData*/)
{
    delete[] static_cast<uint8_t*>(pixels);
}

std::unique_ptr<zarninternal::Texture> ReadVersion1(zarn::Stream& stream, zarn::BinaryReader& reader)
{
    if (GetRemainingBytes(stream) < 9)
        return nullptr;
    const uint8_t formatCode = reader.ReadByte();
    const uint8_t numMips = reader.ReadByte();
    const uint16_t originalWidth = reader.ReadUInt16();
    const uint16_t originalHeight = reader.ReadUInt16();
    const uint16_t savedWidth = reader.ReadUInt16();
    const uint16_t savedHeight = reader.ReadUInt16();
    ZARN_ASSERT(numMips > 0);
    ZARN_ASSERT(originalWidth > 0);
    ZARN_ASSERT(originalHeight > 0);
    ZARN_ASSERT(savedWidth > 0);
    ZARN_ASSERT(savedHeight > 0);

    const bgfx::TextureFormat::Enum pixelFormat = FormatFromVersion1Code(formatCode);
    // ZARN_ASSERT yields its condition, so a bad format is reported and then refused here.
    if (!ZARN_ASSERT(pixelFormat != bgfx::TextureFormat::Unknown) || !FitsTextureLimits(savedWidth, savedHeight))
        return nullptr;

    // The count in the header matters only as one or more than one: with mips the size is that of
    // the full chain. For 4 x 4 in RGBA8 that is 64 + 16 + 4 = 84 bytes.
    const bool hasMips = numMips > 1;
    bgfx::TextureInfo info{};
    bgfx::calcTextureSize(info, savedWidth, savedHeight, 1, false, hasMips, 1, pixelFormat);
    // A file that holds fewer pixels than its header describes is no texture: nothing is allocated for the
    // missing bytes and no texture without contents is made of it.
    if (!ZARN_ASSERT(GetRemainingBytes(stream) >= info.storageSize) || info.storageSize == 0)
        return nullptr;
    auto* pixels = new (std::nothrow) uint8_t[info.storageSize];
    // The buffer is still owned here, so a short read has to delete it; a failed allocation gives
    // null instead of an exception.
    if (pixels == nullptr || stream.Read(pixels, info.storageSize) != static_cast<int64_t>(info.storageSize))
    {
        delete[] pixels;
        return nullptr;
    }
    // From here the pixels belong to the graphics layer, which calls FreePixels when it is done
    // with them; nothing below may delete them.
    const bgfx::Memory* memory = bgfx::makeRef(pixels, info.storageSize, FreePixels);

    const bgfx::TextureHandle handle =
        bgfx::createTexture2D(savedWidth, savedHeight, hasMips, 1, pixelFormat, 0, memory);
    if (!bgfx::isValid(handle))
        return nullptr;
    auto texture = std::make_unique<zarninternal::Texture>();
    // The texture reports the original size although its pixels have the saved size.
    texture->mWidth = originalWidth;
    texture->mHeight = originalHeight;
    texture->mFormat = pixelFormat;
    texture->mHandle = handle;
    texture->mNumMips = numMips;
    texture->mNumLayers = 1;
    return texture;
}

std::unique_ptr<zarninternal::Texture> ReadContainerVersion(zarn::Stream& stream, zarn::BinaryReader& reader)
{
    if (GetRemainingBytes(stream) < 4)
        return nullptr;
    const uint16_t width = reader.ReadUInt16();
    const uint16_t height = reader.ReadUInt16();
    std::unique_ptr<zarninternal::Texture> texture = zarninternal::ReadImageContainer(stream);
    if (texture)
    {
        // The size in the header replaces the container's own: a 64 x 64 image under a header of
        // 100 x 50 reports 100 x 50.
        texture->mWidth = width;
        texture->mHeight = height;
    }
    return texture;
}

// Replaces the list; false when the stream holds fewer records than the count states.
bool ReadRegionList(zarn::Stream& stream, zarn::BinaryReader& reader, std::vector<zarn::TextureRegion>& list)
{
    if (GetRemainingBytes(stream) < 4)
        return false;
    const int32_t count = reader.ReadInt32();
    list.clear();
    // A zero or negative count is a valid empty list, not a failure.
    if (count <= 0)
        return true;
    // Checked before the list grows, so a false count cannot cause a huge allocation. The product
    // is taken in 64 bits: 2,000,000,000 records of even 4 bytes would wrap in 32.
    if (static_cast<uint64_t>(count) * kRegionBytes > static_cast<uint64_t>(GetRemainingBytes(stream)))
        return false;
    list.resize(static_cast<size_t>(count));
    for (zarn::TextureRegion& region : list)
        for (float& value : region.values)
            value = reader.ReadSingle();
    return true;
}

std::unique_ptr<zarninternal::Texture> ReadReference(zarn::Stream& stream, zarn::BinaryReader& reader,
                                                     const char* name)
{
    if (GetRemainingBytes(stream) < 9)
        return nullptr;
    uint8_t version = reader.ReadByte();
    // A higher version is reported and then read as version 2, so it must carry all three region
    // lists; versions 0 and 1 carry one.
    if (!ZARN_ASSERT(version <= 2))
        version = 2;
    const uint32_t width = reader.ReadUInt32();
    const uint32_t height = reader.ReadUInt32();
    const std::string referenced = reader.ReadString();

    // The whole record is read and checked before the texture it names is asked for.
    auto texture = std::make_unique<zarninternal::Texture>();
    if (!ReadRegionList(stream, reader, texture->mRegions))
        return nullptr;
    if (version == 2 &&
        (!ReadRegionList(stream, reader, texture->mSecondRegions) ||
         !ReadRegionList(stream, reader, texture->mThirdRegions)))
        return nullptr;
    if (referenced.empty() || !FitsTextureLimits(width, height))
        return nullptr;
    // A record that names its own file would draw with itself.
    if (name != nullptr && zarninternal::GetTextureIdForFile(referenced.c_str()) == zarninternal::GetTextureIdForFile(name))
        return nullptr;

    const zarn::TextureID referencedId = zarn::LoadTextureAsync(referenced.c_str());
    const zarninternal::TextureEntry* entry = zarninternal::FindTextureEntry(referencedId);
    // A reference to a texture that is itself a reference is refused, and the load just asked for
    // is given back first.
    if (entry != nullptr && entry->GetTexture() != nullptr && entry->GetTexture()->IsReference())
    {
        zarn::DestroyTexture(referencedId);
        return nullptr;
    }
    texture->mWidth = static_cast<int32_t>(width);
    texture->mHeight = static_cast<int32_t>(height);
    // A reference has no pixels of its own: Count, one past the last real format, stands in for
    // the format, and the id below leads to the pixels.
    texture->mFormat = bgfx::TextureFormat::Count;
    texture->mReferencedTextureId = static_cast<int32_t>(referencedId);
    return texture;
}

void FreeContainer(void* /*data*/, void* container)
{
    // The pixels belong to the container, so freeing it frees them too and the data pointer is
    // left alone.
    bimg::imageFree(static_cast<bimg::ImageContainer*>(container));
}

} // namespace

namespace zarninternal
{

std::unique_ptr<Texture> ReadTextureFile(zarn::Stream& stream, const char* name, bool referenceRecordsAllowed)
{
    // Kept for the way back: an image without either magic has to reach the parser from its first
    // byte.
    const int64_t start = stream.GetPosition();
    if (GetRemainingBytes(stream) < 4)
        return nullptr;
    zarn::BinaryReader reader(stream);
    const uint32_t magic = reader.ReadUInt32();
    if (magic == kMagicQtex)
    {
        if (GetRemainingBytes(stream) < 1)
            return nullptr;
        const uint8_t version = reader.ReadByte();
        if (version == 1)
            return ReadVersion1(stream, reader);
        // Versions 2 and 3 share one layout; another version, such as 4, is reported but still
        // read as a container.
        if (version != 2)
            ZARN_ASSERT(version == 3);
        return ReadContainerVersion(stream, reader);
    }
    if (magic == kMagicPlax)
        return referenceRecordsAllowed ? ReadReference(stream, reader, name) : nullptr;
    stream.SetPosition(static_cast<uint64_t>(start));
    return ReadImageContainer(stream);
}

std::unique_ptr<Texture> ReadImageContainer(zarn::Stream& stream)
{
    const int64_t remaining = GetRemainingBytes(stream);
    // The parser takes a 32-bit size, so a longer remainder is refused before the cast below could
    // cut it.
    if (remaining == 0 || remaining > UINT32_MAX)
        return nullptr;
    std::vector<uint8_t> bytes(static_cast<size_t>(remaining));
    if (stream.Read(bytes.data(), bytes.size()) != remaining)
        return nullptr;
    bimg::ImageContainer* container = bimg::imageParse(bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (container == nullptr)
        return nullptr;
    bytes = {};

    // Copied out now because the graphics layer may free the container once it has the memory; the
    // texture is filled from these copies, not from the container.
    const bool hasMips = container->m_numMips > 1;
    const uint32_t width = container->m_width;
    const uint32_t height = container->m_height;
    const uint32_t depth = container->m_depth;
    const uint16_t layers = container->m_numLayers;
    const bool cube = container->m_cubeMap;
    const bgfx::TextureFormat::Enum format = container->m_format;
    const uint8_t numMips = container->m_numMips;
    // Depth counts as a side: a volume of 256 x 256 x 512 is measured as 512 x 256.
    if (!FitsTextureLimits(std::max(width, depth), height, layers))
    {
        bimg::imageFree(container);
        return nullptr;
    }
    // Asks for flat textures only; cubes and volumes go straight to creation. The container has
    // not been handed over yet, so it is freed by hand on this path.
    if (!cube && depth <= 1 && !bgfx::isTextureValid(0, false, layers, format, 0))
    {
        ZARN_ASSERT(0);
        ZARN_ASSERT(0);
        bimg::imageFree(container);
        return nullptr;
    }
    // The graphics layer reads the pixels where they are and frees the container once it is done with them.
    const bgfx::Memory* memory = bgfx::makeRef(container->m_data, container->m_size, FreeContainer, container);
    bgfx::TextureHandle handle = BGFX_INVALID_HANDLE;
    if (cube)
        handle = bgfx::createTextureCube(static_cast<uint16_t>(width), hasMips, layers, format, 0, memory);
    else if (depth > 1)
        handle = bgfx::createTexture3D(static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                       static_cast<uint16_t>(depth), hasMips, format, 0, memory);
    else
        handle = bgfx::createTexture2D(static_cast<uint16_t>(width), static_cast<uint16_t>(height), hasMips, layers,
                                       format, 0, memory);
    // No imageFree here: the container was handed over with the memory above, and a second free
    // would hit the same block.
    if (!bgfx::isValid(handle))
    {
        ZARN_ASSERT(0);
        return nullptr;
    }
    auto texture = std::make_unique<Texture>();
    texture->mWidth = static_cast<int32_t>(width);
    texture->mHeight = static_cast<int32_t>(height);
    texture->mFormat = format;
    texture->mNumMips = numMips;
    texture->mNumLayers = layers;
    texture->mHandle = handle;
    return texture;
}

} // namespace zarninternal
