/*
 * Lays out block-compressed mip chains in one run of bytes and fills them from a texture file or
 * from other chains. Init comes first: it sets the mip offsets, the layer size and the data size
 * from which GetBlockAddress, CopyBlocks and CreateFromTexFile work out and check their positions.
 * Before it, mData is null and block lookups return null.
 */
#include "renderlib/dds_data.h"

#include "platform/bimg/bimg.h"
#include "renderlib/tex_header.h"
#include "util/logger.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{

constexpr int32_t kBlockBytes = 16;

// Halves the larger side until it reaches 1, so 256 x 64 gives 9 mips.
int32_t ChainMipCount(int32_t width, int32_t height)
{
    int32_t largest = std::max({width, height, 1});
    int32_t count = 1;
    while (largest > 1)
    {
        largest >>= 1;
        ++count;
    }
    return count;
}

// A 16-byte block covers 16 pixels, which makes one byte per pixel once each side is raised to at
// least 4: a 16 x 2 mip takes 16 x 4 = 64 bytes, four blocks.
int64_t MipBytes(int32_t width, int32_t height, int32_t mip)
{
    return int64_t(std::max(width >> mip, 4)) * std::max(height >> mip, 4);
}

uint32_t HeaderSizeOf(TextureFormat format)
{
    switch (format)
    {
    case TextureFormat::BC3:
        return 128;
    case TextureFormat::BC7:
        return 148;
    case TextureFormat::ASTC4x4:
        return 64;
    default:
        return 0;
    }
}

} // namespace

DDSData::~DDSData()
{
    FreeData();
}

void DDSData::FreeData()
{
    // Only a block that Init allocated is deleted; a caller's block is merely forgotten.
    if (mOwnsData)
        delete[] mData;
    mData = nullptr;
    mOwnsData = false;
}

void DDSData::Init(TextureFormat format, void* data, int32_t byteCount, int32_t width, int32_t height, int32_t layers)
{
    // Lets Init be called again. It also resets mOwnsData to false, which the branch for a
    // caller's block relies on.
    FreeData();
    mFormat = format;
    // The upper limit of 65535 gives a chain of exactly 16 mips, as many as the offset and size
    // arrays hold.
    m_Width = std::clamp(width, 1, 0xffff);
    m_Height = std::clamp(height, 1, 0xffff);
    m_NumLayers = std::max(layers, 0);
    m_NumMips = ChainMipCount(m_Width, m_Height);
    ZARN_ASSERT(m_NumMips <= 16);
    m_NumMips = std::min(m_NumMips, kMaxMips);
    if (data == nullptr)
    {
        byteCount = ComputeDataSize(m_Width, m_Height, m_NumLayers);
        // At least one byte is asked for, so zero layers still give a non-null mData. A failed
        // allocation shows as a data size of 0, which CreateFromTexFile tests.
        mData = new (std::nothrow) uint8_t[static_cast<size_t>(std::max(byteCount, 1))]();
        if (mData == nullptr)
            byteCount = 0;
        mOwnsData = true;
    }
    else
    {
        mData = static_cast<uint8_t*>(data);
    }
    m_DataSize = std::max(byteCount, 0);
    int64_t offset = 0;
    // Covers all 16 entries, so a second Init leaves no values of a longer chain behind. For 16 x
    // 16 the offsets are 0, 256, 320, 336 and 352, and the layer size is 368.
    for (int32_t mip = 0; mip < kMaxMips; ++mip)
    {
        const bool used = mip < m_NumMips;
        mMipOffsets[mip] = used ? static_cast<uint32_t>(offset) : 0;
        mMipSizes[mip] = used ? static_cast<uint32_t>(MipBytes(m_Width, m_Height, mip)) : 0;
        offset += mMipSizes[mip];
    }
    mLayerSize = static_cast<int32_t>(offset);
    ZARN_ASSERT((offset * m_NumLayers) == m_DataSize);
    mHeaderSize = HeaderSizeOf(format);
}

int32_t DDSData::ComputeDataSize(int32_t width, int32_t height, int32_t layers)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    const int32_t numMips = ChainMipCount(width, height);
    ZARN_ASSERT(numMips <= 16);
    int64_t bytes = 0;
    for (int32_t mip = 0; mip < numMips; ++mip)
        bytes += MipBytes(width, height, mip);
    bytes *= std::max(layers, 0);
    // The sum is kept in 64 bits so that a chain too large for the int32_t result is noticed here
    // and not wrapped.
    if (!ZARN_ASSERT(bytes <= INT32_MAX))
        return 0;
    return static_cast<int32_t>(bytes);
}

uint32_t DDSData::GetMipOffset(int32_t mip) const
{
    if (!ZARN_ASSERT(mip < 16) || mip < 0)
        return 0;
    // Mips from m_NumMips to 15 read the 0 that Init stored for them.
    return mMipOffsets[mip];
}

