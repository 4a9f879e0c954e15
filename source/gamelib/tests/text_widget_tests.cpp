// The scripts' TextWidget and Label classes in a running game: the widget's text node hangs under the UI node,
// the scripts' alignment numbers and edit-cursor positions are translated, every setter reaches its parameter
// and only layout changes mark the node, colour adjustments and the brightness map reach the draw, markup spans
// take their types' values, image spans are found by texture or atlas region or logged, the region is the hit
// area and the measures count from its centre, an entity without a UI node gets no text, and a label follows
// its entity's parent, shows, hides and takes its font, size and colours.

#include "game/components/entity_bounds_provider.h"
#include "game/components/label_component.h"
#include "game/components/text_widget.h"
#include "game/render/atlas_manager.h"
#include "game/render/bitmap_font_manager.h"
#include "game/render/text_node.h"
#include "game_test_support.h"
#include "gamelib/game_renderer.h"
#include "platform/gfx/bgfx.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "support/texture_files.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{

// Each test builds an entity from Lua and keeps it in a global, "e" for a widget or "l" for a
// label. It then compares what the scripts set with the fields of the C++ text node.
class TextWidgetTest : public gametest::GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        // The font's and the images' textures are made on the GPU layer, as in the program.
        WriteGameEffects();
        // The result is kept before the ASSERT because TearDown runs even when SetUp fails, and it
        // must know whether there is a GPU layer to shut down.
        mGpu = bgfx::init(bgfx::Init{});
        ASSERT_TRUE(mGpu);
        // The same small texture serves twice: as the sheet behind the atlas and as a file of its
        // own, for the two ways an image span can name its picture.
        const std::string texture = zarntest::QtexVersion1(24, 1, 4, 4, 4, 4, std::string(64, '\7'));
        mRoot.Write("data/ui/icons.tex", texture);
        mRoot.Write("data/coin.tex", texture);
        mRoot.Write("data/ui/icons.xml", "<Atlas><Texture filename=\"icons.tex\" /><Elements>"
                                         "<Element name=\"coin\" u1=\"0\" v1=\"0\" u2=\"0.5\" v2=\"0.5\" />"
                                         "</Elements></Atlas>");
        StartGame();
        // Drops what the start of the game logged, so that Logged and MarkupLines see the test's
        // own lines.
        zarntest::ClearCapturedLog();
    }

    void TearDown() override
    {
        // The game goes first, while the GPU layer that holds its textures still exists.
        DestroyGame();
        if (mGpu)
            bgfx::shutdown();
        GameTest::TearDown();
    }

    cEntity* EntityOf(const char* global)
    {
        // The GUID crosses from Lua as text and is turned back into a number here. The global must
        // hold an entity: a script error comes back as text starting with "error: ", on which stol
        // throws.
        const std::string guid = Run(std::string("return ") + global + ":GetGUID()");
        return mGame->GetSimulation()->GetEntityManager()->FindEntity(uint32_t(std::stol(guid)));
    }
    // The text node of the widget on the entity the scripts keep in the global e.
    TextNode* WidgetNode()
    {
        // Null at any step gives null, so a test can tell a missing node from a crash. The pointer
        // belongs to the widget.
        cEntity* entity = EntityOf("e");
        cTextWidget* widget = entity != nullptr ? entity->GetComponent<cTextWidget>() : nullptr;
        return widget != nullptr ? widget->GetNode() : nullptr;
    }
    TextNode* LabelNode()
    {
        // The same path as WidgetNode, for the label on the global l.
        cEntity* entity = EntityOf("l");
        cLabelComponent* label = entity != nullptr ? entity->GetComponent<cLabelComponent>() : nullptr;
        return label != nullptr ? label->GetNode() : nullptr;
    }
    bool Logged(const std::string& line)
    {
        // Finds the text anywhere in a line, so callers need not know what the log puts around it.
        for (const std::string& logged : LogLines())
            if (logged.find(line) != std::string::npos)
                return true;
        return false;
    }

    std::string MarkupLines()
    {
        // Gathered for the failure message of the image test, where a refused span shows up as a
        // missing entry and the log tells why.
        std::string lines;
        for (const std::string& logged : LogLines())
            if (logged.find("AddMarkup") != std::string::npos)
                lines += logged + "\n";
        return lines;
    }

    // True once bgfx has started; TearDown shuts it down on this condition.
    bool mGpu = false;
};

