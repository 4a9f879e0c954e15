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
constexpr uint32_t kDxgiBc7 = 98;
// The sixteen weights of a 4-bit BC7 index, out of 64.
constexpr int kBc7Weights[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

bool IsPowerOfTwo(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// Bits written from the lowest of the first byte up, as BC7 blocks lay out their fields.
class BlockBits
{
public:
    explicit BlockBits(uint8_t* block) : mBlock(block) { std::memset(block, 0, 16); }
    void Put(uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i, ++mAt)
            mBlock[mAt / 8] |= uint8_t(((value >> i) & 1u) << (mAt % 8));
    }

private:
    uint8_t* mBlock;
    int mAt = 0;
};

// An endpoint of seven bits a channel and a p-bit shared by its four channels: the p-bit that brings the
// eight-bit colour it decodes to nearest the wanted one.
struct Bc7Endpoint
{
    uint8_t q[4] = {};
    uint8_t p = 0;
    uint8_t Decoded(int c) const { return uint8_t(q[c] << 1 | p); }
};

Bc7Endpoint NearestEndpoint(const uint8_t wanted[4])
{
    Bc7Endpoint best;
    int bestError = -1;
    for (uint8_t p = 0; p < 2; ++p)
    {
        Bc7Endpoint candidate;
        candidate.p = p;
        int error = 0;
        for (int c = 0; c < 4; ++c)
        {
            candidate.q[c] = uint8_t(std::clamp((int(wanted[c]) - p + 1) / 2, 0, 127));
            const int d = int(candidate.Decoded(c)) - int(wanted[c]);
            error += d * d;
        }
        if (bestError < 0 || error < bestError)
        {
            best = candidate;
            bestError = error;
        }
    }
    return best;
}

// The block's pixels as the endpoints and indices give them back, and the summed squared error.
int Bc7Error(const Bc7Endpoint ends[2], const uint8_t source[64], uint8_t indices[16])
{
    int palette[16][4];
    for (int w = 0; w < 16; ++w)
        for (int c = 0; c < 4; ++c)
            palette[w][c] =
                ((64 - kBc7Weights[w]) * ends[0].Decoded(c) + kBc7Weights[w] * ends[1].Decoded(c) + 32) >> 6;
    int total = 0;
    for (int i = 0; i < 16; ++i)
    {
        int bestError = -1;
        for (int w = 0; w < 16; ++w)
        {
            int error = 0;
            for (int c = 0; c < 4; ++c)
            {
                const int d = palette[w][c] - int(source[i * 4 + c]);
                error += d * d;
            }
            if (bestError < 0 || error < bestError)
            {
                bestError = error;
                indices[i] = uint8_t(w);
            }
        }
        total += bestError;
    }
    return total;
}

// One block in BC7's mode 6 (one subset, RGBA endpoints of 7 bits and a p-bit, 4-bit indices): the endpoints
// are the ends of one of the diagonals of the block's colour box, the one that loses the least, and each pixel
// takes the nearest of the sixteen colours between. Trying every diagonal matters where a channel falls as
// another rises, as between a material's see-through white and its opaque colours.
void CompressBc7Block(const uint8_t source[64], uint8_t out[16])
{
    uint8_t lo[4] = {255, 255, 255, 255};
    uint8_t hi[4] = {0, 0, 0, 0};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 4; ++c)
        {
            lo[c] = std::min(lo[c], source[i * 4 + c]);
            hi[c] = std::max(hi[c], source[i * 4 + c]);
        }
    Bc7Endpoint ends[2];
    uint8_t indices[16] = {};
    int bestError = -1;
    // Red runs from low to high; each bit of the diagonal turns green, blue or alpha the other way.
    for (int diagonal = 0; diagonal < 8; ++diagonal)
    {
        uint8_t from[4] = {lo[0], lo[1], lo[2], lo[3]};
        uint8_t to[4] = {hi[0], hi[1], hi[2], hi[3]};
        for (int c = 1; c < 4; ++c)
            if (diagonal & (1 << (c - 1)))
                std::swap(from[c], to[c]);
        const Bc7Endpoint candidate[2] = {NearestEndpoint(from), NearestEndpoint(to)};
        uint8_t candidateIndices[16];
        const int error = Bc7Error(candidate, source, candidateIndices);
        if (bestError < 0 || error < bestError)
        {
            bestError = error;
            ends[0] = candidate[0];
            ends[1] = candidate[1];
            std::copy(candidateIndices, candidateIndices + 16, indices);
        }
    }
    // The first pixel's index is stored without its top bit, which must be clear: with it set, the endpoints
    // swap and every index counts from the other end.
    if (indices[0] & 8u)
    {
        std::swap(ends[0], ends[1]);
        for (uint8_t& index : indices)
            index = uint8_t(15 - index);
    }
    BlockBits bits(out);
    bits.Put(1u << 6, 7);
    for (int c = 0; c < 4; ++c)
    {
        bits.Put(ends[0].q[c], 7);
        bits.Put(ends[1].q[c], 7);
    }
    bits.Put(ends[0].p, 1);
    bits.Put(ends[1].p, 1);
    bits.Put(indices[0], 3);
    for (int i = 1; i < 16; ++i)
        bits.Put(indices[i], 4);
}

// The 4 x 4 blocks of one level, rows of blocks top first; pixels past the picture repeat its last row and
// column, so that a level smaller than a block keeps its colour.
std::string CompressLevel(const Image& level, TexEncoding encoding)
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
            if (encoding == TexEncoding::Bc7)
                CompressBc7Block(source, block);
            else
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
        payload += CompressLevel(level, encoding);
        ++mips;
        if (level.width == 1 && level.height == 1)
            break;
        level = HalveImage(level);
    }
    DdsLayout layout = BlockLayout(image.width, image.height, mips, encoding == TexEncoding::Bc7 ? kDxgiBc7 : 0);
    layout.payload = payload;
    out = QtexContainer(3, width, height, DdsFile(layout));
    return true;
}

} // namespace zarnassets
