// Storage sizes of textures, with the block rounding of compressed formats, and format validity.

#include "gfx_test_support.h"

#include <gtest/gtest.h>

namespace
{

using bgfx::TextureFormat;

// Checks the size calculation without calling init, since it depends on the format table and the
// arguments alone.
TEST(TextureSize, StorageFollowsFormatMipsLayersAndSides)
{
    struct Case
    {
        TextureFormat::Enum format;
        uint16_t width, height, depth;
        bool cube, mips;
        uint16_t layers;
        uint32_t bytes;
        uint8_t numMips;
    };
    // Mips halve with rounding down: RGBA8 at 5x3 has levels 5x3, 2x1 and 1x1, giving 60 + 8 + 4
    // bytes. Compressed levels round up to whole blocks, so BC1 at 6x6 takes 2x2 blocks of 8
    // bytes, and BC3 at 4x4 pays 16 bytes for each of its three levels. In the last row depth
    // halves as well: 64 + 8 + 1.
    const Case cases[] = {
        {TextureFormat::BGRA8, 4, 4, 1, false, false, 1, 64, 1},
        {TextureFormat::BGRA8, 4, 4, 1, false, true, 1, 64 + 16 + 4, 3},
        {TextureFormat::RGBA8, 5, 3, 1, false, true, 1, 60 + 8 + 4, 3},
        {TextureFormat::RGB8, 3, 1, 1, false, false, 1, 9, 1},
        {TextureFormat::A8, 7, 7, 1, false, false, 1, 49, 1},
        {TextureFormat::RG8, 2, 2, 1, false, false, 1, 8, 1},
        {TextureFormat::R16, 2, 2, 1, false, false, 1, 8, 1},
        {TextureFormat::R32U, 2, 2, 1, false, false, 1, 16, 1},
        {TextureFormat::RGBA16, 2, 2, 1, false, false, 1, 32, 1},
        {TextureFormat::D16, 4, 4, 1, false, false, 1, 32, 1},
        {TextureFormat::D24S8, 4, 4, 1, false, false, 1, 64, 1},
        {TextureFormat::D32, 4, 4, 1, false, false, 1, 64, 1},
        {TextureFormat::BC1, 4, 4, 1, false, false, 1, 8, 1},
        {TextureFormat::BC1, 1, 1, 1, false, false, 1, 8, 1},
        {TextureFormat::BC1, 6, 6, 1, false, false, 1, 32, 1},
        {TextureFormat::BC2, 8, 4, 1, false, false, 1, 32, 1},
        {TextureFormat::BC3, 4, 4, 1, false, true, 1, 16 * 3, 3},
        {TextureFormat::BC7, 8, 8, 1, false, true, 1, 64 + 16 + 16 + 16, 4},
        {TextureFormat::RGBA8, 2, 2, 1, true, false, 1, 6 * 16, 1},
        {TextureFormat::RGBA8, 2, 2, 1, true, false, 2, 2 * 6 * 16, 1},
        {TextureFormat::RGBA8, 2, 2, 1, false, false, 3, 3 * 16, 1},
        {TextureFormat::R8, 4, 4, 4, false, true, 1, 64 + 8 + 1, 3},
    };
    for (const Case& c : cases)
    {
        bgfx::TextureInfo info;
        bgfx::calcTextureSize(info, c.width, c.height, c.depth, c.cube, c.mips, c.layers, c.format);
        EXPECT_EQ(info.storageSize, c.bytes) << int(c.format) << " " << c.width << "x" << c.height;
        EXPECT_EQ(info.numMips, c.numMips) << int(c.format) << " " << c.width << "x" << c.height;
        EXPECT_EQ(info.format, c.format);
    }
}

// Pins the numeric values, because the format table is indexed by them and the compressed and
// depth tests compare against them. Inserting or moving an enumerator shows up here.
TEST(TextureSize, FormatValuesAreTheEnginesCodes)
{
    EXPECT_EQ(int(TextureFormat::Unknown), 34);
    EXPECT_EQ(int(TextureFormat::BGRA8), 66);
    EXPECT_EQ(int(TextureFormat::Count), 96);
    EXPECT_EQ(int(bgfx::RendererType::Direct3D11), 3);
    EXPECT_EQ(int(bgfx::RendererType::OpenGL), 9);
    EXPECT_EQ(int(bgfx::UniformType::Mat4), 4);
}

TEST(TextureSize, ValidityAsksTheBackEndsFormats)
{
    // This holds only while no context exists, so a test that runs earlier in the same process
    // must have shut down its own.
    EXPECT_FALSE(bgfx::isTextureValid(0, false, 1, TextureFormat::BGRA8, 0)) << "nothing is valid before init";
    bgfx::Init init;
    init.type = bgfx::RendererType::Direct3D11;
    ASSERT_TRUE(bgfx::init(init));
    EXPECT_TRUE(bgfx::isTextureValid(0, false, 1, TextureFormat::BC7, 0));
    EXPECT_TRUE(bgfx::isTextureValid(0, true, 1, TextureFormat::RGBA8, 0));
    EXPECT_TRUE(bgfx::isTextureValid(0, false, 1, TextureFormat::D24S8, BGFX_TEXTURE_RT));
    // The same format class is accepted as a plain texture above with BC7; here the render target
    // flag adds the framebuffer requirement.
    EXPECT_FALSE(bgfx::isTextureValid(0, false, 1, TextureFormat::BC1, BGFX_TEXTURE_RT)) << "no compressed targets";
    // Unknown and UnknownDepth lie inside the numeric range of the enum, so a range check alone
    // would let them through.
    EXPECT_FALSE(bgfx::isTextureValid(0, false, 1, TextureFormat::Unknown, 0));
    EXPECT_FALSE(bgfx::isTextureValid(0, false, 1, TextureFormat::UnknownDepth, 0));
    // Ends the context so that later tests start without one.
    bgfx::shutdown();
}

} // namespace
