// A model drawn by its node in a started game on the recording back end: the draw's state, texture stages and
// constants as the recorded frame shows them, what the node puts back after its draw, and the animation draws
// queued before it, which reach the frame ahead of the model. The model effect's fragment shader is replaced
// by one that reads every stage and cliff-light constant, so that each of them is recorded.

#include "recording_game_fixture.h"

#include "animlib/anim_build.h"
#include "animlib/fast_anims.h"
#include "game/render/atlas_manager.h"
#include "gamelib/game_renderer.h"
#include "gamelib/model_component.h"
#include "gamelib/model_node.h"
#include "gamelib/post_processor.h"
#include "modellib/model_manager.h"
#include "platform/gfx/draw_log.h"
#include "renderlib/default_uniforms.h"
#include "renderlib/draw_state_staging.h"
#include "renderlib/shader_constant_set.h"
#include "renderlib/tests/renderer_fixture.h"
#include "renderlib/texture.h"
#include "renderlib/texture_manager.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "zarn/engine.h"
#include "zarn/textures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using renderertest::UniformAtDraw;
using testing::ElementsAre;
using testing::FloatNear;
using testing::Pointwise;

constexpr uint32_t kTextureFlags = 1066;
constexpr uint32_t kTopTextureFlags = 1386;
constexpr uint32_t kShadowFlags = 1024;

// The transpose of a matrix, the order in which the renderer hands matrices to the GPU layer.
std::vector<float> Transposed(const zarn::Matrix4& m)
{
    std::vector<float> out(16);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            out[size_t(column * 4 + row)] = m[row * 4 + column];
    return out;
}

class ModelRenderTest : public gametest::RecordingGameTest
{
protected:
    void SetUp() override
    {
        RecordingGameTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE(mGame->GetModelManager()->GetEffect(), INVALID_RESOURCE_HANDLE);
        mNode = NewModelNode();
        ASSERT_NE(mNode, nullptr);
    }
    // The model effect over a test fragment shader that shows its stages.
    void WriteData() override
    {
        const std::string shaders = ZARN_SOURCE_DIR "/data/shaders/dx11/";
        for (const char* shader : {"model_normal.vs.bin", "modeltest_stages.fs.bin"})
            mRoot.Write(std::string("data/shaders/dx11/") + shader, zarntest::ReadFile(shaders + shader));
        mRoot.Write("data/shaders/model_normal.qsh", "model_normal.vs modeltest_stages.fs");
    }

    // The node of a new world entity's Model component.
    ModelNode* NewModelNode()
    {
        cEntityManager& entities = *mGame->GetSimulation()->GetEntityManager();
        cEntity* entity = entities.CreateEntity();
        entity->CreateWorldNode();
        cModelComponent* model = entities.GetOrCreateComponent<cModelComponent>(entity);
        return model != nullptr ? model->GetNode() : nullptr;
    }
    // The unit triangle, wound so that the model's culling keeps it.
    void GiveTriangle()
    {
        mNode->SetVertexData({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}},
                             {{0, 0}, {0, 1}, {1, 0}});
    }

    // One executed frame in the given pass: the stage's camera, then what the test sets up, the model, and what
    // the test looks at straight after it (before the frame's own flush and its end).
    template <typename Before, typename After> void RenderFrame(RenderPassType pass, Before&& before, After&& after)
    {
        mRenderer->BeginFrame();
        mRenderer->PushStage(5);
        mRenderer->SetMatrix(GameRenderer::Matrix_View, mView);
        mRenderer->SetMatrix(GameRenderer::Matrix_Projection, mProjection);
        mRenderer->SetCurrentPassType(pass);
        before();
        mNode->Render(mRenderer, mWorld, SceneRenderView(), nullptr, 0, 0, false);
        after();
        mRenderer->FlushFastAnims();
        mRenderer->PopStage();
        mRenderer->SetCurrentPassType(RenderPassType_Normal);
        mRenderer->EndFrame();
        zarninternal::Frame();
    }
    template <typename Before> void RenderFrame(RenderPassType pass, Before&& before)
    {
        RenderFrame(pass, before, [] {});
    }
    void RenderFrame() { RenderFrame(RenderPassType_Normal, [] {}); }
    ModelNode* mNode = nullptr;
    zarn::Matrix4 mWorld;
    zarn::Matrix4 mView;
    zarn::Matrix4 mProjection;
};

