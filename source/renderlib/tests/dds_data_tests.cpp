// Compressed mip chains: their sizes and layout, block addresses and copies, and decoding them from
// ".tex" files with DDS and KTX containers.

#include "renderlib/dds_data.h"
#include "renderlib/tex_header.h"
#include "support/test_support.h"
#include "support/texture_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

using zarntest::DdsFile;
using zarntest::DdsLayout;
using zarntest::KtxFile;
using zarntest::KtxLayout;
using zarntest::QtexContainer;

// Pins down the block arithmetic of DDSData and then its reading of whole files. The first tests
// build zero-filled chains with Init, so that each expected size, offset and address can be worked
// out by hand from 16-byte blocks of 4 x 4 pixels. The later ones feed CreateFromTexFile,
// IsBlockCompressedTex and ReadTexHeader with files that the zarntest helpers assemble in memory.
// The captured log is shared state: a test clears it just before the calls whose reports it goes
// on to look for.
TEST(DDSDataTest, ChainSizesCountEveryMipAsAtLeastOneBlockPerSide)
{
    const struct
    {
        int32_t width, height, layers;
        int32_t mips;
        // The whole chain over all layers. For 8 x 2 the mips are 8 x 2, 4 x 1, 2 x 1 and 1 x 1,
        // which take 2, 1, 1 and 1 blocks, so 32 + 16 + 16 + 16 = 80 bytes.
        int32_t bytes;
    } cases[] = {
        {4, 4, 1, 3, 48},          // 4 x 4, 2 x 2 and 1 x 1 all take one block
        {2048, 2048, 1, 12, 5592432},
        {8, 2, 1, 4, 32 + 16 + 16 + 16},
        {16, 16, 3, 5, 3 * (256 + 64 + 16 + 16 + 16)},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(DDSData::ComputeDataSize(c.width, c.height, c.layers), c.bytes) << c.width << "x" << c.height;
        DDSData data;
        data.Init(TextureFormat::BC7, nullptr, 0, c.width, c.height, c.layers);
        EXPECT_EQ(data.m_NumMips, c.mips);
        EXPECT_EQ(data.m_DataSize, c.bytes);
        EXPECT_EQ(data.mLayerSize * c.layers, c.bytes);
        // BC7 needs the DX10 extension of the DDS header: 4 bytes of magic, 124 of header and 20
        // of extension make 148. BC3 below does without the extension and stays at 128.
        EXPECT_EQ(data.mHeaderSize, 148u);
        EXPECT_TRUE(data.mOwnsData);
        ASSERT_NE(data.mData, nullptr);
        // Given no data, Init has to allocate the chain itself and clear it. Reading the last byte
        // checks that both reach the very end.
        EXPECT_EQ(data.mData[c.bytes - 1], 0);
    }
    // 64 x 32 pixels are 16 x 8 blocks, or 2048 bytes, and mip 1 is 8 x 4 blocks, or 512 bytes.
    // Each offset is the sum of the mips before it.
    DDSData big;
    big.Init(TextureFormat::BC3, nullptr, 0, 64, 32, 1);
    EXPECT_EQ(big.GetMipOffset(0), 0u);
    EXPECT_EQ(big.GetMipOffset(1), 2048u);
    EXPECT_EQ(big.GetMipOffset(2), 2048u + 512u);
    EXPECT_EQ(big.mHeaderSize, 128u);
    zarntest::ClearCapturedLog();
    // The failed assert is only logged and execution goes on, so the call still has to return
    // something, here offset 0.
    EXPECT_EQ(big.GetMipOffset(16), 0u);
    EXPECT_NE(zarntest::CapturedLogText().find("Assert failure 'mip < 16'"), std::string::npos);
}