TEST_F(TextWidgetTest, TheWidgetsTextHangsUnderTheUINodeAndTakesTheScriptsAlignmentNumbers)
{
    ASSERT_EQ(Run("e = TheSim:CreateEntity() e:AddUITransform() w = e:AddTextWidget()"), "");
    TextNode* node = WidgetNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetParent(), EntityOf("e")->GetUINode());
    // Names are compared by hash. The widget's node is "text" in lower case, the label's is
    // "Text".
    EXPECT_EQ(node->GetName().GetHash(), HashedString("text").GetHash());

    // The scripts' horizontal numbers are 0 for centre, 1 for left and 2 for right; vertically 1
    // is top and 2 is bottom.
    EXPECT_EQ(Run("w:SetHAlign(1)"), "");
    EXPECT_EQ(node->mRenderParams.mAlignH, TextAlignH_Left);
    Run("w:SetHAlign(2)");
    EXPECT_EQ(node->mRenderParams.mAlignH, TextAlignH_Right);
    Run("w:SetHAlign(0)");
    EXPECT_EQ(node->mRenderParams.mAlignH, TextAlignH_Centre);
    Run("w:SetVAlign(1)");
    EXPECT_EQ(node->mRenderParams.mAlignV, TextAlignV_Top);
    Run("w:SetVAlign(2)");
    EXPECT_EQ(node->mRenderParams.mAlignV, TextAlignV_Bottom);
    // A vertical 3 is the top; numbers out of range (3 among them horizontally) change nothing.
    Run("w:SetVAlign(3)");
    // The value before was the bottom, so the top seen here comes from the 3.
    EXPECT_EQ(node->mRenderParams.mAlignV, TextAlignV_Top);
    // The bottom is set first because the top is what 3 gives; if 4 or -1 were taken for the top,
    // the check would show it. The horizontal value is still the centre from the 0 above.
    Run("w:SetVAlign(2) w:SetVAlign(4) w:SetVAlign(-1) w:SetHAlign(3)");
    EXPECT_EQ(node->mRenderParams.mAlignV, TextAlignV_Bottom);
    EXPECT_EQ(node->mRenderParams.mAlignH, TextAlignH_Centre);
}

TEST_F(TextWidgetTest, CursorPositionsCountFromOneAndOutlineAndCutOffsLandInTheParameters)
{
    Run("e = TheSim:CreateEntity() e:AddUITransform() w = e:AddTextWidget() w:SetString('héllo')");
    TextNode* node = WidgetNode();
    ASSERT_NE(node, nullptr);
    // The accented letter takes two bytes in UTF-8, so the answer counts characters, not bytes.
    EXPECT_EQ(Run("return w:GetStringLength()"), "5");

    Run("w:SetEditCursorPos(3)");
    EXPECT_TRUE(node->mShowEditCursor);
    // Scripts count from one and the node from zero: 3 becomes 2.
    EXPECT_EQ(node->mCursorIndex, 2u);
    // Position 0 is index -1, read as unsigned: the end of the text.
    Run("w:SetCursor(2) w:SetCursor(0)");
    EXPECT_TRUE(node->mShowEditCursor);
    // As unsigned, -1 is a huge number, which is cut to the text's length of 5.
    EXPECT_EQ(node->mCursorIndex, 5u);
    // The extreme integers wrap like any other position, without overflowing on the way.
    for (const char* extreme : {"math.mininteger", "math.maxinteger"})
    {
        // Each round first puts the cursor at position 2, index 1, so that the 5 checked next must
        // come from the extreme value and not from the round before.
        Run(std::string("w:SetEditCursorPos(2) w:SetEditCursorPos(") + extreme + ")");
        EXPECT_EQ(node->mCursorIndex, 5u) << extreme;
    }
    // A position far below the range of a 32-bit integer gives the same answer as 0.
    EXPECT_EQ(Run("return w:GetVerticalCursorMove(-1e10) == w:GetVerticalCursorMove(0)"), "true");
    // Without a position SetCursor hides the cursor; SetEditCursorPos hides it only for nil.
    Run("w:SetCursor()");
    EXPECT_FALSE(node->mShowEditCursor);
    // A script error comes back as text, and rfind with start 0 asks whether it begins with
    // "error: ". Calling without an argument is an error here, unlike passing nil.
    EXPECT_EQ(Run("w:SetEditCursorPos()").rfind("error: ", 0), 0u);
    Run("w:SetEditCursorPos(1) w:SetEditCursorPos(nil)");
    EXPECT_FALSE(node->mShowEditCursor);
    // Hiding the cursor leaves its index alone: position 1 had set it to 0.
    EXPECT_EQ(node->mCursorIndex, 0u);

    // The argument may be a flag or a number: true stands for 0.1, false for 0, and a number is
    // taken as it is.
    Run("w:EnableOutline(true)");
    EXPECT_FLOAT_EQ(node->mRenderParams.mOutlineThreshold, 0.1f);
    Run("w:EnableOutline(false)");
    EXPECT_FLOAT_EQ(node->mRenderParams.mOutlineThreshold, 0.0f);
    Run("w:EnableOutline(0.25)");
    EXPECT_FLOAT_EQ(node->mRenderParams.mOutlineThreshold, 0.25f);

    Run("w:SetSDFThreshold(0.5)");
    EXPECT_FLOAT_EQ(node->mRenderParams.mEdgeThreshold, 0.5f);
    // No second argument was given, so the bold threshold follows by itself, to 0.45 for an edge
    // of 0.5. A second argument sets it directly.
    EXPECT_FLOAT_EQ(node->mRenderParams.mBoldThreshold, 0.45f);
    Run("w:SetSDFThreshold(0.5, 0.3)");
    EXPECT_FLOAT_EQ(node->mRenderParams.mBoldThreshold, 0.3f);
}

