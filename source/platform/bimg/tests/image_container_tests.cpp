// DDS and KTX 1.1 containers: what each accepted kind parses to, the pixels in the GPU layer's order, and
// the refusal of every file that claims more than it holds.

#include "platform/bimg/bimg.h"
#include "support/texture_files.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using bgfx::TextureFormat;
using zarntest::DdsFile;
using zarntest::DdsLayout;
using zarntest::KtxFile;
using zarntest::KtxLayout;

// Builds on a 4x4 layout. The caller gives the block edge in pixels and the bytes per block, so
// BC7 passes 4 and 16, while a 32-bit pixel format passes 1 and 4.
DdsLayout Dx10(uint32_t dxgi, uint32_t blockDim, uint32_t blockSize)
{
    DdsLayout layout = zarntest::BlockLayout(4, 4, 1, dxgi);
    layout.blockDim = blockDim;
    layout.blockSize = blockSize;
    return layout;
}

// The layout is taken by value, so the change reaches only this copy: a shared base such as dxt5
// stays the same for the rows that follow.
template <typename Layout, typename Change> Layout With(Layout layout, Change change)
{
    change(layout);
    return layout;
}

// One row of the table: a complete file and the shape it must parse to. Faces are not counted as
// layers, so the cube row has layers 1, cube true and 6 * 16 = 96 pixel bytes.
struct Accepted
{
    const char* name;
    std::string bytes;
    TextureFormat::Enum format;
    uint32_t width, height, depth, layers, mips;
    bool cube;
    uint32_t pixelBytes; // of all sides and mips, rows tight
};

