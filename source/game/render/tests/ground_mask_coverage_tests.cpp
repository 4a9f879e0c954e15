// The ground mask's coverage: which texels a bilinear read over a UV rectangle can weigh (with repeat wrapping
// and half a texel to spare) and whether all of them are opaque, read from the version-1 ".tex" files the asset
// tools write; every other file is read as covering nothing.

#include "game/render/ground_mask_coverage.h"

#include "assets/tex_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Builds small masks in memory, either with the asset tools' writer or byte by byte, reads them
// with FromTexFile and asks IsOpaqueOver about UV rectangles. The first test keeps the file valid
// and varies the transparent texels and the rectangle; the second varies the file, and the third
// the one byte that is not 255. A file that is refused gives an empty coverage, which answers
// false for a rectangle, so the tests check IsEmpty as well to tell a refusal from a transparent
// texel.
constexpr uint32_t kSide = 8;

// An 8 x 8 mask, opaque but for the texels listed (column, row), as the tools write it.
std::string MaskFile(const std::vector<std::pair<uint32_t, uint32_t>>& transparent)
{
    zarnassets::Image image;
    image.width = kSide;
    image.height = kSide;
    image.rgba.assign(size_t(kSide) * kSide * 4, 255);
    for (const auto& [x, y] : transparent)
        image.Pixel(x, y)[3] = 0;
    std::string bytes, error;
    // An EXPECT, because googletest's ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(zarnassets::WriteTex(image, zarnassets::TexEncoding::Bgra8, bytes, error)) << error;
    return bytes;
}

// Callers pass temporary strings that are gone before the coverage is asked anything, so it must
// not point into the file's bytes.
GroundMaskCoverage Coverage(const std::string& file)
{
    return GroundMaskCoverage::FromTexFile(file.data(), file.size());
}

// Turns texel positions into UV: texel n spans n to n + 1 with its centre at n + 0.5, so 2 becomes
// 0.25. Dividing by 8 is exact for the values used here, so edges meant to lie on a texel border
// do.
zarn::Vector2 Texels(float x, float y)
{
    return {x / kSide, y / kSide};
}

TEST(GroundMaskCoverageTest, ARectangleIsOpaqueOnlyWhereEveryTexelItsReadsCanWeighIsOpaque)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> transparent;
        // The corners may come in either order and may lie outside 0 to 1. On 8 texels, 10 to 12
        // repeats as 2 to 4, which takes in texel 3. An edge at 5.25 weighs texels 4 and 5, but
        // half a texel further, at 5.75, it weighs 5 and 6, so texel 6 counts.
        zarn::Vector2 uv1, uv2;
        // A NaN or infinite coordinate gives false even on a fully opaque mask. A huge finite one
        // takes in all columns but leaves the rows alone: v = 0.5 is row position 4, so a hole in
        // row 4 counts and one in row 0 does not.
        bool opaque;
    };
    // The rectangle [2, 6] x [2, 6] in texels: a read at its edge (2) weighs texels 1 and 2.
    const Case cases[] = {
        {"nothing transparent", {}, Texels(2, 2), Texels(6, 6), true},
        {"a texel inside", {{3, 4}}, Texels(2, 2), Texels(6, 6), false},
        {"the texel the left edge's reads weigh", {{1, 3}}, Texels(2, 2), Texels(6, 6), false},
        {"the texel the right edge's reads weigh", {{6, 3}}, Texels(2, 2), Texels(6, 6), false},
        {"the texel the top edge's reads weigh", {{3, 1}}, Texels(2, 2), Texels(6, 6), false},
        {"the texel the bottom edge's reads weigh", {{3, 6}}, Texels(2, 2), Texels(6, 6), false},
        {"a texel beyond the left footprint", {{0, 3}}, Texels(2, 2), Texels(6, 6), true},
        {"a texel beyond the bottom footprint", {{3, 7}}, Texels(2.5f, 2.5f), Texels(5.5f, 5.5f), true},
        {"half a texel to spare past an edge between texel centres", {{6, 3}}, Texels(2, 2), Texels(5.25f, 5), false},
        {"corners in the other order", {{3, 4}}, Texels(6, 6), Texels(2, 2), false},
        {"corners in the other order, all opaque", {{0, 0}}, Texels(6, 6), Texels(2, 2), true},
        {"the left edge wraps to the last column", {{7, 3}}, Texels(0, 2), Texels(2, 6), false},
        {"the top edge wraps to the last row", {{3, 7}}, Texels(2, 0), Texels(6, 2), false},
        {"a rectangle past the texture repeats it", {{3, 3}}, Texels(10, 10), Texels(12, 12), false},
        {"a point", {{4, 4}}, Texels(4.5f, 4.5f), Texels(4.5f, 4.5f), false},
        {"a coordinate that is no number", {}, {nan, 0.25f}, Texels(6, 6), false},
        {"an infinite coordinate", {}, Texels(2, 2), {std::numeric_limits<float>::infinity(), 0.5f}, false},
        {"a huge coordinate takes the whole axis", {{7, 4}}, {-1.0e20f, 0.5f}, {1.0e20f, 0.5f}, false},
        {"a huge coordinate over an opaque row", {{7, 0}}, {-1.0e20f, 0.5f}, {1.0e20f, 0.5f}, true},
    };
    for (const Case& test : cases)
    {
        const GroundMaskCoverage coverage = Coverage(MaskFile(test.transparent));
        // An empty coverage would also answer false, and the rows expecting false would then pass
        // for the wrong reason.
        ASSERT_FALSE(coverage.IsEmpty()) << test.what;
        EXPECT_EQ(coverage.IsOpaqueOver(test.uv1, test.uv2), test.opaque) << test.what;
    }
}

