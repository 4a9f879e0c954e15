#pragma once
// What the two container readers share: the storage shape of the formats they accept, and their entry points.

#include "platform/bimg/bimg.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace bimg::internal
{

struct BlockShape
{
    uint32_t dim;   // 4 for 4 x 4 blocks, 1 for plain pixels
    uint32_t bytes; // per block or pixel; 0 for a format no reader produces
};

BlockShape GetBlockShape(TextureFormat::Enum format);

inline uint32_t MipDimension(uint32_t size, uint32_t mip)
{
    return std::max(size >> mip, 1u);
}

// The mips of a full chain down to 1 x 1 x 1.
inline uint32_t FullMipCount(uint32_t width, uint32_t height, uint32_t depth)
{
    uint32_t largest = std::max({width, height, depth});
    uint32_t count = 1;
    while (largest > 1)
    {
        largest >>= 1;
        ++count;
    }
    return count;
}

inline uint64_t RowBytes(BlockShape shape, uint32_t width)
{
    return uint64_t((width + shape.dim - 1) / shape.dim) * shape.bytes;
}

inline uint64_t RowCount(BlockShape shape, uint32_t height)
{
    return (height + shape.dim - 1) / shape.dim;
}

// Tight bytes of mip `mip` of one side.
inline uint64_t TightMipBytes(BlockShape shape, uint32_t width, uint32_t height, uint32_t depth, uint32_t mip)
{
    return RowBytes(shape, MipDimension(width, mip)) * RowCount(shape, MipDimension(height, mip)) *
           MipDimension(depth, mip);
}

inline uint32_t Read32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// Checks the parts every container shares once a reader has filled them in: sizes the GPU layer can name,
// a mip chain no longer than the full one, layers, cube and depth that go together.
bool CheckShape(const ImageContainer& container);

bool ParseDds(const uint8_t* data, uint32_t size, ImageContainer& out);
bool LocateDdsMip(const ImageContainer& container, uint16_t side, uint8_t lod, const uint8_t* data, uint32_t size,
                  ImageMip& out);
bool ParseKtx(const uint8_t* data, uint32_t size, ImageContainer& out);
bool LocateKtxMip(const ImageContainer& container, uint16_t side, uint8_t lod, const uint8_t* data, uint32_t size,
                  ImageMip& out);

} // namespace bimg::internal
