// Interface widgets drawn for real: the game's renderer on the OpenGL back end under SDL's offscreen driver
// draws the interface scene graph of script-made entities, and the frame read back shows a right-anchored image
// to the left of its entity's position only, and a child's image only inside its parent's scissor.

#include "game_test_support.h"

#include "game/render/batcher.h"
#include "game/render/scene_graph_node.h"
#include "game/render/ui_render_asset_manager.h"
#include "renderlib/tests/gl_renderer_fixture.h"
#include "renderlib/texture_manager.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "zarn/engine.h"
#include "zarn/views.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

constexpr uint16_t kSide = 64;

class UIWidgetDrawTest : public gametest::GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        mGl.Start("interface widget test", kSide, kSide, &mCallback);
        if (IsSkipped() || HasFatalFailure())
            return;
        WriteGameEffects();
        WriteCompiledShaders("glsl");
        StartGame();
    }

    void TearDown() override
    {
        DestroyGame();
        mGl.Stop();
        GameTest::TearDown();
    }

    // The interface node of the entity in the script global.
    SceneGraphNode* UINodeOf(const std::string& global)
    {
        const std::string guid = Run("return " + global + ":GetGUID()");
        cEntity* entity = mGame->GetSimulation()->GetEntityManager()->FindEntity(uint32_t(std::stoul(guid)));
        return entity != nullptr ? entity->GetUINode() : nullptr;
    }

    // Two frames of the interface subtrees of top-level entities drawn as the frame draws its interface: the
    // items in collection order, each with its scissor, then the batcher flushed. The subtrees are walked from
    // their tops under a projection of the test's own, one interface unit a pixel, the origin at the centre,
    // y up (the game's own frame, with the origin at the window's corner, is drawn in frame_render_gl_tests).
    void DrawInterface(const std::vector<SceneGraphNode*>& tops)
    {
        GameRenderer& renderer = *mGame->GetRenderer();
        zarn::Matrix4 projection;
        zarn::Matrix4::MakeOrthographic(projection, -kSide / 2.0f, kSide / 2.0f, kSide / 2.0f, -kSide / 2.0f, 1000.0f,
                                        -1000.0f);
        const zarn::Matrix4 view;
        const SceneRenderView renderView(projection, view);
        for (int frame = 0; frame < 2; ++frame)
        {
            renderer.BeginFrame();
            zarn::SetViewRect(0, 0, kSide, kSide);
            renderer.PushStage(7);
            renderer.SetMatrix(GameRenderer::Matrix_Projection, projection);
            renderer.SetMatrix(GameRenderer::Matrix_View, view);
            renderer.SetCurrentPassType(RenderPassType_Normal);
            std::vector<SceneRenderItem> items;
            uint8_t stencilCounter = 1;
            for (SceneGraphNode* top : tops)
                top->CollectRenderItems(renderView, zarn::Matrix4(), items, projection, view, kSide, kSide,
                                        SceneRenderItem::kNoInheritedKey, nullptr, 0, false, 0, &stencilCounter);
            for (const SceneRenderItem& item : items)
                item.mNode->Render(&renderer, item.mWorld, renderView, &item.mScissor, item.mStencilRef,
                                   item.mStencilWriteMode, item.mStencilTest != 0);
            renderer.GetUIRenderAssetManager()->GetBatcher()->Flush();
            renderer.PopStage();
            if (frame == 1)
                bgfx::requestScreenShot(BGFX_INVALID_HANDLE, "frame");
            renderer.EndFrame();
            zarninternal::Frame();
        }
    }

    // R, G, B of the pixel at interface point (x, y).
    std::vector<int> At(float x, float y) const
    {
        const uint8_t* p = mCallback.At(uint32_t(x + kSide / 2.0f), uint32_t(kSide / 2.0f - y));
        return {p[2], p[1], p[0]};
    }

    renderertest::CaptureCallback mCallback;
    renderertest::OffscreenGraphics mGl;
};

TEST_F(UIWidgetDrawTest, ARightAnchoredImageAndAScissoredChildShowWhereTheirLayoutSays)
{
    TextureManager* textures = mGame->GetRenderer()->GetTextureManager();
    const ResourceHandle texture = AddWhiteTexture("white");
    ASSERT_NE(texture, INVALID_RESOURCE_HANDLE);
    // Red, 16 x 16, its right edge on its entity at (-8, 16): x -24..-8, y 8..24.
    // Blue, 32 x 32, centred on its parent at (8, -16), whose scissor keeps x 0..16 and y -24..-8 of it.
    EXPECT_EQ(Run("red = TheSim:CreateEntity() red_t = red:AddUITransform() red_w = red:AddImageWidget() "
                  "red_w:SetTexture(0, 'white', 0) red_w:SetSize(16, 16) red_w:SetHAnchor(2) "
                  "red_w:SetMultColor(1, 0, 0, 1) red_t:SetPosition(-8, 16) "
                  "clip = TheSim:CreateEntity() clip_t = clip:AddUITransform() clip_t:SetPosition(8, -16) "
                  "clip_t:SetScissor(-8, -8, 16, 16) "
                  "blue = TheSim:CreateEntity() blue:SetParent(clip) blue_t = blue:AddUITransform() "
                  "blue_w = blue:AddImageWidget() blue_w:SetTexture(0, 'white', 0) blue_w:SetSize(32, 32) "
                  "blue_w:SetMultColor(0, 0, 1, 1)"),
              "");
    const std::vector<SceneGraphNode*> tops = {UINodeOf("red"), UINodeOf("clip")};
    ASSERT_NE(tops[0], nullptr);
    ASSERT_NE(tops[1], nullptr);
    DrawInterface(tops);
    ASSERT_EQ(mCallback.mWidth, kSide);
    ASSERT_EQ(mCallback.mHeight, kSide);

    const struct
    {
        const char* where;
        float x, y;
        std::vector<int> rgb;
    } expected[] = {
        {"inside the red image", -16, 16, {255, 0, 0}},
        {"near its right edge", -10, 10, {255, 0, 0}},
        {"right of the entity: a centred image would reach here", -5, 16, {0, 0, 0}},
        {"left of the red image", -27, 16, {0, 0, 0}},
        {"inside the scissor", 8, -16, {0, 0, 255}},
        {"at the scissor's corner", 1, -23, {0, 0, 255}},
        {"image left of the scissor", -3, -16, {0, 0, 0}},
        {"image right of the scissor", 20, -16, {0, 0, 0}},
        {"image above the scissor", 8, -4, {0, 0, 0}},
        {"image below the scissor", 8, -28, {0, 0, 0}},
    };
    for (const auto& e : expected)
        EXPECT_EQ(At(e.x, e.y), e.rgb) << e.where << " (" << e.x << ", " << e.y << ")";
    textures->Release(texture);
}

} // namespace
