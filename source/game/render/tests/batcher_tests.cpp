// The quad batcher and the interface's render assets on the recording back end: runs of quads of one state
// become one draw, a change of state splits them, quads are the transformed unit square with their texture
// rectangles, a flush draws with the batch's state and gives the renderer's stacks back, and the animation
// effect follows the optimisation level.

#include "game_renderer_fixture.h"

#include "animlib/anim_optimization.h"
#include "game/render/batcher.h"
#include "game/render/ui_render_asset_manager.h"
#include "mathlib/color_transform.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/default_uniforms.h"
#include "renderlib/effect_manager.h"
#include "renderlib/hw_buffer.h"
#include "renderlib/shader_constant_set.h"
#include "renderlib/texture_manager.h"
#include "renderlib/vertex_description.h"
#include "zarn/shaders.h"
#include "zarn/views.h"
#include "zarn_sys/file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace
{

using testing::ElementsAre;
using testing::ElementsAreArray;

const float kWholeTexture[4] = {0.0f, 0.0f, 1.0f, 1.0f};

class BatcherTest : public gamerendertest::RecordingGameRendererTest
{
protected:
    void SetUp() override
    {
        gamerendertest::RecordingGameRendererTest::SetUp();
        DefaultUniforms::InitSamplers();
        ASSERT_NE(mRenderer.GetUIRenderAssetManager(), nullptr);
        mAssets = mRenderer.GetUIRenderAssetManager();
        mBatcher = mAssets->GetBatcher();
        ASSERT_NE(mAssets->GetUIEffect(), INVALID_RESOURCE_HANDLE);
        mBatcher->SetEffect(mAssets->GetUIEffect());
        mRenderer.PushStage(7);
    }

    void TearDown() override
    {
        mRenderer.PopStage();
        DefaultUniforms::ReleaseDefaultUniforms();
        gamerendertest::RecordingGameRendererTest::TearDown();
    }

    static zarn::Matrix4 Placed(float x, float y, float width, float height)
    {
        zarn::Matrix4 m;
        zarn::Matrix4::MakeScaleTranslation(m, zarn::Vector3{width, height, 1.0f}, zarn::Vector3{x, y, 0.0f});
        return m;
    }

    void AddQuad() { mBatcher->AddQuad(zarn::Matrix4(), 0xFFFFFFFFu, kWholeTexture); }

    std::vector<uint32_t> DrawnVertexCounts() const
    {
        std::vector<uint32_t> counts;
        for (const bgfx::DrawRecord& draw : Draws())
            counts.push_back(draw.numVertices);
        return counts;
    }

    // The values of a uniform at a draw of the last frame; empty when that draw's program has none.
    std::vector<float> UniformAt(size_t draw, const char* name, bgfx::UniformType::Enum type = bgfx::UniformType::Vec4)
    {
        const uint32_t id = zarn::CreateUniform(name, type, 1);
        const bgfx::UniformHandle handle = zarn::GetBgfxUniformHandle(id);
        zarn::DestroyUniform(id);
        const bgfx::DrawLog& log = bgfx::getDrawLog();
        if (draw >= log.draws.size())
            return {};
        const bgfx::RecordedUniform* uniform = log.findUniform(log.draws[draw], handle);
        if (uniform == nullptr)
            return {};
        const float* values = log.uniformValues(*uniform);
        return std::vector<float>(values, values + uniform->valueCount);
    }

    UIRenderAssetManager* mAssets = nullptr;
    Batcher* mBatcher = nullptr;
};

TEST_F(BatcherTest, RunsOfOneStateAreOneDrawAndEveryChangeOfStateSplitsThem)
{
    const struct
    {
        const char* name;
        std::function<void(Batcher&, const std::function<void()>&)> steps;
        std::vector<uint32_t> vertices;
    } cases[] = {
        {"two quads, no change", [](Batcher&, const std::function<void()>& quad) { quad(), quad(); }, {12}},
        {"the blend mode changed between them",
         [](Batcher& b, const std::function<void()>& quad) {
             quad();
             b.SetBlendMode(BlendMode_Additive);
             quad();
         },
         {6, 6}},
        {"a setter that puts back what was there",
         [](Batcher& b, const std::function<void()>& quad) {
             quad();
             b.SetBlendMode(BlendMode_Additive);
             b.SetBlendMode(BlendMode_Premultiplied);
             b.SetScissor(1, 2, 3, 4);
             b.ClearScissor();
             quad();
         },
         // ClearScissor leaves the width and height it had: the state is not the one before.
         {6, 6}},
        {"a texture and a colour write",
         [](Batcher& b, const std::function<void()>& quad) {
             quad();
             b.SetTexture(1, 3);
             quad();
             b.SetColorWrite(false);
             quad();
             quad();
         },
         {6, 6, 12}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.steps(*mBatcher, [this] { AddQuad(); });
        mBatcher->Flush();
        Frame();
        mRenderer.PushStage(7);
        EXPECT_EQ(DrawnVertexCounts(), c.vertices);
        // Back to the defaults for the next case.
        mBatcher->SetBlendMode(BlendMode_Premultiplied);
        mBatcher->SetTexture(1, -1);
        mBatcher->SetColorWrite(true);
        mBatcher->SetScissor(-1, -1, -1, -1);
        mBatcher->Flush();
        mRenderer.PopStage();
    }
}

// The GPU layer reads each batch's own list where it lies, and the lists come back for later frames: every
// batch of every frame draws exactly the vertices its quads wrote, a list grown past its reserve included.
TEST_F(BatcherTest, EveryBatchDrawsTheBytesItsQuadsWrote)
{
    using Bytes = std::vector<uint8_t>;
    const auto queued = [this]
    {
        const auto* first = reinterpret_cast<const uint8_t*>(mBatcher->GetQueuedVertices());
        return Bytes(first, first + mBatcher->GetQueuedVertexCount() * sizeof(BatchVertex));
    };
    const auto liveBuffers = []
    {
        std::vector<Bytes> all;
        for (uint32_t handle = 0; handle < bgfx::kInvalidHandle; ++handle)
            if (const Bytes* bytes = bgfx::getVertexBufferBytes(bgfx::VertexBufferHandle{uint16_t(handle)}))
                all.push_back(*bytes);
        return all;
    };
    const uint32_t quadsPerBatch[] = {1, 200, 2};
    for (int frame = 0; frame < 3; ++frame)
    {
        SCOPED_TRACE(frame);
        std::vector<Bytes> drawn;
        for (size_t batch = 0; batch < std::size(quadsPerBatch); ++batch)
        {
            mBatcher->SetBlendMode(batch % 2 == 0 ? BlendMode_Premultiplied : BlendMode_Additive);
            for (uint32_t quad = 0; quad < quadsPerBatch[batch]; ++quad)
                mBatcher->AddQuad(Placed(float(quad + frame), float(batch), 2, 3), 0x01020304u * (quad + 1),
                                  kWholeTexture);
            drawn.push_back(queued());
            mBatcher->Flush();
        }
        Frame();
        EXPECT_EQ(DrawnVertexCounts(), (std::vector<uint32_t>{6, 1200, 12}));
        const std::vector<Bytes> live = liveBuffers();
        for (size_t batch = 0; batch < drawn.size(); ++batch)
            EXPECT_NE(std::find(live.begin(), live.end(), drawn[batch]), live.end()) << "batch " << batch;
    }
}

TEST_F(BatcherTest, StatesCompareByTheirFieldsAndNeverByThePaddingBetweenThem)
{
    alignas(BatchState) unsigned char dirty[sizeof(BatchState)];
    std::memset(dirty, 0xA5, sizeof(dirty));
    const BatchState* fromDirtyMemory = new (dirty) BatchState();
    const BatchState clean;
    EXPECT_TRUE(*fromDirtyMemory == clean);
    BatchState other;
    other.mStencilRef = 1;
    EXPECT_FALSE(other == clean);
    other = clean;
    other.mColorMatrix[5] = 0.5f;
    EXPECT_FALSE(other == clean);
}

TEST_F(BatcherTest, TheFourFloatParameterLastsForTheFirstBatchThatDrawsAfterIt)
{
    mBatcher->SetEffect(mAssets->GetGradientEffect());
    AddQuad();
    mBatcher->SetVec4Param(0.25f, 0.5f, 0.75f, 2.0f);
    AddQuad();
    AddQuad();
    AddQuad();
    mBatcher->Flush();
    Frame();
    EXPECT_EQ(DrawnVertexCounts(), (std::vector<uint32_t>{6, 6, 12}));
    // The first draw was queued before the parameter was set; the middle one carries it; the last batch has
    // it off again (the GPU layer's uniform then keeps whatever it was last given).
    EXPECT_THAT(UniformAt(0, "image_params"), ElementsAre(0, 0, 0, 0));
    EXPECT_THAT(UniformAt(1, "image_params"), ElementsAre(0.25f, 0.5f, 0.75f, 2.0f));
    EXPECT_FALSE(mBatcher->GetBatchState().mVec4ParamOn);
    EXPECT_FALSE(mBatcher->GetNextState().mVec4ParamOn);
}

TEST_F(BatcherTest, AQuadIsTheUnitSquareThroughItsTransformWithItsTextureRectangles)
{
    const float uv[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    const BatchVertex* unit = mBatcher->AddQuad(zarn::Matrix4(), 0x11223344u, uv);
    const float corners[6][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(unit[i].x, corners[i][0]);
        EXPECT_EQ(unit[i].y, corners[i][1]);
        EXPECT_EQ(unit[i].z, 0.0f);
        // The minimum corner takes (u min, v min), the maximum corner (u max, v max); the second pair follows
        // the first when no second rectangle is given.
        EXPECT_EQ(unit[i].u0, corners[i][0] < 0 ? 0.1f : 0.3f);
        EXPECT_EQ(unit[i].v0, corners[i][1] < 0 ? 0.2f : 0.4f);
        EXPECT_EQ(unit[i].u1, unit[i].u0);
        EXPECT_EQ(unit[i].v1, unit[i].v0);
        EXPECT_EQ(unit[i].colour, 0x11223344u);
    }

    // Scaled and moved, with its own second rectangle.
    const float uv2[4] = {0.5f, 0.6f, 0.7f, 0.8f};
    const BatchVertex* placed = mBatcher->AddQuad(Placed(10, 20, 4, 2), 0u, uv, uv2);
    EXPECT_EQ(placed[2].x, 12.0f);
    EXPECT_EQ(placed[2].y, 21.0f);
    EXPECT_EQ(placed[5].x, 8.0f);
    EXPECT_EQ(placed[5].u1, 0.5f);
    EXPECT_EQ(placed[5].v1, 0.8f);

    // A projective transform is divided by its w: here w = 2 everywhere.
    zarn::Matrix4 halving;
    halving[15] = 2.0f;
    halving[3] = 4.0f;
    const BatchVertex* projected = mBatcher->AddQuad(halving, 0u, uv);
    EXPECT_EQ(projected[1].x, (0.5f + 4.0f) / 2.0f);
    EXPECT_EQ(projected[1].y, -0.25f);
    EXPECT_EQ(mBatcher->GetQueuedVertexCount(), 18u);
}

// A scissor without area clips its quads away, however it came to have none: a node scissored wholly outside
// the window or its parent is left with a width or height of 0 or less. One reaching past the view's left or
// top edge keeps the part inside.
TEST_F(BatcherTest, AScissorWithoutAreaDrawsNothingAndOnePastTheEdgeKeepsWhatIsInside)
{
    zarn::SetViewRect(0, 0, 1280, 720);
    const struct
    {
        const char* what;
        int16_t x, y, width, height;
        bool drawn;
        uint16_t left, drawnWidth;
    } cases[] = {
        {"a negative width", 75, 50, -50, 25, false, 0, 0},
        {"a negative height", 75, 50, 50, -25, false, 0, 0},
        {"both negative at the corner", 0, 0, -5, -5, false, 0, 0},
        {"no area at the corner", 0, 0, 0, 0, false, 0, 0},
        {"past the left edge", -10, 5, 30, 20, true, 0, 20},
        {"inside", 75, 50, 50, 25, true, 75, 50},
    };
    for (const auto& c : cases)
    {
        mBatcher->SetScissor(c.x, c.y, c.width, c.height);
        AddQuad();
        mBatcher->Flush();
        Frame();
        ASSERT_EQ(Draws().size(), 1u) << c.what;
        const bgfx::DrawRecord& draw = Draws()[0];
        EXPECT_TRUE(draw.scissorSet) << c.what;
        const bool area = draw.scissor[2] > 0 && draw.scissor[3] > 0;
        EXPECT_EQ(area, c.drawn) << c.what << ": " << draw.scissor[0] << ", " << draw.scissor[1] << ", "
                                 << draw.scissor[2] << ", " << draw.scissor[3];
        if (c.drawn)
        {
            EXPECT_EQ(draw.scissor[0], c.left) << c.what;
            EXPECT_EQ(draw.scissor[2], c.drawnWidth) << c.what;
        }
    }
}

TEST_F(BatcherTest, AFlushDrawsWithTheBatchStateAndGivesTheRendererItsStacksBack)
{
    const uint32_t pixel = 0xFFFFFFFFu;
    const ResourceHandle texture = mRenderer.GetTextureManager()->AddFromMemory(
        "white", 1, 1, 1, false, TextureFormat::RGBA8, TextureUsage::Default, &pixel, 4);
    ASSERT_NE(texture, INVALID_RESOURCE_HANDLE);
    const uint32_t freeConstants = mRenderer.GetShaderConstantSet()->GetFreeConstantIdx();
    mBatcher->SetTexture(0, texture);
    mBatcher->SetBlendMode(BlendMode_None);
    mBatcher->SetScissor(4, 5, 6, 7);
    mBatcher->SetVec2Param(0.5f, 1.0f);
    cColorTransform tint;
    tint.SetMultColor(0xFF0000FFu);
    mBatcher->SetColorMatrix(tint);
    AddQuad();
    // Set after the quad: part of the next batch only.
    mBatcher->SetBlendMode(BlendMode_Additive);
    mBatcher->Flush();

    ScissorRect scissor;
    mRenderer.GetScissor(scissor);
    EXPECT_EQ(scissor.mEnabled, 0u) << "the scissor is popped";
    EXPECT_EQ(mRenderer.GetShaderConstantSet()->GetFreeConstantIdx(), freeConstants);
    EXPECT_EQ(mBatcher->GetQueuedVertexCount(), 0u);
    EXPECT_EQ(mBatcher->GetBatchState().mBlendMode, BlendMode_Additive);
    Frame();

    ASSERT_EQ(Draws().size(), 1u);
    const bgfx::DrawRecord& draw = Draws()[0];
    EXPECT_EQ(draw.numVertices, 6u);
    EXPECT_TRUE(draw.scissorSet);
    EXPECT_EQ(draw.bindings[0].kind, bgfx::DrawBinding::Texture);
    EXPECT_EQ(draw.bindings[0].flags, BatchState::kDefaultSamplerFlags);
    EXPECT_EQ(draw.state & BGFX_STATE_BLEND_MASK, 0u) << "drawn unblended, as the batch was set";
    const std::vector<float> colour = UniformAt(0, "color_mat", bgfx::UniformType::Mat4);
    ASSERT_EQ(colour.size(), 16u);
    EXPECT_EQ(colour[0], 1.0f);
    EXPECT_EQ(colour[5], 0.0f) << "the tint's green is 0";
    mRenderer.GetTextureManager()->Release(texture);
}

TEST_F(BatcherTest, AnEmptyFlushOnlyTakesTheNextStateUp)
{
    mBatcher->SetBlendMode(BlendMode_Alpha);
    mBatcher->Flush();
    Frame();
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(mBatcher->GetBatchState().mBlendMode, BlendMode_Alpha);
    EXPECT_TRUE(mBatcher->GetBatchState() == mBatcher->GetNextState());

    // A parameter set on an empty list stays on for the quads that follow it: one draw, all of them with it.
    mBatcher->SetEffect(mAssets->GetGradientEffect());
    mBatcher->SetVec4Param(0.25f, 0.5f, 0.75f, 2.0f);
    AddQuad();
    AddQuad();
    AddQuad();
    mBatcher->Flush();
    Frame();
    EXPECT_EQ(DrawnVertexCounts(), (std::vector<uint32_t>{18}));
    EXPECT_THAT(UniformAt(0, "image_params"), ElementsAre(0.25f, 0.5f, 0.75f, 2.0f));
    EXPECT_FALSE(mBatcher->GetNextState().mVec4ParamOn);
}

TEST_F(BatcherTest, AMissingEffectIsReportedAndItsBatchIsEmptiedWithoutADraw)
{
    mBatcher->SetEffect(INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mLog.Count("Unimplemented shader"), 1u);
    AddQuad();
    mBatcher->Flush();
    EXPECT_EQ(mBatcher->GetQueuedVertexCount(), 0u);
    Frame();
    EXPECT_TRUE(Draws().empty());
}

TEST_F(BatcherTest, OnlySamplersZeroToThreeTakeATexture)
{
    mBatcher->SetTexture(3, 9);
    EXPECT_EQ(mBatcher->GetNextState().mTextures[3], 9);
    for (int32_t sampler : {4, -1})
    {
        SCOPED_TRACE(sampler);
        const BatchState before = mBatcher->GetNextState();
        mBatcher->SetTexture(sampler, 9);
        EXPECT_TRUE(mBatcher->GetNextState() == before);
    }
    EXPECT_EQ(mLog.CountContaining("sampler < MAX_NUM_TEXTURES"), 1u);
}

TEST_F(BatcherTest, TheUnitQuadBufferAndTheVertexLayouts)
{
    const VertexBuffer* quad = mRenderer.GetVertexBufferManager()->GetResource(mAssets->GetQuadVertexBuffer());
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->GetCount(), 6u);
    EXPECT_EQ(quad->GetStride(), 24u);
    EXPECT_EQ(quad->GetUsage(), 9);
    Frame();
    const std::vector<uint8_t>* bytes = bgfx::getVertexBufferBytes(quad->GetVertexBufferHandle());
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(bytes->size(), 6u * sizeof(UIQuadVertex));
    std::vector<UIQuadVertex> vertices(6);
    std::memcpy(vertices.data(), bytes->data(), bytes->size());
    const float expected[6][5] = {{-0.5f, -0.5f, 0, 0, 0}, {0.5f, -0.5f, 0, 1, 0}, {0.5f, 0.5f, 0, 1, 1},
                                  {-0.5f, -0.5f, 0, 0, 0}, {0.5f, 0.5f, 0, 1, 1},  {-0.5f, 0.5f, 0, 0, 1}};
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_THAT((std::vector<float>{vertices[i].x, vertices[i].y, vertices[i].z, vertices[i].u, vertices[i].v}),
                    ElementsAreArray(expected[i]));
        EXPECT_EQ(vertices[i].colour, 0xFFFFFFFFu);
    }
    VertexDescriptionManager* descriptions = mRenderer.GetVertexDescriptionManager();
    EXPECT_EQ(descriptions->GetResource(descriptions->FindHandle("UIRenderAssetManagerVD"))->GetStride(), 24u);
    EXPECT_EQ(descriptions->GetResource(descriptions->FindHandle("BatcherVD"))->GetStride(), 32u);
}

// The interface's animation effect in the variant of the level in force when the assets are made.
class UIRenderAssetTest : public gamerendertest::RecordingGameRendererTest
{
protected:
    void TearDown() override
    {
        sCollateAnims = mCollate;
        sReatlasAnims = mReatlas;
        gamerendertest::RecordingGameRendererTest::TearDown();
    }

    bool mCollate = sCollateAnims;
    bool mReatlas = sReatlasAnims;
};

TEST_F(UIRenderAssetTest, TheAnimationEffectIsTheVariantOfTheOptimisationLevel)
{
    const struct
    {
        int32_t level;
        const char* effect;
    } cases[] = {
        {0, "shaders/ui_anim.qsh"},
        {1, "shaders/ui_anim_collate_anim.qsh"},
        {2, "shaders/ui_anim_collate_tex.qsh"},
        {7, "shaders/ui_anim_collate_tex.qsh"},
        // A negative level changes nothing: the level before stays.
        {-1, "shaders/ui_anim_collate_tex.qsh"},
    };
    EffectManager* effects = mRenderer.GetEffectManager();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.level);
        SetAnimOptimizationLevel(c.level);
        UIRenderAssetManager assets(&mRenderer);
        ASSERT_NE(assets.GetAnimEffect(), INVALID_RESOURCE_HANDLE);
        EXPECT_EQ(effects->FindHandle(c.effect), assets.GetAnimEffect());
    }
    SetAnimOptimizationLevel(0);
    SetAnimOptimizationLevel(-1);
    UIRenderAssetManager plain(&mRenderer);
    EXPECT_EQ(effects->FindHandle("shaders/ui_anim.qsh"), plain.GetAnimEffect());
}

TEST_F(UIRenderAssetTest, AVariantThatDoesNotLoadLeavesOnlyItsOwnHandleEmpty)
{
    // The newest mount is searched first: its variant names one shader where an effect names two.
    zarntest::TempDir newer;
    newer.Write("shaders/ui_anim_collate_anim.qsh", "one.vs\n");
    zarn::MountDirectory(newer.Str().c_str(), nullptr, false);
    SetAnimOptimizationLevel(1);
    UIRenderAssetManager assets(&mRenderer);
    EXPECT_EQ(assets.GetAnimEffect(), INVALID_RESOURCE_HANDLE);
    EXPECT_GE(mLog.CountContaining("ui_anim_collate_anim"), 1u);
    for (ResourceHandle other : {assets.GetUIEffect(), assets.GetGradientEffect(), assets.GetYUVEffect(),
                                 assets.GetAnimGradientEffect()})
        EXPECT_NE(other, INVALID_RESOURCE_HANDLE);
    EXPECT_NE(assets.GetBatcher(), nullptr);
}

} // namespace
