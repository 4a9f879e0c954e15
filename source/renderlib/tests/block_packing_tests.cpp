// Run-length packing of compressed blocks: the runs it writes, exact round trips, and packed data whose
// runs do not add up.

#include "renderlib/block_packing.h"
#include "support/texture_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// The length is given because the bytes contain zeros, at which a string made from the bare
// literal would end.
const std::string kBlankBc3("\0\0\0\0\0\0\0\0\0\0\0\0\xaa\xaa\xaa\xaa", 16);
const std::string kBlankBc7("\x40\x40\x00\x10\x00\x04\0\0\0\0\0\0\0\0\0\0", 16);
const std::string kBlankAstc("\xfc\xfd\xff\xff\xff\xff\xff\xff\0\0\0\0\0\0\0\0", 16);

std::string Repeat(const std::string& block, int count)
{
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += block;
    return bytes;
}

// Packed data starts with two 32-bit numbers, the block count and the number of run bytes. The
// runs follow at byte 8 and the literal blocks come after them.
std::string Runs(const BlockBuffer& packed)
{
    uint32_t count = 0;
    std::memcpy(&count, packed.data.get() + 4, 4);
    return std::string(reinterpret_cast<const char*>(packed.data.get()) + 8, count);
}

// In a run byte the low seven bits count blocks and the top bit marks them as literal. So 03 81 02
// is three blank blocks, one literal and two blank, and 130 literals need FF (127) and 83 (3).
TEST(BlockPackingTest, BlankRunsCollapseAndLiteralRunsKeepTheirBlocks)
{
    const std::string literal = zarntest::PatternBytes(16, 3);
    const struct
    {
        const char* name;
        std::string data;
        std::string runs;
        uint32_t literals;
    } cases[] = {
        {"128 blank blocks", Repeat(kBlankBc3, 128), "\x7f\x01", 0},
        {"one literal between blank runs", Repeat(kBlankBc3, 3) + literal + Repeat(kBlankBc3, 2), "\x03\x81\x02", 1},
        {"literal runs split at 127", Repeat(literal, 130), "\xff\x83", 130},
        {"a trailing partial block is dropped", kBlankBc3 + literal + "tail", std::string("\x01\x81", 2), 1},
        {"nothing", "", "", 0},
    };
    for (const auto& c : cases)
    {
        BlockBuffer packed;
        ASSERT_TRUE(PackBlocks(TextureFormat::BC3, reinterpret_cast<const uint8_t*>(c.data.data()),
                               uint32_t(c.data.size()), packed))
            << c.name;
        uint32_t count = 0;
        std::memcpy(&count, packed.data.get(), 4);
        // The division drops a partial block as the packer should: 16 + 16 + 4 bytes count as 2
        // blocks.
        EXPECT_EQ(count, c.data.size() / 16) << c.name;
        EXPECT_EQ(Runs(packed), c.runs) << c.name;
        // Blank blocks cost no bytes beyond their run: the second case takes 8 + 3 + 16 = 27 bytes
        // for six blocks.
        EXPECT_EQ(packed.size, 8 + c.runs.size() + 16 * c.literals) << c.name;
    }
}

TEST(BlockPackingTest, PackingThenUnpackingGivesBackTheSameBlocks)
{
    const struct
    {
        TextureFormat format;
        const std::string& blank;
    } formats[] = {{TextureFormat::BC3, kBlankBc3}, {TextureFormat::BC7, kBlankBc7}, {TextureFormat::ASTC4x4, kBlankAstc}};
    for (const auto& f : formats)
    {
        // Blank and literal runs of many lengths, the other formats' blank blocks among the literals.
        std::string data;
        // The blank runs go from 1 to 297 blocks in steps of 37, so those from 149 on need more
        // than one run byte. Of the three blocks at the end, the format's own blank must collapse
        // while the other two must survive as literals.
        for (int run = 1; run < 300; run += 37)
            data += Repeat(f.blank, run) + zarntest::PatternBytes(16 * (run % 5 + 1), run) + kBlankBc3 + kBlankBc7 +
                    kBlankAstc;
        BlockBuffer packed;
        ASSERT_TRUE(PackBlocks(f.format, reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()), packed));
        // Blank blocks far outnumber the literals, so a packer that stored everything as literals
        // would fail here.
        EXPECT_LT(packed.size, data.size());
        BlockBuffer unpacked;
        ASSERT_TRUE(UnpackBlocks(f.format, packed.data.get(), packed.size, unpacked));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(unpacked.data.get()), unpacked.size), data)
            << int(f.format);
    }
    BlockBuffer ignored;
    // A whole 16-byte block is passed, so the refusal is not due to a short input.
    EXPECT_FALSE(PackBlocks(TextureFormat::BC1, reinterpret_cast<const uint8_t*>(kBlankBc3.data()), 16, ignored));
    EXPECT_FALSE(UnpackBlocks(TextureFormat::RGBA8, reinterpret_cast<const uint8_t*>(kBlankBc3.data()), 16, ignored));
}

TEST(BlockPackingTest, PackedDataWhoseRunsDoNotAddUpIsRefused)
{
    // The block count is written as given, so a case can make it disagree with the runs. The run
    // length always matches; cases with a broken header cut the bytes or spell them out.
    auto packed = [](uint32_t count, const std::string& runs, const std::string& literals)
    {
        zarntest::ByteWriter w;
        w.U32(count).U32(uint32_t(runs.size())).Bytes(runs).Bytes(literals);
        return w.data;
    };
    const std::string literal(16, 'L');
    // The accepted case is one blank block and two literals, 1 + 2 = 3. Most refused cases change
    // one thing about it: cutting to 9 bytes leaves one of the two announced runs, and the run of
    // no blocks still adds up to 3, so only the empty run can be the reason. The huge count times
    // 16 bytes is 2 to the power of 34, which is 0 in 32 bits, while its single run makes just 127
    // blocks.
    const struct
    {
        const char* name;
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"well formed", packed(3, "\x01\x82", literal + literal), true},
        {"header cut short", "\x01\x00\x00\x00", false},
        {"more runs than bytes", packed(3, "\x01\x82", "").substr(0, 9), false},
        {"runs make fewer blocks", packed(4, "\x01\x82", literal + literal), false},
        {"runs make more blocks", packed(2, "\x01\x82", literal + literal), false},
        {"literal blocks missing", packed(3, "\x01\x82", literal), false},
        {"a run of no blocks", packed(3, std::string("\x01\x00\x82", 3), literal + literal), false},
        {"huge block count", packed(0x40000000, "\x7f", ""), false},
    };
    for (const auto& c : cases)
    {
        BlockBuffer out;
        EXPECT_EQ(UnpackBlocks(TextureFormat::BC7, reinterpret_cast<const uint8_t*>(c.bytes.data()),
                               uint32_t(c.bytes.size()), out),
                  c.accepted)
            << c.name;
        // The output is compared only after success; what a refused call leaves in the buffer is
        // not tested.
        if (c.accepted)
        {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data.get()), out.size), kBlankBc7 + literal + literal);
        }
    }
}

} // namespace
