// Bitmap fonts read from font folders: the description's metrics, glyphs and kerning pairs as the file gives
// them, the page textures beside it, the files that give no font, and reloads.

#include "atlas_fixture.h"

#include "game/render/bitmap_font.h"
#include "game/render/bitmap_font_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using atlastest::AtlasTest;
using atlastest::SmallTexture;

// A complete common element, the default for FontXml. The failure cases pass their own version
// with one attribute missing or 0, so that attribute alone decides the result.
constexpr const char* kCommon = "<common lineHeight=\"32\" base=\"26\" scaleW=\"256\" scaleH=\"128\" />";

// Wraps the body in an otherwise complete description with an outline of 4. The page element names
// "ignored.png" on purpose: the tests expect the pages to come from the fontN.tex files beside the
// description, not from this attribute.
std::string FontXml(const std::string& body, const std::string& common = kCommon)
{
    return "<?xml version=\"1.0\"?><font><info face=\"test\" outline=\"4\" />" + common +
           "<pages><page id=\"0\" file=\"ignored.png\" /></pages>" + body + "</font>";
}

// One glyph element whose fixed y, size, offsets and advance are the values the first test checks.
// Ids are written in decimal whatever the caller's literal looks like, so 0x41 becomes id="65",
// and x is written with six decimals, so 50 becomes "50.000000".
std::string Char(uint32_t id, float x, uint32_t chnl = 1, uint32_t page = 0)
{
    return "<char id=\"" + std::to_string(id) + "\" x=\"" + std::to_string(x) +
           "\" y=\"2\" width=\"10\" height=\"12\" xoffset=\"1\" yoffset=\"-3\" xadvance=\"16\" chnl=\"" +
           std::to_string(chnl) + "\" page=\"" + std::to_string(page) + "\" />";
}

// Builds the expected channel mask from its bytes in memory order, so the comparison holds on
// either byte order. The chnl bits 1, 2, 4 and 8 select bytes 0, 1, 2 and 3: chnl 4 is Mask(0, 0,
// 255, 0).
uint32_t Mask(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    const uint8_t bytes[4] = {b0, b1, b2, b3};
    uint32_t mask = 0;
    std::memcpy(&mask, bytes, 4);
    return mask;
}

class BitmapFontTest : public AtlasTest
{
protected:
    // Writes the description and one small texture for each page number given. Files written
    // earlier to the same folder under other names stay there, so a test that needs a gap in the
    // pages needs a fresh folder.
    void WriteFont(const std::string& folder, const std::string& xml, const std::vector<int>& pages = {0})
    {
        mData.Write(folder + "/font.fnt", xml);
        for (int page : pages)
            mData.Write(folder + "/font" + std::to_string(page) + ".tex", SmallTexture());
    }
    bool Logged(const std::string& text) const { return mLog.Contains(text); }
};

