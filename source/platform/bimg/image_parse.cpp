/*
 * Turns the bytes of a DDS or KTX file into a description, and on request into an owning copy of
 * the pixels. The describing imageParse tries DDS first and then KTX; its container, together with
 * the same bytes, lets imageGetRawData find a single mip. The copying imageParse runs both steps
 * for each side and mip, and its result is released with imageFree.
 */
#include "platform/bimg/image_layout.h"

#include <new>

namespace bimg
{

namespace internal
{

BlockShape GetBlockShape(TextureFormat::Enum format)
{
    switch (format)
    {
    case TextureFormat::BC1:
        return {4, 8};
    case TextureFormat::BC2:
    case TextureFormat::BC3:
    case TextureFormat::BC7:
    case TextureFormat::ASTC4x4:
        return {4, 16};
    case TextureFormat::BGRA8:
    case TextureFormat::RGBA8:
    case TextureFormat::D24S8:
        return {1, 4};
    case TextureFormat::RGB8:
        return {1, 3};
    case TextureFormat::A8:
    case TextureFormat::R8:
        return {1, 1};
    // Zero bytes makes CheckShape refuse the format, while a dim of 1 keeps the row arithmetic
    // from dividing by zero.
    default:
        return {1, 0};
    }
}

bool CheckShape(const ImageContainer& c)
{
    if (GetBlockShape(c.m_format).bytes == 0)
        return false;
    if (c.m_width == 0 || c.m_height == 0 || c.m_depth == 0 || c.m_width > UINT16_MAX || c.m_height > UINT16_MAX ||
        c.m_depth > UINT16_MAX || c.m_numLayers == 0)
        return false;
    // An 8 x 4 image may have up to 4 mips (8, 4, 2 and 1 wide); a fifth is refused.
    if (c.m_numMips == 0 || c.m_numMips > FullMipCount(c.m_width, c.m_height, c.m_depth))
        return false;
    if (c.m_cubeMap && (c.m_width != c.m_height || c.m_depth != 1))
        return false;
    // A volume cannot also be an array.
    if (c.m_depth > 1 && c.m_numLayers != 1)
        return false;
    return true;
}

} // namespace internal

bool imageParse(ImageContainer& out, const void* data, uint32_t size)
{
    if (data == nullptr)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Parsing goes into a local so that out stays unchanged when both readers refuse.
    ImageContainer parsed;
    if (!internal::ParseDds(bytes, size, parsed) && !internal::ParseKtx(bytes, size, parsed))
        return false;
    out = parsed;
    return true;
}

bool imageGetRawData(const ImageContainer& container, uint16_t side, uint8_t lod, const void* data, uint32_t size,
                     ImageMip& out)
{
    // Sides count cube faces within layers, so face 2 of layer 1 in a cube array is side 8.
    const uint32_t sides = uint32_t(container.m_numLayers) * (container.m_cubeMap ? 6 : 1);
    if (data == nullptr || side >= sides || lod >= container.m_numMips)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    return container.m_ktx ? internal::LocateKtxMip(container, side, lod, bytes, size, out)
                           : internal::LocateDdsMip(container, side, lod, bytes, size, out);
}

ImageContainer* imageParse(const void* data, uint32_t size)
{
    ImageContainer parsed;
    if (!imageParse(parsed, data, size))
        return nullptr;
    auto* pixels = new (std::nothrow) uint8_t[parsed.m_size > 0 ? parsed.m_size : 1];
    if (pixels == nullptr)
        return nullptr;
    const uint32_t sides = uint32_t(parsed.m_numLayers) * (parsed.m_cubeMap ? 6 : 1);
    uint8_t* target = pixels;
    for (uint32_t side = 0; side < sides; ++side)
    {
        for (uint32_t lod = 0; lod < parsed.m_numMips; ++lod)
        {
            ImageMip mip;
            if (!imageGetRawData(parsed, static_cast<uint16_t>(side), static_cast<uint8_t>(lod), data, size, mip))
            {
                delete[] pixels;
                return nullptr;
            }
            // Padded rows are copied one by one to close the gaps: RGB8 at width 5 has 15 bytes
            // per row but a pitch of 16 when rows are padded to 4 bytes.
            if (mip.m_pitch == mip.m_rowBytes)
            {
                std::memcpy(target, mip.m_data, mip.m_size);
            }
            else
            {
                for (uint32_t row = 0; row < mip.m_rows; ++row)
                    std::memcpy(target + uint64_t(row) * mip.m_rowBytes, mip.m_data + uint64_t(row) * mip.m_pitch,
                                mip.m_rowBytes);
            }
            // Moves on by the tight size, not the padded one, so the mips follow each other
            // without gaps.
            target += mip.m_size;
        }
    }
    auto* container = new ImageContainer(parsed);
    container->m_data = pixels;
    return container;
}

void imageFree(ImageContainer* container)
{
    if (container == nullptr)
        return;
    // Cast back to the type it was allocated as, since delete[] cannot work on a void pointer.
    delete[] static_cast<uint8_t*>(container->m_data);
    delete container;
}

} // namespace bimg
