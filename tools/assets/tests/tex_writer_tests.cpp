// Pictures to texture files: plain pixels as a version-1 file the engine takes by name, and BC3 and BC7 chains
// the renderer's block-compressed path takes whole; pictures that do not fit an encoding are refused.

#include "assets/tex_writer.h"

#include "assets/texture_containers.h"
#include "renderlib/dds_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{

using namespace zarnassets;

Image Solid(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    Image image;
    image.width = width;
    image.height = height;
    for (uint32_t i = 0; i < width * height; ++i)
        image.rgba.insert(image.rgba.end(), {r, g, b, a});
    return image;
}

// Low byte first, as the files store it. Each char goes through uint8_t because plain char may be
// signed: 0xFF would otherwise widen to -1 and fill the upper bits. The caller keeps at + 1 inside
// the string.
uint32_t U16At(const std::string& bytes, size_t at)
{
    return uint8_t(bytes[at]) | uint32_t(uint8_t(bytes[at + 1])) << 8;
}

TEST(TexWriterTest, PlainPixelsAreAVersionOneBgra8FileOfThePicture)
{
    // Unequal sides make a swapped width and height show. The bytes rise in steps of 13, wrapping
    // past 255 (20 * 13 = 260 becomes 4), so neighbouring channels differ and a misplaced one is
    // caught.
    Image image = Solid(3, 5, 0, 0, 0, 0);
    for (size_t i = 0; i < image.rgba.size(); ++i)
        image.rgba[i] = uint8_t(i * 13);
    std::string tex;
    std::string error;
    ASSERT_TRUE(WriteTex(image, TexEncoding::Bgra8, tex, error)) << error;
    ASSERT_EQ(tex.size(), 15u + 3 * 5 * 4);
    EXPECT_EQ(tex.substr(0, 4), "QTEX");
    EXPECT_EQ(tex[4], 1) << "version";
    EXPECT_EQ(tex[5], 24) << "BGRA8";
    EXPECT_EQ(tex[6], 1) << "one mip";
    for (size_t at : {7u, 11u})
    {
        EXPECT_EQ(U16At(tex, at), 3u) << "width at " << at;
        EXPECT_EQ(U16At(tex, at + 2), 5u) << "height at " << at;
    }
    // Rows top first, as given, each pixel's red and blue swapped.
    for (size_t i = 0; i < image.rgba.size(); i += 4)
    {
        const uint8_t* pixel = reinterpret_cast<const uint8_t*>(tex.data() + 15 + i);
        ASSERT_EQ(pixel[0], image.rgba[i + 2]) << "pixel " << i / 4;
        ASSERT_EQ(pixel[1], image.rgba[i + 1]) << "pixel " << i / 4;
        ASSERT_EQ(pixel[2], image.rgba[i]) << "pixel " << i / 4;
        ASSERT_EQ(pixel[3], image.rgba[i + 3]) << "pixel " << i / 4;
    }
}

TEST(TexWriterTest, Bc3ChainsLoadWholeThroughTheBlockCompressedPathAndKeepTheColour)
{
    std::string tex;
    std::string error;
    ASSERT_TRUE(WriteTex(Solid(16, 4, 255, 0, 0, 128), TexEncoding::Bc3, tex, error)) << error;
    std::unique_ptr<DDSData> data = DDSData::CreateFromTexFile(tex.data(), int32_t(tex.size()), 0);
    ASSERT_NE(data, nullptr) << "the renderer takes only whole chains";
    EXPECT_EQ(data->mFormat, TextureFormat::BC3);
    EXPECT_EQ(data->m_Width, 16);
    EXPECT_EQ(data->m_Height, 4);
    // The longer side sets the count, as the shorter one stops at 1: 16 x 4, 8 x 2, 4 x 1, 2 x 1,
    // 1 x 1.
    ASSERT_EQ(data->m_NumMips, 5) << "16 x 4 down to 1 x 1";
    // Every level's first block: alpha endpoint 0 the picture's alpha, colour endpoint 0 pure red in RGB565.
    for (int32_t mip = 0; mip < data->m_NumMips; ++mip)
    {
        const uint8_t* block = data->mData + data->GetMipOffset(mip);
        EXPECT_EQ(block[0], 128) << "mip " << mip;
        // The colour half starts at byte 8, after eight bytes of alpha, low byte first. Red 255
        // becomes the five-bit 31, and 31 << 11 is 0xF800.
        EXPECT_EQ(block[8] | block[9] << 8, 0xF800) << "mip " << mip;
    }
}