TEST_F(BitmapFontTest, TheDescriptionGivesMetricsGlyphsAndKerningAsWritten)
{
    // The description starts with a UTF-8 byte order mark, which the load has to accept. It holds
    // six char elements out of id order although count says 4, and fractional numbers where
    // integers are expected.
    WriteFont("fonts/body", "\xEF\xBB\xBF" +
                                FontXml("<chars count=\"4\">" + Char(66, 20, 2) + Char(0x41, 1) + Char(67, 30, 4) +
                                        Char(68, 40, 8) + Char(65, 50, 8) +
                                        "<char id=\"69\" xadvance=\"7\" chnl=\"1\" page=\"0\" /></chars>"
                                        "<kernings><kerning first=\"65\" second=\"86\" amount=\"-3\" />"
                                        "<kerning first=\"65\" second=\"84\" amount=\"-1\" />"
                                        "<kerning first=\"65\" second=\"86\" amount=\"-2\" />"
                                        "<kerning first=\"32\" second=\"65\" amount=\"2.9\" /></kernings>",
                                    "<common lineHeight=\"32.7\" base=\"26\" scaleW=\"256\" scaleH=\"128\" />"));
    BitmapFont font(&mRenderer);
    ASSERT_TRUE(font.Load(&mRenderer, "fonts/body"));
    EXPECT_EQ(font.GetName(), "fonts/body");
    // 32.7 is cut to 32, not rounded up to 33.
    EXPECT_EQ(font.GetLineHeight(), 32);
    EXPECT_EQ(font.GetBase(), 26);
    EXPECT_EQ(font.GetOutline(), 4.0f);
    EXPECT_EQ(font.GetScaleW(), 256.0f);
    EXPECT_EQ(font.GetScaleH(), 128.0f);
    ASSERT_EQ(font.GetPages().size(), 1u);
    EXPECT_EQ(font.GetPages()[0], mTextures->FindHandle("fonts/body/font0.tex"));

    std::vector<uint32_t> ids;
    for (const FontGlyph& glyph : font.GetGlyphs())
        ids.push_back(glyph.mId);
    // Six elements give five glyphs because id 65 occurs twice. They are in ascending order
    // although the file starts with 66.
    EXPECT_EQ(ids, (std::vector<uint32_t>{65, 66, 67, 68, 69}));
    // "0x41" reads as 65; the later element of id 65 replaces the first.
    const FontGlyph* a = font.FindGlyph(65);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->mX, 50.0f);
    EXPECT_EQ(a->mY, 2.0f);
    EXPECT_EQ(a->mWidth, 10.0f);
    EXPECT_EQ(a->mHeight, 12.0f);
    EXPECT_EQ(a->mXOffset, 1.0f);
    EXPECT_EQ(a->mYOffset, -3.0f);
    EXPECT_EQ(a->mXAdvance, 16.0f);
    // The replaced element of id 65 had chnl 1 and this one has chnl 8, so the mask also shows
    // that the whole glyph was replaced, not just its position.
    EXPECT_EQ(a->mChannelMask, Mask(0, 0, 0, 255));
    EXPECT_EQ(font.FindGlyph(66)->mChannelMask, Mask(0, 255, 0, 0));
    EXPECT_EQ(font.FindGlyph(67)->mChannelMask, Mask(0, 0, 255, 0));
    // Missing rectangle attributes read 0.
    EXPECT_EQ(font.FindGlyph(69)->mWidth, 0.0f);
    EXPECT_EQ(font.FindGlyph(69)->mChannelMask, Mask(255, 0, 0, 0));
    EXPECT_EQ(font.FindGlyph(70), nullptr);

    EXPECT_EQ(font.GetKerning(65, 86), -2.0f) << "the last amount of a repeated pair";
    EXPECT_EQ(font.GetKerning(65, 84), -1.0f);
    EXPECT_EQ(font.GetKerning(32, 65), 2.0f) << "amounts are integers";
    // A pair has a direction: 86 before 65 was not written, so it reads 0.
    EXPECT_EQ(font.GetKerning(86, 65), 0.0f);
    // Kernings are grouped by their first character and sorted by it: 32 comes first, then 65. The
    // group of 65 has two pairs, 84 and 86, since the repeated 86 does not add a third.
    ASSERT_EQ(font.GetKernings().size(), 2u);
    EXPECT_EQ(font.GetKernings()[1].mPairs.size(), 2u);
    font.ReleasePages(&mRenderer);
}

TEST_F(BitmapFontTest, PagesAreReadFromZeroUpToTheFirstGapAndAtMostEight)
{
    const struct
    {
        // With files 0, 1 and 3 the search stops at the missing 2, so 3 is not read. Nine files
        // still give eight pages, and without a page 0 there are none, yet the load succeeds.
        std::vector<int> files;
        size_t pages;
    } cases[] = {
        {{0, 1, 3}, 2},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8}, 8},
        {{1, 2}, 0},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        // Each case has its own folder, otherwise the page files of the case before would fill its
        // gaps.
        const std::string folder = "fonts/pages" + std::to_string(n++);
        // A glyph on each of pages 0, 1 and 8: those past the folder's pages are dropped.
        WriteFont(folder, FontXml("<chars>" + Char(65, 0, 1, 0) + Char(66, 0, 1, 1) + Char(67, 0, 1, 8) + "</chars>"),
                  c.files);
        BitmapFont font(&mRenderer);
        ASSERT_TRUE(font.Load(&mRenderer, folder.c_str())) << folder;
        EXPECT_EQ(font.GetPages().size(), c.pages) << folder;
        EXPECT_EQ(font.FindGlyph(65) != nullptr, c.pages >= 1) << folder;
        EXPECT_EQ(font.FindGlyph(66) != nullptr, c.pages >= 2) << folder;
        // Page 8 is out of range even in the case with eight pages, which are numbered 0 to 7.
        EXPECT_EQ(font.FindGlyph(67), nullptr) << folder;
        // In the first case font3.tex exists on disk but lies past the gap, so no texture of that
        // name may have been loaded.
        EXPECT_EQ(mTextures->FindHandle((folder + "/font3.tex").c_str()) != INVALID_RESOURCE_HANDLE, c.pages > 3)
            << folder;
        font.ReleasePages(&mRenderer);
        EXPECT_TRUE(font.GetPages().empty());
        EXPECT_EQ(mTextures->FindHandle((folder + "/font0.tex").c_str()), INVALID_RESOURCE_HANDLE) << folder;
    }
}

