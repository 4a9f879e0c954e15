// The layout over fonts of fixed advance: the break rule, breaks and measured sizes of strings in regions of
// given widths, alignment, markup rectangles, caret and hit tests, and the glyph quads the font renderer
// writes into its streams and vertex buffers.

#include "text_fixture.h"

#include "game/render/text_layout.h"
#include "renderlib/buffer_managers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using texttest::AsciiIds;
using texttest::Codes;
using texttest::TextTest;

// Calls the break rule directly, with no font or layout. Each row is one position in a text and
// whether a line may break there, so a change to the rule shows up here before it shifts the
// measured sizes in the tests below.
TEST(TextBreakRuleTest, BreaksOnlyWhereTheRulesAllow)
{
    const struct
    {
        // c is the character the break would go before, p the one ahead of it, q the one ahead of
        // p, and n the one after c; 0 stands for no neighbour. Quotes need q and n: in {'a', '"',
        // ' ', 0} the space before the quote makes it an opening one, while in {'"', 'a', 0, ' '}
        // the space after it makes it a closing one.
        uint32_t c, p, q, n;
        bool expected;
        const char* what;
    } cases[] = {
        {'a', 0, 0, 0, false, "nothing before the first character"},
        {' ', 'a', 0, 'b', true, "before the space after a word"},
        {'b', ' ', 'a', 0, false, "not inside the space run before a word"},
        {'\n', 'a', 0, 0, true, "at a line feed"},
        {' ', 'a', 0, '!', false, "not when the space is followed by closing punctuation"},
        {'b', '-', 'a', 0, true, "after a hyphen"},
        {'b', 'a', 0, 0, false, "not inside a word"},
        {' ', '(', 0, 'a', false, "never after an opening parenthesis"},
        {'a', '"', ' ', 0, false, "an opening quote stays with its word"},
        {'"', 'a', 0, ' ', false, "a closing quote stays with its word"},
        {0x3044, 0x3042, 0, 0, true, "between two kana"},
        {0x3042, 'a', 0, 0, true, "between a letter and an ideograph"},
        {0x3002, 0x3042, 0, 0, false, "never before the ideographic full stop"},
        {0x3042, 0x300C, 0, 0, false, "never after the opening corner bracket"},
        {0xFF01, 0x3042, 0, 0, false, "never before a full-width exclamation mark"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zarn::CanBreakBefore(c.c, c.p, c.q, c.n), c.expected) << c.what;
    // The three code points in both sets.
    for (uint32_t both : {0x27u, 0x2Fu, 0xFFE0u})
        EXPECT_TRUE(zarn::IsNoLineStart(both) && zarn::IsNoLineEnd(both)) << both;
}

// Each row is measured through both MeasureString and MeasureBounds, the first for the size and
// the second for the number of lines. With advance 16 and line height 32 at scale 1, the expected
// numbers can be worked out by counting characters.
TEST_F(TextTest, StringsBreakAndMeasureAsTheRegionAndTheRulesSay)
{
    // The kerning pair is 65 "A" and 86 "V", moved by -4, so "AV" measures 16 + 16 - 4 = 28. No
    // other row contains the pair.
    const ResourceHandle font = LoadFont("fonts/fixed", texttest::FixedFontXml(AsciiIds(), {"65 86 -4"}));
    ASSERT_NE(font, INVALID_RESOURCE_HANDLE);
    const struct
    {
        std::vector<uint32_t> text;
        // FLT_MAX leaves room for any line, so those rows break at line feeds alone.
        float width;
        uint32_t wrap;
        // Matters for a word wider than the region: "abcd" is 64 wide in a region of 32, and stays
        // one overflowing line when false or becomes "ab" and "cd" when true.
        bool breakLong;
        // Share of the line height that a blank line advances. For "a\n\nb" at 0.5 the height is
        // 32 + 16 + 32 = 80, and the line count stays 3.
        float emptyLineScale;
        // Width of the widest line. A space that fits before the break counts, as in "a b" at 32;
        // one that does not fit is left out, so "ab cd ef" at 80 measures the five characters of
        // "ab cd".
        float expectedWidth;
        float expectedHeight;
        uint32_t expectedLines;
        const char* what;
    } cases[] = {
        {Codes("abc"), FLT_MAX, 0, false, 1.0f, 48, 32, 1, "three glyphs of advance 16"},
        {Codes("a\tb"), FLT_MAX, 0, false, 1.0f, 96, 32, 1, "a tab advances like four spaces"},
        {Codes("ab\r\ncd"), FLT_MAX, 0, false, 1.0f, 32, 64, 2, "CR LF is one line break"},
        {Codes("a\n\nb"), FLT_MAX, 0, false, 1.0f, 16, 96, 3, "a blank line advances a whole line"},
        {Codes("a\n\nb"), FLT_MAX, 0, false, 0.5f, 16, 80, 3, "or the empty-line share of one"},
        {Codes("AV"), FLT_MAX, 0, false, 1.0f, 28, 32, 1, "the pair's kerning pulls V in"},
        {{'a', 0xE9}, FLT_MAX, 0, false, 1.0f, 32, 32, 1, "a character the font lacks is its U+25A1"},
        {{'a', 0xFFFF, 'b'}, FLT_MAX, 0, false, 1.0f, 32, 32, 1, "U+FFFF takes no room"},
        {{'a', 0x1F600, 'b'}, FLT_MAX, 0, false, 1.0f, 48, 32, 1, "replaced, not dropped"},
        {Codes("a b"), 32, 1, false, 1.0f, 32, 64, 2, "the space fits after the first word"},
        {Codes("a b"), 16, 1, false, 1.0f, 16, 64, 2, "the space that does not fit is skipped"},
        {Codes("a b"), 32, 0, false, 1.0f, 48, 32, 1, "nothing wraps without word wrap"},
        {Codes("ab cd ef"), 80, 1, false, 1.0f, 80, 64, 2, "the word that does not fit moves down"},
        {Codes("abcd"), 32, 1, false, 1.0f, 64, 32, 1, "a long first word overflows"},
        {Codes("abcd"), 32, 1, true, 1.0f, 32, 64, 2, "or is cut where the line is full"},
        {Codes("( a"), 32, 1, false, 1.0f, 48, 32, 1, "no line ends after an opening parenthesis"},
        {Codes("x a"), 32, 1, false, 1.0f, 32, 64, 2, "where any other character may end it"},
    };
    for (const auto& c : cases)
    {
        TextRenderParams params = Params(font);
        params.mRegionWidth = c.width;
        params.mWordWrap = c.wrap;
        params.mBreakLongWords = c.breakLong;
        params.mEmptyLineScale = c.emptyLineScale;
        float size[2] = {};
        mText->MeasureString(Font(font), c.text, params, size);
        EXPECT_FLOAT_EQ(size[0], c.expectedWidth) << c.what;
        EXPECT_FLOAT_EQ(size[1], c.expectedHeight) << c.what;
        // The line count comes back through the last pointer of MeasureBounds; the two null
        // arguments before it are results this test does not ask for.
        uint32_t lines = 0;
        // The height is set after MeasureString has run, so the sizes above are measured without a
        // region height from this test.
        params.mRegionHeight = 1000.0f;
        mText->MeasureBounds(Font(font), c.text, params, nullptr, nullptr, &lines);
        EXPECT_EQ(lines, c.expectedLines) << c.what;
    }
}

// "ab" is a block 32 wide and 32 tall in a region of 100 by 64, which leaves 68 spare across and
// 32 spare down for the alignment to share out.
TEST_F(TextTest, LinesAreAlignedInTheirRegion)
{
    const ResourceHandle font = LoadFont("fonts/fixed", texttest::FixedFontXml(AsciiIds()));
    const struct
    {
        int32_t alignH;
        int32_t alignV;
        float left;
        // Y grows upwards and the region's top is at 64. The text's top is therefore 64 when
        // aligned to the top, 32 at the bottom, and 64 - 32 / 2 = 48 in the centre.
        float top;
    } cases[] = {
        {TextAlignH_Left, TextAlignV_Top, 0, 64},
        {TextAlignH_Right, TextAlignV_Top, 100 - 32, 64},
        {TextAlignH_Centre, TextAlignV_Top, (100 - 32) / 2.0f, 64},
        {TextAlignH_Left, TextAlignV_Bottom, 0, 32},
        {TextAlignH_Left, TextAlignV_Centre, 0, 48},
    };
    for (const auto& c : cases)
    {
        TextRenderParams params = Params(font);
        params.mRegionWidth = 100.0f;
        params.mRegionHeight = 64.0f;
        params.mAlignH = c.alignH;
        params.mAlignV = c.alignV;
        TextGeometry geometry;
        mText->BuildTextGeometry(params, Codes("ab"), geometry);
        // Two glyphs of six vertices. The count must be 12 on every pass of the loop, so a build
        // has to start its stream afresh and not append to the last one. It is an ASSERT because
        // vertex 6 is read below.
        ASSERT_EQ(mText->GetStreamCount(0), 12u);
        // The first corner written is the bottom-left one of "a", the second its top-left.
        EXPECT_FLOAT_EQ(mText->GetStream(0)[0].x, c.left) << c.alignH << " " << c.alignV;
        EXPECT_FLOAT_EQ(mText->GetStream(0)[1].y, c.top) << c.alignH << " " << c.alignV;
        // Vertex 6 is the first of "b", at the same corner as vertex 0 of "a", so the two differ
        // by one advance of 16.
        EXPECT_FLOAT_EQ(mText->GetStream(0)[6].x, c.left + 16) << c.alignH << " " << c.alignV;
        // The vertex buffer made by the build belongs to the caller, who has to release it; the
        // test does so on every pass.
        mGameRenderer->GetVertexBufferManager()->Release(geometry.mVertexBuffers[0]);
    }
}

// Checks the geometry's four slots first, then the vertices themselves. The vertices are read from
// the renderer's stream, which still holds them after the build, and not from the vertex buffer.
TEST_F(TextTest, AOneFontTextBuildsOneBufferOfSixVerticesAGlyph)
{
    const ResourceHandle font = LoadFont("fonts/fixed", texttest::FixedFontXml(AsciiIds()));
    TextRenderParams params = Params(font);
    params.mRegionWidth = 1000.0f;
    params.mRegionHeight = 64.0f;
    params.mGlyphColor = 0xFF0000FFu;
    TextGeometry geometry;
    mText->BuildTextGeometry(params, Codes("a b"), geometry);
    EXPECT_EQ(geometry.mFonts[0], font);
    EXPECT_NE(geometry.mVertexBuffers[0], INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(geometry.mVertexCounts[0], 18u) << "the space is a glyph of the font";
    // One font fills slot 0; the other three must keep their invalid handles and zero counts,
    // since callers tell used slots from unused ones by these.
    for (int i = 1; i < 4; ++i)
    {
        EXPECT_EQ(geometry.mFonts[i], INVALID_RESOURCE_HANDLE);
        EXPECT_EQ(geometry.mVertexBuffers[i], INVALID_RESOURCE_HANDLE);
        EXPECT_EQ(geometry.mVertexCounts[i], 0u);
    }
    const VertexBuffer* buffer = mGameRenderer->GetVertexBufferManager()->GetResource(geometry.mVertexBuffers[0]);
    ASSERT_NE(buffer, nullptr);

    // "a" is glyph 65 of the page (x 1040 mod 512 = 16): BL, TL, BR, TL, TR, BR.
    const FontVertex* v = mText->GetStream(0);
    const float xs[6] = {0, 0, 16, 0, 16, 16};
    // Heights relative to vertex 1, the top-left corner, so 0 is the top edge and -32 the bottom.
    // This keeps the check apart from where the region puts the line.
    const float ys[6] = {-32, 0, -32, 0, 0, -32};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_FLOAT_EQ(v[i].x, xs[i] + v[0].x - 0.0f) << i;
        EXPECT_FLOAT_EQ(v[i].y - v[1].y, ys[i]) << i;
        EXPECT_EQ(v[i].mColor, 0xFF0000FFu);
        // Params sets neither threshold, so both are expected at the same 0.4 here.
        EXPECT_FLOAT_EQ(v[i].mEdgeThreshold, 0.4f);
        EXPECT_FLOAT_EQ(v[i].mOutlineThreshold, 0.4f);
        EXPECT_EQ(v[i].mPage, 0.0f);
    }
    // The font's code points start at 0x20, with 32 glyphs of 16 across the 512-wide page. For "a"
    // that gives 16 / 512 * 32767 = 1023.97, which the cast cuts to 1023; packing that rounded to
    // nearest would give 1024 and fail.
    const int16_t u0 = int16_t(float(16 * (('a' - 0x20) % 32)) / 512.0f * 32767.0f);
    EXPECT_EQ(v[0].u, u0);
    EXPECT_EQ(v[0].v, 32767) << "the glyph's bottom at v 1";
    EXPECT_EQ(v[1].v, 0);
    mGameRenderer->GetVertexBufferManager()->Release(geometry.mVertexBuffers[0]);

    // Nothing to build leaves the geometry as it was.
    TextGeometry untouched;
    mText->BuildTextGeometry(params, {}, untouched);
    EXPECT_EQ(untouched.mVertexBuffers[0], INVALID_RESOURCE_HANDLE);
    // 77 is not a handle that LoadFont returned. The build must give up on it as it does on empty
    // text, leaving the geometry without a buffer to release.
    params.m_font = 77;
    mText->BuildTextGeometry(params, Codes("a"), untouched);
    EXPECT_EQ(untouched.mVertexBuffers[0], INVALID_RESOURCE_HANDLE);
}

// The main font holds only a, b and c, so "Y" and "Z" must each come from a different fallback
// font, and each font used gets its own stream, buffer and slot.
TEST_F(TextTest, FallbackFontsTakeTheNextStreamsInTheOrderOfTheirFirstGlyph)
{
    const ResourceHandle main = LoadFont("fonts/main", texttest::FixedFontXml(Codes("abc")));
    const ResourceHandle ys = LoadFont("fonts/ys", texttest::FixedFontXml(Codes("Y")));
    const ResourceHandle zs = LoadFont("fonts/zs", texttest::FixedFontXml(Codes("Z")));
    // Fallbacks are linked by the hashes of alias names, not by handles, so the three fonts are
    // registered under an alias before AddFontFallback names them.
    mFonts->RegisterFont("fonts/main", HashString("main"), 0.4f, 0.35f, 0.3f, true);
    mFonts->RegisterFont("fonts/ys", HashString("ys"), 0.4f, 0.35f, 0.3f, true);
    mFonts->RegisterFont("fonts/zs", HashString("zs"), 0.4f, 0.35f, 0.3f, true);
    // "zs" is added before "ys" on purpose. The text reaches "Y" first, so ys must still get slot
    // 1 and zs slot 2; slots given out in the order of the fallback list would come out swapped.
    mFonts->AddFontFallback(HashString("main"), HashString("zs"));
    mFonts->AddFontFallback(HashString("main"), HashString("ys"));

    TextGeometry geometry;
    mText->BuildTextGeometry(Params(main), Codes("aYbZZ"), geometry);
    EXPECT_EQ(geometry.mFonts[0], main);
    EXPECT_EQ(geometry.mFonts[1], ys);
    EXPECT_EQ(geometry.mFonts[2], zs);
    EXPECT_EQ(geometry.mFonts[3], INVALID_RESOURCE_HANDLE);
    // Six vertices a glyph: "a" and "b" in the main font, one "Y", two "Z", and nothing in the
    // fourth slot.
    const uint32_t counts[4] = {12, 6, 12, 0};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(geometry.mVertexCounts[i], counts[i]) << i;
        if (geometry.mVertexBuffers[i] != INVALID_RESOURCE_HANDLE)
            mGameRenderer->GetVertexBufferManager()->Release(geometry.mVertexBuffers[i]);
    }
    // The fallback glyph sits where the layout put it: "Y" is the second character.
    EXPECT_FLOAT_EQ(mText->GetStream(1)[0].x, 16.0f);
    // Takes back the aliases registered above, while the font manager still exists; TearDown
    // releases the loaded handles but not the aliases.
    for (const char* alias : {"main", "ys", "zs"})
        mFonts->UnregisterFont(HashString(alias));
}