// A BC7 block of mode 6 decoded as the format defines it, pixel i's R, G, B, A at out[i * 4]; false for a
// block of another mode.
bool DecodeBc7Mode6(const uint8_t* block, uint8_t out[64])
{
    int at = 0;
    // Reads count bits, lowest first, and moves the shared cursor on, so the order of the calls is
    // the layout of the block: 7 mode bits, 56 of endpoints, 2 p-bits and 63 of indices make 128.
    const auto take = [&](int count)
    {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++at)
            value |= uint32_t((block[at / 8] >> (at % 8)) & 1u) << i;
        return value;
    };
    // A BC7 mode is the number of clear bits before the first set one; six clear bits and a set
    // one read as 0x40.
    if (take(7) != 0x40u)
        return false;
    uint32_t q[2][4];
    for (int c = 0; c < 4; ++c)
    {
        q[0][c] = take(7);
        q[1][c] = take(7);
    }
    // Braces evaluate their elements left to right, so endpoint 0's p-bit is read first.
    const uint32_t p[2] = {take(1), take(1)};
    static const int weights[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
    for (int i = 0; i < 16; ++i)
    {
        // The first pixel's index has only three stored bits, its top bit being taken as 0;
        // reading four would shift every later index.
        const int w = weights[take(i == 0 ? 3 : 4)];
        for (int c = 0; c < 4; ++c)
        {
            // The p-bit becomes the lowest of eight bits: 100 with a set p-bit is 201. The blend
            // below adds 32 to round its division by 64.
            const int e0 = int(q[0][c] << 1 | p[0]);
            const int e1 = int(q[1][c] << 1 | p[1]);
            out[i * 4 + c] = uint8_t(((64 - w) * e0 + w * e1 + 32) >> 6);
        }
    }
    return true;
}

TEST(TexWriterTest, Bc7ChainsOfOneColourAreWholeChainsOfThatColoursBlocks)
{
    std::string tex;
    std::string error;
    // All four values are odd, so a set p-bit meets them exactly (201 is 100 << 1 | 1), and the
    // encoder keeps the first index without error, 0. The blocks therefore match SolidBc7Block
    // byte for byte.
    ASSERT_TRUE(WriteTex(Solid(8, 16, 201, 13, 77, 255), TexEncoding::Bc7, tex, error)) << error;
    std::unique_ptr<DDSData> data = DDSData::CreateFromTexFile(tex.data(), int32_t(tex.size()), 0);
    ASSERT_NE(data, nullptr) << "the renderer takes only whole chains";
    EXPECT_EQ(data->mFormat, TextureFormat::BC7);
    EXPECT_EQ(data->m_Width, 8);
    EXPECT_EQ(data->m_Height, 16);
    ASSERT_EQ(data->m_NumMips, 5) << "8 x 16 down to 1 x 1";
    // Odd channel values are what one colour's endpoints decode to exactly.
    const std::string solid = SolidBc7Block(201, 13, 77, 255);
    for (int32_t mip = 0; mip < data->m_NumMips; ++mip)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->mData + data->GetMipOffset(mip)), 16), solid)
            << "mip " << mip;
}

