// The font writer: its character lists, the distance-field font it makes from a TrueType font, and the font
// folder it writes.

#include "font_package.h"
#include "sdf_font.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace
{

// The tests that read it need this font installed; ReadBytes gives an empty vector when it is
// absent.
const char* const kMonoFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FontWriter, CharacterListsTakeNumbersAndRanges)
{
    struct Case
    {
        const char* text;
        bool ok;
        std::vector<uint32_t> codes;
    };
    // The refused lists cover an empty item, a non-number, a reversed range, one code point past
    // the Unicode limit and a range without an end.
    const Case cases[] = {
        {"65", true, {65}},
        {"0x41-0x43", true, {65, 66, 67}},
        {"67,65-66,65", true, {65, 66, 67}},
        {"", false, {}},
        {"a", false, {}},
        {"5-3", false, {}},
        {"65,,66", false, {}},
        {"0x110000", false, {}},
        {"65-", false, {}},
    };
    for (const Case& c : cases)
    {
        std::vector<uint32_t> codes;
        EXPECT_EQ(fontwriter::ParseCodePointList(c.text, codes), c.ok) << c.text;
        // A refused list may leave the items parsed before the fault in codes, so the contents are
        // compared only on success.
        if (c.ok)
            EXPECT_EQ(codes, c.codes) << c.text;
    }
}

TEST(FontWriter, MakesDistanceFieldGlyphsOfTheFontsMetrics)
{
    const std::vector<uint8_t> ttf = ReadBytes(kMonoFont);
    ASSERT_FALSE(ttf.empty());
    fontwriter::SdfFontOptions options;
    // U+E000 is a private-use code point the font lacks.
    ASSERT_TRUE(fontwriter::ParseCodePointList("32,65,103,0x25A1,0xE000", options.codePoints));
    fontwriter::SdfFont font;
    std::string error;
    ASSERT_TRUE(fontwriter::BuildSdfFont(ttf, options, font, error)) << error;
    // The default 32-pixel height comes out unchanged because this font's line gap adds nothing
    // after rounding.
    EXPECT_EQ(font.lineHeight, 32);
    EXPECT_GT(font.base, 20);
    EXPECT_LT(font.base, 32);
    ASSERT_EQ(font.glyphs.size(), 4u) << "a code point the font lacks is left out";
    ASSERT_EQ(font.pages.size(), 1u);
    // Glyphs follow the sorted code points: 0 is the space, 1 is A, 2 is g, 3 is the box.
    const fontwriter::SdfGlyph& space = font.glyphs[0];
    EXPECT_EQ(space.width, 0) << "a space has an advance and no picture";
    const fontwriter::SdfGlyph& a = font.glyphs[1];
    EXPECT_EQ(a.xadvance, space.xadvance);
    // The width includes the padding on both sides, so anything above 8 pixels means there is a
    // letter between.
    EXPECT_GT(a.width, 2 * options.padding);
    EXPECT_NEAR(a.xoffset + a.width / 2.0, a.xadvance / 2.0, 1.5) << "the letter stands centred in its cell";
    // The picture's rim lies outside the shape (below the edge value), its middle inside.
    const std::vector<uint8_t>& page = font.pages[0];
    // Takes glyph coordinates and adds the packed position, since the glyph may lie anywhere
    // inside the page.
    const auto at = [&](int x, int y) { return page[size_t(a.y + y) * size_t(font.pageSize) + size_t(a.x + x)]; };
    EXPECT_LT(at(0, 0), 128);
    EXPECT_LT(at(a.width - 1, a.height - 1), 128);
    int inside = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            inside += at(x, y) >= 128;
    EXPECT_GT(inside, a.width * a.height / 10) << "the strokes lie inside the edge value";
    EXPECT_LT(inside, a.width * a.height / 2);
    const fontwriter::SdfGlyph& g = font.glyphs[2];
    // Taking the padding off the bottom leaves the lowest edge of the letter itself, measured from
    // the line's top like base.
    EXPECT_GT(g.yoffset + g.height - options.padding, font.base) << "a descender reaches below the baseline";

    const std::string xml = fontwriter::DescribeFont(font);
    EXPECT_NE(xml.find("<common lineHeight=\"32\""), std::string::npos);
    EXPECT_NE(xml.find("outline=\"4\""), std::string::npos);
    // 9633 is 0x25A1 in decimal, as DescribeFont writes ids.
    EXPECT_NE(xml.find("<char id=\"9633\""), std::string::npos);
    EXPECT_NE(xml.find("chnl=\"8\""), std::string::npos);
}