// Spans cover mStart up to but not including mEnd, so in "abc defgh" they pick "a", "b", "c" and
// "defgh". The shadow adds a quad, which shifts later vertices: "a" starts at 0, "b" at 6, the
// shadow at 12, "c" at 18, the space at 24 and "d" at 30.
TEST_F(TextTest, MarkupColoursScalesShadowsAndRecordsWhereSpansWent)
{
    const ResourceHandle font = LoadFont("fonts/fixed", texttest::FixedFontXml(AsciiIds()));
    std::vector<TextMarkupSpan> spans(4);
    spans[0].mType = TextMarkup_Color;
    spans[0].mStart = 0;
    spans[0].mEnd = 1;
    spans[0].mColor = 0xFF00FF00u;
    spans[1].mType = TextMarkup_Scale;
    spans[1].mStart = 1;
    spans[1].mEnd = 2;
    spans[1].mScale = 0.5f;
    spans[2].mType = TextMarkup_Shadow;
    spans[2].mStart = 2;
    spans[2].mEnd = 3;
    // A link over the second word, wrapped onto the second line with it.
    spans[3].mType = TextMarkup_Link;
    spans[3].mStart = 4;
    spans[3].mEnd = 9;
    spans[3].mColor = 0xFFE6D8ADu;
    TextRenderParams params = Params(font);
    // The params point at the test's own vector, and the build writes the rectangles and flags
    // back into it. The spans must therefore outlive the build.
    params.mMarkup = &spans;
    // Room for four full glyphs. "abc " takes 16 + 8 + 16 + 16 = 56, as "b" is at half scale;
    // "defgh" needs 80, so it starts a new line and is then cut there.
    params.mRegionWidth = 64.0f;
    params.mRegionHeight = 1000.0f;
    params.mWordWrap = 1;
    params.mBreakLongWords = true;
    TextGeometry geometry;
    mText->BuildTextGeometry(params, Codes("abc defgh"), geometry);
    const FontVertex* v = mText->GetStream(0);
    EXPECT_EQ(v[0].mColor, 0xFF00FF00u) << "the colour span";
    EXPECT_EQ(v[6].mColor, 0xFFFFFFFFu);
    // Half size on the common baseline: the top drops by base x (1 - 0.5) = 13, the glyph is 16 tall.
    EXPECT_FLOAT_EQ(v[1].y - v[7].y, 13.0f);
    EXPECT_FLOAT_EQ(v[7].y - v[6].y, 16.0f);
    EXPECT_FLOAT_EQ(v[8].x - v[6].x, 8.0f);
    // The shadowed "c": a black copy moved by (1, -1) before the glyph.
    EXPECT_EQ(v[12].mColor, 0xFF000000u);
    EXPECT_FLOAT_EQ(v[12].x - v[18].x, 1.0f);
    EXPECT_FLOAT_EQ(v[12].y - v[18].y, -1.0f);
    // The shadow's edge threshold is 0.8 of the glyph's own 0.4, that is 0.32.
    EXPECT_FLOAT_EQ(v[12].mEdgeThreshold, 0.8f * 0.4f);
    // "defgh" is cut after "defg" and the link goes onto two lines: one rectangle each, flagged as glyphs.
    ASSERT_EQ(spans[3].bounds.size(), 2u);
    // One bit for each rectangle, lowest first: two rectangles give binary 11, which is 3.
    EXPECT_EQ(spans[3].mGlyphFlags, 3u);
    EXPECT_FLOAT_EQ(spans[3].bounds[0].mMaxY - spans[3].bounds[1].mMaxY, 32.0f);
    EXPECT_EQ(v[30].mColor, 0xFFE6D8ADu) << "a link takes its colour";
    EXPECT_TRUE(spans[0].bounds.empty()) << "colour spans record nothing";
    // Unused slots hold the invalid handle, so they are skipped when the buffers are released.
    for (ResourceHandle buffer : geometry.mVertexBuffers)
        if (buffer != INVALID_RESOURCE_HANDLE)
            mGameRenderer->GetVertexBufferManager()->Release(buffer);
}