TEST_F(ModelRenderTest, TheModelDrawsItsWholeMeshWithItsStateStagesAndConstants)
{
    GiveTriangle();
    const ResourceHandle skin = NewTexture("images/skin.tex");
    const ResourceHandle top = NewTexture("images/top.tex");
    ASSERT_EQ(mNode->SetTexture("images/skin.tex", nullptr), ModelNode::kTextureSet);
    ASSERT_EQ(mNode->SetTopTexture("images/top.tex"), ModelNode::kTextureSet);
    ASSERT_EQ(Run("TheSim:SetCliffLightColor(1, 0.2, 0.4) TheSim:SetCliffLightDirection(1, -2, 3)"
                  "TheSim:SetCliffLightWeight(0.75)"),
              "");
    // Three matrices that do not commute, so that any other order of the product shows.
    zarn::Matrix4::MakeTranslationXYZ(mWorld, 1.0f, 2.0f, 3.0f);
    zarn::Matrix4::MakeScaleTranslation(mView, zarn::Vector3(2.0f, 3.0f, 4.0f), zarn::Vector3(-5.0f, 0.5f, 6.0f));
    zarn::Matrix4::MakePerspective(mProjection, 60.0f, 1.5f, 0.5f, 100.0f);
    // The ground-shadow and shadow targets' textures get their GPU objects when the frame first draws into
    // them; a texture without one is never bound.
    ASSERT_TRUE(mRenderer->InitializeTexture(
        mRenderer->GetTextureManager()->GetTexture(mGame->GetGroundShadowRenderBuffer()), 0, nullptr));
    ASSERT_NE(mGame->GetPostProcessor()->GetShadowBuffer(), INVALID_RESOURCE_HANDLE) << "shadows are on at the start";
    ASSERT_TRUE(mRenderer->InitializeTexture(
        mRenderer->GetTextureManager()->GetTexture(mGame->GetPostProcessor()->GetShadowBuffer()), 0, nullptr));

    RenderFrame();

    ASSERT_EQ(Draws().size(), 1u);
    const bgfx::DrawRecord& draw = Draws()[0];
    EXPECT_FALSE(draw.indexed);
    EXPECT_EQ(draw.startVertex, 0u);
    EXPECT_EQ(draw.numVertices, 3u) << "the whole buffer";
    EXPECT_EQ(draw.state & BGFX_STATE_PT_MASK, 0u) << "a triangle list";
    EXPECT_EQ(draw.state & BGFX_STATE_BLEND_MASK,
              BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_ONE, BGFX_STATE_BLEND_INV_SRC_ALPHA))
        << "premultiplied alpha";
    EXPECT_EQ(draw.state & BGFX_STATE_CULL_MASK, BGFX_STATE_CULL_CCW);
    EXPECT_EQ(draw.state & BGFX_STATE_DEPTH_TEST_MASK, BGFX_STATE_DEPTH_TEST_LEQUAL);
    EXPECT_NE(draw.state & BGFX_STATE_WRITE_Z, 0u);
    EXPECT_EQ(std::vector<float>(draw.transform, draw.transform + 16), Transposed(mWorld));

    const struct
    {
        int stage;
        ResourceHandle texture;
        uint32_t flags;
    } stages[] = {
        {0, skin, kTextureFlags},
        {1, top, kTopTextureFlags},
        {4, mGame->GetPostProcessor() != nullptr ? mGame->GetPostProcessor()->GetShadowBuffer() : INVALID_RESOURCE_HANDLE,
         kShadowFlags},
        {5, mGame->GetGroundShadowRenderBuffer(), kShadowFlags},
    };
    for (const auto& stage : stages)
    {
        const bgfx::DrawBinding& bound = draw.bindings[stage.stage];
        if (stage.texture == INVALID_RESOURCE_HANDLE)
        {
            // No shadow buffer: the stage keeps the sampler's default, never a texture of the model's.
            EXPECT_NE(bound.flags, kShadowFlags) << "stage " << stage.stage;
            continue;
        }
        EXPECT_EQ(bound.kind, bgfx::DrawBinding::Texture) << "stage " << stage.stage;
        EXPECT_EQ(bound.handle, GpuTexture(stage.texture)) << "stage " << stage.stage;
        EXPECT_EQ(bound.flags, stage.flags) << "stage " << stage.stage;
        EXPECT_EQ(bound.sampler.idx,
                  zarn::GetBgfxUniformHandle(uint32_t(DefaultUniforms::GetSamplerUniform(stage.stage))).idx)
            << "stage " << stage.stage;
    }

    EXPECT_THAT(UniformAtDraw(draw, "uv_params"), ElementsAre(0, 0, 1, 1)) << "the whole texture";
    zarn::Matrix4 pvw;
    zarn::Matrix4::Multiply(pvw, mView, mWorld);
    zarn::Matrix4::Multiply(pvw, mProjection, pvw);
    EXPECT_THAT(UniformAtDraw(draw, "matrixpvw", bgfx::UniformType::Mat4), Pointwise(FloatNear(1e-5f), Transposed(pvw)))
        << "projection x view x world";
    EXPECT_THAT(UniformAtDraw(draw, "cliff_light_color"),
                Pointwise(FloatNear(1e-6f), std::vector<float>{1.0f, 0.2f, 0.4f, 1.0f}));
    EXPECT_THAT(UniformAtDraw(draw, "cliff_light_direction_ao7vert"), ElementsAre(-1, 2, -3, 0.75f))
        << "the direction as stored (negated), then the weight";
}

