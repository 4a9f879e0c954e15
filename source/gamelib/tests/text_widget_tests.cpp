// The scripts' TextWidget and Label classes in a running game: the widget's text node hangs under the UI node,
// the scripts' alignment numbers and edit-cursor positions are translated, outline and cut-off settings land
// in the node's parameters, image spans are found by texture or atlas region or logged, an entity without a
// UI node gets no text, and a label shows, hides and takes its colours from three numbers.

#include "game/components/label_component.h"
#include "game/components/text_widget.h"
#include "game/render/atlas_manager.h"
#include "game/render/text_node.h"
#include "game_test_support.h"
#include "platform/gfx/bgfx.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "support/texture_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

class TextWidgetTest : public gametest::GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        // The font's and the images' textures are made on the GPU layer, as in the program.
        WriteGameEffects();
        mGpu = bgfx::init(bgfx::Init{});
        ASSERT_TRUE(mGpu);
        const std::string texture = zarntest::QtexVersion1(24, 1, 4, 4, 4, 4, std::string(64, '\7'));
        mRoot.Write("data/ui/icons.tex", texture);
        mRoot.Write("data/coin.tex", texture);
        mRoot.Write("data/ui/icons.xml", "<Atlas><Texture filename=\"icons.tex\" /><Elements>"
                                         "<Element name=\"coin\" u1=\"0\" v1=\"0\" u2=\"0.5\" v2=\"0.5\" />"
                                         "</Elements></Atlas>");
        StartGame();
        zarntest::ClearCapturedLog();
    }

    void TearDown() override
    {
        DestroyGame();
        if (mGpu)
            bgfx::shutdown();
        GameTest::TearDown();
    }

    cEntity* EntityOf(const char* global)
    {
        const std::string guid = Run(std::string("return ") + global + ":GetGUID()");
        return mGame->GetSimulation()->GetEntityManager()->FindEntity(uint32_t(std::stol(guid)));
    }
    // The text node of the widget on the entity the scripts keep in the global e.
    TextNode* WidgetNode()
    {
        cEntity* entity = EntityOf("e");
        cTextWidget* widget = entity != nullptr ? entity->GetComponent<cTextWidget>() : nullptr;
        return widget != nullptr ? widget->GetNode() : nullptr;
    }
    TextNode* LabelNode()
    {
        cEntity* entity = EntityOf("l");
        cLabelComponent* label = entity != nullptr ? entity->GetComponent<cLabelComponent>() : nullptr;
        return label != nullptr ? label->GetNode() : nullptr;
    }
    bool Logged(const std::string& line)
    {
        for (const std::string& logged : LogLines())
            if (logged.find(line) != std::string::npos)
                return true;
        return false;
    }

    std::string MarkupLines()
    {
        std::string lines;
        for (const std::string& logged : LogLines())
            if (logged.find("AddMarkup") != std::string::npos)
                lines += logged + "\n";
        return lines;
    }

    bool mGpu = false;
};

TEST_F(TextWidgetTest, TheWidgetsTextHangsUnderTheUINodeAndTakesTheScriptsAlignmentNumbers)
{
    ASSERT_EQ(Run("e = TheSim:CreateEntity() e:AddUITransform() w = e:AddTextWidget()"), "");
    TextNode* node = WidgetNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetParent(), EntityOf("e")->GetUINode());
    EXPECT_EQ(node->GetName().GetHash(), HashedString("text").GetHash());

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
    EXPECT_EQ(node->mRenderParams.mAlignV, TextAlignV_Top);
    Run("w:SetVAlign(2) w:SetVAlign(4) w:SetVAlign(-1) w:SetHAlign(3)");
    EXPECT_EQ(node->mRenderParams.mAlignV, TextAlignV_Bottom);
    EXPECT_EQ(node->mRenderParams.mAlignH, TextAlignH_Centre);
}