TEST_F(TextTest, ASpanWrappedOverManyLinesKeepsItsFirstThirtyTwoRectangles)
{
    const ResourceHandle font = LoadFont("fonts/fixed", texttest::FixedFontXml(AsciiIds()));
    std::vector<TextMarkupSpan> spans(1);
    spans[0].mType = TextMarkup_Underline;
    spans[0].mStart = 0;
    // Far past the 120 characters of the text, so the span covers all of them and its end must not
    // be used as an index unchecked.
    spans[0].mEnd = 1000;
    TextRenderParams params = Params(font);
    params.mMarkup = &spans;
    params.mRegionWidth = 48.0f;
    params.mRegionHeight = 40 * 32.0f;
    params.mWordWrap = 1;
    // Forty lines of alternating widths, so that no line's rectangle merges with the one above.
    std::string text;
    // At width 48, "x " takes 32 and "xxx" no longer fits, so it moves down and fills a line
    // alone; its trailing space is skipped. Each round gives two lines, 40 in all, eight more than
    // a span can record.
    for (int i = 0; i < 20; ++i)
        text += "x xxx ";
    TextGeometry geometry;
    mText->BuildTextGeometry(params, Codes(text), geometry);
    uint32_t lines = 0;
    mText->MeasureBounds(Font(font), Codes(text), params, nullptr, nullptr, &lines);
    EXPECT_EQ(lines, 40u);
    EXPECT_EQ(spans[0].bounds.size(), size_t(TextMarkupSpan::kMaxBounds));
    // The flags have 32 bits, one for each rectangle kept, so a larger kMaxBounds would also need
    // a wider flag field.
    EXPECT_EQ(spans[0].mGlyphFlags, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(spans[0].bounds[0].mMaxX, 32.0f) << "the first line: x and its space";
    EXPECT_FLOAT_EQ(spans[0].bounds[1].mMaxX, 48.0f);
    mGameRenderer->GetVertexBufferManager()->Release(geometry.mVertexBuffers[0]);
}

// The visible count limits the quads and not the layout: 5 glyphs give 30 vertices, while the
// bounds still span 10 * 16 = 160. Text revealed bit by bit thus does not shift as it grows.
TEST_F(TextTest, CharactersPastTheVisibleCountTakeRoomButAreNotDrawn)
{
    const ResourceHandle font = LoadFont("fonts/fixed", texttest::FixedFontXml(AsciiIds()));
    TextRenderParams params = Params(font);
    params.mVisibleCount = 5;
    const TextRect all = mText->MeasureBounds(Font(font), Codes("abcdefghij"), params);
    TextGeometry geometry;
    mText->BuildTextGeometry(params, Codes("abcdefghij"), geometry);
    EXPECT_EQ(geometry.mVertexCounts[0], 30u);
    EXPECT_FLOAT_EQ(all.mMaxX - all.mMinX, 160.0f);
    mGameRenderer->GetVertexBufferManager()->Release(geometry.mVertexBuffers[0]);
}

// In "abc\ndef" the line feed has an index of its own, 3, so "d" is 4 and "e" is 5.
TEST_F(TextTest, CaretsAndHitsFollowTheLaidOutCharacters)
{
    const ResourceHandle font = LoadFont("fonts/fixed", texttest::FixedFontXml(AsciiIds()));
    TextRenderParams params = Params(font);
    params.mRegionWidth = 100.0f;
    params.mRegionHeight = 64.0f;
    const std::vector<uint32_t> text = Codes("abc\ndef");
    float caret[2] = {};
    // The caret goes before the given character: index 2 is two advances in, at x 32. Its y counts
    // from the first line, 0 there and -32 on the second, and does not include the region's height
    // of 64.
    mText->GetCaretPosition(Font(font), text, 0, 2, params, caret);
    EXPECT_FLOAT_EQ(caret[0], 32.0f);
    EXPECT_FLOAT_EQ(caret[1], 0.0f);
    mText->GetCaretPosition(Font(font), text, 0, 5, params, caret);
    EXPECT_FLOAT_EQ(caret[0], 16.0f);
    EXPECT_FLOAT_EQ(caret[1], -32.0f);

    const struct
    {
        // Unlike the caret, a hit point is in the region's coordinates: the first line covers y 64
        // down to 32, the second 32 down to 0. X 20 falls in the second glyph, which covers 16 to
        // 32.
        float x, y;
        bool firstLine;
        int32_t expected;
    } hits[] = {
        {20, 50, false, 1},   // "b" on the first line (its top at 64)
        {20, 20, false, 5},   // "e" on the second
        {20, -500, true, 1},  // the first line whatever the height
        {90, 50, false, 3},   // past the end of the first line: its line feed
        {20, -500, false, -1} // below every line
    };
    for (const auto& h : hits)
        EXPECT_EQ(mText->HitTestIndex(params, text, h.x, h.y, h.firstLine), h.expected) << h.x << " " << h.y;
    // Empty text answers 0, the one place a caret can go, and not the -1 of a miss.
    EXPECT_EQ(mText->HitTestIndex(params, {}, 20, 50, false), 0);
}

// Calls SelectStream and EmitGlyphQuad directly, without a layout, since filling a stream through
// text would take a very long string.
TEST_F(TextTest, StreamsStopAtTheirCapacityAndTexelsAreClampedWhenPacked)
{
    const ResourceHandle font = LoadFont("fonts/fixed", texttest::FixedFontXml(AsciiIds()));
    // A fifth font cannot take a stream.
    for (ResourceHandle h : {10, 11, 12, 13})
        EXPECT_EQ(mText->SelectStream(h), h - 10);
    EXPECT_EQ(mText->SelectStream(14), -1);
    // A font that already has a stream gets the same one back, even after all four are taken and
    // another font was refused.
    EXPECT_EQ(mText->SelectStream(11), 1);

    const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    // Values outside -1 to 1 on purpose. Unclamped, -2 * 32767 = -65534 and 1.5 * 32767 = 49150
    // would not fit the 16-bit texture coordinates.
    const float texture[4] = {-2.0f, 1.0f, 0.5f, 1.5f};
    // More quads than the stream can hold. The surplus must be dropped, leaving the count at
    // exactly the capacity; with whole quads that needs a capacity divisible by six.
    for (uint32_t i = 0; i < BitmapFontRenderer::kStreamVertices / 6 + 3; ++i)
        mText->EmitGlyphQuad(3, corners, texture, 2, 0.4f, 0.4f, 0, 0);
    EXPECT_EQ(mText->GetStreamCount(3), BitmapFontRenderer::kStreamVertices);
    const FontVertex& first = mText->GetStream(3)[0];
    EXPECT_EQ(first.u, -32767);
    EXPECT_EQ(first.v, 32767);
    // Both vertical values, 1.0 and 1.5, pack to 32767, the first by reaching the limit and the
    // second by being clamped to it.
    EXPECT_EQ(mText->GetStream(3)[1].v, 32767);
    // A value in range is scaled and cut, not rounded: 0.5 * 32767 = 16383.5 becomes 16383.
    EXPECT_EQ(mText->GetStream(3)[2].u, int16_t(0.5f * 32767.0f));
    (void)font;
}

} // namespace
