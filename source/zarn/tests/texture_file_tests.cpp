// The ".tex" reader over every kind of file: raw pixels, image containers with a reported size, bare
// containers, and damaged files, which are reported and never read past their end.

#include "support/engine_fixture.h"
#include "support/texture_files.h"

#include "zarn/texture_file.h"
#include "zarn/textures.h"
#include "zarn_sys/memory_stream.h"

#include <cstdint>
#include <string>

namespace
{

using zarntest::DdsFile;
using zarntest::DdsLayout;
using zarntest::QtexContainer;
using zarntest::QtexVersion1;

// bytes.size() sets the length of the stream, so zero bytes inside the data count as content and a
// shortened string is a shortened file. A null result is how the reader refuses a file.
std::unique_ptr<zarninternal::Texture> Read(const std::string& bytes)
{
    auto stream = zarn::MemoryStream::CreateCopy(bytes.data(), bytes.size());
    return zarninternal::ReadTextureFile(*stream, "test.tex");
}

class TextureFileTest : public EngineTest
{
};

TEST_F(TextureFileTest, Version1ReportsTheOriginalSizeAndTheStoredFormat)
{
    // 64 x 32 BGRA8 carries 8192 bytes of pixels.
    auto texture = Read(QtexVersion1(24, 1, 200, 100, 64, 32, std::string(8192, '\x7f')));
    ASSERT_NE(texture, nullptr);
    // The reported 200 x 100 differs from the stored 64 x 32, so a reader that mixed up the two
    // pairs would fail here.
    EXPECT_EQ(texture->mWidth, 200);
    EXPECT_EQ(texture->mHeight, 100);
    EXPECT_EQ(texture->mFormat, bgfx::TextureFormat::BGRA8);
    EXPECT_EQ(texture->mNumMips, 1);
    EXPECT_TRUE(bgfx::isValid(texture->mHandle));
    // Released before the log is read, so an assertion during release would fail the test as well.
    zarninternal::ReleaseTexture(*texture);
    EXPECT_EQ(zarntest::CapturedLogText().find("Assert failure"), std::string::npos) << zarntest::CapturedLogText();
}

struct KindCase
{
    const char* name;
    std::string bytes;
    // Width and height are those the file reports: the wrapper's where there is one, otherwise the
    // container's own. Layers stay at 1 in each row, also for the cube with its faces and the
    // volume with its depth of 4.
    int32_t width, height, mips, layers;
    bgfx::TextureFormat::Enum format;
    const char* report; // an assertion expected on the way, or null
};

TEST_F(TextureFileTest, ContainersLoadWithTheirShapeAndTheSizeTheFileReports)
{
    // 8 x 8 halves to 4, 2 and 1, which gives the full chain of 4 levels; the 16 x 16 image below
    // likewise has 5.
    DdsLayout cube = zarntest::BlockLayout(8, 8, 4);
    cube.cube = true;
    DdsLayout volume = zarntest::PixelLayout(0x41, 32, 0xff0000, 0xff00, 0xff, 0xff000000, 4);
    volume.depth = 4;
    zarntest::KtxLayout astc;
    astc.width = astc.height = 16;
    astc.mips = 5;
    astc.keyValueData = std::string(12, 'k');
    // Wrapped rows report a size other than the container's, such as 300 x 200 around 256 x 128,
    // to show which one wins. Version 7 logs an assertion and then still loads, so an assertion
    // here does not end the program.
    const KindCase cases[] = {
        {"version 2 with DDS", QtexContainer(2, 300, 200, DdsFile(zarntest::BlockLayout(256, 128, 9))), 300, 200, 9, 1,
         bgfx::TextureFormat::BC3, nullptr},
        {"version 3 with KTX", QtexContainer(3, 20, 10, zarntest::KtxFile(astc)), 20, 10, 5, 1,
         bgfx::TextureFormat::ASTC4x4, nullptr},
        {"another version, read as 3", QtexContainer(7, 5, 6, DdsFile(zarntest::BlockLayout(4, 4, 1))), 5, 6, 1, 1,
         bgfx::TextureFormat::BC3, "Assert failure 'version == 3'"},
        {"bare DDS", DdsFile(zarntest::BlockLayout(12, 8, 1)), 12, 8, 1, 1, bgfx::TextureFormat::BC3, nullptr},
        {"bare cube", DdsFile(cube), 8, 8, 4, 1, bgfx::TextureFormat::BC3, nullptr},
        {"bare volume", DdsFile(volume), 4, 4, 1, 1, bgfx::TextureFormat::BGRA8, nullptr},
    };
    for (const KindCase& c : cases)
    {
        // The version 7 row leaves an assertion in the log, which would fail the next row if it
        // stayed there.
        zarntest::ClearCapturedLog();
        auto texture = Read(c.bytes);
        ASSERT_NE(texture, nullptr) << c.name;
        EXPECT_EQ(texture->mWidth, c.width) << c.name;
        EXPECT_EQ(texture->mHeight, c.height) << c.name;
        EXPECT_EQ(texture->mNumMips, c.mips) << c.name;
        EXPECT_EQ(texture->mNumLayers, c.layers) << c.name;
        EXPECT_EQ(texture->mFormat, c.format) << c.name;
        EXPECT_TRUE(bgfx::isValid(texture->mHandle)) << c.name;
        const std::string log = zarntest::CapturedLogText();
        if (c.report != nullptr)
        {
            EXPECT_NE(log.find(c.report), std::string::npos) << c.name << "\n" << log;
        }
        else
        {
            EXPECT_EQ(log.find("Assert failure"), std::string::npos) << c.name << "\n" << log;
        }
        zarninternal::ReleaseTexture(*texture);
    }
}

// A null report leaves the log unchecked; such a row only demands that no texture comes back.
struct BadFileCase
{
    const char* name;
    std::string bytes;
    const char* report; // the start of the report expected, or null for none
};

TEST_F(TextureFileTest, DamagedFilesGiveNoTextureAndAreNeverReadPastTheirEnd)
{
    DdsLayout cut = zarntest::BlockLayout(8, 8, 4);
    cut.payloadAdjust = -1;
    // A 64 x 32 level at 4 bytes a pixel needs 8192 bytes and gets 100. With two mips, 4 x 4 needs
    // 64 + 16 = 80 bytes and gets 64. Rows with a bad format code carry the full 64 bytes, so that
    // only the code is wrong.
    const BadFileCase cases[] = {
        // Far more pixels announced than the file holds: nothing is allocated for them (64 GiB here).
        {"huge size, few bytes", QtexVersion1(22, 1, 65535, 65535, 65535, 65535, std::string(10, '\0')), nullptr},
        {"pixels cut short", QtexVersion1(24, 1, 64, 32, 64, 32, std::string(100, '\0')),
         "Assert failure 'GetRemainingBytes(stream) >= info.storageSize'"},
        {"mips announced, one level given", QtexVersion1(24, 2, 4, 4, 4, 4, std::string(64, '\0')),
         "Assert failure 'GetRemainingBytes(stream) >= info.storageSize'"},
        {"format code without a format", QtexVersion1(20, 1, 4, 4, 4, 4, std::string(64, '\0')),
         "Assert failure 'pixelFormat != bgfx::TextureFormat::Unknown'"},
        {"format code past the table", QtexVersion1(25, 1, 4, 4, 4, 4, std::string(64, '\0')),
         "Assert failure 'pixelFormat != bgfx::TextureFormat::Unknown'"},
        {"header cut short", std::string("QTEX\x01\x18", 6), nullptr},
        {"version byte missing", std::string("QTEX"), nullptr},
        {"version 2 without its sizes", std::string("QTEX\x02\x01", 6), nullptr},
        {"version 2 with a container cut short", QtexContainer(2, 8, 8, DdsFile(cut)), nullptr},
        {"version 2 with no container", QtexContainer(2, 8, 8, "not an image"), nullptr},
        {"no texture file", std::string("PNG?"), nullptr},
        {"empty", std::string(), nullptr},
    };
    for (const auto& c : cases)
    {
        zarntest::ClearCapturedLog();
        auto texture = Read(c.bytes);
        EXPECT_EQ(texture, nullptr) << c.name;
        // EXPECT_EQ lets the test go on, so a texture made against expectation still has to be
        // released.
        if (texture)
            zarninternal::ReleaseTexture(*texture);
        const std::string log = zarntest::CapturedLogText();
        if (c.report != nullptr)
        {
            EXPECT_NE(log.find(c.report), std::string::npos) << c.name << "\n" << log;
        }
    }
    // A rejected code reports the table's own assertion first.
    zarntest::ClearCapturedLog();
    Read(QtexVersion1(20, 1, 4, 4, 4, 4, std::string(64, '\0')));
    const std::string log = zarntest::CapturedLogText();
    // A missing first message makes find return npos, the largest value, and the comparison fails.
    // That the second message appears is shown by the row with the same bytes in the table above.
    EXPECT_LT(log.find("Assert failure 'false'"), log.find("Assert failure 'pixelFormat"));
}

} // namespace