// A version-1 header by hand: format code, mip count, the saved size, then the pixel bytes.
std::string Version1File(uint8_t format, uint8_t mips, uint16_t width, uint16_t height, size_t pixelBytes)
{
    std::string bytes = "QTEX";
    bytes += char(1);
    bytes += char(format);
    bytes += char(mips);
    // The size is written twice, low byte first, so a width of 4 becomes the bytes 4 and 0. With
    // the 7 bytes before it, the header is 15 bytes long.
    for (uint16_t side : {width, height, width, height})
    {
        bytes += char(side & 0xFF);
        bytes += char(side >> 8);
    }
    // The length is the caller's choice, so it can disagree with the size: 4 x 2 texels of 4 bytes
    // need 32, and 31 is one short.
    bytes.append(pixelBytes, char(255));
    return bytes;
}

TEST(GroundMaskCoverageTest, OnlyWholeVersionOneFilesOfOneMipInAFourByteFormatAreRead)
{
    const std::string written = MaskFile({});
    struct Case
    {
        const char* what;
        // The refused files are otherwise plausible, so that one fault decides. The
        // block-compressed one has 4 x 4 x 4 = 64 bytes, just what a four-byte format would need,
        // which leaves only its format code to refuse it.
        std::string file;
        bool read;
    };
    std::string otherVersion = written;
    // Byte 4 is the version, straight after the four magic bytes.
    otherVersion[4] = char(3);
    std::string otherMagic = written;
    otherMagic[0] = 'P';
    const Case cases[] = {
        {"the tools' BGRA8 file", written, true},
        {"RGBA8", Version1File(3, 1, 4, 2, 32), true},
        {"RGBA8 under its second code", Version1File(4, 1, 4, 2, 32), true},
        {"a pixel byte short", Version1File(24, 1, 4, 2, 31), false},
        {"with mips", Version1File(24, 2, 4, 2, 64), false},
        {"no mips", Version1File(24, 0, 4, 2, 32), false},
        {"block-compressed", Version1File(0, 1, 4, 4, 64), false},
        {"one byte a texel", Version1File(8, 1, 4, 2, 32), false},
        {"a zero width", Version1File(24, 1, 0, 2, 32), false},
        {"an unknown format code", Version1File(200, 1, 4, 2, 32), false},
        {"a container version", otherVersion, false},
        {"another magic", otherMagic, false},
        {"the header alone, cut short", written.substr(0, 14), false},
        {"nothing", std::string(), false},
    };
    for (const Case& test : cases)
    {
        const GroundMaskCoverage coverage = Coverage(test.file);
        EXPECT_EQ(!coverage.IsEmpty(), test.read) << test.what;
        // The pixel bytes are all 255, so a file that is read is opaque over the whole texture and
        // a refused one is not.
        EXPECT_EQ(coverage.IsOpaqueOver({0, 0}, {1, 1}), test.read) << test.what;
    }
    const GroundMaskCoverage rgba = Coverage(Version1File(3, 1, 4, 2, 32));
    // The sides differ, so swapping them would show.
    EXPECT_EQ(rgba.GetWidth(), 4);
    EXPECT_EQ(rgba.GetHeight(), 2);
    // A null pointer is refused even with a size that is not zero.
    EXPECT_TRUE(GroundMaskCoverage::FromTexFile(nullptr, 100).IsEmpty());
    EXPECT_TRUE(GroundMaskCoverage::FromFile("no/such/mask.tex").IsEmpty());
    EXPECT_TRUE(GroundMaskCoverage::FromFile(nullptr).IsEmpty());
}

// The alpha is the fourth byte of each texel whatever the order of the colour bytes.
TEST(GroundMaskCoverageTest, TheAlphaIsEachTexelsFourthByte)
{
    std::string file = Version1File(24, 1, 2, 1, 8);
    for (int channel = 0; channel < 4; ++channel)
    {
        std::string one = file;
        // Skips the 15-byte header and the first texel's 4 bytes to reach the second texel;
        // channel 3 is byte 22, the last in the file. The value 254 is one below full, so an alpha
        // even slightly short of 255 must not count as opaque.
        one[15 + 4 + channel] = char(254);
        const GroundMaskCoverage coverage = Coverage(one);
        EXPECT_EQ(coverage.IsOpaqueOver({0, 0}, {1, 1}), channel != 3) << "byte " << channel;
    }
}

} // namespace
