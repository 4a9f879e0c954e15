#include "assets/tex_writer.h"

#include "assets/texture_containers.h"

#include <algorithm>
#include <utility>

#include <cstring>

#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>

namespace zarnassets
{

namespace
{

constexpr uint8_t kBgra8FormatCode = 24;
constexpr uint32_t kMaxTexSide = 65535;

bool IsPowerOfTwo(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// The 4 x 4 blocks of one level, rows of blocks top first; pixels past the picture repeat its last row and
// column, so that a level smaller than a block keeps its colour.
std::string CompressLevel(const Image& level)
{
    std::string blocks;
    uint8_t source[64];
    uint8_t block[16];
    for (uint32_t by = 0; by < level.height; by += 4)
        for (uint32_t bx = 0; bx < level.width; bx += 4)
        {
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x)
                {
                    const uint8_t* pixel =
                        level.Pixel(std::min(bx + x, level.width - 1), std::min(by + y, level.height - 1));
                    std::copy(pixel, pixel + 4, source + (y * 4 + x) * 4);
                }
            stb_compress_dxt_block(block, source, 1, STB_DXT_HIGHQUAL);
            blocks.append(reinterpret_cast<const char*>(block), sizeof(block));
        }
    return blocks;
}

} // namespace

Image HalveImage(const Image& image)
{
    Image half;
    half.width = std::max(image.width / 2, 1u);
    half.height = std::max(image.height / 2, 1u);
    half.rgba.resize(size_t(half.width) * half.height * 4);
    for (uint32_t y = 0; y < half.height; ++y)
        for (uint32_t x = 0; x < half.width; ++x)
        {
            const uint32_t x0 = std::min(x * 2, image.width - 1);
            const uint32_t x1 = std::min(x * 2 + 1, image.width - 1);
            const uint32_t y0 = std::min(y * 2, image.height - 1);
            const uint32_t y1 = std::min(y * 2 + 1, image.height - 1);
            for (int c = 0; c < 4; ++c)
            {
                const uint32_t sum =
                    image.Pixel(x0, y0)[c] + image.Pixel(x1, y0)[c] + image.Pixel(x0, y1)[c] + image.Pixel(x1, y1)[c];
                half.Pixel(x, y)[c] = static_cast<uint8_t>((sum + 2) / 4);
            }
        }
    return half;
}

bool WriteTex(const Image& image, TexEncoding encoding, std::string& out, std::string& error)
{
    if (image.width == 0 || image.height == 0 || image.rgba.size() != size_t(image.width) * image.height * 4)
    {
        error = "empty picture";
        return false;
    }
    if (image.width > kMaxTexSide || image.height > kMaxTexSide)
    {
        error = "a .tex file holds at most 65535 pixels a side";
        return false;
    }
    const uint16_t width = static_cast<uint16_t>(image.width);
    const uint16_t height = static_cast<uint16_t>(image.height);
    if (encoding == TexEncoding::Bgra8)
    {
        std::string pixels(image.rgba.begin(), image.rgba.end());
        for (size_t i = 0; i < pixels.size(); i += 4)
            std::swap(pixels[i], pixels[i + 2]);
        out = QtexVersion1(kBgra8FormatCode, 1, width, height, width, height, pixels);
        return true;
    }
    if (!IsPowerOfTwo(image.width) || !IsPowerOfTwo(image.height))
    {
        error = "a block-compressed picture must be a power of two pixels a side, not " + std::to_string(image.width) +
                " x " + std::to_string(image.height);
        return false;
    }
    // The renderer takes block-compressed textures only with their whole chain, down to 1 x 1.
    std::string payload;
    uint32_t mips = 0;
    Image level = image;
    for (;;)
    {
        payload += CompressLevel(level);
        ++mips;
        if (level.width == 1 && level.height == 1)
            break;
        level = HalveImage(level);
    }
    DdsLayout layout = BlockLayout(image.width, image.height, mips);
    layout.payload = payload;
    out = QtexContainer(3, width, height, DdsFile(layout));
    return true;
}

} // namespace zarnassets
