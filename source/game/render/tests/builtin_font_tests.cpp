// The built-in font: written by the build from a TrueType font, read out of its zip package by the font
// manager's constructor and named "debugfont" and "default", each alias with a reference of its own.

#include "text_fixture.h"

#include "renderlib/texture_manager.h"

#include <gtest/gtest.h>

namespace
{

using texttest::TextTest;

// Runs the text fixture with the game data present, so that the font manager finds its built-in
// font, and checks the font's metrics, its two aliases and their references. An alias is looked up
// by the hash of its name and gives a record of font handle, thresholds and italics flag. The font
// and its page texture live until the last alias is unregistered, which the tests see by looking
// both up again. The last test uses the plain fixture to show the aliases without the font.
class BuiltInFontTest : public texttest::TextTest
{
protected:
    // Set in the constructor because googletest runs SetUp only after it.
    BuiltInFontTest() { mWithGameData = true; }

    // Takes no reference: a test that calls this still sees the font go once both aliases are
    // unregistered.
    ResourceHandle BuiltIn() { return mFonts->FindHandle(BitmapFontManager::kBuiltInFontPath); }
};

TEST_F(BuiltInFontTest, TheManagerLoadsItOutOfItsPackageUnderBothAliases)
{
    const ResourceHandle font = BuiltIn();
    ASSERT_NE(font, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mFonts->GetRegisteredFont(HashString("debugfont")).mFont, font);
    EXPECT_EQ(mFonts->GetRegisteredFont(HashString("default")).mFont, font);
    EXPECT_FALSE(mLog.Contains("handle != INVALID_RESOURCE_HANDLE"));

    const BitmapFont& builtIn = Font(font);
    EXPECT_EQ(builtIn.GetLineHeight(), 32u);
    ASSERT_EQ(builtIn.GetPages().size(), 1u);
    EXPECT_EQ(builtIn.GetScaleW(), 512.0f);
    // A monospaced font: the letters and the replacement glyphs share one advance.
    const FontGlyph* a = builtIn.FindGlyph('A');
    ASSERT_NE(a, nullptr);
    // The casts give every element one type, without which the braced list would not compile.
    for (uint32_t c : {uint32_t('i'), uint32_t('W'), uint32_t(' '), 0x25A1u, 0xFFFDu})
    {
        ASSERT_NE(builtIn.FindGlyph(c), nullptr) << c;
        EXPECT_EQ(builtIn.FindGlyph(c)->mXAdvance, a->mXAdvance) << c;
    }
    EXPECT_EQ(a->mChannelMask, 0xFF000000u) << "the distance field is the page's alpha";
    EXPECT_GT(a->mWidth, 0.0f);

    // Text measures through it like any other font.
    float size[2] = {};
    TextRenderParams params = Params(font);
    mText->MeasureString(builtIn, texttest::Codes("ABCD"), params, size);
    // The outline counts twice for the whole string, once for each end, and not for each letter.
    EXPECT_FLOAT_EQ(size[0], 4.0f * a->mXAdvance + 2.0f * builtIn.GetOutline());
}

TEST_F(BuiltInFontTest, AnUnknownAliasGivesTheBuiltInRecord)
{
    HashedString named;
    // The manager is given only a hash, so the string has to be registered for the log message to
    // spell the name.
    named.SetRegistered("nothere");
    const RegisteredFont missing = mFonts->GetRegisteredFont(named.GetHash());
    EXPECT_EQ(mLog.Count("Missing registered font: nothere"), 1u);
    EXPECT_EQ(missing.mFont, BuiltIn());
    // These are the values of the "debugfont" record, since an unknown alias falls back to the
    // whole record and not just to its font.
    EXPECT_FLOAT_EQ(missing.mEdgeThreshold, 0.4f);
    EXPECT_FLOAT_EQ(missing.mBoldThreshold, 0.35f);
    EXPECT_FLOAT_EQ(missing.mShadowThreshold, 0.3f);
    EXPECT_TRUE(missing.mItalics);
}

TEST_F(BuiltInFontTest, EachAliasHoldsOneReferenceOfIt)
{
    const ResourceHandle font = BuiltIn();
    ASSERT_NE(font, INVALID_RESOURCE_HANDLE);
    const std::string page = std::string(BitmapFontManager::kBuiltInFontPath) + "/font0.tex";
    mFonts->UnregisterFont(HashString("default"));
    EXPECT_NE(mFonts->GetResource(font), nullptr) << "unloading \"default\" leaves \"debugfont\"";
    EXPECT_EQ(mFonts->GetRegisteredFont(HashString("debugfont")).mFont, font);
    // The page texture belongs to the font, so it must last exactly as long: still there with one
    // alias left, gone after the second.
    EXPECT_NE(mGameRenderer->GetTextureManager()->FindHandle(page.c_str()), INVALID_RESOURCE_HANDLE);
    mFonts->UnregisterFont(HashString("debugfont"));
    EXPECT_EQ(mFonts->GetResource(font), nullptr) << "the constructor kept no reference of its own";
    EXPECT_EQ(mGameRenderer->GetTextureManager()->FindHandle(page.c_str()), INVALID_RESOURCE_HANDLE);
}

TEST_F(BuiltInFontTest, AManagerLetsGoOfItOnceForEachAliasAndLeavesNothing)
{
    const std::string page = std::string(BitmapFontManager::kBuiltInFontPath) + "/font0.tex";
    {
        // A second manager on the same renderer shares its texture manager, so a reference
        // released once too often would harm the first manager's font as well.
        BitmapFontManager second(mGameRenderer.get());
        EXPECT_NE(second.GetRegisteredFont(HashString("default")).mFont, INVALID_RESOURCE_HANDLE);
    }
    // Read after the inner scope has destroyed the second manager, so that whatever its destructor
    // logs is included.
    EXPECT_FALSE(mLog.Contains("ORPHANED"));
    EXPECT_FALSE(mLog.Contains("rec.mRefCount == 1"));
    EXPECT_FALSE(mLog.Contains("mFreeList.end()"));
    EXPECT_NE(BuiltIn(), INVALID_RESOURCE_HANDLE) << "the game renderer's manager keeps its own";
}

// Without the flag the fallback has nothing to give either, so both lookups end in an invalid
// handle.
TEST_F(TextTest, WithoutTheBuiltInFontBothAliasesNameNoFont)
{
    EXPECT_EQ(mFonts->GetRegisteredFont(HashString("debugfont")).mFont, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mFonts->GetRegisteredFont(HashString("default")).mFont, INVALID_RESOURCE_HANDLE);
}

} // namespace