// Runs each file through both imageParse overloads: the one that fills a caller's container and
// the one that returns a container with pixels. The two must agree on the pixel size.
TEST(ImageContainerTest, EachSupportedKindParsesToItsShape)
{
    const DdsLayout dxt5 = {};
    // Block formats round each mip up to whole 4x4 blocks. BC3 at 8x8 takes 2 * 2 blocks of 16
    // bytes, 64 in all, and its 4x4, 2x2 and 1x1 mips take one block each: 112. A 6x5 image also
    // needs 2 * 2 blocks. A volume halves its depth too: 4x4x4, 2x2x2 and 1x1x1 pixels of 4 bytes
    // give 256 + 32 + 4. The KTX cube has 64 + 16 bytes per face.
    const Accepted cases[] = {
        {"DXT1", DdsFile(With(dxt5, [](DdsLayout& l) { l.fourCC = "DXT1", l.blockSize = 8; })), TextureFormat::BC1, 4,
         4, 1, 1, 1, false, 8},
        {"DXT3", DdsFile(With(dxt5, [](DdsLayout& l) { l.fourCC = "DXT3"; })), TextureFormat::BC2, 4, 4, 1, 1, 1, false,
         16},
        {"DXT5 8x8 with mips", DdsFile(With(dxt5, [](DdsLayout& l) { l.width = l.height = 8, l.mips = 4; })),
         TextureFormat::BC3, 8, 8, 1, 1, 4, false, 64 + 16 + 16 + 16},
        {"DXT5 not a multiple of 4", DdsFile(With(dxt5, [](DdsLayout& l) { l.width = 6, l.height = 5; })),
         TextureFormat::BC3, 6, 5, 1, 1, 1, false, 64},
        {"DX10 BC7 array", DdsFile(With(Dx10(98, 4, 16), [](DdsLayout& l) { l.arraySize = 3; })), TextureFormat::BC7, 4,
         4, 1, 3, 1, false, 48},
        {"DX10 BGRA8", DdsFile(With(Dx10(87, 1, 4), [](DdsLayout& l) { l.width = 2, l.height = 3; })),
         TextureFormat::BGRA8, 2, 3, 1, 1, 1, false, 24},
        {"DX10 RGBA8", DdsFile(Dx10(28, 1, 4)), TextureFormat::RGBA8, 4, 4, 1, 1, 1, false, 64},
        {"DX10 D24S8", DdsFile(Dx10(45, 1, 4)), TextureFormat::D24S8, 4, 4, 1, 1, 1, false, 64},
        {"masks BGRA8", DdsFile(zarntest::PixelLayout(0x41, 32, 0xff0000, 0xff00, 0xff, 0xff000000, 4)), TextureFormat::BGRA8,
         4, 4, 1, 1, 1, false, 64},
        {"masks RGBA8", DdsFile(zarntest::PixelLayout(0x41, 32, 0xff, 0xff00, 0xff0000, 0xff000000, 4)), TextureFormat::RGBA8,
         4, 4, 1, 1, 1, false, 64},
        {"masks RGB8", DdsFile(zarntest::PixelLayout(0x40, 24, 0xff, 0xff00, 0xff0000, 0, 3)), TextureFormat::RGB8, 4, 4, 1, 1,
         1, false, 48},
        {"alpha only", DdsFile(zarntest::PixelLayout(0x2, 8, 0, 0, 0, 0xff, 1)), TextureFormat::A8, 4, 4, 1, 1, 1, false, 16},
        {"luminance", DdsFile(zarntest::PixelLayout(0x20000, 8, 0xff, 0, 0, 0, 1)), TextureFormat::R8, 4, 4, 1, 1, 1, false,
         16},
        {"cube", DdsFile(With(dxt5, [](DdsLayout& l) { l.cube = true; })), TextureFormat::BC3, 4, 4, 1, 1, 1, true,
         96},
        {"volume with mips",
         DdsFile(With(zarntest::PixelLayout(0x41, 32, 0xff0000, 0xff00, 0xff, 0xff000000, 4),
                      [](DdsLayout& l) { l.depth = 4, l.mips = 3; })),
         TextureFormat::BGRA8, 4, 4, 4, 1, 3, false, 256 + 32 + 4},
        {"KTX ASTC with mips", KtxFile(With(KtxLayout{}, [](KtxLayout& l) { l.width = l.height = 8, l.mips = 4; })),
         TextureFormat::ASTC4x4, 8, 8, 1, 1, 4, false, 112},
        {"KTX BC3 with key/value data",
         KtxFile(With(KtxLayout{}, [](KtxLayout& l) { l.glInternalFormat = 0x83f3, l.keyValueData = std::string(20, 'k'); })),
         TextureFormat::BC3, 4, 4, 1, 1, 1, false, 16},
        {"KTX BC7 array", KtxFile(With(KtxLayout{}, [](KtxLayout& l) { l.glInternalFormat = 0x8e8c, l.arrayElements = 2; })),
         TextureFormat::BC7, 4, 4, 1, 2, 1, false, 32},
        {"KTX BGRA", KtxFile(With(KtxLayout{}, [](KtxLayout& l) {
             // The internal format alone would parse as RGBA8; it is the pixel format 0x80e1 that
             // makes FromGlFormat choose BGRA8.
             l.glInternalFormat = 0x8058, l.glFormat = 0x80e1, l.glType = 0x1401, l.blockDim = 1, l.blockSize = 4;
         })),
         TextureFormat::BGRA8, 4, 4, 1, 1, 1, false, 64},
        {"KTX RGB8 3x3, rows padded", KtxFile(With(KtxLayout{}, [](KtxLayout& l) {
             // Each row of 9 bytes takes 12 in the file, so the level's image size has to be 36,
             // yet the parsed size counts the tight 27.
             l.glInternalFormat = 0x8051, l.width = l.height = 3, l.blockDim = 1, l.blockSize = 3;
         })),
         TextureFormat::RGB8, 3, 3, 1, 1, 1, false, 27},
        {"KTX cube", KtxFile(With(KtxLayout{}, [](KtxLayout& l) { l.faces = 6, l.width = l.height = 8, l.mips = 2; })),
         TextureFormat::ASTC4x4, 8, 8, 1, 1, 2, true, 6 * 80},
    };
    for (const Accepted& c : cases)
    {
        bimg::ImageContainer image;
        // The checks below read fields that only a successful parse fills in, so a refusal ends
        // the test here and names the row.
        ASSERT_TRUE(bimg::imageParse(image, c.bytes.data(), uint32_t(c.bytes.size()))) << c.name;
        EXPECT_EQ(image.m_format, c.format) << c.name;
        EXPECT_EQ(image.m_width, c.width) << c.name;
        EXPECT_EQ(image.m_height, c.height) << c.name;
        EXPECT_EQ(image.m_depth, c.depth) << c.name;
        EXPECT_EQ(image.m_numLayers, c.layers) << c.name;
        EXPECT_EQ(image.m_numMips, c.mips) << c.name;
        EXPECT_EQ(image.m_cubeMap, c.cube) << c.name;
        EXPECT_EQ(image.m_size, c.pixelBytes) << c.name;
        // This overload only describes the file. The pixels stay in the caller's bytes, and m_data
        // stays null.
        EXPECT_EQ(image.m_data, nullptr) << c.name;

        // The returned container does carry pixels and belongs to the test, which hands it back
        // through imageFree.
        bimg::ImageContainer* owned = bimg::imageParse(c.bytes.data(), uint32_t(c.bytes.size()));
        ASSERT_NE(owned, nullptr) << c.name;
        EXPECT_EQ(owned->m_size, c.pixelBytes) << c.name;
        bimg::imageFree(owned);
    }
}