TEST(DDSDataTest, BlockAddressesFollowRowsOfBlocksAndStayInsideTheData)
{
    DDSData data;
    // Mip 0 is 4 x 2 blocks, 128 bytes with 64 to a row. The arguments of GetBlockAddress are mip,
    // x, y and layer, with x and y in pixels of that mip.
    data.Init(TextureFormat::BC3, nullptr, 0, 16, 8, 2);
    const uint8_t* base = data.mData;
    EXPECT_EQ(data.GetBlockAddress(0, 0, 0, 0), base);
    EXPECT_EQ(data.GetBlockAddress(0, 4, 0, 0), base + 16);
    EXPECT_EQ(data.GetBlockAddress(0, 0, 4, 0), base + 64);   // one row of four blocks further
    EXPECT_EQ(data.GetBlockAddress(1, 4, 0, 0), base + 128 + 16);
    EXPECT_EQ(data.GetBlockAddress(0, 12, 4, 1), base + data.mLayerSize + 64 + 48);
    // A mip under 4 pixels wide still takes a whole block per row of blocks.
    DDSData tall;
    // Mip 1 is 2 x 8 pixels. Dividing its width by 4 without rounding up would give rows of 0
    // bytes, and y = 4 would land on the first block instead of 16 bytes further.
    tall.Init(TextureFormat::BC3, nullptr, 0, 4, 16, 1);
    EXPECT_EQ(tall.GetBlockAddress(1, 0, 4, 0), tall.mData + tall.mMipOffsets[1] + 16);

    zarntest::ClearCapturedLog();
    // This and the next three calls each go one step past a limit: x at the width, y at the
    // height, layer 2 of 2, and mip 5 of a chain whose last mip is 4.
    EXPECT_EQ(data.GetBlockAddress(0, 16, 0, 0), nullptr);
    EXPECT_EQ(data.GetBlockAddress(0, 0, 8, 0), nullptr);
    EXPECT_EQ(data.GetBlockAddress(0, 0, 0, 2), nullptr);
    EXPECT_EQ(data.GetBlockAddress(5, 0, 0, 0), nullptr);
    EXPECT_EQ(data.GetBlockAddress(0, 2, 0, 0), base); // reported, still the block it lies in
    const std::string log = zarntest::CapturedLogText();
    for (const char* report : {"x < m_Width", "mip < m_NumMips", "x % 4 == 0"})
        EXPECT_NE(log.find(report), std::string::npos) << report;
}

TEST(DDSDataTest, CopiedBlocksLandRowByRowAndCopiesThatDoNotFitCopyNothing)
{
    DDSData source;
    source.Init(TextureFormat::BC7, nullptr, 0, 8, 8, 1);
    // The source holds 64 + 16 + 16 + 16 = 112 bytes, so the values run from 1 to 112 without
    // wrapping. None is 0, which keeps copied bytes apart from the cleared atlas.
    for (int32_t i = 0; i < source.m_DataSize; ++i)
        source.mData[i] = static_cast<uint8_t>(i + 1);
    DDSData atlas;
    atlas.Init(TextureFormat::BC7, nullptr, 0, 16, 16, 2);

    atlas.CopyBlocks(1, source, 0, 8, 4);
    for (int row = 0; row < 2; ++row)
    {
        // The source mip is two blocks wide, 32 bytes to a row, while a row of the atlas takes 64.
        // The second row must therefore land at y = 8 and not directly behind the first.
        const uint8_t* target = atlas.GetBlockAddress(0, 8, 4 + row * 4, 1);
        EXPECT_EQ(std::memcmp(target, source.mData + row * 32, 32), 0) << row;
    }
    EXPECT_EQ(*atlas.GetBlockAddress(0, 4, 4, 1), 0);
    // Mip 1 of the source (4 x 4) into mip 1 of the atlas (8 x 8).
    atlas.CopyBlocks(0, source, 1, 1, 4, 4);
    EXPECT_EQ(std::memcmp(atlas.GetBlockAddress(1, 4, 4, 0), source.GetBlockAddress(1, 0, 0, 0), 16), 0);

    // Built with an explicit length, because the atlas still contains zero bytes that would end a
    // C string early.
    std::string before(reinterpret_cast<const char*>(atlas.mData), atlas.m_DataSize);
    atlas.CopyBlocks(0, source, 2, 2, 0, 0); // a 2 x 2 source mip
    // x = 12 is on a block border and inside the atlas, but 12 + 8 = 20 exceeds the width of 16.
    // The whole copy is refused rather than clipped.
    atlas.CopyBlocks(0, source, 0, 12, 0);   // would run past the right edge
    atlas.CopyBlocks(0, source, 0, 0, 12);   // past the bottom
    atlas.CopyBlocks(5, source, 0, 0, 0);    // no such layer
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(atlas.mData), atlas.m_DataSize), before);
}