// Bytes r, g, b, a as the node keeps a colour.
uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // Red sits in the lowest byte, so Rgba(255, 0, 0, 255) is 0xFF0000FF. The casts come before
    // the shifts because a byte would otherwise be promoted to int, and 255 shifted by 24 does not
    // fit there.
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

TEST_F(TextWidgetTest, EachSetterReachesItsParameterAndOnlyALayoutChangeMarksTheNode)
{
    Run("e = TheSim:CreateEntity() e:AddUITransform() w = e:AddTextWidget() w:SetFont('default') w:SetString('abc')");
    TextNode* node = WidgetNode();
    ASSERT_NE(node, nullptr);
    const TextRenderParams& params = node->mRenderParams;
    // The rows run in order on one node and build on each other, so their order matters. Repeated
    // rows show which setters compare first: the same font size marks the node again, but the same
    // region, width or alignment does not. Colours from 0 to 1 become bytes, as 0.2 * 255 = 51 and
    // 0.5 * 255 = 127.5, rounded to 128.
    const struct
    {
        const char* call;
        // Checks the node after the call; the text in call is what the scripts would write.
        std::function<bool(const TextNode&)> holds;
        bool layout; // the call leaves the node to be laid out again
    } cases[] = {
        {"w:SetFontSize(24)", [](const TextNode& n) { return n.mRenderParams.mSize == 24.0f; }, true},
        {"w:SetFontSize(24)", [](const TextNode& n) { return n.mRenderParams.mSize == 24.0f; }, true},
        {"w:OverrideLineHeight(30)", [](const TextNode& n) { return n.mRenderParams.mLineHeightOverride == 30.0f; },
         true},
        {"w:SetEmptyLineScale(0.5)", [](const TextNode& n) { return n.mRenderParams.mEmptyLineScale == 0.5f; }, true},
        {"w:SetHighlightColor(1, 0, 0, 1)",
         [](const TextNode& n) { return n.mRenderParams.mHighlightColor == Rgba(255, 0, 0, 255); }, false},
        {"w:SetGlyphColor(0, 1, 0)",
         [](const TextNode& n) { return n.mRenderParams.mGlyphColor == Rgba(0, 255, 0, 255); }, true},
        {"w:SetGlyphColor(0, 1, 0, 1)",
         [](const TextNode& n) { return n.mRenderParams.mGlyphColor == Rgba(0, 255, 0, 255); }, false},
        {"w:SetOutlineColor(0, 0, 1, 0.5)",
         [](const TextNode& n) { return n.mRenderParams.mOutlineColor == Rgba(0, 0, 255, 128); }, false},
        {"w:SetShadowColor(0.2, 0.4, 0.6, 0.8)",
         [](const TextNode& n) { return n.mRenderParams.mShadowColor == Rgba(51, 102, 153, 204); }, false},
        {"w:SetShadowOffset(2, -3)",
         [](const TextNode& n)
         { return n.mRenderParams.mShadowOffsetX == 2.0f && n.mRenderParams.mShadowOffsetY == -3.0f; },
         false},
        {"w:EnableOutline('x')", [](const TextNode& n) { return n.mRenderParams.mOutlineThreshold == 0.0f; }, false},
        {"w:EnableUnderlines(true)", [](const TextNode& n) { return n.mRenderParams.mUnderlines; }, false},
        {"w:SetRegionSize(100, 50)",
         [](const TextNode& n)
         { return !n.mAutoSize && n.mRenderParams.mRegionWidth == 100.0f && n.mRenderParams.mRegionHeight == 50.0f; },
         true},
        {"w:SetRegionSize(100, 50)", [](const TextNode& n) { return !n.mAutoSize; }, false},
        {"w:SetAutoSize(200)", [](const TextNode& n) { return n.mAutoSize && n.mAutoSizeMaxWidth == 200.0f; }, true},
        {"w:SetAutoSize(200)", [](const TextNode& n) { return n.mAutoSize; }, false},
        {"w:SetAutoSize('wide')", [](const TextNode& n) { return n.mAutoSize && n.mAutoSizeMaxWidth == FLT_MAX; },
         true},
        {"w:SetHAlign(1)", [](const TextNode& n) { return n.mRenderParams.mAlignH == TextAlignH_Left; }, true},
        {"w:SetHAlign(1)", [](const TextNode& n) { return n.mRenderParams.mAlignH == TextAlignH_Left; }, false},
        {"w:SetWordWrap(true)", [](const TextNode& n) { return n.mRenderParams.mWordWrap == 1u; }, true},
        {"w:SetBreakLongWords(true)", [](const TextNode& n) { return n.mRenderParams.mBreakLongWords; }, false},
        {"w:SetDebugRender(true)", [](const TextNode& n) { return n.mDebugRender; }, false},
        {"w:ShowEditCursor()", [](const TextNode& n) { return n.mShowEditCursor; }, true},
        {"w:ShowEditCursor(true)", [](const TextNode& n) { return n.mShowEditCursor; }, false},
        {"w:ShowEditCursor(false)", [](const TextNode& n) { return !n.mShowEditCursor; }, true},
        {"w:SetSpool(0.5)", [](const TextNode& n) { return n.GetSpool() == 0.5f; }, true},
    };
    for (const auto& c : cases)
    {
        // Laying the text out clears the mark, so a mark found after the call was set by that
        // call. The ASSERT below guards this starting point.
        node->RebuildLayout();
        ASSERT_FALSE(node->IsLayoutDirty()) << c.call;
        EXPECT_EQ(Run(c.call), "") << c.call;
        EXPECT_TRUE(c.holds(*node)) << c.call;
        EXPECT_EQ(node->IsLayoutDirty(), c.layout) << c.call;
    }
    // Run joins several results with a bar. The values are left over from the table: spool 0.5,
    // line height 30, and the text set at the start.
    EXPECT_EQ(Run("return w:GetSpool(), w:GetLineHeight(), w:GetString()"), "0.5|30.0|abc");
    Run("w:OverrideLineHeight(0)");
    // An override of 0 means none, so the line height falls back to the font size of 24.
    EXPECT_EQ(Run("return w:GetLineHeight()"), "24.0") << "without an override the line is the font size";
    EXPECT_EQ(params.mSize, 24.0f);

    // Flags must be booleans; colours need all four numbers (the glyph colour three).
    for (const char* bad :
         {"w:EnableUnderlines(1)", "w:SetWordWrap('yes')", "w:SetBreakLongWords()", "w:SetDebugRender(0)"})
        EXPECT_NE(Run(bad).find("Expected boolean"), std::string::npos) << bad;
    // Every call here is one or more numbers short, so it must raise a script error instead of
    // filling in a default.
    for (const char* bad :
         {"w:SetHighlightColor(1, 0, 0)", "w:SetOutlineColor(1)", "w:SetGlyphColor(1, 0)", "w:SetShadowOffset(1)"})
        EXPECT_EQ(Run(bad).rfind("error: ", 0), 0u) << bad;
}

