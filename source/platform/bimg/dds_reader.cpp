// DDS files: the 4-byte magic, the 124-byte header with its pixel format, and for "DX10" files the 20-byte
// extended header. The payload holds each side's whole mip chain in turn, which is already the GPU layer's
// order.

#include "platform/bimg/image_layout.h"

namespace bimg::internal
{

namespace
{

// Packs the first character into the lowest byte, the same order Read32 uses, so a code read from
// the file compares directly: "DXT1" gives 0x31545844. Being constexpr, it can also serve as a
// case label.
constexpr uint32_t FourCC(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

constexpr uint32_t kHeaderBytes = 128; // magic and header
constexpr uint32_t kDx10HeaderBytes = 20;

// The kPixel bits are tested against the pixel format flags at byte 80, the kCaps2 bits against
// byte 112, and the kDx10 values against the extended header that starts at byte 128.
constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kPixelAlphaOnly = 0x2;
constexpr uint32_t kPixelRgb = 0x40;
constexpr uint32_t kPixelLuminance = 0x20000;
constexpr uint32_t kCaps2Cube = 0x200;
// Six bits, one for each cube face.
constexpr uint32_t kCaps2AllFaces = 0xfc00;
constexpr uint32_t kCaps2Volume = 0x200000;
constexpr uint32_t kDx10MiscCube = 0x4;
constexpr uint32_t kDx10Texture3D = 4;

// DXT2 and DXT4 differ from DXT3 and DXT5 only in having premultiplied alpha. The block layout is
// the same, so each pair shares a format and that difference is not kept.
TextureFormat::Enum FromFourCC(uint32_t code)
{
    switch (code)
    {
    case FourCC("DXT1"):
        return TextureFormat::BC1;
    case FourCC("DXT2"):
    case FourCC("DXT3"):
        return TextureFormat::BC2;
    case FourCC("DXT4"):
    case FourCC("DXT5"):
        return TextureFormat::BC3;
    default:
        return TextureFormat::Unknown;
    }
}

// The sRGB variants map to the same formats as the linear ones, so the colour space is not passed
// on. An unlisted number becomes Unknown, which CheckShape later refuses.
TextureFormat::Enum FromDxgi(uint32_t dxgi)
{
    switch (dxgi)
    {
    case 71: // BC1_UNORM
    case 72: // BC1_UNORM_SRGB
        return TextureFormat::BC1;
    case 74:
    case 75:
        return TextureFormat::BC2;
    case 77:
    case 78:
        return TextureFormat::BC3;
    case 98: // BC7_UNORM
    case 99:
        return TextureFormat::BC7;
    case 87: // B8G8R8A8_UNORM
    case 91:
        return TextureFormat::BGRA8;
    case 28: // R8G8B8A8_UNORM
    case 29:
        return TextureFormat::RGBA8;
    case 61: // R8_UNORM
        return TextureFormat::R8;
    case 65: // A8_UNORM
        return TextureFormat::A8;
    case 45: // D24_UNORM_S8_UINT
        return TextureFormat::D24S8;
    default:
        return TextureFormat::Unknown;
    }
}

// Derives the channel order of an uncompressed file from its masks, stored as red, green, blue,
// alpha. A red mask of 0x00ff0000 puts red in the third byte of a little-endian pixel, so the
// bytes run blue, green, red: BGRA8. The alpha mask is not looked at for 32-bit pixels.
TextureFormat::Enum FromMasks(uint32_t flags, uint32_t bitCount, const uint8_t* masks)
{
    const uint32_t r = Read32(masks);
    const uint32_t g = Read32(masks + 4);
    const uint32_t b = Read32(masks + 8);
    const uint32_t a = Read32(masks + 12);
    if ((flags & kPixelRgb) != 0 && bitCount == 32 && g == 0x0000ff00)
    {
        if (r == 0x00ff0000 && b == 0x000000ff)
            return TextureFormat::BGRA8;
        if (r == 0x000000ff && b == 0x00ff0000)
            return TextureFormat::RGBA8;
    }
    if ((flags & kPixelRgb) != 0 && bitCount == 24 && r == 0x0000ff && g == 0x00ff00 && b == 0xff0000)
        return TextureFormat::RGB8;
    if ((flags & kPixelAlphaOnly) != 0 && bitCount == 8 && a == 0xff)
        return TextureFormat::A8;
    if ((flags & kPixelLuminance) != 0 && bitCount == 8 && r == 0xff)
        return TextureFormat::R8;
    return TextureFormat::Unknown;
}

// Bytes of all mips of one side. For BC1 at 8 x 8 with 4 mips this is 32 + 8 + 8 + 8 = 56, since a
// mip smaller than a block still takes a whole one.
uint64_t ChainBytes(const ImageContainer& c, BlockShape shape)
{
    uint64_t bytes = 0;
    for (uint32_t mip = 0; mip < c.m_numMips; ++mip)
        bytes += TightMipBytes(shape, c.m_width, c.m_height, c.m_depth, mip);
    return bytes;
}

} // namespace

bool ParseDds(const uint8_t* data, uint32_t size, ImageContainer& out)
{
    // The size test comes first, as it covers all the fixed-offset reads below up to byte 128.
    if (size < kHeaderBytes || Read32(data) != FourCC("DDS ") || Read32(data + 4) != 124)
        return false;
    ImageContainer c;
    c.m_height = Read32(data + 12);
    c.m_width = Read32(data + 16);
    const uint32_t depth = Read32(data + 24);
    const uint32_t mipCount = Read32(data + 28);
    const uint32_t pixelFlags = Read32(data + 80);
    const uint32_t fourCC = Read32(data + 84);
    const uint32_t caps2 = Read32(data + 112);

    bool volume = (caps2 & kCaps2Volume) != 0;
    uint32_t layers = 1;
    c.m_offset = kHeaderBytes;
    // Here the extended header decides format, volume, cube and layer count, replacing what caps2
    // said. It lies past the first 128 bytes, so it needs its own size test before it is read.
    if ((pixelFlags & kPixelFourCC) != 0 && fourCC == FourCC("DX10"))
    {
        if (size < kHeaderBytes + kDx10HeaderBytes)
            return false;
        c.m_format = FromDxgi(Read32(data + 128));
        volume = Read32(data + 132) == kDx10Texture3D;
        c.m_cubeMap = (Read32(data + 136) & kDx10MiscCube) != 0;
        layers = Read32(data + 140);
        c.m_offset += kDx10HeaderBytes;
    }
    else
    {
        c.m_format = (pixelFlags & kPixelFourCC) != 0 ? FromFourCC(fourCC) : FromMasks(pixelFlags, Read32(data + 88), data + 92);
        c.m_cubeMap = (caps2 & kCaps2Cube) != 0;
        // A cube map with some faces left out has no layout the GPU layer can take.
        if (c.m_cubeMap && (caps2 & kCaps2AllFaces) != kCaps2AllFaces)
            return false;
    }
    // Tested before the cast to 16 bits, which would otherwise turn 65537 into 1.
    if (layers == 0 || layers > UINT16_MAX)
        return false;
    c.m_numLayers = static_cast<uint16_t>(layers);
    // The depth field counts only for a volume; any other file gets 1 whatever the field holds.
    c.m_depth = volume ? std::max(depth, 1u) : 1;
    // A mip count of 0 means the file has just its main image.
    const uint32_t mips = std::max(mipCount, 1u);
    if (mips > 255)
        return false;
    c.m_numMips = static_cast<uint8_t>(mips);
    // Must come before the size arithmetic: it refuses unknown formats and limits each dimension
    // to 65535, which keeps the 64-bit products below from overflowing.
    if (!CheckShape(c))
        return false;

    const BlockShape shape = GetBlockShape(c.m_format);
    const uint64_t sides = uint64_t(c.m_numLayers) * (c.m_cubeMap ? 6 : 1);
    const uint64_t payload = sides * ChainBytes(c, shape);
    // The subtraction cannot wrap, because size was already found to cover the headers. Passing
    // this test also means the payload fits the 32-bit m_size. Extra bytes after the payload are
    // accepted.
    if (payload > size - c.m_offset)
        return false;
    c.m_size = static_cast<uint32_t>(payload);
    c.m_ktx = false;
    out = c;
    return true;
}

// Skips the full chains of the earlier sides, then the larger mips of this one. For a BC1 cube of
// 8 x 8 with 4 mips, side 2 at lod 1 starts at 128 + 2 * 56 + 32 = 272.
bool LocateDdsMip(const ImageContainer& c, uint16_t side, uint8_t lod, const uint8_t* data, uint32_t size,
                  ImageMip& out)
{
    const BlockShape shape = GetBlockShape(c.m_format);
    uint64_t offset = c.m_offset + uint64_t(side) * ChainBytes(c, shape);
    for (uint32_t mip = 0; mip < lod; ++mip)
        offset += TightMipBytes(shape, c.m_width, c.m_height, c.m_depth, mip);
    const uint64_t bytes = TightMipBytes(shape, c.m_width, c.m_height, c.m_depth, lod);
    // Checked again because the container and the bytes arrive as separate arguments.
    if (offset + bytes > size)
        return false;
    out.m_format = c.m_format;
    out.m_width = MipDimension(c.m_width, lod);
    out.m_height = MipDimension(c.m_height, lod);
    out.m_depth = MipDimension(c.m_depth, lod);
    out.m_size = static_cast<uint32_t>(bytes);
    out.m_rowBytes = static_cast<uint32_t>(RowBytes(shape, out.m_width));
    out.m_rows = static_cast<uint32_t>(RowCount(shape, out.m_height) * out.m_depth);
    // Rows are taken as tightly packed, so the pitch equals the row size and imageParse can copy
    // the mip in one piece.
    out.m_pitch = out.m_rowBytes;
    out.m_data = data + offset;
    return true;
}

} // namespace bimg::internal
