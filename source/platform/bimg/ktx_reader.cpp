// KTX 1.1 files: the 12-byte identifier, thirteen 32-bit header fields, key/value data of the length the
// header gives, then per mip level a 32-bit image size followed by the level: every array element, every
// face, every slice, rows padded to 4 bytes. Only little-endian files are read.

#include "platform/bimg/image_layout.h"

namespace bimg::internal
{

namespace
{

constexpr uint8_t kIdentifier[12] = {0xab, 'K', 'T', 'X', ' ', '1', '1', 0xbb, '\r', '\n', 0x1a, '\n'};
constexpr uint32_t kHeaderBytes = 64;
constexpr uint32_t kLittleEndian = 0x04030201;
constexpr uint32_t kGlBgra = 0x80e1;

TextureFormat::Enum FromGlFormat(uint32_t internalFormat, uint32_t format)
{
    switch (internalFormat)
    {
    case 0x83f0: // COMPRESSED_RGB_S3TC_DXT1
    case 0x83f1: // COMPRESSED_RGBA_S3TC_DXT1
        return TextureFormat::BC1;
    case 0x83f2:
        return TextureFormat::BC2;
    case 0x83f3:
        return TextureFormat::BC3;
    case 0x8e8c: // COMPRESSED_RGBA_BPTC_UNORM
        return TextureFormat::BC7;
    case 0x93b0: // COMPRESSED_RGBA_ASTC_4x4
        return TextureFormat::ASTC4x4;
    case 0x8058: // RGBA8, in the byte order the pixel format names
        return format == kGlBgra ? TextureFormat::BGRA8 : TextureFormat::RGBA8;
    case 0x93a1: // BGRA8
        return TextureFormat::BGRA8;
    case 0x8051: // RGB8
        return TextureFormat::RGB8;
    case 0x8229: // R8
        return TextureFormat::R8;
    case 0x803c: // ALPHA8
        return TextureFormat::A8;
    case 0x88f0: // DEPTH24_STENCIL8
        return TextureFormat::D24S8;
    default:
        return TextureFormat::Unknown;
    }
}

uint32_t Faces(const ImageContainer& c)
{
    return c.m_cubeMap ? 6 : 1;
}

uint64_t PaddedRowBytes(BlockShape shape, uint32_t width)
{
    return (RowBytes(shape, width) + 3) / 4 * 4;
}

// Bytes of one face of one array element at this mip, as the file lays it out.
uint64_t FileFaceBytes(const ImageContainer& c, BlockShape shape, uint32_t mip)
{
    return PaddedRowBytes(shape, MipDimension(c.m_width, mip)) * RowCount(shape, MipDimension(c.m_height, mip)) *
           MipDimension(c.m_depth, mip);
}

// A non-array cube map states the size of one face; writers that state all six are read as well.
bool LevelSize(const ImageContainer& c, BlockShape shape, uint32_t mip, uint32_t imageSize, bool arrayed,
               uint64_t& levelBytes)
{
    const uint64_t face = FileFaceBytes(c, shape, mip);
    levelBytes = face * Faces(c) * c.m_numLayers;
    if (c.m_cubeMap && !arrayed)
        return imageSize == face || imageSize == levelBytes;
    return imageSize == levelBytes;
}

// Walks the levels from the payload start; gives the start of level `lod`'s data.
bool FindLevel(const ImageContainer& c, const uint8_t* data, uint32_t size, bool arrayed, uint32_t lod,
               uint64_t& levelStart)
{
    const BlockShape shape = GetBlockShape(c.m_format);
    uint64_t position = c.m_offset;
    for (uint32_t mip = 0;; ++mip)
    {
        if (position + 4 > size)
            return false;
        const uint32_t imageSize = Read32(data + position);
        uint64_t levelBytes = 0;
        if (!LevelSize(c, shape, mip, imageSize, arrayed, levelBytes))
            return false;
        position += 4;
        if (levelBytes > size - position)
            return false;
        if (mip == lod)
        {
            levelStart = position;
            return true;
        }
        position = (position + levelBytes + 3) / 4 * 4;
    }
}

bool IsArrayed(const uint8_t* data)
{
    return Read32(data + 48) != 0;
}

} // namespace

bool ParseKtx(const uint8_t* data, uint32_t size, ImageContainer& out)
{
    if (size < kHeaderBytes || std::memcmp(data, kIdentifier, sizeof(kIdentifier)) != 0 ||
        Read32(data + 12) != kLittleEndian)
        return false;
    ImageContainer c;
    c.m_ktx = true;
    c.m_format = FromGlFormat(Read32(data + 28), Read32(data + 24));
    c.m_width = Read32(data + 36);
    c.m_height = std::max(Read32(data + 40), 1u);
    c.m_depth = std::max(Read32(data + 44), 1u);
    const uint32_t arrayElements = Read32(data + 48);
    const uint32_t faces = Read32(data + 52);
    const uint32_t mips = std::max(Read32(data + 56), 1u);
    const uint32_t keyValueBytes = Read32(data + 60);
    if ((faces != 1 && faces != 6) || arrayElements > UINT16_MAX || mips > 255)
        return false;
    // The key/value pairs are skipped by the length the header gives, whatever they hold.
    if (keyValueBytes > size - kHeaderBytes)
        return false;
    c.m_offset = kHeaderBytes + keyValueBytes;
    c.m_cubeMap = faces == 6;
    c.m_numLayers = static_cast<uint16_t>(std::max(arrayElements, 1u));
    c.m_numMips = static_cast<uint8_t>(mips);
    if (!CheckShape(c))
        return false;

    const BlockShape shape = GetBlockShape(c.m_format);
    uint64_t tight = 0;
    for (uint32_t mip = 0; mip < mips; ++mip)
    {
        uint64_t levelStart = 0;
        if (!FindLevel(c, data, size, arrayElements != 0, mip, levelStart))
            return false;
        tight += TightMipBytes(shape, c.m_width, c.m_height, c.m_depth, mip) * c.m_numLayers * faces;
    }
    if (tight > UINT32_MAX)
        return false;
    c.m_size = static_cast<uint32_t>(tight);
    out = c;
    return true;
}

bool LocateKtxMip(const ImageContainer& c, uint16_t side, uint8_t lod, const uint8_t* data, uint32_t size,
                  ImageMip& out)
{
    uint64_t levelStart = 0;
    if (size < kHeaderBytes || !FindLevel(c, data, size, IsArrayed(data), lod, levelStart))
        return false;
    const BlockShape shape = GetBlockShape(c.m_format);
    out.m_format = c.m_format;
    out.m_width = MipDimension(c.m_width, lod);
    out.m_height = MipDimension(c.m_height, lod);
    out.m_depth = MipDimension(c.m_depth, lod);
    out.m_size = static_cast<uint32_t>(TightMipBytes(shape, c.m_width, c.m_height, c.m_depth, lod));
    out.m_rowBytes = static_cast<uint32_t>(RowBytes(shape, out.m_width));
    out.m_rows = static_cast<uint32_t>(RowCount(shape, out.m_height) * out.m_depth);
    out.m_pitch = static_cast<uint32_t>(PaddedRowBytes(shape, out.m_width));
    // Faces and elements follow each other within the level, each of the same padded size.
    out.m_data = data + levelStart + uint64_t(side) * FileFaceBytes(c, shape, lod);
    return true;
}

} // namespace bimg::internal