// Pictures whose blocks hold what a character's material holds: two colours side by side, see-through pixels
// beside opaque ones, and a ramp; each block decodes close to its pixels.
TEST(TexWriterTest, Bc7BlocksDecodeCloseToThePixelsTheyWereMadeFrom)
{
    struct Case
    {
        const char* name;
        uint8_t (*channel)(uint32_t x, uint32_t y, int c);
        int tolerance;
    };
    // In the first two cases alpha falls where other channels rise, so a line from all the lows to
    // all the highs would miss both colours. The shared p-bit costs some accuracy: (30, 30, 30,
    // 255) mixes even and odd, and its alpha decodes to 254. The ramp's even steps of 15 meet
    // unevenly spaced weights and get more room.
    const Case cases[] = {
        {"two colours", [](uint32_t x, uint32_t, int c) { return uint8_t(x < 2 ? (c == 3 ? 255 : 30) : 220); }, 2},
        {"see-through beside opaque",
         [](uint32_t x, uint32_t y, int c) {
             return uint8_t((x + y) % 2 == 0 ? (c == 3 ? 0 : 255) : (c == 0 ? 191 : c == 3 ? 255 : 60));
         },
         2},
        {"a ramp", [](uint32_t x, uint32_t y, int c) { return uint8_t(c == 3 ? 255 : (x + 4 * y) * 15 + c); }, 6},
    };
    for (const Case& test : cases)
    {
        Image image = Solid(4, 4, 0, 0, 0, 0);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                for (int c = 0; c < 4; ++c)
                    image.Pixel(x, y)[c] = test.channel(x, y, c);
        std::string tex;
        std::string error;
        ASSERT_TRUE(WriteTex(image, TexEncoding::Bc7, tex, error)) << error;
        std::unique_ptr<DDSData> data = DDSData::CreateFromTexFile(tex.data(), int32_t(tex.size()), 0);
        ASSERT_NE(data, nullptr) << test.name;
        uint8_t decoded[64];
        ASSERT_TRUE(DecodeBc7Mode6(data->mData + data->GetMipOffset(0), decoded)) << test.name;
        for (uint32_t i = 0; i < 16; ++i)
            for (int c = 0; c < 4; ++c)
                EXPECT_LE(std::abs(int(decoded[i * 4 + c]) - int(image.rgba[i * 4 + c])), test.tolerance)
                    << test.name << ": pixel " << i << " channel " << c;
    }
}

TEST(TexWriterTest, HalvingAveragesEachTwoByTwoAndKeepsAnOddLastColumn)
{
    Image image = Solid(3, 2, 0, 0, 0, 0);
    // Only red is set. The halved width is 3 / 2 = 1, so its one pixel covers columns 0 and 1, and
    // the third column's 200 and 250 enter no mean.
    const uint8_t values[6] = {0, 100, 200, 50, 150, 250};
    for (uint32_t i = 0; i < 6; ++i)
        image.rgba[i * 4] = values[i];
    const Image half = HalveImage(image);
    ASSERT_EQ(half.width, 1u);
    ASSERT_EQ(half.height, 1u);
    EXPECT_EQ(half.Pixel(0, 0)[0], 75) << "(0 + 100 + 50 + 150) / 4";

    const Image tall = HalveImage(Solid(1, 4, 9, 9, 9, 9));
    EXPECT_EQ(tall.width, 1u);
    EXPECT_EQ(tall.height, 2u);
    EXPECT_EQ(tall.Pixel(0, 1)[3], 9);
}

TEST(TexWriterTest, PicturesThatDoNotFitTheEncodingAreRefusedWithAReason)
{
    struct Case
    {
        Image image;
        TexEncoding encoding;
        const char* reason;
    };
    // 12 x 8 fails by its width alone and 8 x 6 by its height alone, so both sides are tested.
    // 65536 is a power of two but one past the limit, which holds for plain pixels too.
    const Case cases[] = {
        {Image{}, TexEncoding::Bgra8, "empty"},
        {Solid(12, 8, 1, 2, 3, 4), TexEncoding::Bc3, "power of two"},
        {Solid(8, 6, 1, 2, 3, 4), TexEncoding::Bc7, "power of two"},
        {Solid(65536, 1, 1, 2, 3, 4), TexEncoding::Bgra8, "65535"},
    };
    for (const Case& c : cases)
    {
        // WriteTex assigns its output only after its last check, so the caller's old content must
        // survive a refusal.
        std::string tex = "untouched";
        std::string error;
        EXPECT_FALSE(WriteTex(c.image, c.encoding, tex, error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(tex, "untouched");
    }
}

} // namespace