const uint8_t* DDSData::GetBlockAddress(int32_t mip, int32_t x, int32_t y, int32_t layer) const
{
    ZARN_ASSERT(x % 4 == 0);
    ZARN_ASSERT(y % 4 == 0);
    ZARN_ASSERT(x < m_Width);
    ZARN_ASSERT(layer <= m_NumLayers);
    ZARN_ASSERT(mip < m_NumMips);
    // The bounds are those of the mip itself, not of mip 0. A side shifted down to 0 counts as 1,
    // so the smallest mips still accept position 0.
    if (mData == nullptr || mip < 0 || mip >= m_NumMips || layer < 0 || layer >= m_NumLayers || x < 0 || y < 0 ||
        x >= std::max(m_Width >> mip, 1) || y >= std::max(m_Height >> mip, 1))
        return nullptr;
    // A row of blocks of a mip w pixels wide takes 4 x max(w, 4) bytes, so pixel row y starts at y x max(w, 4).
    const int64_t offset = int64_t(mMipOffsets[mip]) + int64_t(y) * std::max(m_Width >> mip, 4) +
                           int64_t(layer) * mLayerSize + int64_t(x / 4) * kBlockBytes;
    // The whole block must fit, not just its first byte, since a caller's block may be shorter
    // than the chain. In mip 1 of a 16 x 16 texture, pixel (4, 4) gives 256 + 4 x 8 + 16 = 304.
    if (offset + kBlockBytes > m_DataSize)
        return nullptr;
    return mData + offset;
}

uint8_t* DDSData::GetBlockAddress(int32_t mip, int32_t x, int32_t y, int32_t layer)
{
    // Casting const away is valid because this overload runs on a non-const object.
    return const_cast<uint8_t*>(static_cast<const DDSData*>(this)->GetBlockAddress(mip, x, y, layer));
}

void DDSData::CopyBlocks(int32_t destLayer, const DDSData& source, int32_t sourceMip, int32_t destMip, int32_t x,
                         int32_t y)
{
    // Checked before the shifts below, which are undefined for a negative count. GetBlockAddress
    // later refuses mips past the end of either chain.
    if (sourceMip < 0 || sourceMip >= kMaxMips || destMip < 0 || destMip >= kMaxMips)
        return;
    const int32_t src_w = source.m_Width >> sourceMip;
    const int32_t src_h = source.m_Height >> sourceMip;
    if (src_w < 4 || src_h < 4)
        return;
    const int32_t dest_w = m_Width >> destMip;
    const int32_t dest_h = m_Height >> destMip;
    ZARN_ASSERT(dest_w % 4 == 0);
    ZARN_ASSERT(dest_h % 4 == 0);
    ZARN_ASSERT(src_w % 4 == 0);
    ZARN_ASSERT(src_h % 4 == 0);
    // The source mip must lie wholly inside the destination mip: its rows would otherwise run into the next
    // row, the next mip or past the block.
    if (!ZARN_ASSERT(x >= 0 && y >= 0 && x + src_w <= dest_w && y + src_h <= dest_h))
        return;
    const uint8_t* from = source.GetBlockAddress(sourceMip, 0, 0, 0);
    uint8_t* to = GetBlockAddress(destMip, x, y, destLayer);
    if (from == nullptr || to == nullptr)
        return;
    const int32_t rows = src_h / 4;
    const int64_t sourceEnd = (from - source.mData) + int64_t(rows) * src_w * 4;
    // The last row counts only the source width, as nothing is written after it. An 8 x 8 mip
    // copied into a 16 x 16 one has two rows and ends 64 + 32 = 96 bytes after its start.
    const int64_t destEnd = (to - mData) + int64_t(rows - 1) * dest_w * 4 + int64_t(src_w) * 4;
    if (sourceEnd > source.m_DataSize || destEnd > m_DataSize)
        return;
    for (int32_t row = 0; row < rows; ++row)
    {
        std::memcpy(to, from, static_cast<size_t>(src_w) * 4);
        from += int64_t(src_w) * 4;
        to += int64_t(dest_w) * 4;
    }
}

void DDSData::CopyBlocks(int32_t destLayer, const DDSData& source, int32_t mip, int32_t x, int32_t y)
{
    CopyBlocks(destLayer, source, mip, mip, x, y);
}

std::unique_ptr<DDSData> DDSData::CreateFromTexFile(const void* bytes, int32_t size, int32_t mipBias)
{
    TexHeader header;
    const bool res = ReadTexHeader(bytes, size, header);
    if (!ZARN_ASSERT(res))
        return nullptr;
    if (header.format != TextureFormat::BC3 && header.format != TextureFormat::BC7 &&
        header.format != TextureFormat::ASTC4x4)
        return nullptr;
    // The container reader has checked every length against the file; the chain must be the whole chain.
    const auto* container = static_cast<const uint8_t*>(bytes) + header.containerOffset;
    const uint32_t containerSize = static_cast<uint32_t>(size) - header.containerOffset;
    bimg::ImageContainer image;
    if (!bimg::imageParse(image, container, containerSize) ||
        image.m_numMips != ChainMipCount(header.width, header.height))
        return nullptr;
    // The count equals ChainMipCount, which is at least 1, so the clamp below has a valid range
    // and at least the last mip remains.
    const int32_t lastMip = image.m_numMips - 1;
    const int32_t bias = std::clamp(mipBias, 0, lastMip);

    auto result = std::make_unique<DDSData>();
    // The shorter side can shift to 0, which Init raises to 1: 256 x 64 with a bias of 7 becomes 2
    // x 1 with two mips, the file's mips 7 and 8.
    result->Init(header.format, nullptr, 0, header.width >> bias, header.height >> bias, 1);
    if (result->m_DataSize == 0)
        return nullptr;
    for (int32_t mip = 0; mip < result->m_NumMips; ++mip)
    {
        bimg::ImageMip source;
        // Each mip is copied in one piece, so its size must match the layout from Init and its
        // rows must have no padding between them.
        if (!bimg::imageGetRawData(image, 0, static_cast<uint8_t>(bias + mip), container, containerSize, source) ||
            source.m_size != result->mMipSizes[mip] || source.m_pitch != source.m_rowBytes)
            return nullptr;
        std::memcpy(result->mData + result->mMipOffsets[mip], source.m_data, source.m_size);
    }
    return result;
}
