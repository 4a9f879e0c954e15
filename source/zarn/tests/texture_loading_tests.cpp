/*
 * Checks how version-1 ".tex" bytes become textures, and how loading by file name shares them.
 * Version1File builds a file in memory; Read passes such bytes straight to the reader, while the
 * loading tests write them through mData and go through LoadTexture, which adds ids and reference
 * counts. A load that fails hands out the default texture together with a reference to it, so a
 * test must return that one too. Messages are compared through the captured log, which the
 * table-driven tests clear before each row.
 */
#include "engine_fixture.h"

#include "zarn/texture_file.h"
#include "zarn/texture_loading.h"
#include "zarn/textures.h"
#include "zarn_sys/memory_stream.h"

#include <cstdint>
#include <string>

namespace
{

// A version-1 texture file: the header, then as many pixel bytes as given.
std::string Version1File(uint8_t formatCode, uint16_t originalWidth, uint16_t originalHeight, uint16_t savedWidth,
                         uint16_t savedHeight, size_t pixelBytes)
{
    std::string file = "QTEX";
    // Writes the low byte first: 200 is 0x00C8 and becomes C8 00.
    auto put16 = [&file](uint16_t value)
    {
        file.push_back(static_cast<char>(value & 0xFF));
        file.push_back(static_cast<char>(value >> 8));
    };
    file.push_back(1);
    file.push_back(static_cast<char>(formatCode));
    file.push_back(1); // one mip
    put16(originalWidth);
    put16(originalHeight);
    put16(savedWidth);
    put16(savedHeight);
    // The header is 4 + 3 + 8 = 15 bytes. The pixel count is taken as given and not derived from
    // the saved size, which lets a test build a file that is too short.
    file.append(pixelBytes, '\x7f');
    return file;
}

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
    auto texture = Read(Version1File(24, 200, 100, 64, 32, 8192));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->mWidth, 200);
    EXPECT_EQ(texture->mHeight, 100);
    EXPECT_EQ(texture->mFormat, bgfx::TextureFormat::BGRA8);
    EXPECT_TRUE(bgfx::isValid(texture->mHandle));
    zarninternal::ReleaseTexture(*texture);
    EXPECT_EQ(zarntest::CapturedLogText().find("Assert failure"), std::string::npos) << zarntest::CapturedLogText();
}

struct BadFileCase
{
    const char* name;
    std::string bytes;
    bool texture;       // a texture is still made (from what was read)
    const char* report; // the start of the report expected, or null for none
};

TEST_F(TextureFileTest, DamagedFilesAreReportedAndNeverReadPastTheirEnd)
{
    // A row may report an assertion and still give a texture: 64 x 32 pixels of 4 bytes need 8192
    // bytes, 100 are there, and a texture is expected all the same. The two format rows hold the
    // 64 bytes that 4 x 4 pixels need, so the code alone is at fault.
    const BadFileCase cases[] = {
        // Far more pixels announced than the file holds: nothing is allocated for them (64 GiB here), and the
        // graphics layer refuses the size.
        {"huge size, few bytes", Version1File(22, 65535, 65535, 65535, 65535, 10), false,
         "Assert failure 'GetRemainingBytes(stream) >= info.storageSize'"},
        {"pixels cut short", Version1File(24, 64, 32, 64, 32, 100), true,
         "Assert failure 'GetRemainingBytes(stream) >= info.storageSize'"},
        {"format code without a format", Version1File(20, 4, 4, 4, 4, 64), false,
         "Assert failure 'pixelFormat != bgfx::TextureFormat::Unknown'"},
        {"format code past the table", Version1File(25, 4, 4, 4, 4, 64), false,
         "Assert failure 'pixelFormat != bgfx::TextureFormat::Unknown'"},
        {"header cut short", std::string("QTEX\x01\x18", 6), false, "Assertion failed: "},
        {"no texture file", std::string("PNG?"), false, nullptr},
        {"empty", std::string(), false, "Assertion failed: "},
    };
    for (const auto& c : cases)
    {
        zarntest::ClearCapturedLog();
        auto texture = Read(c.bytes);
        EXPECT_EQ(texture != nullptr, c.texture) << c.name;
        if (texture)
            zarninternal::ReleaseTexture(*texture);
        const std::string log = zarntest::CapturedLogText();
        if (c.report != nullptr)
            EXPECT_NE(log.find(c.report), std::string::npos) << c.name << "\n" << log;
        else
            EXPECT_EQ(log.find("failed"), std::string::npos) << c.name << "\n" << log;
    }
}