TEST(DDSDataTest, TexFilesDecodeTheirChainFromEitherContainer)
{
    KtxLayout astc;
    astc.width = astc.height = 16;
    astc.mips = 5;
    astc.keyValueData = std::string(24, 'k'); // skipped by its length
    const struct
    {
        const char* name;
        std::string container;
        TextureFormat format;
        // Counted from the start of the container, so the 9 bytes of the ".tex" header in front
        // are added separately below.
        uint32_t payloadOffset;
        uint32_t imageSizeFields; // KTX: one before each level
    } cases[] = {
        {"BC3 in DDS", DdsFile(zarntest::BlockLayout(16, 16, 5)), TextureFormat::BC3, 128, 0},
        {"BC7 in DDS with DX10", DdsFile(zarntest::BlockLayout(16, 16, 5, 98)), TextureFormat::BC7, 148, 0},
        {"BC3 in DDS with DX10", DdsFile(zarntest::BlockLayout(16, 16, 5, 77)), TextureFormat::BC3, 148, 0},
        {"ASTC in KTX", KtxFile(astc), TextureFormat::ASTC4x4, 64 + 24, 1},
    };
    for (const auto& c : cases)
    {
        const std::string file = QtexContainer(2, 16, 16, c.container);
        std::unique_ptr<DDSData> data = DDSData::CreateFromTexFile(file.data(), int32_t(file.size()), 0);
        ASSERT_NE(data, nullptr) << c.name;
        EXPECT_EQ(data->mFormat, c.format) << c.name;
        EXPECT_EQ(data->m_Width, 16) << c.name;
        EXPECT_EQ(data->m_NumMips, 5) << c.name;
        EXPECT_EQ(data->m_DataSize, 256 + 64 + 16 + 16 + 16) << c.name;
        // Each mip is the file's payload of that level.
        uint32_t fileOffset = 9 + c.payloadOffset;
        for (int32_t mip = 0; mip < data->m_NumMips; ++mip)
        {
            // In the KTX case the first level starts at 9 + 88 + 4 = 101 and the second at 101 +
            // 256 + 4 = 361. The DDS cases add nothing here, as their levels follow each other
            // directly.
            fileOffset += 4 * c.imageSizeFields;
            EXPECT_EQ(std::memcmp(data->mData + data->mMipOffsets[mip], file.data() + fileOffset, data->mMipSizes[mip]),
                      0)
                << c.name << " mip " << mip;
            fileOffset += data->mMipSizes[mip];
        }

        // A mip bias starts the chain further down.
        std::unique_ptr<DDSData> smaller = DDSData::CreateFromTexFile(file.data(), int32_t(file.size()), 2);
        // A bias of 2 skips the 16 and 8 pixel mips. The 4, 2 and 1 pixel ones remain, one block
        // each, which are the 48 bytes compared.
        ASSERT_NE(smaller, nullptr) << c.name;
        EXPECT_EQ(smaller->m_Width, 4) << c.name;
        EXPECT_EQ(smaller->m_NumMips, 3) << c.name;
        EXPECT_EQ(std::memcmp(smaller->mData, data->mData + data->mMipOffsets[2], 48), 0) << c.name;
    }
}

