/*
 * Answers storage questions about texture formats from one constant table indexed by the format's
 * enum value. The lookup hands out a table row, and the mip size calculation uses that row to
 * round dimensions up to whole blocks. The compressed and depth tests do not read the table but
 * compare positions in the enum, so they depend on its order. A format outside the enum gets an
 * all-zero row, and a zero block size is the sign that there is nothing to compute. Nothing here
 * changes state, so the functions can be called in any order.
 */
#include "platform/gfx/texture_format.h"

#include <algorithm>

namespace zarn::gfx
{

namespace
{

using bgfx::TextureFormat;

// Indexed by TextureFormat::Enum; the static_assert below keeps the two in step.
const FormatInfo sFormats[] = {
    {"BC1", 4, 4, 4, 8, 1, 1, 0, 0},          {"BC2", 8, 4, 4, 16, 1, 1, 0, 0},
    {"BC3", 8, 4, 4, 16, 1, 1, 0, 0},         {"BC4", 4, 4, 4, 8, 1, 1, 0, 0},
    {"BC5", 8, 4, 4, 16, 1, 1, 0, 0},         {"BC6H", 8, 4, 4, 16, 1, 1, 0, 0},
    {"BC7", 8, 4, 4, 16, 1, 1, 0, 0},         {"ETC1", 4, 4, 4, 8, 1, 1, 0, 0},
    {"ETC2", 4, 4, 4, 8, 1, 1, 0, 0},         {"ETC2A", 8, 4, 4, 16, 1, 1, 0, 0},
    {"ETC2A1", 4, 4, 4, 8, 1, 1, 0, 0},       {"PTC12", 2, 8, 4, 8, 2, 2, 0, 0},
    {"PTC14", 4, 4, 4, 8, 2, 2, 0, 0},        {"PTC12A", 2, 8, 4, 8, 2, 2, 0, 0},
    {"PTC14A", 4, 4, 4, 8, 2, 2, 0, 0},       {"PTC22", 2, 8, 4, 8, 2, 2, 0, 0},
    {"PTC24", 4, 4, 4, 8, 2, 2, 0, 0},        {"ATC", 4, 4, 4, 8, 1, 1, 0, 0},
    {"ATCE", 8, 4, 4, 16, 1, 1, 0, 0},        {"ATCI", 8, 4, 4, 16, 1, 1, 0, 0},
    {"ASTC4x4", 8, 4, 4, 16, 1, 1, 0, 0},     {"ASTC5x4", 6, 5, 4, 16, 1, 1, 0, 0},
    {"ASTC5x5", 5, 5, 5, 16, 1, 1, 0, 0},     {"ASTC6x5", 4, 6, 5, 16, 1, 1, 0, 0},
    {"ASTC6x6", 3, 6, 6, 16, 1, 1, 0, 0},     {"ASTC8x5", 3, 8, 5, 16, 1, 1, 0, 0},
    {"ASTC8x6", 2, 8, 6, 16, 1, 1, 0, 0},     {"ASTC8x8", 2, 8, 8, 16, 1, 1, 0, 0},
    {"ASTC10x5", 2, 10, 5, 16, 1, 1, 0, 0},   {"ASTC10x6", 2, 10, 6, 16, 1, 1, 0, 0},
    {"ASTC10x8", 1, 10, 8, 16, 1, 1, 0, 0},   {"ASTC10x10", 1, 10, 10, 16, 1, 1, 0, 0},
    {"ASTC12x10", 1, 12, 10, 16, 1, 1, 0, 0}, {"ASTC12x12", 1, 12, 12, 16, 1, 1, 0, 0},
    {"<unknown>", 0, 0, 0, 0, 0, 0, 0, 0},    {"R1", 1, 8, 1, 1, 1, 1, 0, 0},
    {"A8", 8, 1, 1, 1, 1, 1, 0, 0},           {"R8", 8, 1, 1, 1, 1, 1, 0, 0},
    {"R8I", 8, 1, 1, 1, 1, 1, 0, 0},          {"R8U", 8, 1, 1, 1, 1, 1, 0, 0},
    {"R8S", 8, 1, 1, 1, 1, 1, 0, 0},          {"R16", 16, 1, 1, 2, 1, 1, 0, 0},
    {"R16I", 16, 1, 1, 2, 1, 1, 0, 0},        {"R16U", 16, 1, 1, 2, 1, 1, 0, 0},
    {"R16F", 16, 1, 1, 2, 1, 1, 0, 0},        {"R16S", 16, 1, 1, 2, 1, 1, 0, 0},
    {"R32I", 32, 1, 1, 4, 1, 1, 0, 0},        {"R32U", 32, 1, 1, 4, 1, 1, 0, 0},
    {"R32F", 32, 1, 1, 4, 1, 1, 0, 0},        {"RG8", 16, 1, 1, 2, 1, 1, 0, 0},
    {"RG8I", 16, 1, 1, 2, 1, 1, 0, 0},        {"RG8U", 16, 1, 1, 2, 1, 1, 0, 0},
    {"RG8S", 16, 1, 1, 2, 1, 1, 0, 0},        {"RG16", 32, 1, 1, 4, 1, 1, 0, 0},
    {"RG16I", 32, 1, 1, 4, 1, 1, 0, 0},       {"RG16U", 32, 1, 1, 4, 1, 1, 0, 0},
    {"RG16F", 32, 1, 1, 4, 1, 1, 0, 0},       {"RG16S", 32, 1, 1, 4, 1, 1, 0, 0},
    {"RG32I", 64, 1, 1, 8, 1, 1, 0, 0},       {"RG32U", 64, 1, 1, 8, 1, 1, 0, 0},
    {"RG32F", 64, 1, 1, 8, 1, 1, 0, 0},       {"RGB8", 24, 1, 1, 3, 1, 1, 0, 0},
    {"RGB8I", 24, 1, 1, 3, 1, 1, 0, 0},       {"RGB8U", 24, 1, 1, 3, 1, 1, 0, 0},
    {"RGB8S", 24, 1, 1, 3, 1, 1, 0, 0},       {"RGB9E5F", 32, 1, 1, 4, 1, 1, 0, 0},
    {"BGRA8", 32, 1, 1, 4, 1, 1, 0, 0},       {"RGBA8", 32, 1, 1, 4, 1, 1, 0, 0},
    {"RGBA8I", 32, 1, 1, 4, 1, 1, 0, 0},      {"RGBA8U", 32, 1, 1, 4, 1, 1, 0, 0},
    {"RGBA8S", 32, 1, 1, 4, 1, 1, 0, 0},      {"RGBA16", 64, 1, 1, 8, 1, 1, 0, 0},
    {"RGBA16I", 64, 1, 1, 8, 1, 1, 0, 0},     {"RGBA16U", 64, 1, 1, 8, 1, 1, 0, 0},
    {"RGBA16F", 64, 1, 1, 8, 1, 1, 0, 0},     {"RGBA16S", 64, 1, 1, 8, 1, 1, 0, 0},
    {"RGBA32I", 128, 1, 1, 16, 1, 1, 0, 0},   {"RGBA32U", 128, 1, 1, 16, 1, 1, 0, 0},
    {"RGBA32F", 128, 1, 1, 16, 1, 1, 0, 0},   {"B5G6R5", 16, 1, 1, 2, 1, 1, 0, 0},
    {"R5G6B5", 16, 1, 1, 2, 1, 1, 0, 0},      {"BGRA4", 16, 1, 1, 2, 1, 1, 0, 0},
    {"RGBA4", 16, 1, 1, 2, 1, 1, 0, 0},       {"BGR5A1", 16, 1, 1, 2, 1, 1, 0, 0},
    {"RGB5A1", 16, 1, 1, 2, 1, 1, 0, 0},      {"RGB10A2", 32, 1, 1, 4, 1, 1, 0, 0},
    {"RG11B10F", 32, 1, 1, 4, 1, 1, 0, 0},    {"<unknown depth>", 0, 0, 0, 0, 0, 0, 0, 0},
    {"D16", 16, 1, 1, 2, 1, 1, 16, 0},        {"D24", 32, 1, 1, 4, 1, 1, 24, 0},
    {"D24S8", 32, 1, 1, 4, 1, 1, 24, 8},      {"D32", 32, 1, 1, 4, 1, 1, 32, 0},
    {"D16F", 16, 1, 1, 2, 1, 1, 16, 0},       {"D24F", 32, 1, 1, 4, 1, 1, 24, 0},
    {"D32F", 32, 1, 1, 4, 1, 1, 32, 0},       {"D0S8", 8, 1, 1, 1, 1, 1, 0, 8},
};
// Compares the number of rows only, so two swapped rows would still compile. The row of a new
// format must stand at the position of its enumerator.
static_assert(sizeof(sFormats) / sizeof(sFormats[0]) == TextureFormat::Count);

// Has the same zeros as the two placeholder rows in the table, so callers can treat an invalid
// format and a placeholder alike by looking at the block size.
const FormatInfo sNoFormat = {"<invalid>", 0, 0, 0, 0, 0, 0, 0, 0};

} // namespace

// Gives a reference to static data, so the result stays valid for the whole run and needs no null
// check. Any value may be passed, including one cast from an untrusted integer.
const FormatInfo& GetFormatInfo(bgfx::TextureFormat::Enum format)
{
    if (format < 0 || format >= TextureFormat::Count)
    {
        return sNoFormat;
    }
    return sFormats[format];
}

// Relies on the block-compressed formats standing before Unknown, at 0 to 33. R1 comes after it
// and therefore counts as uncompressed, although its row packs 8 pixels into one block.
bool IsCompressedFormat(bgfx::TextureFormat::Enum format)
{
    return format >= 0 && format < TextureFormat::Unknown;
}

// Covers what follows UnknownDepth, which includes D0S8: a stencil-only format passes although its
// depth bits are 0.
bool IsDepthFormat(bgfx::TextureFormat::Enum format)
{
    return format > TextureFormat::UnknownDepth && format < TextureFormat::Count;
}

// Multiplies the block counts of both axes by the block size and the number of slices. BC1 at 6x6
// gives (6 + 3) / 4 = 2 blocks each way, so 2 * 2 * 8 = 32 bytes.
uint64_t MipStorageSize(bgfx::TextureFormat::Enum format, uint32_t width, uint32_t height, uint32_t depth)
{
    const FormatInfo& info = GetFormatInfo(format);
    // Must come before the divisions below, since rows with block size 0 also have block width and
    // height 0.
    if (info.blockSize == 0)
    {
        return 0;
    }
    // A zero width counts as one pixel, and the row's minimum applies after rounding: PTC14 at 1x1
    // needs one block by division but is stored as 2x2 blocks, 32 bytes.
    const uint64_t blocksX =
        std::max<uint64_t>(info.minBlocksX, (std::max(width, 1u) + info.blockWidth - 1) / info.blockWidth);
    const uint64_t blocksY =
        std::max<uint64_t>(info.minBlocksY, (std::max(height, 1u) + info.blockHeight - 1) / info.blockHeight);
    // Depth is not rounded to blocks, as each slice holds its own grid of them. The product is 64
    // bits wide so that large textures do not wrap.
    return blocksX * blocksY * info.blockSize * std::max(depth, 1u);
}

// Counts the levels down to 1x1x1 by halving the largest dimension: 5x3 goes 5, 2, 1 and gives 3.
// The smaller dimensions reach 1 earlier and stay there.
uint8_t MipCount(uint32_t width, uint32_t height, uint32_t depth)
{
    // The extra 1 makes an all-zero size give one level.
    uint32_t largest = std::max({width, height, depth, 1u});
    uint8_t count = 1;
    while (largest > 1)
    {
        largest >>= 1;
        ++count;
    }
    return count;
}

} // namespace zarn::gfx
