// The engine's texture registry: ids, name hashes, creation, references and what the queries answer for
// ids that are not there.

#include "support/engine_fixture.h"
#include "support/texture_files.h"

#include "zarn/texture_loading.h"
#include "zarn/textures.h"
#include "zarn_sys/memory_stream.h"

#include <cstdlib>
#include <string>

namespace
{

class TextureRegistryTest : public EngineTest
{
protected:
    int32_t References(zarn::TextureID id)
    {
        const zarninternal::TextureEntry* entry = zarninternal::FindTextureEntry(id);
        return entry != nullptr ? entry->m_refCount : 0;
    }
};

TEST_F(TextureRegistryTest, TheFirstIdAProcessHandsOutIsTwo)
{
    // Other tests of this program may have taken ids already; a fresh process of this test alone has not.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the program anew for this test alone, so no ids have been taken
    // there. CreateTexture and GetTextureIdForFile draw on one counter: the first call gets 2 and
    // the second 3. _Exit leaves at once without tearing the engine down, and exit code 0 reports
    // success.
    EXPECT_EXIT(
        {
            const zarn::TextureID first = zarn::CreateTexture("first", 4, 4, bgfx::TextureFormat::BGRA8, 0);
            const zarn::TextureID second = zarninternal::GetTextureIdForFile("images/second.tex");
            std::_Exit(first == 2 && second == 3 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(TextureRegistryTest, TheDefaultTextureIsIdZeroFourByFourWithOneReference)
{
    int32_t width = 0;
    int32_t height = 0;
    zarn::GetTextureSize(zarn::sDefaultTextureID, width, height);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 4);
    EXPECT_EQ(zarn::GetTextureFormat(zarn::sDefaultTextureID), bgfx::TextureFormat::BGRA8);
    EXPECT_EQ(References(zarn::sDefaultTextureID), 1);
    EXPECT_TRUE(bgfx::isValid(zarn::GetBgfxTextureHandle(zarn::sDefaultTextureID)));
}

TEST_F(TextureRegistryTest, FileNameHashIgnoresCaseAndReportsNamesThatShareAHash)
{
    // The hash multiplies by 31 and adds the lower-case character: an empty name stays at 0, and
    // "ab" gives 97 * 31 + 98 = 3105.
    EXPECT_EQ(zarn::FileNameHash(""), 0u);
    EXPECT_EQ(zarn::FileNameHash("ab"), 97u * 31u + 98u);
    EXPECT_EQ(zarn::FileNameHash("DEFAULT"), zarn::FileNameHash("default"));
    // Names that differ only in case are the same name, so no collision may have been reported up
    // to this point; the pair below then causes one.
    EXPECT_EQ(zarntest::CapturedLogText().find("Assert failure"), std::string::npos);

    // After the common "m", "ap" gives 97 * 31 + 112 = 3119 and "c2" gives 99 * 31 + 50 = 3119, so
    // the whole names hash alike.
    EXPECT_EQ(zarn::FileNameHash("images/map.tex"), zarn::FileNameHash("images/mc2.tex"));
    EXPECT_NE(zarntest::CapturedLogText().find("Assert failure 'false'"), std::string::npos);
}

TEST_F(TextureRegistryTest, NamesThatShareAHashGetTexturesOfTheirOwn)
{
    // Both images have 256 bytes, 8 * 8 * 4 and 16 * 4 * 4, so the width is what tells which file
    // a texture came from.
    mData.Write("images/map.tex", zarntest::QtexVersion1(24, 1, 8, 8, 8, 8, std::string(256, '\1')));
    mData.Write("images/mc2.tex", zarntest::QtexVersion1(24, 1, 16, 4, 16, 4, std::string(256, '\2')));
    const zarn::TextureID map = zarn::LoadTexture("images/map.tex");
    const zarn::TextureID mc2 = zarn::LoadTexture("images/mc2.tex");
    EXPECT_NE(map, mc2);
    // The lookup has to compare the names themselves, since the hash alone would also fit mc2.
    EXPECT_EQ(zarn::LoadTexture("IMAGES/MAP.TEX"), map);
    int32_t width = 0;
    int32_t height = 0;
    zarn::GetTextureSize(map, width, height);
    EXPECT_EQ(width, 8);
    zarn::GetTextureSize(mc2, width, height);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(References(map), 2);
    EXPECT_EQ(References(mc2), 1);
    zarn::DestroyTexture(map);
    zarn::DestroyTexture(map);
    zarn::DestroyTexture(mc2);
}

TEST_F(TextureRegistryTest, CreatedTexturesCountReferencesAndAFailedCreationStillTakesAnId)
{
    const zarn::TextureID plain = zarn::CreateTexture("plain", 8, 4, bgfx::TextureFormat::RGBA8, 0);
    const uint8_t pixels[4 * 4 * 4] = {};
    const zarn::TextureID filled =
        zarn::CreateTexture("filled", 4, 4, 1, false, bgfx::TextureFormat::BGRA8, 0, pixels, sizeof(pixels));
    const zarn::TextureID array = zarn::CreateTexture("array", 4, 4, 3, true, bgfx::TextureFormat::BC3, 0);
    ASSERT_NE(plain, zarn::INVALID_ID);
    // Ids are handed out one after another; only the distance from plain is checked, because other
    // tests may have taken ids before.
    EXPECT_EQ(filled, plain + 1);
    EXPECT_EQ(array, plain + 2);
    int32_t width = 0;
    int32_t height = 0;
    zarn::GetTextureSize(plain, width, height);
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 4);
    EXPECT_EQ(zarn::GetTextureFormat(array), bgfx::TextureFormat::BC3);
    EXPECT_EQ(References(plain), 1);

    EXPECT_EQ(zarn::CreateTexture("empty", 0, 4, bgfx::TextureFormat::RGBA8, 0), zarn::INVALID_ID);
    EXPECT_NE(zarntest::CapturedLogText().find("Assert failure 'false'"), std::string::npos);
    // plain + 3 went to the failed creation, so the next texture gets plain + 4.
    EXPECT_EQ(zarn::CreateTexture("next", 4, 4, bgfx::TextureFormat::RGBA8, 0), plain + 4);

    // Updates of ids that are not there do nothing; those of live ones reach the graphics layer.
    const uint8_t texel[4] = {1, 2, 3, 4};
    // bgfx::copy takes its own copy of the 4 bytes, one texel. UINT16_MAX leaves the row pitch to
    // bgfx.
    zarn::UpdateTexture(123456, 0, 0, 1, 1, bgfx::copy(texel, 4), UINT16_MAX);
    zarn::UpdateTexture(plain, 1, 1, 1, 1, bgfx::copy(texel, 4), UINT16_MAX);

    zarn::DestroyTexture(plain);
    EXPECT_EQ(zarninternal::FindTextureEntry(plain), nullptr);
    for (zarn::TextureID id : {filled, array, plain + 4})
        zarn::DestroyTexture(id);
}

TEST_F(TextureRegistryTest, IdsThatAreNotRegisteredAnswerWithNothing)
{
    int32_t width = -1;
    int32_t height = -1;
    zarn::GetTextureSize(777777, width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(zarn::GetTextureFormat(777777), bgfx::TextureFormat::Unknown);
    // An unknown id answers with one fallback region instead of an empty list. The ASSERT guards
    // the reads of regions[0] that follow.
    const std::vector<zarn::TextureRegion>& regions = zarn::GetTextureRegions(777777);
    ASSERT_EQ(regions.size(), 1u);
    const float expected[8] = {0, 0, 1, 1, 0, 1, 1, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(regions[0].values[i], expected[i]);
    EXPECT_EQ(zarn::GetBgfxTextureHandle(777777).idx, bgfx::kInvalidHandle);
    EXPECT_EQ(zarn::GetBgfxTextureHandleOrDefault(777777).idx, zarn::GetBgfxTextureHandle(zarn::sDefaultTextureID).idx);

    // The next check compares the whole log with an empty string, so messages from the queries
    // above must not be left in it.
    zarntest::ClearCapturedLog();
    zarn::DestroyTexture(zarn::INVALID_ID);
    EXPECT_EQ(zarntest::CapturedLogText(), "");
    zarn::DestroyTexture(123456);
    EXPECT_NE(zarntest::CapturedLogText().find("Trying to destroy an unknown texture! (TextureID = 123456)"),
              std::string::npos);
}

TEST_F(TextureRegistryTest, AStreamThatHoldsNoWholeTextureGivesTheDefaultTexture)
{
    // 4 x 4 pixels of 4 bytes make 64 bytes. The cut row lacks the last one, and the header row's
    // 8 bytes end inside the header.
    const std::string whole = zarntest::QtexVersion1(24, 1, 4, 4, 4, 4, std::string(64, '\x40'));
    const struct
    {
        const char* name;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"streams/whole.tex", whole, true},
        {"streams/cut.tex", whole.substr(0, whole.size() - 1), false},
        {"streams/header.tex", whole.substr(0, 8), false},
        {"streams/empty.tex", "", false},
    };
    for (const auto& c : cases)
    {
        zarntest::ClearCapturedLog();
        const int32_t defaults = References(zarn::sDefaultTextureID);
        auto stream = zarn::MemoryStream::CreateCopy(c.bytes.data(), c.bytes.size());
        const zarn::TextureID id = zarn::LoadTexture(*stream, c.name);
        EXPECT_EQ(id != zarn::sDefaultTextureID, c.loads) << c.name;
        // A failed load adds one reference to the default texture; a good load leaves its count
        // alone.
        EXPECT_EQ(References(zarn::sDefaultTextureID), defaults + (c.loads ? 0 : 1)) << c.name;
        EXPECT_EQ(zarntest::CapturedLogText().find("Failed to load texture '" + std::string(c.name) + "'") !=
                      std::string::npos,
                  !c.loads)
            << c.name;
        // On failure id is the default texture's, so this returns the reference the load took and
        // the next row starts from the same count.
        zarn::DestroyTexture(id);
    }
}

} // namespace