TEST_F(BitmapFontTest, DescriptionsThatGiveNoFontFailAndGiveTheirPagesBack)
{
    // The glyph list is valid, so each case that uses it fails through its own defect.
    const std::string chars = "<chars>" + Char(65, 0) + "</chars>";
    const struct
    {
        const char* name;
        std::string xml;
    } cases[] = {
        {"empty", ""},
        {"malformed", "<font><common lineHeight=\"32\""},
        {"no font", "<typeface>" + chars + "</typeface>"},
        {"no common", "<font><pages />" + chars + "</font>"},
        {"no pages", "<font>" + std::string(kCommon) + chars + "</font>"},
        {"no chars", "<font>" + std::string(kCommon) + "<pages /></font>"},
        {"no base", FontXml(chars, "<common lineHeight=\"32\" scaleW=\"256\" scaleH=\"128\" />")},
        {"no scaleH", FontXml(chars, "<common lineHeight=\"32\" base=\"26\" scaleW=\"256\" />")},
        {"line height 0", FontXml(chars, "<common lineHeight=\"0\" base=\"26\" scaleW=\"256\" scaleH=\"128\" />")},
        {"page width 0", FontXml(chars, "<common lineHeight=\"32\" base=\"26\" scaleW=\"0\" scaleH=\"128\" />")},
    };
    for (const auto& c : cases)
    {
        const std::string folder = std::string("fonts/") + c.name;
        // Page 0 exists in every case, so an invalid handle below means that the failed load kept
        // no texture, not that there was none to find.
        WriteFont(folder, c.xml);
        BitmapFont font(&mRenderer);
        EXPECT_FALSE(font.Load(&mRenderer, folder.c_str())) << c.name;
        EXPECT_TRUE(font.GetPages().empty()) << c.name;
        EXPECT_EQ(mTextures->FindHandle((folder + "/font0.tex").c_str()), INVALID_RESOURCE_HANDLE) << c.name;
    }
    BitmapFont missing(&mRenderer);
    EXPECT_FALSE(missing.Load(&mRenderer, "fonts/nowhere"));
    EXPECT_TRUE(Logged("Font fonts/nowhere missing xml file"));
}

TEST_F(BitmapFontTest, AReloadReadsTheFolderAgainAndKeepsTheFallbacks)
{
    WriteFont("fonts/body", FontXml("<chars>" + Char(65, 0) + "</chars>"));
    // Declared before the font that points to it, so it is destroyed after that font. It is never
    // loaded, because only the pointer is compared.
    BitmapFont other(&mRenderer);
    BitmapFont font(&mRenderer);
    ASSERT_TRUE(font.Load(&mRenderer, "fonts/body"));
    font.GetFallbacks().push_back(FontFallback{7, &other});
    const ResourceHandle firstPage = font.GetPages()[0];

    WriteFont("fonts/body", FontXml("<chars>" + Char(66, 0) + "</chars>"), {0, 1});
    ASSERT_TRUE(font.Reload(&mRenderer, font.GetName().c_str()));
    EXPECT_EQ(font.FindGlyph(65), nullptr);
    EXPECT_NE(font.FindGlyph(66), nullptr);
    ASSERT_EQ(font.GetPages().size(), 2u);
    // New pages: the old page 0 was given back and is waiting for its destruction.
    EXPECT_NE(font.GetPages()[0], firstPage);
    EXPECT_EQ(font.GetPages()[0], mTextures->FindHandle("fonts/body/font0.tex"));
    ASSERT_EQ(font.GetFallbacks().size(), 1u);
    EXPECT_EQ(font.GetFallbacks()[0].mFont, &other);

    // A reload that fails leaves the font empty, without pages.
    mData.Write("fonts/body/font.fnt", "<font>");
    // The folder still has both page files, but the unclosed element makes the reload fail. The
    // pages from the reload before must be gone as well, so nothing is left to release at the end.
    EXPECT_FALSE(font.Reload(&mRenderer, "fonts/body"));
    EXPECT_TRUE(font.GetGlyphs().empty());
    EXPECT_TRUE(font.GetPages().empty());
    EXPECT_EQ(mTextures->FindHandle("fonts/body/font1.tex"), INVALID_RESOURCE_HANDLE);
}

TEST_F(BitmapFontTest, TheManagerLoadsAFolderOnceAndGivesItsPagesBackWithTheLastRelease)
{
    WriteFont("fonts/body", FontXml("<chars>" + Char(65, 0) + "</chars>"));
    BitmapFontManager fonts(&mRenderer);
    const ResourceHandle first = fonts.Load("fonts/body", true, false);
    ASSERT_NE(first, INVALID_RESOURCE_HANDLE);
    // The second load returns the same handle and counts as another use, so two releases are
    // needed: after the first the page texture is still there, after the second both font and page
    // are gone.
    EXPECT_EQ(fonts.Load("fonts/body", true, false), first);
    ASSERT_NE(fonts.GetResource(first), nullptr);
    EXPECT_NE(fonts.GetResource(first)->FindGlyph(65), nullptr);
    EXPECT_EQ(fonts.Load("fonts/missing", true, false), INVALID_RESOURCE_HANDLE);

    fonts.Release(first);
    EXPECT_NE(mTextures->FindHandle("fonts/body/font0.tex"), INVALID_RESOURCE_HANDLE);
    fonts.Release(first);
    EXPECT_EQ(fonts.GetResource(first), nullptr);
    EXPECT_EQ(mTextures->FindHandle("fonts/body/font0.tex"), INVALID_RESOURCE_HANDLE);
}

} // namespace