// Stage 0 and the texture rectangle for each way a model's texture can be given: a plain texture wins over
// an atlas region set after it, an atlas region maps its own rectangle, and without either stage 0 is left
// with whatever was bound before.
TEST_F(ModelRenderTest, StageZeroAndTheTextureRectangleFollowThePlainTextureThenTheAtlasRegion)
{
    GiveTriangle();
    const ResourceHandle skin = NewTexture("images/skin.tex");
    const ResourceHandle page = NewTexture("images/ui.tex");
    const ResourceHandle earlier = NewTexture("images/earlier.tex");
    mRoot.Write("data/images/ui.xml", "<Atlas><Texture filename='ui.tex'/><Elements>"
                                      "<Element name='button' u1='0.25' v1='0.5' u2='0.75' v2='1'/></Elements></Atlas>");
    AtlasManager& atlases = *mGame->GetAtlasManager();
    const ResourceHandle atlas = atlases.Load("images/ui.xml", true, true);
    ASSERT_NE(atlas, INVALID_RESOURCE_HANDLE);
    const std::vector<float> region = [&]
    {
        const AtlasRegion* found = atlases.GetResource(atlas)->FindRegion(HashString("button"));
        return found != nullptr ? std::vector<float>(found->mUVParams, found->mUVParams + 4) : std::vector<float>{};
    }();
    ASSERT_EQ(region.size(), 4u);
    ASSERT_NE(region, (std::vector<float>{0, 0, 1, 1}));

    const struct
    {
        const char* name;
        const char* texture; // set without a region first, when given
        bool atlas;          // then the atlas region
        ResourceHandle stageZero;
        std::vector<float> rectangle;
    } cases[] = {
        {"nothing set", nullptr, false, earlier, {0, 0, 1, 1}},
        {"a plain texture", "images/skin.tex", false, skin, {0, 0, 1, 1}},
        {"an atlas region", nullptr, true, page, region},
        {"a plain texture, then an atlas region", "images/skin.tex", true, skin, {0, 0, 1, 1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        mNode = NewModelNode();
        ASSERT_NE(mNode, nullptr);
        GiveTriangle();
        if (c.texture != nullptr)
        {
            ASSERT_EQ(mNode->SetTexture(c.texture, nullptr), ModelNode::kTextureSet);
        }
        if (c.atlas)
        {
            ASSERT_EQ(mNode->SetTexture("images/ui.xml", "button"), ModelNode::kTextureSet);
        }

        RenderFrame(RenderPassType_Normal, [&] { mRenderer->SetTexture(0, earlier, kTextureFlags); });

        ASSERT_EQ(Draws().size(), 1u);
        EXPECT_EQ(Draws()[0].bindings[0].kind, bgfx::DrawBinding::Texture);
        EXPECT_EQ(Draws()[0].bindings[0].handle, GpuTexture(c.stageZero));
        EXPECT_THAT(UniformAtDraw(Draws()[0], "uv_params"), Pointwise(FloatNear(1e-6f), c.rectangle));
    }
    atlases.Release(atlas);
}

TEST_F(ModelRenderTest, AfterItsDrawTheModelPutsBackTheConstantsAndStencilOpsAndLeavesItsFixedState)
{
    GiveTriangle();
    NewTexture("images/top.tex");
    ASSERT_EQ(mNode->SetTopTexture("images/top.tex"), ModelNode::kTextureSet);
    const float earlierRectangle[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    const float earlierColor[4] = {9, 9, 9, 9};
    const uint32_t rectangleHash = HashString("uv_params");
    const uint32_t pvwHash = HashString("matrixpvw");
    const uint32_t colorHash = HashString("cliff_light_color");
    const uint32_t directionHash = HashString("cliff_light_direction_ao7vert");
    zarn::Matrix4 earlierMatrix;
    zarn::Matrix4::MakeScaleXYZ(earlierMatrix, 7.0f, 7.0f, 7.0f);
    RenderState after;
    int32_t stencilOps[3] = {};
    int32_t stencilFunction[3] = {};
    // The top value of each constant straight after the draw; empty when the constant holds none.
    std::vector<float> rectangle, pvw, color, direction;

    RenderFrame(
        RenderPassType_Normal,
        [&]
        {
            mRenderer->PushShaderConstant(23, 4, earlierRectangle);
            mRenderer->PushNamedShaderConstantMatrix(pvwHash, earlierMatrix);
            mRenderer->PushNamedShaderConstant(colorHash, 4, earlierColor);
            mRenderer->SetStencilOp(StencilOp_Zero, StencilOp_Replace, StencilOp_Invert);
            mRenderer->SetStencilFunc(TestFunction_Equal, 3, 7);
            mRenderer->SetStencilEnabled(true);
        },
        [&]
        {
            after = mRenderer->GetRenderState();
            mRenderer->GetStencilOp(stencilOps[0], stencilOps[1], stencilOps[2]);
            mRenderer->GetStencilFunc(stencilFunction[0], stencilFunction[1], stencilFunction[2]);
            const ShaderConstantSet& constants = *mRenderer->GetShaderConstantSet();
            for (auto [hash, out] : {std::pair{rectangleHash, &rectangle}, std::pair{pvwHash, &pvw},
                                     std::pair{colorHash, &color}, std::pair{directionHash, &direction}})
            {
                uint32_t count = 0;
                const float* values = constants.Find(hash, count);
                if (values != nullptr)
                    out->assign(values, values + count);
            }
        });

    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_THAT(stencilOps, ElementsAre(StencilOp_Zero, StencilOp_Replace, StencilOp_Invert));
    EXPECT_THAT(stencilFunction, ElementsAre(TestFunction_Off, 50, 50));
    EXPECT_FALSE(after.mStencilEnabled);
    EXPECT_FALSE(after.mDepth.mWrite);
    EXPECT_EQ(after.mDepth.mFunction, TestFunction_Off);
    EXPECT_EQ(after.mTextures[1], INVALID_RESOURCE_HANDLE) << "the top texture is unbound";
    EXPECT_EQ(after.mTextures[5], mGame->GetGroundShadowRenderBuffer()) << "the ground shadow stays bound";

    // Every pushed constant is popped: what was there before shows again, and what was not is gone.
    EXPECT_THAT(rectangle, ElementsAre(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(pvw, Transposed(earlierMatrix));
    EXPECT_THAT(color, ElementsAre(9, 9, 9, 9));
    EXPECT_TRUE(direction.empty());
}

// The animation draws queued before a model reach the frame ahead of it; a pass other than the primary one
// still flushes them without drawing the model, and a node without a mesh leaves them queued.
TEST_F(ModelRenderTest, QueuedAnimationDrawsAreFlushedAheadOfTheModel)
{
    FastAnims* batcher = mRenderer->GetFastAnims();
    ASSERT_NE(batcher, nullptr);
    std::vector<FileBuildVertex> vertices(6, FileBuildVertex{0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f});
    Build build(nullptr);
    build.CreateVertices(uint32_t(vertices.size()), vertices.data());

    const struct
    {
        const char* name;
        RenderPassType pass;
        bool mesh;
        uint32_t queuedAfterTheModel;
        std::vector<bool> animationDraws; // per recorded draw: the symbol's batch (true) or the model
    } cases[] = {
        {"the primary pass", RenderPassType_Normal, true, 0, {true, false}},
        {"the shadow pass", RenderPassType_Shadow, true, 0, {true}},
        {"the rim pass", RenderPassType_Rim, true, 0, {true}},
        // The frame's own flush draws it afterwards.
        {"no mesh", RenderPassType_Normal, false, 1, {true}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        mNode = NewModelNode();
        ASSERT_NE(mNode, nullptr);
        if (c.mesh)
            GiveTriangle();
        uint32_t queued = 0;

        RenderFrame(
            c.pass,
            [&]
            {
                // Any effect with a program draws the queued symbol.
                mRenderer->SetEffect(mGame->GetModelManager()->GetEffect());
                batcher->AddDraw(zarn::Matrix4(), 0, 6, &build);
            },
            [&] { queued = batcher->GetQueuedDraws(); });

        EXPECT_EQ(queued, c.queuedAfterTheModel);
        std::vector<bool> animationDraws;
        for (const bgfx::DrawRecord& draw : Draws())
            animationDraws.push_back(draw.bindings[FastAnims::kInstanceStage].kind == bgfx::DrawBinding::Buffer);
        EXPECT_EQ(animationDraws, c.animationDraws);
    }
}

} // namespace
