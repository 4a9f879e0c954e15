// The renderer's format codes against the graphics layer's formats, both ways, and the usage flags.

#include "renderlib/texture_format.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using F = bgfx::TextureFormat;

// Searches the captured log for the text of a failed assert, then clears it. Each call therefore
// answers only for what was logged since the last one, so two conversions in a row can be told
// apart.
bool Asserted()
{
    const bool reported = zarntest::CapturedLogText().find("Assert failure 'false'") != std::string::npos;
    zarntest::ClearCapturedLog();
    return reported;
}

TEST(TextureFormatTest, EveryCodeCreatesAsItsFormatAndCodesWithoutOneAsUnknown)
{
    const struct
    {
        int32_t code;
        F::Enum format;
    } cases[] = {
        {0, F::BC1},    {1, F::BC2},    {2, F::BC3},    {3, F::BC7},     {4, F::RGBA8},   {5, F::BGRA8},
        {6, F::RGB8},   {7, F::BGRA8},  {8, F::R16},    {9, F::A8},      {10, F::R8},     {11, F::ATC},
        {12, F::ATCE},  {13, F::ATCI},  {14, F::PTC14}, {15, F::PTC12},  {16, F::PTC14A}, {17, F::PTC12A},
        {18, F::ASTC4x4}, {19, F::RG8}, {20, F::D24S8}, {21, F::Unknown}, {22, F::Unknown}, {99, F::Unknown},
    };
    // Anything logged earlier would be counted against the first case.
    zarntest::ClearCapturedLog();
    for (const auto& c : cases)
    {
        EXPECT_EQ(ToBgfxFormat(static_cast<TextureFormat>(c.code)), c.format) << c.code;
        // Codes 21, 22 and 99 must both assert and give Unknown; the others must log no assert.
        EXPECT_EQ(Asserted(), c.format == F::Unknown) << c.code;
    }
}

TEST(TextureFormatTest, LoadedFormatsMapBackByTheirOwnTables)
{
    // 22 in either column means that table has no code for the format, which also asserts. BGRA8
    // comes back as 7, though code 5 creates it too.
    const struct
    {
        F::Enum format;
        int32_t fromImage;
        int32_t fromEngine;
    } cases[] = {
        {F::BC1, 0, 0},      {F::BC2, 1, 22},    {F::BC3, 2, 2},   {F::BC7, 3, 3},   {F::ASTC4x4, 18, 18},
        {F::A8, 9, 22},      {F::R8, 10, 22},    {F::BGRA8, 7, 7}, {F::RGB8, 22, 6}, {F::D24S8, 20, 22},
        {F::RGBA8, 22, 22},  {F::Count, 22, 22},
    };
    zarntest::ClearCapturedLog();
    for (const auto& c : cases)
    {
        EXPECT_EQ(static_cast<int32_t>(FromImageFormat(c.format)), c.fromImage) << int(c.format);
        // Checked before the second lookup so that its assert is not mixed in: A8 gives 9 here
        // without one, then 22 with one.
        EXPECT_EQ(Asserted(), c.fromImage == 22) << int(c.format);
        EXPECT_EQ(static_cast<int32_t>(FromBgfxFormat(c.format)), c.fromEngine) << int(c.format);
        EXPECT_EQ(Asserted(), c.fromEngine == 22) << int(c.format);
    }
}

TEST(TextureFormatTest, UsagesLiveInBits18To21AndGiveTheirCreationFlags)
{
    const struct
    {
        TextureUsage usage;
        uint64_t flags;
    } cases[] = {
        {TextureUsage::Default, BGFX_TEXTURE_NONE},
        {TextureUsage::RenderTarget, BGFX_TEXTURE_RT},
        {TextureUsage::ReadBack, BGFX_TEXTURE_READ_BACK},
        {TextureUsage::BlitDestination, BGFX_TEXTURE_BLIT_DST},
        {TextureUsage::ReadBackBlitDestination, BGFX_TEXTURE_READ_BACK | BGFX_TEXTURE_BLIT_DST},
        {static_cast<TextureUsage>(9), BGFX_TEXTURE_NONE},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ToBgfxTextureFlags(c.usage), c.flags) << int(c.usage);
        EXPECT_EQ(UsageToFlags(c.usage), static_cast<uint32_t>(c.usage) << 18) << int(c.usage);
        // The low 18 bits are filled to show that they do not leak into the usage: 9 becomes
        // 0x240000, then 0x27ffff, and reads back as 9.
        EXPECT_EQ(UsageFromFlags(UsageToFlags(c.usage) | 0x3ffffu), c.usage) << int(c.usage);
    }
}

} // namespace
