/*
 * Reads the description of the image inside a texture file and chooses its loading path from it.
 * ReadTexHeader checks the prefix and has bimg parse what follows; IsBlockCompressedTex judges the
 * result. No pixels are decoded and no state is kept.
 */
#include "renderlib/tex_header.h"

#include "platform/bimg/bimg.h"

#include <cstring>

namespace
{

constexpr uint32_t kContainerOffset = 9; // magic, version, the reported width and height

bool IsPowerOfTwo(int32_t value)
{
    // Powers of two have a single bit set: 12 & 11 leaves 8, 16 & 15 leaves 0.
    return value > 0 && (value & (value - 1)) == 0;
}

} // namespace

bool ReadTexHeader(const void* bytes, int32_t size, TexHeader& out)
{
    // Also keeps the subtraction below from wrapping around.
    if (bytes == nullptr || size < static_cast<int32_t>(kContainerOffset))
        return false;
    const auto* data = static_cast<const uint8_t*>(bytes);
    if (std::memcmp(data, "QTEX", 4) != 0 || (data[4] != 2 && data[4] != 3))
        return false;
    bimg::ImageContainer container;
    if (!bimg::imageParse(container, data + kContainerOffset, static_cast<uint32_t>(size) - kContainerOffset))
        return false;
    // Written only on success, so a failed call leaves the caller's values alone.
    out.width = static_cast<int32_t>(container.m_width);
    out.height = static_cast<int32_t>(container.m_height);
    out.mipCount = container.m_numMips;
    out.format = FromImageFormat(container.m_format);
    out.containerOffset = kContainerOffset;
    return true;
}

bool IsBlockCompressedTex(const void* bytes, int32_t size)
{
    TexHeader header;
    if (!ReadTexHeader(bytes, size, header))
        return false;
    const bool blockFormat = header.format == TextureFormat::BC3 || header.format == TextureFormat::BC7 ||
                             header.format == TextureFormat::ASTC4x4;
    return blockFormat && IsPowerOfTwo(header.width) && IsPowerOfTwo(header.height) && header.mipCount >= 2;
}