class TextureLoadingTest : public EngineTest
{
protected:
    // An id without an entry also gives 0, so tests that care whether the entry is gone ask
    // FindTextureEntry itself.
    int32_t References(zarn::TextureID id)
    {
        const zarninternal::TextureEntry* entry = zarninternal::FindTextureEntry(id);
        return entry != nullptr ? entry->m_refCount : 0;
    }
};

TEST_F(TextureLoadingTest, TheDefaultTextureIsIdZeroFourByFourWithOneReference)
{
    int32_t width = 0;
    int32_t height = 0;
    zarn::GetTextureSize(zarn::sDefaultTextureID, width, height);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 4);
    EXPECT_EQ(zarn::GetTextureFormat(zarn::sDefaultTextureID), bgfx::TextureFormat::BGRA8);
    // This reference exists before the test has loaded anything. The tests therefore call
    // DestroyTexture on the default texture only for references that a load has handed out.
    EXPECT_EQ(References(zarn::sDefaultTextureID), 1);
    EXPECT_TRUE(bgfx::isValid(zarn::GetBgfxTextureHandle(zarn::sDefaultTextureID)));
}

TEST_F(TextureLoadingTest, AFileKeepsItsIdAndCountsItsReferences)
{
    mData.Write("images/a.tex", Version1File(24, 8, 8, 8, 8, 256));
    const zarn::TextureID first = zarn::LoadTexture("images/a.tex");
    // The upper-case name has to find the same entry and add a reference instead of making a
    // second texture from the file.
    const zarn::TextureID second = zarn::LoadTexture("IMAGES/A.TEX");
    ASSERT_NE(first, zarn::sDefaultTextureID);
    EXPECT_EQ(first, second);
    EXPECT_EQ(References(first), 2);

    zarn::DestroyTexture(first);
    EXPECT_EQ(References(first), 1);
    zarn::DestroyTexture(first);
    EXPECT_EQ(zarninternal::FindTextureEntry(first), nullptr);
    // Starting at -1 shows that the query writes 0 for an id without an entry and does not just
    // leave the arguments alone.
    int32_t width = -1;
    int32_t height = -1;
    zarn::GetTextureSize(first, width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);

    // Loaded again after it went away: the same id.
    EXPECT_EQ(zarn::LoadTexture("images/a.tex"), first);
    zarn::DestroyTexture(first);
}

TEST_F(TextureLoadingTest, MissingOrBrokenFilesGiveTheDefaultTexture)
{
    mData.Write("images/broken.tex", "not a texture");
    const struct
    {
        const char* file;
        const char* line;
    } cases[] = {
        {"images/missing.tex", "LoadTexture: MISSING texture 'images/missing.tex'.\n"},
        {"images/broken.tex", "Failed to load texture 'images/broken.tex'\n"},
    };
    for (const auto& c : cases)
    {
        zarntest::ClearCapturedLog();
        // Compared with the count before the load, not with a fixed number, since the default
        // texture already has a reference.
        const int32_t before = References(zarn::sDefaultTextureID);
        EXPECT_EQ(zarn::LoadTexture(c.file), zarn::sDefaultTextureID) << c.file;
        EXPECT_EQ(References(zarn::sDefaultTextureID), before + 1) << c.file;
        EXPECT_NE(zarntest::CapturedLogText().find(c.line), std::string::npos) << zarntest::CapturedLogText();
        // Gives back the reference the failed load took.
        zarn::DestroyTexture(zarn::sDefaultTextureID);
    }
}

TEST_F(TextureLoadingTest, DestroyingAnUnknownTextureOnlyLogs)
{
    zarn::DestroyTexture(zarn::INVALID_ID);
    // The log is not cleared first, so this also needs it to be empty when the test body starts.
    EXPECT_EQ(zarntest::CapturedLogText(), "");
    zarn::DestroyTexture(123456);
    EXPECT_NE(zarntest::CapturedLogText().find("Trying to destroy an unknown texture! (TextureID = 123456)"),
              std::string::npos);
}

} // namespace
