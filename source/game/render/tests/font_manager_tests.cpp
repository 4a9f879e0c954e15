// Font aliases: what registering, looking up, unregistering and chaining fallbacks do to the fonts and their
// references.

#include "text_fixture.h"

#include "renderlib/texture_manager.h"

#include <gtest/gtest.h>

namespace
{

using texttest::AsciiIds;
using texttest::TextTest;

// Loads small generated fonts and gives them aliases, then checks which record a lookup returns
// and when the font is finally let go. Loading and registering each take a reference on the one
// record kept for a path, and Release and UnregisterFont give them back. A lookup of an unknown
// alias falls back to "debugfont", so its result depends on whether that alias is registered at
// the time. Tests therefore unregister what they registered before they end.
TEST_F(TextTest, AliasesNameLoadedFontsWithTheirCutOffs)
{
    const ResourceHandle font = LoadFont("fonts/fixed", texttest::FixedFontXml(AsciiIds()));
    ASSERT_NE(font, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mFonts->Load("fonts/fixed", true, false), font) << "one record a path";
    // Loading the path again returned the same handle but took another reference, which is given
    // back here.
    mFonts->Release(font);

    const RegisteredFont first = mFonts->RegisterFont("fonts/fixed", HashString("title"), 0.5f, 0.45f, 0.2f, false);
    EXPECT_EQ(first.mFont, font);
    // Every value differs from the first registration, so a record left over from it would show.
    mFonts->RegisterFont("fonts/fixed", HashString("title"), 0.6f, 0.5f, 0.25f, true);
    const RegisteredFont second = mFonts->GetRegisteredFont(HashString("title"));
    EXPECT_EQ(second.mFont, font);
    EXPECT_FLOAT_EQ(second.mEdgeThreshold, 0.6f) << "registering again keeps only the second record";
    EXPECT_TRUE(second.mItalics);

    // An unknown alias gives the record of "debugfont", or none.
    HashedString named;
    named.SetRegistered("nothere");
    RegisteredFont missing = mFonts->GetRegisteredFont(named.GetHash());
    EXPECT_EQ(missing.mFont, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mLog.Count("Missing registered font: nothere"), 1u);
    // The same missing name is looked up before and after this line: first it gives no font, then
    // this record with all its values.
    mFonts->RegisterFont("fonts/fixed", HashString("debugfont"), 0.4f, 0.35f, 0.3f, true);
    missing = mFonts->GetRegisteredFont(named.GetHash());
    EXPECT_EQ(missing.mFont, font);
    EXPECT_FLOAT_EQ(missing.mEdgeThreshold, 0.4f);
    EXPECT_FLOAT_EQ(missing.mBoldThreshold, 0.35f);
    EXPECT_FLOAT_EQ(missing.mShadowThreshold, 0.3f);
    EXPECT_TRUE(missing.mItalics);

    // A path never loaded is refused: the alias names no font.
    EXPECT_EQ(mFonts->RegisterFont("fonts/none", HashString("none"), 0.4f, 0.35f, 0.3f, true).mFont,
              INVALID_RESOURCE_HANDLE);
    // "none" is in the list although it names no font, so unregistering such an alias has to be
    // harmless too.
    for (const char* alias : {"title", "debugfont", "none"})
        mFonts->UnregisterFont(HashString(alias));
}

TEST_F(TextTest, EachAliasHoldsItsOwnReference)
{
    const ResourceHandle font = LoadFont("fonts/fixed", texttest::FixedFontXml(AsciiIds()));
    ASSERT_NE(font, INVALID_RESOURCE_HANDLE);
    mFonts->RegisterFont("fonts/fixed", HashString("debugfont"), 0.4f, 0.35f, 0.3f, true);
    mFonts->RegisterFont("fonts/fixed", HashString("default"), 0.4f, 0.35f, 0.3f, true);
    // The loader's reference goes; the two aliases keep the font.
    mFonts->Release(font);
    // The font was just released by hand, so it must also leave the fixture's list of loaded
    // fonts.
    mLoaded.clear();
    // Asserted because the next line dereferences the result.
    ASSERT_NE(mFonts->GetResource(font), nullptr);
    ASSERT_EQ(mFonts->GetResource(font)->GetPages().size(), 1u);

    mFonts->UnregisterFont(HashString("default"));
    EXPECT_NE(mFonts->GetResource(font), nullptr) << "unregistering one alias leaves the other's font";
    EXPECT_EQ(mFonts->GetRegisteredFont(HashString("debugfont")).mFont, font);
    // Two alias references became one above, and this repeat must leave it at one. Lookups of an
    // unknown alias fall back to "debugfont", but unregistering must not, or it would release that
    // alias's font.
    mFonts->UnregisterFont(HashString("default"));
    EXPECT_NE(mFonts->GetResource(font), nullptr) << "an unknown alias releases nothing";

    mFonts->UnregisterFont(HashString("debugfont"));
    EXPECT_EQ(mFonts->GetResource(font), nullptr);
    EXPECT_EQ(mGameRenderer->GetTextureManager()->FindHandle("fonts/fixed/font0.tex"), INVALID_RESOURCE_HANDLE)
        << "its pages went with it";
}

TEST_F(TextTest, FallbacksResolveAliasesAndTheAdvanceAdjustmentChangesNothing)
{
    const ResourceHandle body = LoadFont("fonts/body", texttest::FixedFontXml(AsciiIds()));
    // A separate font holding only the letter D, so its handle tells the fallback apart from the
    // body font.
    const ResourceHandle debug = LoadFont("fonts/debug", texttest::FixedFontXml({'D'}));
    mFonts->RegisterFont("fonts/body", HashString("body"), 0.4f, 0.35f, 0.3f, true);
    mFonts->RegisterFont("fonts/debug", HashString("debugfont"), 0.4f, 0.35f, 0.3f, true);
    mFonts->AddFontFallback(HashString("body"), HashString("nothing"));
    const std::vector<FontFallback>& fallbacks = mFonts->GetResource(body)->GetFallbacks();
    ASSERT_EQ(fallbacks.size(), 1u) << "an unknown fallback alias gives the built-in record";
    EXPECT_EQ(fallbacks[0].mHandle, debug);

    BitmapFont* adjusted = mFonts->AdjustFontAdvance(HashString("body"), 4.0f);
    EXPECT_EQ(adjusted, mFonts->GetResource(body));
    // The generated glyphs advance by 16, and the 4 passed above must not show in it.
    EXPECT_FLOAT_EQ(adjusted->FindGlyph('a')->mXAdvance, 16.0f);
    mFonts->UnregisterFont(HashString("body"));
    mFonts->UnregisterFont(HashString("debugfont"));
}

} // namespace