TEST(DDSDataTest, FilesWithoutAWholeDecodableChainGiveNothing)
{
    // A full chain for 16 x 16 has five mips, down to 1 x 1. Three of them are not enough to be
    // decoded.
    DdsLayout partial = zarntest::BlockLayout(16, 16, 3);
    DdsLayout cut = zarntest::BlockLayout(16, 16, 5);
    cut.payloadAdjust = -1;
    DdsLayout bc1 = zarntest::BlockLayout(16, 16, 5);
    bc1.fourCC = "DXT1";
    bc1.blockSize = 8;
    const struct
    {
        const char* name;
        // A std::string keeps its length, which matters for files with zero bytes inside. The bare
        // header needs its 9 spelled out for the same reason.
        std::string file;
    } cases[] = {
        {"version 1", zarntest::QtexVersion1(2, 5, 16, 16, 16, 16, std::string(368, '\0'))},
        {"part of the chain", QtexContainer(2, 16, 16, DdsFile(partial))},
        {"payload cut short", QtexContainer(2, 16, 16, DdsFile(cut))},
        {"BC1", QtexContainer(2, 16, 16, DdsFile(bc1))},
        {"header only", std::string("QTEX\x02\x10\x00\x10\x00", 9)},
        {"nothing", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DDSData::CreateFromTexFile(c.file.data(), int32_t(c.file.size()), 0), nullptr) << c.name;
}

TEST(DDSDataTest, OnlyPowerOfTwoBlockFilesWithMipsTakeTheCompressedPath)
{
    DdsLayout bc1 = zarntest::BlockLayout(16, 16, 5);
    bc1.fourCC = "DXT1";
    bc1.blockSize = 8;
    KtxLayout astc;
    astc.width = 8;
    astc.height = 32;
    astc.mips = 6;
    const struct
    {
        const char* name;
        std::string file;
        // The BC7 row has only two of its five mips and still counts, so this check asks for more
        // than one mip and not for a complete chain.
        bool compressed;
    } cases[] = {
        {"BC3 16 x 16 with mips", QtexContainer(2, 16, 16, DdsFile(zarntest::BlockLayout(16, 16, 5))), true},
        {"BC7 version 3", QtexContainer(3, 16, 16, DdsFile(zarntest::BlockLayout(16, 16, 2, 98))), true},
        {"ASTC 8 x 32", QtexContainer(2, 8, 32, KtxFile(astc)), true},
        {"BC3 not a power of two", QtexContainer(2, 12, 12, DdsFile(zarntest::BlockLayout(12, 12, 4))), false},
        {"BC3 with one mip", QtexContainer(2, 16, 16, DdsFile(zarntest::BlockLayout(16, 16, 1))), false},
        {"BC1", QtexContainer(2, 16, 16, DdsFile(bc1)), false},
        {"version 1", zarntest::QtexVersion1(2, 5, 16, 16, 16, 16, std::string(368, '\0')), false},
        {"bare DDS", DdsFile(zarntest::BlockLayout(16, 16, 5)), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsBlockCompressedTex(c.file.data(), int32_t(c.file.size())), c.compressed) << c.name;

    TexHeader header;
    // The sizes differ on purpose: 300 x 200 in the outer header, 16 x 8 in the container. Equal
    // sizes could not show which of the two is read.
    const std::string file = QtexContainer(2, 300, 200, DdsFile(zarntest::BlockLayout(16, 8, 5)));
    ASSERT_TRUE(ReadTexHeader(file.data(), int32_t(file.size()), header));
    EXPECT_EQ(header.width, 16); // the container's size, not the size the file reports
    EXPECT_EQ(header.height, 8);
    EXPECT_EQ(header.mipCount, 5);
    EXPECT_EQ(header.format, TextureFormat::BC3);
}

} // namespace