TEST_F(TextWidgetTest, ColourAdjustmentsAndTheBrightnessMapGoToTheNodesDraw)
{
    Run("e = TheSim:CreateEntity() e:AddUITransform() w = e:AddTextWidget() w:SetString('abc')");
    TextNode* node = WidgetNode();
    ASSERT_NE(node, nullptr);
    Run("w:SetMultColor(1, 0.5, 0.25, 1) w:SetAddColor(0.1, 0.2, 0.3, 0) w:SetHue(0.5) w:SetSaturation(0.25) "
        "w:SetBrightness(2)");
    cColorTransform& transform = node->mRenderParams.mColorTransform;
    // Parts are rounded to the nearest byte: 0.5 gives 127.5 and so 128, 0.25 gives 63.75 and so
    // 64.
    EXPECT_EQ(transform.GetMultColor(), Rgba(255, 128, 64, 255));
    // 0.1 gives 25.5 and so 26, 0.3 gives 76.5 and so 77.
    EXPECT_EQ(transform.GetAddColor(), Rgba(26, 51, 77, 0));
    EXPECT_FLOAT_EQ(transform.GetHue(), 0.5f);
    EXPECT_FLOAT_EQ(transform.GetSaturation(), 0.25f);
    EXPECT_FLOAT_EQ(transform.GetBrightness(), 2.0f);
    // A second transform is filled directly with the rounded bytes. Equal matrices show that the
    // scripts' calls lead to the same final adjustment, beyond the single values checked above.
    cColorTransform expected;
    expected.SetMultColor(Rgba(255, 128, 64, 255));
    expected.SetAddColor(Rgba(26, 51, 77, 0));
    expected.SetHue(0.5f);
    expected.SetSaturation(0.25f);
    expected.SetBrightness(2.0f);
    const zarn::Matrix4 ours = transform.GetMatrix();
    const zarn::Matrix4 theirs = expected.GetMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(ours.mElements[i], theirs.mElements[i]) << i;

    AtlasManager* atlases = mGame->GetAtlasManager();
    // The test holds its own reference to the atlas while the widget uses it, and gives it back at
    // the end.
    const ResourceHandle atlas = atlases->Load("ui/icons.xml", true, false);
    ASSERT_NE(atlas, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(Run("w:SetBrightnessMap('ui/icons.xml', 'coin', 0.5)"), "");
    EXPECT_TRUE(node->GetBrightnessMap().IsSet());
    // The draw parameters point at the map inside the node rather than at a copy; clearing the map
    // sets the pointer to null.
    EXPECT_EQ(node->mRenderParams.mBrightnessMap, &node->GetBrightnessMap()) << "the draw takes the map";
    EXPECT_EQ(Run("w:ClearBrightnessMap()"), "");
    EXPECT_EQ(node->mRenderParams.mBrightnessMap, nullptr);
    atlases->Release(atlas);
}

TEST_F(TextWidgetTest, MarkupSpansTakeTheirTypesValuesAndLinksTheHoverColour)
{
    Run("e = TheSim:CreateEntity() e:AddUITransform() w = e:AddTextWidget() w:SetString('read the docs now')");
    TextNode* node = WidgetNode();
    ASSERT_NE(node, nullptr);
    // Set before the spans are added, so that the link without a colour of its own has one to
    // take.
    Run("w:SetHoverLinkGlyphColor(1, 0, 0, 1)");
    // The arguments are start, end, type and then the type's values. Unlike cursor positions, the
    // offsets count from zero and the end is not included: 0 to 4 is "read", 9 to 13 is "docs".
    EXPECT_EQ(Run("w:AddMarkup(0, 4, 0, 0x11223344) w:AddMarkup(5, 8, 3) w:AddMarkup(9, 13, 4, 'https://docs') "
                  "w:AddMarkup(9, 13, 4, 'other', 0x00FF00FF) w:AddMarkup(0, 4, 8, 7) w:AddMarkup(0, 4, 8, -1) "
                  "w:AddMarkup(14, 17, 2)"),
              "");
    // A reference to the node's own list, so the checks further down see later changes to the
    // spans.
    const std::vector<TextMarkupSpan>& spans = node->GetMarkup();
    // Spans over the same characters are kept side by side, neither merged nor replaced.
    ASSERT_EQ(spans.size(), 7u);
    // Scripts write a colour with red in the highest byte, the node keeps red in the lowest:
    // 0x11223344 is stored as 0x44332211.
    EXPECT_EQ(spans[0].mColor, Rgba(0x11, 0x22, 0x33, 0x44));
    EXPECT_EQ(spans[1].mColor, Rgba(173, 216, 230, 255)) << "underlines are light blue by default";
    EXPECT_EQ(spans[2].mName, "https://docs");
    EXPECT_EQ(spans[2].mColor, Rgba(255, 0, 0, 255)) << "a link takes the hover colour";
    // The colour given in the call wins over the hover colour when the span is added.
    EXPECT_EQ(spans[3].mColor, Rgba(0, 255, 0, 255));
    // The value is held between 0 and 1: 7 becomes 1 and -1 becomes 0.
    EXPECT_FLOAT_EQ(spans[4].mScale, 1.0f);
    EXPECT_FLOAT_EQ(spans[5].mScale, 0.0f);
    EXPECT_EQ(spans[6].mType, uint32_t(TextMarkup_Bold));
    EXPECT_EQ(spans[6].mColor, Rgba(0, 0, 0, 255));
    for (const TextMarkupSpan& span : spans)
        EXPECT_EQ(span.mGlyphFlags, 0xFFFFFFFFu);

    // A new hover colour reaches the links already there, and lays the text out again.
    node->RebuildLayout();
    Run("w:SetHoverLinkGlyphColor(0, 0, 1, 1)");
    EXPECT_EQ(spans[2].mColor, Rgba(0, 0, 255, 255));
    // This link had been added with its own green; setting the hover colour afterwards replaces
    // that too.
    EXPECT_EQ(spans[3].mColor, Rgba(0, 0, 255, 255));
    // Spans of other types keep their colour.
    EXPECT_EQ(spans[0].mColor, Rgba(0x11, 0x22, 0x33, 0x44));
    EXPECT_TRUE(node->IsLayoutDirty());

    // In turn: a start that is not a whole number, a colour span without its colour, and a link
    // without its target.
    for (const char* bad : {"w:AddMarkup(0.5, 1, 0, 1)", "w:AddMarkup(0, 1, 0)", "w:AddMarkup(0, 1, 4)"})
        EXPECT_EQ(Run(bad).rfind("error: ", 0), 0u) << bad;
    // The failed calls left no half-made span behind.
    EXPECT_EQ(spans.size(), 7u);
}

// The region rectangle, centred on the node, is what the widget's entity is hit by; it adds nothing to its
// entity's bounds, and its measures read from the region's centre.
TEST_F(TextWidgetTest, TheRegionIsTheHitAreaAndTheMeasuresCountFromItsCentre)
{
    // With the entity at 300, 200 the region of 100 by 40 covers x from 250 to 350 and y from 180
    // to 220.
    Run("e = TheSim:CreateEntity() e:AddUITransform():SetPosition(300, 200, 0) w = e:AddTextWidget() "
        "w:SetFont('default') w:SetRegionSize(100, 40)");
    cEntity* entity = EntityOf("e");
    ASSERT_NE(entity, nullptr);
    IEntityBoundsProvider* bounds = entity->GetBoundsProvider();
    ASSERT_NE(bounds, nullptr);
    zarn::Vector3 hit;
    const struct
    {
        float x, y;
        bool inside;
    } points[] = {{300, 200, true},  {349, 219, true},  {251, 181, true},
                  {350, 200, false}, {300, 220, false}, {249, 200, false}};
    // Points one unit inside the corners hit. The far edges, x = 350 and y = 220, are already
    // outside.
    for (const auto& p : points)
        EXPECT_EQ(bounds->HitTest(false, zarn::Vector2{p.x, p.y}, hit), p.inside) << p.x << ", " << p.y;
    EXPECT_FALSE(bounds->HitTest(true, zarn::Vector2{300, 200}, hit)) << "no world ray test";
    zarn::AABB box;
    bounds->GetBounds(box, 0, 0);
    // A minimum above the maximum marks a box that holds nothing.
    EXPECT_GT(box.min.x, box.max.x) << "the empty box";

    EXPECT_EQ(Run("return w:GetRegionSize()"), "100.0|40.0");
    // Nothing laid out yet: the bounds collapse onto the region's corner.
    EXPECT_EQ(Run("return w:GetRenderBounds()"), "50.0|20.0|50.0|20.0");
    Run("w:SetString('one two three four five six seven') w:SetWordWrap(true)");
    // Measured from the centre, a region 100 wide reaches from -50 to 50, and the wrapped text
    // must stay within that.
    EXPECT_EQ(Run("local x0, y0, x1, y1 = w:GetRenderBounds() return x0 >= -50 and x1 <= 50 and x0 < x1 and y0 < y1"),
              "true");
    const int lines = std::stoi(Run("return w:GetLines()"));
    EXPECT_GT(lines, 1) << "the words wrap inside the region";
    // Positions from scripts count from one; the vertical move answers from zero, as the node gives it.
    TextNode* node = WidgetNode();
    ASSERT_NE(node, nullptr);
    // The node's answer counts from zero, so the script must receive one more.
    EXPECT_EQ(Run("return w:GetCursorAtLocalPoint(-40, 5)"),
              std::to_string(node->GetCursorAtLocalPoint(-40.0f, 5.0f, false) + 1));
    // The position 4 goes in as index 3, but the result is handed back without adding one, unlike
    // the call above.
    EXPECT_EQ(Run("return w:GetVerticalCursorMove(4, false)"), std::to_string(node->GetVerticalCursorMove(3, false)));
    // Makes sure that the comparison above was made on a real move to another line, not on an
    // unchanged index.
    EXPECT_GT(node->GetVerticalCursorMove(3, false), 3) << "a line below the first";
}

TEST_F(TextWidgetTest, ImageSpansAreFoundByTextureOrAtlasRegionOrLogged)
{
    AtlasManager* atlases = mGame->GetAtlasManager();
    ASSERT_NE(atlases, nullptr);
    // Loaded here to learn the handle that the span is expected to hold.
    const ResourceHandle atlas = atlases->Load("ui/icons.xml", true, false);
    ASSERT_NE(atlas, INVALID_RESOURCE_HANDLE);
    const ResourceHandle texture = mGame->GetRenderer()->GetTextureManager()->Load("coin.tex", true, false);

    Run("e = TheSim:CreateEntity() e:AddUITransform() w = e:AddTextWidget() w:SetString('a coin')");
    TextNode* node = WidgetNode();
    ASSERT_NE(node, nullptr);
    // The name is split at its last slash: "ui/icons" with ".xml" added is the atlas file, and
    // "coin" is the region. The numbers after it are the scale and the rotation.
    EXPECT_EQ(Run("w:AddMarkup(2, 6, 6, 'ui/icons/coin', 1.5, 2)"), "");
    EXPECT_EQ(Run("w:AddMarkup(0, 1, 6, 'coin.tex')"), "");
    // An ASSERT, because the references taken below would reach past the end of the list if a span
    // were missing.
    ASSERT_EQ(node->GetMarkup().size(), 2u) << MarkupLines();
    const TextMarkupSpan& region = node->GetMarkup()[0];
    EXPECT_TRUE(region.mIsAtlas);
    EXPECT_EQ(region.mImage, atlas);
    EXPECT_EQ(region.mRegion, HashString("coin"));
    EXPECT_DOUBLE_EQ(region.mImageScale, 1.5);
    EXPECT_FLOAT_EQ(region.mImageRotation, 2.0f);
    // The default tint is opaque white.
    EXPECT_EQ(region.mColor, 0xFFFFFFFFu);
    const TextMarkupSpan& plain = node->GetMarkup()[1];
    EXPECT_FALSE(plain.mIsAtlas);
    EXPECT_EQ(plain.mImage, texture);

    // A name without a slash is a texture; with one, an atlas file and a region in it.
    Run("w:AddMarkup(0, 1, 6, 'nothing.tex')");
    Run("w:AddMarkup(0, 1, 6, 'ui/gone/coin')");
    Run("w:AddMarkup(0, 1, 6, 'ui/icons/gem')");
    // An image that cannot be found adds no span; each failure is told in the log with the part of
    // the name that was missing.
    EXPECT_EQ(node->GetMarkup().size(), 2u);
    EXPECT_TRUE(Logged("TextNode:AddMarkup: image 'nothing.tex' doesn't exist!"));
    EXPECT_TRUE(Logged("TextNode:AddMarkup: atlas 'ui/gone.xml' doesn't exist!"));
    EXPECT_TRUE(Logged("TextNode:AddMarkup: atlas region 'gem' in 'ui/icons.xml' doesn't exist!"));

    Run("w:ClearMarkup()");
    EXPECT_TRUE(node->GetMarkup().empty());
    // Gives back the references taken by the two Load calls, while the game and its managers still
    // exist.
    mGame->GetRenderer()->GetTextureManager()->Release(texture);
    atlases->Release(atlas);
}

TEST_F(TextWidgetTest, AnEntityWithoutAUINodeGetsNoTextAndTheLogSaysSo)
{
    // No UITransform is added, so there is no node to hang the text on. The setters must still run
    // without a script error, and the text they are given is lost: its length is 0.
    EXPECT_EQ(Run("e = TheSim:CreateEntity() w = e:AddTextWidget() w:SetString('lost') w:SetHAlign(1) "
                  "return w:GetStringLength()"),
              "0");
    EXPECT_EQ(WidgetNode(), nullptr);
    EXPECT_TRUE(Logged("has no UI node; add a UITransform before the TextWidget"));
}

TEST_F(TextWidgetTest, ALabelHangsInTheWorldShowsOnlyForTrueAndTakesOpaqueColours)
{
    ASSERT_EQ(Run("l = TheSim:CreateEntity() l:AddTransform() lab = l:AddLabel() lab:SetText('name')"), "");
    TextNode* node = LabelNode();
    ASSERT_NE(node, nullptr);
    // The capital letter sets this name apart from the widget's "text".
    EXPECT_EQ(node->GetName().GetHash(), HashedString("Text").GetHash());
    EXPECT_EQ(node->GetString(), "name");

    Run("lab:Enable(1)");
    // 1 counts as true in a Lua condition, but Enable asks for the boolean itself, so the label
    // stays hidden.
    EXPECT_TRUE(node->mHidden);
    Run("lab:Enable(true)");
    EXPECT_FALSE(node->mHidden);
    Run("lab:Enable()");
    // A missing argument hides a label that was showing.
    EXPECT_TRUE(node->mHidden);

    Run("lab:SetColor(2, -1, 0.5)");
    // Parts outside 0 to 1 are cut to that range: 2 becomes 255 and -1 becomes 0, while 0.5
    // becomes 128, or 0x80. Alpha is filled in as 255, which gives 0xFF8000FF with red in the
    // lowest byte.
    EXPECT_EQ(node->mRenderParams.mGlyphColor, 0xFF8000FFu);
    Run("lab:SetOutlineColor(0, 1, 0)");
    EXPECT_EQ(node->mRenderParams.mOutlineColor, 0xFF00FF00u);

    // The offsets are checked and change nothing.
    EXPECT_EQ(Run("lab:SetUIOffset(1, 2, 3) lab:SetWorldOffset(0, 1, 0)"), "");
    // Two numbers instead of three are an error, even though the values would have no effect.
    EXPECT_EQ(Run("lab:SetUIOffset(1, 2)").rfind("error: ", 0), 0u);
}

TEST_F(TextWidgetTest, ALabelFollowsItsEntitysParentAndTakesItsFontSizeAndColours)
{
    ASSERT_EQ(Run("l = TheSim:CreateEntity() l:AddTransform() lab = l:AddLabel() lab:SetFont('default') "
                  "lab:SetText('name') p = TheSim:CreateEntity() p:AddTransform()"),
              "");
    TextNode* node = LabelNode();
    ASSERT_NE(node, nullptr);
    cEntity* label = EntityOf("l");
    cEntity* parent = EntityOf("p");
    // A label hangs under the world node, where the widget's text hangs under the UI node.
    EXPECT_EQ(node->GetParent(), label->GetWorldNode());
    EXPECT_EQ(node->mRenderStage, 5);
    EXPECT_EQ(node->GetLayer(), 2);
    EXPECT_EQ(label->GetBoundsProvider(), nullptr) << "a label is neither hit nor bounded";

    // The text moves with the parent it is given, and back with its own entity when the parent goes.
    Run("l:SetParent(p)");
    // The text moves to the parent entity's own world node, not to a place below the label's
    // entity.
    EXPECT_EQ(node->GetParent(), parent->GetWorldNode());
    Run("l:SetParent(nil)");
    EXPECT_EQ(node->GetParent(), label->GetWorldNode());

    // Clears the mark, so that the one found below comes from the new size.
    node->RebuildLayout();
    Run("lab:SetFontSize(30)");
    EXPECT_FLOAT_EQ(node->mRenderParams.mSize, 30.0f);
    EXPECT_TRUE(node->IsLayoutDirty());
    Run("lab:SetColor(1, 0, 0)");
    EXPECT_EQ(node->mRenderParams.mGlyphColor, Rgba(255, 0, 0, 255));
    // Cleared again, since the first change of colour may have marked the node; the second call
    // must then leave it clean.
    node->RebuildLayout();
    Run("lab:SetColor(1, 0, 0)");
    EXPECT_FALSE(node->IsLayoutDirty()) << "the same colour changes nothing";
    Run("lab:SetFont('default')");
    // The name given by the script is resolved to the font registered under that name's hash.
    EXPECT_EQ(node->mRenderParams.m_font,
              mGame->GetRenderer()->GetFontManager()->GetRegisteredFont(HashString("default")).mFont);
    // Each call lacks an argument that it needs.
    for (const char* bad : {"lab:SetText()", "lab:SetColor(1, 0)", "lab:SetWorldOffset(0, 1)"})
        EXPECT_EQ(Run(bad).rfind("error: ", 0), 0u) << bad;
}

} // namespace