// Compares whole pixel strings, so a wrong order, a leftover padding byte or a wrong total size
// each fails the comparison.
TEST(ImageContainerTest, PixelsArriveInTheGpuLayersOrderWithTightRows)
{
    // DDS already stores each side's chain in turn: the pixels are the payload as it stands.
    DdsLayout dds;
    dds.width = dds.height = 8;
    dds.mips = 2;
    dds.fourCC = "DX10";
    dds.dxgiFormat = 77;
    // With two mips and two elements the order matters: element 0's 8x8 and 4x4 mips come first,
    // then element 1's.
    dds.arraySize = 2;
    const std::string ddsFile = DdsFile(dds);
    bimg::ImageContainer* image = bimg::imageParse(ddsFile.data(), uint32_t(ddsFile.size()));
    ASSERT_NE(image, nullptr);
    // The 128 bytes before a plain DDS payload plus the 20-byte DX10 extension header.
    EXPECT_EQ(image->m_offset, 148u);
    // The expected string runs to the end of the file, so the comparison also proves that m_size
    // covers the payload exactly.
    EXPECT_EQ(std::string(static_cast<const char*>(image->m_data), image->m_size), ddsFile.substr(148));
    bimg::imageFree(image);

    // KTX stores each level for all elements: level 0 of elements A and B, then level 1 of both. The GPU layer
    // wants A's chain, then B's. Rows of 3 RGB pixels (9 bytes) are padded to 12 in the file.
    KtxLayout ktx;
    ktx.glInternalFormat = 0x8051;
    ktx.blockDim = 1;
    ktx.blockSize = 3;
    ktx.width = 3;
    ktx.height = 2;
    ktx.mips = 2;
    ktx.arrayElements = 2;
    // Upper case marks level 0, lower case level 1 and '-' the padding, so a misplaced byte shows
    // where it came from. Level 0 comes to 2 elements * 2 rows * 12 = 48 bytes and level 1 to 2 *
    // 4 = 8.
    std::string level0;
    std::string level1;
    for (char element : {'A', 'B'})
    {
        for (int row = 0; row < 2; ++row)
            level0 += std::string(9, element) + std::string(3, '-');
        // Level 1 is 1x1: one 3-byte pixel padded to 4. Adding 32 turns an ASCII capital into its
        // small letter.
        level1 += std::string(3, char(element + 32)) + std::string(1, '-');
    }
    ktx.levels = {level0, level1};
    ktx.keyValueData = std::string(8, '\0');
    const std::string ktxFile = KtxFile(ktx);
    image = bimg::imageParse(ktxFile.data(), uint32_t(ktxFile.size()));
    ASSERT_NE(image, nullptr);
    // For KTX the offset leads to the first level's 32-bit image size, not to its pixels, because
    // FindLevel starts its walk by reading that field.
    EXPECT_EQ(image->m_offset, 64u + 8u);
    // Each element gives two tight rows of 9 bytes and one 3-byte pixel, 21 bytes, so the whole
    // image is 42.
    EXPECT_EQ(std::string(static_cast<const char*>(image->m_data), image->m_size),
              std::string(18, 'A') + "aaa" + std::string(18, 'B') + "bbb");
    bimg::imageFree(image);
}