TEST(FontWriter, RefusesWhatCannotMakeAFont)
{
    const std::vector<uint8_t> ttf = ReadBytes(kMonoFont);
    fontwriter::SdfFont font;
    std::string error;
    fontwriter::SdfFontOptions options;
    ASSERT_TRUE(fontwriter::ParseCodePointList("65-90", options.codePoints));
    EXPECT_FALSE(fontwriter::BuildSdfFont({'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}, options, font, error));
    EXPECT_EQ(error, "not a TrueType font");

    // 16 is the smallest page the option check accepts, so the refusal comes from Pack, which
    // needs glyph and gap to fit in 16 pixels.
    fontwriter::SdfFontOptions tiny = options;
    tiny.pageSize = 16;
    EXPECT_FALSE(fontwriter::BuildSdfFont(ttf, tiny, font, error));
    EXPECT_NE(error.find("larger than a page"), std::string::npos) << error;

    // A 64-pixel page is wide enough for the glyphs tried, but a list of 191 code points uses up
    // all eight pages, which reaches the other error in Pack.
    fontwriter::SdfFontOptions crowded = options;
    crowded.pageSize = 64;
    ASSERT_TRUE(fontwriter::ParseCodePointList("32-126,160-255", crowded.codePoints));
    EXPECT_FALSE(fontwriter::BuildSdfFont(ttf, crowded, font, error));
    EXPECT_EQ(error, "the glyphs need more than eight pages");

    fontwriter::SdfFontOptions none = options;
    none.codePoints = {0xE000};
    EXPECT_FALSE(fontwriter::BuildSdfFont(ttf, none, font, error));
    EXPECT_EQ(error, "the font has none of the code points");
}

TEST(FontWriter, WritesAFolderOfTheDescriptionAndWhitePagesWithTheFieldInAlpha)
{
    // Built by hand, without BuildSdfFont, whose page minimum of 16 would refuse this size; a 4 by
    // 4 page needs 16 bytes.
    fontwriter::SdfFont font;
    font.lineHeight = 32;
    font.pageSize = 4;
    font.pages.push_back(std::vector<uint8_t>(16, 7));
    font.pages.push_back(std::vector<uint8_t>(16, 9));
    zarntest::TempDir dir;
    std::string error;
    ASSERT_TRUE(fontwriter::WriteFontPackage(font, dir.Str() + "/fonts/small", error)) << error;
    EXPECT_NE(dir.Read("fonts/small/font.fnt").find("<page id=\"1\" file=\"font1.tex\" />"), std::string::npos);
    const std::string page = dir.Read("fonts/small/font1.tex");
    // The explicit length keeps the zero bytes in the string. 0x18 is the format code 24, and each
    // 04 00 is the page side 4, low byte first.
    const std::string header("QTEX\x01\x18\x01\x04\x00\x04\x00\x04\x00\x04\x00", 15);
    ASSERT_EQ(page.size(), 15u + 16u * 4u);
    EXPECT_EQ(page.substr(0, 15), header);
    // White pixels whose alpha is the field.
    EXPECT_EQ(page.substr(15, 8), std::string("\xFF\xFF\xFF\x09\xFF\xFF\xFF\x09", 8));

    ASSERT_TRUE(fontwriter::WriteFontPackage(font, dir.Str() + "/fonts/small.zip", error)) << error;
    const std::string zip = dir.Read("fonts/small.zip");
    EXPECT_EQ(zip.substr(0, 4), std::string("PK\x03\x04", 4));
    // font.fnt is a regular file from the folder written above, so it cannot serve as a directory
    // and the temporary zip cannot be opened.
    EXPECT_FALSE(fontwriter::WriteFontPackage(font, dir.Str() + "/fonts/small/font.fnt/x.zip", error));
}

} // namespace
