// The text node on the recording back end over fonts of fixed 16-unit advance: spooling, link hit tests and
// the hovered underline, the edit cursor and single-line scrolling over characters of several bytes, and
// indices (spans, cursor, scroll position) kept inside the text.

#include "text_fixture.h"

#include "game/render/text_node.h"
#include "platform/gfx/draw_log.h"
#include "zarn/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace
{

using texttest::TextTest;

constexpr uint32_t kCJK = 0x4E2D;  // three bytes in UTF-8
constexpr uint32_t kEAcute = 0xE9; // two bytes

class TextNodeTest : public TextTest
{
protected:
    TextNodeTest() { mWithGameData = true; }

    void SetUp() override
    {
        TextTest::SetUp();
        if (HasFatalFailure())
            return;
        // Fewer than 32 glyphs, so that each has a place of its own on the page and a quad tells its glyph.
        std::vector<uint32_t> ids = {' '};
        for (uint32_t c = 'a'; c <= 'z'; ++c)
            ids.push_back(c);
        ids.push_back(kEAcute);
        ids.push_back(kCJK);
        mFont = LoadFont("fonts/fixed", texttest::FixedFontXml(ids));
        ASSERT_NE(mFont, INVALID_RESOURCE_HANDLE);
        mFonts->RegisterFont("fonts/fixed", HashString("fixed"), 0.0f, 0.0f, 0.0f, true);
        mNode = std::make_unique<TextNode>(nullptr, HashedString("text"), mGameRenderer.get(),
                                           mGameRenderer->GetFontRenderer(), nullptr);
        mNode->mRenderParams.mSize = 32.0f;
        mNode->SetFont(HashString("fixed"));
        mGameRenderer->BeginFrame();
        mGameRenderer->PushStage(7);
    }

    void TearDown() override
    {
        if (mNode)
        {
            mGameRenderer->PopStage();
            mGameRenderer->EndFrame();
        }
        mNode.reset();
        mFonts->UnregisterFont(HashString("fixed"));
        TextTest::TearDown();
    }

    void Render() { mNode->Render(mGameRenderer.get(), zarn::Matrix4(), SceneRenderView(), nullptr, 0, 0, false); }

    // Draws the node in a frame of its own; the vertex counts of that frame's draws.
    std::vector<uint32_t> DrawnFrame()
    {
        Render();
        mGameRenderer->PopStage();
        mGameRenderer->EndFrame();
        zarninternal::Frame();
        mGameRenderer->BeginFrame();
        mGameRenderer->PushStage(7);
        std::vector<uint32_t> counts;
        for (const bgfx::DrawRecord& draw : bgfx::getDrawLog().draws)
            counts.push_back(draw.numVertices);
        return counts;
    }

    // The stream 0 glyph a quad of the last build shows, by its left texture coordinate.
    uint32_t GlyphOfQuad(uint32_t quad) const
    {
        const FontVertex& corner = mGameRenderer->GetFontRenderer()->GetStream(0)[quad * 6];
        for (const FontGlyph& glyph : mFonts->GetResource(mFont)->GetGlyphs())
            if (int16_t(glyph.mX / 512.0f * 32767.0f) == corner.u)
                return glyph.mId;
        return 0;
    }

    ResourceHandle mFont = INVALID_RESOURCE_HANDLE;
    std::unique_ptr<TextNode> mNode;
};

TEST_F(TextNodeTest, AHalfSpooledTextDrawsHalfItsCharactersInTheRoomOfAll)
{
    mNode->SetString("abcdefghij");
    mNode->SetSpool(0.5f);
    Render();
    EXPECT_EQ(mNode->GetGeometry().mVertexCounts[0], 5u * 6u);
    const TextRect& bounds = mNode->GetRenderBounds();
    EXPECT_FLOAT_EQ(bounds.mMaxX - bounds.mMinX, 160.0f) << "the layout keeps room for all ten";
    float region[2];
    mNode->GetRegionSize(region);
    EXPECT_FLOAT_EQ(region[0], 160.0f);

    mNode->SetSpool(1.0f);
    Render();
    EXPECT_EQ(mNode->GetGeometry().mVertexCounts[0], 10u * 6u);
    for (int i = 1; i < TextGeometry::kStreamCount; ++i)
        EXPECT_EQ(mNode->GetGeometry().mVertexBuffers[i], INVALID_RESOURCE_HANDLE);
}

TEST_F(TextNodeTest, AnEmptyTextDrawsNothingButAShownCursor)
{
    mNode->SetString("");
    EXPECT_TRUE(DrawnFrame().empty());
    const TextRect& bounds = mNode->GetRenderBounds();
    EXPECT_GT(bounds.mMinX, bounds.mMaxX) << "empty bounds";
    float region[2];
    mNode->GetRegionSize(region);
    EXPECT_EQ(region[0], 0.0f);
    EXPECT_EQ(region[1], 0.0f);

    mNode->mShowEditCursor = true;
    mNode->MarkDirty();
    ASSERT_NE(mNode->GetSquareTexture(), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(DrawnFrame(), std::vector<uint32_t>{6u}) << "the cursor alone, one quad";
}

TEST_F(TextNodeTest, ALinkIsFoundUnderAPointAndUnderlinedWhileHovered)
{
    // Fourteen characters of 16 units, centred on the node: x -112..112, y -16..16.
    mNode->SetString("go to shop now");
    TextMarkupSpan link;
    link.mStart = 6;
    link.mEnd = 10;
    link.mType = TextMarkup_Link;
    link.mName = "store";
    link.mColor = mNode->mLinkColor;
    mNode->AddMarkup(link);
    const uint32_t glyphVertices = 14u * 6u;
    EXPECT_EQ(DrawnFrame(), std::vector<uint32_t>{glyphVertices})
        << "links are not underlined while underlines are off";

    std::string text;
    const TextMarkupSpan* found = mNode->HitTest(0.0f, 0.0f, true, &text);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mName, "store");
    EXPECT_EQ(text, "shop");
    EXPECT_EQ(mNode->GetHoveredLink(), 0);
    EXPECT_EQ(DrawnFrame(), (std::vector<uint32_t>{6u, glyphVertices})) << "the hovered link, once, in the highlight";

    mNode->mRenderParams.mUnderlines = true;
    EXPECT_EQ(DrawnFrame(), (std::vector<uint32_t>{12u, glyphVertices})) << "its own underline and the highlight";

    // The span's rectangle is half-open; points beside it miss and clear the hover.
    for (const auto& [x, y] :
         {std::pair{-17.0f, 0.0f}, std::pair{48.0f, 0.0f}, std::pair{0.0f, 16.0f}, std::pair{0.0f, -17.0f}})
    {
        ASSERT_NE(mNode->HitTest(0.0f, 0.0f, true, nullptr), nullptr);
        EXPECT_EQ(mNode->HitTest(x, y, true, &text), nullptr) << x << ", " << y;
        EXPECT_EQ(mNode->GetHoveredLink(), -1);
    }
    EXPECT_NE(mNode->HitTest(-16.0f, -16.0f, false, nullptr), nullptr);
    EXPECT_EQ(mNode->GetHoveredLink(), -1) << "found without setting the hover";
}

TEST_F(TextNodeTest, ASingleLineFieldScrollsOverCharactersOfSeveralBytesByCodePoint)
{
    // Nine code points in sixteen bytes; the region shows four.
    mNode->SetString("ab\xE4\xB8\xAD\xC3\xA9\xC3\xA9\xE4\xB8\xAD\xC3\xA9"
                     "ab");
    ASSERT_EQ(mNode->GetCodePoints().size(), 9u);
    mNode->mAutoSize = false;
    mNode->mRenderParams.mRegionWidth = 64.0f;
    mNode->mRenderParams.mRegionHeight = 32.0f;
    mNode->mShowEditCursor = true;
    mNode->SetCursorPos(9);
    Render();
    EXPECT_EQ(mNode->mScrollOffset, 5u) << "typing at the end keeps the last four in view";
    ASSERT_EQ(mNode->GetGeometry().mVertexCounts[0], 4u * 6u);
    EXPECT_EQ(GlyphOfQuad(0), kCJK);
    EXPECT_EQ(GlyphOfQuad(1), kEAcute);
    EXPECT_EQ(GlyphOfQuad(3), uint32_t('b'));
    // The cursor stands at the region's right edge, where the last character ends.
    EXPECT_FLOAT_EQ(mNode->GetCursorRect().mMaxX, 64.0f);

    mNode->SetCursorPos(3);
    Render();
    EXPECT_EQ(mNode->mScrollOffset, 3u) << "a cursor left of the field's start pulls it back";
    EXPECT_EQ(GlyphOfQuad(0), kEAcute);
    ASSERT_EQ(mNode->GetGeometry().mVertexCounts[0], 4u * 6u) << "what follows is cut at the region's end";
    EXPECT_EQ(GlyphOfQuad(3), kEAcute);

    // Deleting back to six code points: the tail fits again, and the field scrolls back as far as it can.
    mNode->SetString("ab\xE4\xB8\xAD\xC3\xA9\xC3\xA9\xE4\xB8\xAD");
    mNode->SetCursorPos(6);
    Render();
    EXPECT_EQ(mNode->mScrollOffset, 2u);
    EXPECT_EQ(GlyphOfQuad(0), kCJK);
}

TEST_F(TextNodeTest, SpansCursorAndScrollPositionsAreKeptInsideTheText)
{
    mNode->SetString("abc\xC3\xA9");
    mNode->SetCursorPos(1000);
    EXPECT_EQ(mNode->mCursorIndex, 4u) << "code points, not bytes";
    mNode->SetCursorPos(uint32_t(-1));
    EXPECT_EQ(mNode->mCursorIndex, 4u);

    mNode->mShowEditCursor = true;
    mNode->mCursorIndex = 1000;
    mNode->mScrollOffset = 1000;
    mNode->mAutoSize = false;
    mNode->mRenderParams.mRegionWidth = 32.0f;
    mNode->mRenderParams.mRegionHeight = 32.0f;
    TextMarkupSpan colour;
    colour.mStart = -5;
    colour.mEnd = 100;
    colour.mColor = 0xFF0000FFu;
    mNode->AddMarkup(colour);
    TextMarkupSpan image;
    image.mType = TextMarkup_Image;
    image.mStart = 100;
    image.mEnd = 2;
    image.mColor = 0;
    image.mImage = mNode->GetSquareTexture();
    image.bounds.push_back(TextRect{0.0f, 0.0f, 8.0f, 8.0f});
    mNode->AddMarkup(image);
    TextMarkupSpan link;
    link.mType = TextMarkup_Link;
    link.mStart = 2;
    link.mEnd = 1000;
    mNode->AddMarkup(link);
    Render();
    EXPECT_EQ(mNode->mCursorIndex, 4u);
    EXPECT_LE(mNode->mScrollOffset, 4u);

    mNode->mShowEditCursor = false;
    mNode->mScrollOffset = 0;
    mNode->mAutoSize = true;
    mNode->MarkDirty();
    Render();
    std::string text;
    ASSERT_NE(mNode->HitTest(16.0f, 0.0f, false, &text), nullptr);
    EXPECT_EQ(text, "c\xC3\xA9") << "the link's text ends with the text";
}

TEST_F(TextNodeTest, WordWrapAndTheCursorTakeTheirLeastForm)
{
    mNode->SetString("one two");
    Render();
    ASSERT_FALSE(mNode->IsLayoutDirty());
    mNode->SetWordWrap(true);
    EXPECT_EQ(mNode->mRenderParams.mWordWrap, 1u);
    EXPECT_FALSE(mNode->mDrawCursor) << "a wrapping field draws no cursor";
    EXPECT_FALSE(mNode->mSingleLineScroll);
    EXPECT_TRUE(mNode->IsLayoutDirty() && mNode->IsGeometryDirty());
    Render();
    mNode->SetWordWrap(true);
    EXPECT_FALSE(mNode->IsLayoutDirty()) << "no change, nothing to lay out";
    mNode->SetCursorPos(0);
    EXPECT_FALSE(mNode->IsLayoutDirty());
    mNode->SetCursorPos(3);
    EXPECT_TRUE(mNode->IsLayoutDirty());

    // Auto size with a width limit wraps at it.
    mNode->mAutoSizeMaxWidth = 100.0f;
    mNode->MarkDirty();
    EXPECT_EQ(mNode->GetLineCount(), 2u);
    float region[2];
    mNode->GetRegionSize(region);
    EXPECT_LE(region[0], 100.0f);
    EXPECT_GE(region[0], 48.0f);
    EXPECT_FLOAT_EQ(region[1], 64.0f);
}

// Settings the glyphs' vertices carry, changed after the text was first drawn, show at the next draw though
// the text stays the same. "a" is shadowed: its shadow's quad comes first in the stream, then its own.
TEST_F(TextNodeTest, GlyphSettingsChangedAfterTheFirstDrawShowAtTheNext)
{
    mNode->SetString("ab");
    TextMarkupSpan shadow;
    shadow.mType = TextMarkup_Shadow;
    shadow.mStart = 0;
    shadow.mEnd = 1;
    mNode->AddMarkup(shadow);
    Render();
    const FontVertex* stream = mGameRenderer->GetFontRenderer()->GetStream(0);
    // A quad is six vertices: the shadow's, then the glyph's.
    const auto shadowCorner = [&] { return stream[0]; };
    const auto glyphCorner = [&] { return stream[6]; };
    ASSERT_NE(shadowCorner().mColor, glyphCorner().mColor) << "no shadow quad before the glyph's";

    const struct
    {
        const char* name;
        std::function<void()> change;
        std::function<bool()> shows;
    } cases[] = {
        {"outline", [&] { mNode->SetOutlineWidth(0.25f); }, [&] { return glyphCorner().mOutlineThreshold == 0.25f; }},
        {"distance-field cut-offs", [&] { mNode->SetSDFThresholds(0.3f, 0.2f); },
         [&] { return glyphCorner().mEdgeThreshold == 0.3f; }},
        {"shadow offset", [&] { mNode->SetShadowOffset(5.0f, -1.0f); },
         [&] { return std::abs(shadowCorner().x - glyphCorner().x - 5.0f) < 1e-3f; }},
        {"shadow colour", [&] { mNode->SetShadowColor(0xFF0000FFu); },
         [&] { return shadowCorner().mColor == 0xFF0000FFu; }},
    };
    for (const auto& c : cases)
    {
        c.change();
        Render();
        EXPECT_TRUE(c.shows()) << c.name;
    }
}

} // namespace