// A refusal has to show in both overloads: false from the one that fills a container, null from
// the one that returns one.
TEST(ImageContainerTest, FilesThatDoNotHoldWhatTheyDescribeAreRefused)
{
    const DdsLayout dxt5 = {};
    const KtxLayout astc = {};
    std::string bigEndian = KtxFile(astc);
    // Read as little-endian, these bytes give 0x01020304 instead of the 0x04030201 that ParseKtx
    // requires. The explicit length keeps exactly four bytes.
    bigEndian.replace(12, 4, std::string("\x04\x03\x02\x01", 4));
    std::string wrongImageSize = KtxFile(astc);
    // With no key/value data the first image size directly follows the 64-byte header. A single
    // 4x4 ASTC block is 16 bytes, so 15 cannot match the level.
    wrongImageSize[64] = 15;
    // Some rows sit right at a limit. A 4x4 image has three mips (4, 2, 1), so four are too many.
    // Cutting the key/value file to 65 bytes leaves one byte where the header claims at least two.
    // Taking 20 bytes off the 8x8 KTX file removes the second level whole: its 4-byte image size
    // and its 16-byte block.
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"DDS header cut short", DdsFile(dxt5).substr(0, 100)},
        {"DDS payload one byte short", DdsFile(With(dxt5, [](DdsLayout& l) { l.payloadAdjust = -1; }))},
        {"DDS last mip missing", DdsFile(With(dxt5, [](DdsLayout& l) { l.width = l.height = 8, l.mips = 4, l.payloadAdjust = -16; }))},
        {"DDS DX10 header cut short", DdsFile(Dx10(98, 4, 16)).substr(0, 140)},
        {"DDS unknown four-character code", DdsFile(With(dxt5, [](DdsLayout& l) { l.fourCC = "ATI2"; }))},
        {"DDS unknown DXGI format", DdsFile(Dx10(2, 1, 16))},
        {"DDS 16-bit pixels", DdsFile(zarntest::PixelLayout(0x40, 16, 0xf800, 0x7e0, 0x1f, 0, 2))},
        {"DDS more mips than the chain has", DdsFile(With(dxt5, [](DdsLayout& l) { l.mips = 4; }))},
        {"DDS zero width", DdsFile(With(dxt5, [](DdsLayout& l) { l.width = 0; }))},
        {"DDS width beyond 16 bits", DdsFile(With(dxt5, [](DdsLayout& l) { l.width = 70000, l.payload = "x"; }))},
        {"DDS array of no layers", DdsFile(With(Dx10(98, 4, 16), [](DdsLayout& l) { l.arraySize = 0, l.payload = "x"; }))},
        {"DDS huge array", DdsFile(With(Dx10(98, 4, 16), [](DdsLayout& l) { l.arraySize = 0xffff, l.payload = "x"; }))},
        {"DDS cube of unequal sides", DdsFile(With(dxt5, [](DdsLayout& l) { l.cube = true, l.width = 8; }))},
        {"KTX header cut short", KtxFile(astc).substr(0, 60)},
        {"KTX big-endian", bigEndian},
        {"KTX key/value data past the end", KtxFile(With(astc, [](KtxLayout& l) { l.keyValueData = "kv"; })).substr(0, 65)},
        {"KTX image size that is not the level's", wrongImageSize},
        {"KTX level cut short", KtxFile(With(astc, [](KtxLayout& l) { l.payloadAdjust = -1; }))},
        {"KTX second level missing", KtxFile(With(astc, [](KtxLayout& l) { l.width = l.height = 8, l.mips = 2, l.payloadAdjust = -20; }))},
        {"KTX three faces", KtxFile(With(astc, [](KtxLayout& l) { l.faces = 3; }))},
        {"KTX unknown internal format", KtxFile(With(astc, [](KtxLayout& l) { l.glInternalFormat = 0x1234; }))},
    };
    for (const auto& c : cases)
    {
        bimg::ImageContainer image;
        EXPECT_FALSE(bimg::imageParse(image, c.bytes.data(), uint32_t(c.bytes.size()))) << c.name;
        EXPECT_EQ(bimg::imageParse(c.bytes.data(), uint32_t(c.bytes.size())), nullptr) << c.name;
    }
}

// The two numbers passed to imageGetRawData are the side and then the mip, both counted from 0.
TEST(ImageContainerTest, RawDataOfAMipOrSideThatIsNotThereIsRefused)
{
    DdsLayout layout;
    layout.width = layout.height = 8;
    layout.mips = 2;
    const std::string file = DdsFile(layout);
    bimg::ImageContainer image;
    ASSERT_TRUE(bimg::imageParse(image, file.data(), uint32_t(file.size())));
    bimg::ImageMip mip;
    ASSERT_TRUE(bimg::imageGetRawData(image, 0, 1, file.data(), uint32_t(file.size()), mip));
    EXPECT_EQ(mip.m_width, 4u);
    EXPECT_EQ(mip.m_size, 16u);
    // Mip 0 is 8x8, 64 bytes, and follows the 128 header bytes. The pointer leads into the
    // caller's file rather than to a copy, so the file has to outlive the mip.
    EXPECT_EQ(mip.m_data, reinterpret_cast<const uint8_t*>(file.data()) + 128 + 64);
    // Two mips are numbered 0 and 1, which makes 2 the first one past the chain.
    EXPECT_FALSE(bimg::imageGetRawData(image, 0, 2, file.data(), uint32_t(file.size()), mip));
    // A single layer without cube faces has side 0 only.
    EXPECT_FALSE(bimg::imageGetRawData(image, 1, 0, file.data(), uint32_t(file.size()), mip));
}

} // namespace