TEST_F(TextWidgetTest, CursorPositionsCountFromOneAndOutlineAndCutOffsLandInTheParameters)
{
    Run("e = TheSim:CreateEntity() e:AddUITransform() w = e:AddTextWidget() w:SetString('héllo')");
    TextNode* node = WidgetNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Run("return w:GetStringLength()"), "5");

    Run("w:SetEditCursorPos(3)");
    EXPECT_TRUE(node->mShowEditCursor);
    EXPECT_EQ(node->mCursorIndex, 2u);
    // Position 0 is index -1, read as unsigned: the end of the text.
    Run("w:SetCursor(2) w:SetCursor(0)");
    EXPECT_TRUE(node->mShowEditCursor);
    EXPECT_EQ(node->mCursorIndex, 5u);
    // The extreme integers wrap like any other position, without overflowing on the way.
    for (const char* extreme : {"math.mininteger", "math.maxinteger"})
    {
        Run(std::string("w:SetEditCursorPos(2) w:SetEditCursorPos(") + extreme + ")");
        EXPECT_EQ(node->mCursorIndex, 5u) << extreme;
    }
    EXPECT_EQ(Run("return w:GetVerticalCursorMove(-1e10) == w:GetVerticalCursorMove(0)"), "true");
    // Without a position SetCursor hides the cursor; SetEditCursorPos hides it only for nil.
    Run("w:SetCursor()");
    EXPECT_FALSE(node->mShowEditCursor);
    EXPECT_EQ(Run("w:SetEditCursorPos()").rfind("error: ", 0), 0u);
    Run("w:SetEditCursorPos(1) w:SetEditCursorPos(nil)");
    EXPECT_FALSE(node->mShowEditCursor);
    EXPECT_EQ(node->mCursorIndex, 0u);

    Run("w:EnableOutline(true)");
    EXPECT_FLOAT_EQ(node->mRenderParams.mOutlineThreshold, 0.1f);
    Run("w:EnableOutline(false)");
    EXPECT_FLOAT_EQ(node->mRenderParams.mOutlineThreshold, 0.0f);
    Run("w:EnableOutline(0.25)");
    EXPECT_FLOAT_EQ(node->mRenderParams.mOutlineThreshold, 0.25f);

    Run("w:SetSDFThreshold(0.5)");
    EXPECT_FLOAT_EQ(node->mRenderParams.mEdgeThreshold, 0.5f);
    EXPECT_FLOAT_EQ(node->mRenderParams.mBoldThreshold, 0.45f);
    Run("w:SetSDFThreshold(0.5, 0.3)");
    EXPECT_FLOAT_EQ(node->mRenderParams.mBoldThreshold, 0.3f);
}

TEST_F(TextWidgetTest, ImageSpansAreFoundByTextureOrAtlasRegionOrLogged)
{
    AtlasManager* atlases = mGame->GetAtlasManager();
    ASSERT_NE(atlases, nullptr);
    const ResourceHandle atlas = atlases->Load("ui/icons.xml", true, false);
    ASSERT_NE(atlas, INVALID_RESOURCE_HANDLE);
    const ResourceHandle texture = mGame->GetRenderer()->GetTextureManager()->Load("coin.tex", true, false);

    Run("e = TheSim:CreateEntity() e:AddUITransform() w = e:AddTextWidget() w:SetString('a coin')");
    TextNode* node = WidgetNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Run("w:AddMarkup(2, 6, 6, 'ui/icons/coin', 1.5, 2)"), "");
    EXPECT_EQ(Run("w:AddMarkup(0, 1, 6, 'coin.tex')"), "");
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
    EXPECT_EQ(node->GetMarkup().size(), 2u);
    EXPECT_TRUE(Logged("TextNode:AddMarkup: image 'nothing.tex' doesn't exist!"));
    EXPECT_TRUE(Logged("TextNode:AddMarkup: atlas 'ui/gone.xml' doesn't exist!"));
    EXPECT_TRUE(Logged("TextNode:AddMarkup: atlas region 'gem' in 'ui/icons.xml' doesn't exist!"));

    Run("w:ClearMarkup()");
    EXPECT_TRUE(node->GetMarkup().empty());
    mGame->GetRenderer()->GetTextureManager()->Release(texture);
    atlases->Release(atlas);
}

TEST_F(TextWidgetTest, AnEntityWithoutAUINodeGetsNoTextAndTheLogSaysSo)
{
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
    EXPECT_EQ(node->GetName().GetHash(), HashedString("Text").GetHash());
    EXPECT_EQ(node->GetString(), "name");

    Run("lab:Enable(1)");
    EXPECT_TRUE(node->mHidden);
    Run("lab:Enable(true)");
    EXPECT_FALSE(node->mHidden);
    Run("lab:Enable()");
    EXPECT_TRUE(node->mHidden);

    Run("lab:SetColor(2, -1, 0.5)");
    EXPECT_EQ(node->mRenderParams.mGlyphColor, 0xFF8000FFu);
    Run("lab:SetOutlineColor(0, 1, 0)");
    EXPECT_EQ(node->mRenderParams.mOutlineColor, 0xFF00FF00u);

    // The offsets are checked and change nothing.
    EXPECT_EQ(Run("lab:SetUIOffset(1, 2, 3) lab:SetWorldOffset(0, 1, 0)"), "");
    EXPECT_EQ(Run("lab:SetUIOffset(1, 2)").rfind("error: ", 0), 0u);
}

} // namespace
