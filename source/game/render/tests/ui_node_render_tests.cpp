// The interface's image, nine-slice and radial progress nodes drawing on the recording back end: images take the
// size of their region, put their quad into the batcher where their anchors and UV scale say, with the state
// they were given, only in the normal pass and only while what they show still exists; a handed texture is held;
// the two mesh nodes draw after what was batched before them, with their atlas texture, brightness map and
// colour write, and nothing without their atlas.

#include "game_renderer_fixture.h"

#include "game/render/atlas_manager.h"
#include "game/render/batcher.h"
#include "game/render/image_node.h"
#include "game/render/nine_slice_node.h"
#include "game/render/radial_progress_node.h"
#include "game/render/ui_render_asset_manager.h"
#include "renderlib/default_uniforms.h"
#include "renderlib/effect_manager.h"
#include "renderlib/texture_manager.h"
#include "support/texture_files.h"
#include "util/string_hash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using testing::ElementsAre;
using testing::ElementsAreArray;

constexpr const char* kAtlas = "images/ui.xml";

// A 256 x 256 atlas texture: "wide" is 64 x 32 pixels at its top left, "square" 64 x 64 further right.
class UINodeRenderTest : public gamerendertest::RecordingGameRendererTest
{
protected:
    void SetUp() override
    {
        gamerendertest::RecordingGameRendererTest::SetUp();
        DefaultUniforms::InitSamplers();
        mData.Write("images/ui.tex", zarntest::QtexVersion1(24, 1, 256, 256, 256, 256, std::string(256 * 256 * 4, '\5')));
        mData.Write(kAtlas, "<Atlas><Texture filename=\"ui.tex\" /><Elements>"
                            "<Element name=\"wide\" u1=\"0\" v1=\"0.125\" u2=\"0.25\" v2=\"0\" />"
                            "<Element name=\"square\" u1=\"0.5\" v1=\"0.25\" u2=\"0.75\" v2=\"0\" />"
                            "</Elements></Atlas>");
        mAtlases = std::make_unique<AtlasManager>(&mRenderer);
        mAtlas = mAtlases->Load(kAtlas, true, false);
        ASSERT_NE(mAtlas, INVALID_RESOURCE_HANDLE);
        mAtlasTexture = mAtlases->GetResource(mAtlas)->GetTextureHandle(mRenderer.GetTextureManager());
        ASSERT_NE(mAtlasTexture, INVALID_RESOURCE_HANDLE);
        ASSERT_NE(mRenderer.GetUIRenderAssetManager(), nullptr);
        mBatcher = mRenderer.GetUIRenderAssetManager()->GetBatcher();
        mRenderer.PushStage(7);
    }

    void TearDown() override
    {
        mRenderer.PopStage();
        mAtlases->Release(mAtlas);
        mAtlases.reset();
        DefaultUniforms::ReleaseDefaultUniforms();
        gamerendertest::RecordingGameRendererTest::TearDown();
    }

    ImageNode MakeImage() { return ImageNode(nullptr, HashedString("image"), &mRenderer, mAtlases.get()); }

    static void Draw(SceneGraphNode& node, const zarn::Matrix4& world = zarn::Matrix4(),
                     const SceneScissorRect* scissor = nullptr, uint8_t stencilRef = 0, int32_t stencilWriteMode = 0,
                     bool stencilTest = false)
    {
        node.Render(nullptr, world, SceneRenderView(), scissor, stencilRef, stencilWriteMode, stencilTest);
    }
    void Render(SceneGraphNode& node, const zarn::Matrix4& world = zarn::Matrix4(),
                const SceneScissorRect* scissor = nullptr, uint8_t stencilRef = 0, int32_t stencilWriteMode = 0,
                bool stencilTest = false)
    {
        node.Render(&mRenderer, world, SceneRenderView(), scissor, stencilRef, stencilWriteMode, stencilTest);
    }

    // Draws what is queued, executes the frame and opens the interface stage again.
    void DrawFrame()
    {
        mBatcher->Flush();
        mRenderer.PopStage();
        Frame();
        mRenderer.PushStage(7);
    }

    std::unique_ptr<AtlasManager> mAtlases;
    ResourceHandle mAtlas = INVALID_RESOURCE_HANDLE;
    ResourceHandle mAtlasTexture = INVALID_RESOURCE_HANDLE;
    Batcher* mBatcher = nullptr;
};

using ImageNodeTest = UINodeRenderTest;

TEST_F(ImageNodeTest, TakesTheSizeOfWhatItShowsUntilASizeIsSet)
{
    ImageNode image = MakeImage();
    EXPECT_EQ(image.GetEffect(), mRenderer.GetUIRenderAssetManager()->GetUIEffect());
    ASSERT_TRUE(image.SetTexture(0, HashString(kAtlas), HashString("wide")));
    EXPECT_EQ(image.GetWidth(), 64.0f);
    EXPECT_EQ(image.GetHeight(), 32.0f);
    EXPECT_EQ(image.GetTexture(0), mAtlasTexture);

    // A set size survives a refresh of the regions, not another texture.
    image.SetSize(10.0f, 20.0f);
    image.RefreshAtlasRegions();
    EXPECT_EQ(image.GetWidth(), 10.0f);
    EXPECT_EQ(image.GetHeight(), 20.0f);
    ASSERT_TRUE(image.SetTexture(0, HashString(kAtlas), HashString("square")));
    EXPECT_EQ(image.GetWidth(), 64.0f);
    EXPECT_EQ(image.GetHeight(), 64.0f);

    // A whole texture by its name: its own size, with the v of atlas regions (bottom 1, top 0).
    ASSERT_TRUE(image.SetTexture(0, HashString("images/ui.tex"), 0));
    EXPECT_EQ(image.GetWidth(), 256.0f);
    float uvs[4];
    EXPECT_TRUE(image.GetRegionUVs(0, uvs));
    EXPECT_THAT(uvs, ElementsAre(0.0f, 1.0f, 1.0f, 0.0f));

    // What cannot be found is reported.
    EXPECT_FALSE(image.SetTexture(2, HashString(kAtlas), HashString("wide")));
    EXPECT_EQ(mLog.CountContaining("samplerIdx <= 1"), 1u);
    EXPECT_FALSE(image.SetTexture(1, HashString("images/none.tex"), 0));
    EXPECT_EQ(mLog.CountContaining("mTextureHandle[samplerIdx] != INVALID_RESOURCE_HANDLE"), 1u);
    image.SetTexture(1, HashString(kAtlas), HashString("missing"));
    EXPECT_EQ(mLog.CountContaining("mAtlasRegion != NULL"), 1u);
    EXPECT_EQ(image.SetEffect("shaders/none.qsh"), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mLog.CountContaining("mEffectHandle != INVALID_RESOURCE_HANDLE"), 1u);
}

TEST_F(ImageNodeTest, AnchorsPutAnEdgeOnTheOriginAndTheUVScaleWorksAboutTheCentre)
{
    ImageNode image = MakeImage();
    ASSERT_TRUE(image.SetTexture(0, HashString(kAtlas), HashString("wide")));
    // "wide" is u 0..0.25 and v from 0.125 (v1, the bottom) to 0 (v2, the top); the quad is 64 x 32.
    const struct
    {
        int32_t h, v;
        float su, sv;
        float minX, maxX, minY, maxY;
        float u1, v1, u2, v2;
    } cases[] = {
        {0, 0, 1, 1, -32, 32, -16, 16, 0, 0.125f, 0.25f, 0},
        {1, 0, 1, 1, 0, 64, -16, 16, 0, 0.125f, 0.25f, 0},
        {2, 0, 1, 1, -64, 0, -16, 16, 0, 0.125f, 0.25f, 0},
        // y is up: a top anchor hangs the quad below the origin.
        {0, 1, 1, 1, -32, 32, -32, 0, 0, 0.125f, 0.25f, 0},
        {0, 2, 1, 1, -32, 32, 0, 32, 0, 0.125f, 0.25f, 0},
        {3, 3, 1, 1, -32, 32, -16, 16, 0, 0.125f, 0.25f, 0},
        // The v extent scales by the v scale; the u extent grows by what the u scale takes away.
        {0, 0, 1, 0.5f, -32, 32, -16, 16, 0, 0.09375f, 0.25f, 0.03125f},
        {0, 0, 0.5f, 1, -32, 32, -16, 16, -0.0625f, 0.125f, 0.3125f, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.h << "/" << c.v << " scale " << c.su << "," << c.sv);
        image.SetHAnchor(c.h);
        image.SetVAnchor(c.v);
        image.SetUVScale(c.su, c.sv);
        Render(image);
        ASSERT_EQ(mBatcher->GetQueuedVertexCount(), 6u);
        // Vertex 0 is the (-0.5, -0.5) corner with (u min, v min) of the rectangle, vertex 2 the (0.5, 0.5) one.
        const BatchVertex* quad = mBatcher->GetQueuedVertices();
        EXPECT_THAT((std::vector<float>{quad[0].x, quad[2].x, quad[0].y, quad[2].y}),
                    ElementsAre(c.minX, c.maxX, c.minY, c.maxY));
        EXPECT_THAT((std::vector<float>{quad[0].u0, quad[0].v0, quad[2].u0, quad[2].v0}),
                    ElementsAre(c.u1, c.v1, c.u2, c.v2));
        EXPECT_EQ(quad[0].colour, 0xFFFFFFFFu);
        mBatcher->Flush();
    }

    // The node's world matrix places the anchored quad.
    image.SetHAnchor(1);
    image.SetVAnchor(0);
    image.SetUVScale(1, 1);
    zarn::Matrix4 world;
    zarn::Matrix4::MakeTranslationXYZ(world, 100.0f, 50.0f, 0.0f);
    Render(image, world);
    const BatchVertex* quad = mBatcher->GetQueuedVertices();
    EXPECT_EQ(quad[0].x, 100.0f);
    EXPECT_EQ(quad[2].x, 164.0f);
    EXPECT_EQ(quad[0].y, 34.0f);
}

TEST_F(ImageNodeTest, DrawsOnlyInTheNormalPassAndOnlyWhatStillExists)
{
    ImageNode image = MakeImage();
    Render(image);
    EXPECT_EQ(mBatcher->GetQueuedVertexCount(), 0u) << "nothing to show";
    ASSERT_TRUE(image.SetTexture(0, HashString(kAtlas), HashString("wide")));
    const struct
    {
        RenderPassType pass;
        size_t vertices;
    } passes[] = {{RenderPassType_Shadow, 0}, {RenderPassType_Rim, 0}, {RenderPassType_Silhouette, 0},
                  {RenderPassType_Normal, 6}};
    for (const auto& p : passes)
    {
        SCOPED_TRACE(p.pass);
        mRenderer.SetCurrentPassType(p.pass);
        Render(image);
        EXPECT_EQ(mBatcher->GetQueuedVertexCount(), p.vertices);
        mBatcher->Flush();
    }
    Draw(image);
    EXPECT_EQ(mBatcher->GetQueuedVertexCount(), 0u) << "no renderer to draw with";

    // The node holds no atlas: once it is gone the node shows nothing, even when another atlas takes its handle.
    mAtlases->Release(mAtlas);
    mData.Write("images/other.xml", "<Atlas><Texture filename=\"ui.tex\" /><Elements>"
                                    "<Element name=\"wide\" u1=\"0\" v1=\"1\" u2=\"1\" v2=\"0\" /></Elements></Atlas>");
    mAtlas = mAtlases->Load("images/other.xml", true, false);
    ASSERT_NE(mAtlas, INVALID_RESOURCE_HANDLE);
    Render(image);
    EXPECT_EQ(mBatcher->GetQueuedVertexCount(), 0u);
    EXPECT_EQ(image.GetTexture(0), INVALID_RESOURCE_HANDLE);

    // A whole texture by name is looked up again too.
    const uint32_t pixel = 0xFFFFFFFFu;
    TextureManager* textures = mRenderer.GetTextureManager();
    const ResourceHandle white =
        textures->AddFromMemory("white", 1, 1, 1, false, TextureFormat::RGBA8, TextureUsage::Default, &pixel, 4);
    ASSERT_TRUE(image.SetTexture(0, HashString("white"), 0));
    Render(image);
    EXPECT_EQ(mBatcher->GetQueuedVertexCount(), 6u);
    mBatcher->Flush();
    textures->Release(white);
    Render(image);
    EXPECT_EQ(mBatcher->GetQueuedVertexCount(), 0u);
}

TEST_F(ImageNodeTest, HandsTheBatcherTheStateOfItsQuad)
{
    ImageNode image = MakeImage();
    ASSERT_TRUE(image.SetTexture(0, HashString(kAtlas), HashString("wide")));
    ASSERT_TRUE(image.SetTexture(1, HashString(kAtlas), HashString("square")));
    image.SetBlendMode(BlendMode_Alpha);
    image.SetAlphaRange(0.25f, 0.75f);
    image.SetEffectParams(1, 2, 3, 4);
    image.EnableEffectParams(true);
    image.SetColorWrite(false);
    image.GetColorTransform().SetMultColor(0xFF0000FFu);
    const SceneScissorRect scissor{1, 2, 3, 4};
    mRenderer.SetBlendMode(BlendMode_None);
    Render(image, zarn::Matrix4(), &scissor, 5, 1, false);

    const BatchState& state = mBatcher->GetBatchState();
    EXPECT_EQ(state.mTextures[0], mAtlasTexture);
    EXPECT_EQ(state.mTextures[1], mAtlasTexture);
    EXPECT_EQ(state.mEffect, mRenderer.GetUIRenderAssetManager()->GetUIEffect());
    EXPECT_EQ(state.mBlendMode, BlendMode_Alpha);
    EXPECT_THAT(state.mVec2Param, ElementsAre(0.25f, 0.75f));
    EXPECT_TRUE(state.mVec4ParamOn);
    EXPECT_THAT(state.mVec4Param, ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(state.mScissor, ElementsAre(1, 2, 3, 4));
    EXPECT_EQ(state.mStencilRef, 5);
    EXPECT_EQ(state.mStencilWriteMode, 1);
    EXPECT_FALSE(state.mColorWrite);
    EXPECT_TRUE(state.mColorMatrix == image.GetColorTransform().GetMatrix());
    EXPECT_EQ(mRenderer.GetRenderState().mBlendMode, BlendMode_Premultiplied) << "put back for what follows";
    // The second texture's own rectangle.
    const BatchVertex* quad = mBatcher->GetQueuedVertices();
    EXPECT_THAT((std::vector<float>{quad[0].u1, quad[0].v1, quad[2].u1, quad[2].v1}),
                ElementsAre(0.5f, 0.25f, 0.75f, 0.0f));
    mBatcher->Flush();

    // A brightness map replaces the second texture and the effect, and its values are the four-float parameter;
    // without a scissor (or with an x of -1) the batch has none.
    ASSERT_TRUE(image.SetBrightnessMap(kAtlas, "square", 0.5f));
    const SceneScissorRect none;
    Render(image, zarn::Matrix4(), &none);
    EXPECT_EQ(state.mTextures[1], mAtlasTexture);
    EXPECT_EQ(state.mEffect, mRenderer.GetUIRenderAssetManager()->GetGradientEffect());
    EXPECT_THAT(state.mVec4Param, ElementsAre(0.5f, 0.25f, 0.75f, 0.5f));
    EXPECT_EQ(state.mScissor[0], -1);
    mBatcher->Flush();

    // Switched off, the map leaves the node as before; switched on again by the same region.
    image.ClearBrightnessMap();
    image.EnableEffectParams(false);
    Render(image);
    EXPECT_EQ(state.mEffect, mRenderer.GetUIRenderAssetManager()->GetUIEffect());
    EXPECT_FALSE(state.mVec4ParamOn);
    mBatcher->Flush();
}

TEST_F(ImageNodeTest, AHandedTextureIsHeldWhileTheNodeShowsIt)
{
    TextureManager* textures = mRenderer.GetTextureManager();
    const uint32_t pixels[8] = {};
    const ResourceHandle handed =
        textures->AddFromMemory("handed", 2, 4, 1, false, TextureFormat::RGBA8, TextureUsage::Default, pixels, 32);
    ASSERT_NE(handed, INVALID_RESOURCE_HANDLE);
    {
        ImageNode image = MakeImage();
        ASSERT_TRUE(image.SetTextureHandle(handed));
        EXPECT_EQ(image.GetWidth(), 2.0f);
        EXPECT_EQ(image.GetHeight(), 4.0f);
        // Its maker lets go; the node still holds it and draws it whole, never having had a region.
        textures->Release(handed);
        EXPECT_EQ(textures->FindHandle("handed"), handed);
        Render(image);
        ASSERT_EQ(mBatcher->GetQueuedVertexCount(), 6u);
        EXPECT_EQ(mBatcher->GetBatchState().mTextures[0], handed);
        const BatchVertex* quad = mBatcher->GetQueuedVertices();
        EXPECT_THAT((std::vector<float>{quad[0].u0, quad[0].v0, quad[2].u0, quad[2].v0}), ElementsAre(0, 0, 1, 1));
        mBatcher->Flush();
    }
    EXPECT_EQ(textures->FindHandle("handed"), INVALID_RESOURCE_HANDLE) << "the node gave it back";

    // Only live textures are taken; a refused handle leaves the node as it was.
    ImageNode image = MakeImage();
    ASSERT_TRUE(image.SetTexture(0, HashString(kAtlas), HashString("wide")));
    EXPECT_FALSE(image.SetTextureHandle(INVALID_RESOURCE_HANDLE));
    EXPECT_FALSE(image.SetTextureHandle(handed));
    EXPECT_EQ(mLog.CountContaining("tex != NULL"), 2u);
    EXPECT_EQ(image.GetTexture(0), mAtlasTexture);

    // A handed texture replaced by an atlas region is given back at once.
    const ResourceHandle again =
        textures->AddFromMemory("again", 2, 4, 1, false, TextureFormat::RGBA8, TextureUsage::Default, pixels, 32);
    ASSERT_TRUE(image.SetTextureHandle(again));
    textures->Release(again);
    ASSERT_TRUE(image.SetTexture(0, HashString(kAtlas), HashString("wide")));
    EXPECT_EQ(textures->FindHandle("again"), INVALID_RESOURCE_HANDLE);
}

// The radial node's shared effects are looked up when its first node is made: they are loaded first.
class MeshNodeRenderTest : public UINodeRenderTest
{
protected:
    void SetUp() override
    {
        UINodeRenderTest::SetUp();
        if (HasFatalFailure())
            return;
        EffectManager* effects = mRenderer.GetEffectManager();
        mPlain = effects->Load(RadialProgressNode::kPlainEffectName, true, false);
        mGradient = effects->Load(RadialProgressNode::kGradientEffectName, true, false);
        ASSERT_NE(mPlain, INVALID_RESOURCE_HANDLE);
        ASSERT_NE(mGradient, INVALID_RESOURCE_HANDLE);
    }
    void TearDown() override
    {
        mRenderer.GetEffectManager()->Release(mPlain);
        mRenderer.GetEffectManager()->Release(mGradient);
        UINodeRenderTest::TearDown();
    }

    // The stage's projection x view x world, as the shaders receive it (transposed).
    std::vector<float> ExpectedPVW(const zarn::Matrix4& world)
    {
        zarn::Matrix4 pvw;
        zarn::Matrix4::Multiply(pvw, *mRenderer.GetCurrentMatrix(GameRenderer::Matrix_View), world);
        zarn::Matrix4::Multiply(pvw, *mRenderer.GetCurrentMatrix(GameRenderer::Matrix_Projection), pvw);
        zarn::Matrix4 transposed;
        zarn::Matrix4::Transposed(transposed, pvw);
        return std::vector<float>(transposed.mElements, transposed.mElements + 16);
    }

    ResourceHandle mPlain = INVALID_RESOURCE_HANDLE;
    ResourceHandle mGradient = INVALID_RESOURCE_HANDLE;
};

TEST_F(MeshNodeRenderTest, ANineSliceDrawsItsStripAfterWhatWasBatchedBeforeIt)
{
    ImageNode image = MakeImage();
    ASSERT_TRUE(image.SetTexture(0, HashString(kAtlas), HashString("wide")));
    NineSliceNode frame(nullptr, HashedString("frame"), &mRenderer, mAtlases.get());
    ASSERT_EQ(frame.SetTexture(kAtlas, "square"), 0);
    zarn::Matrix4 world;
    zarn::Matrix4::MakeTranslationXYZ(world, 10.0f, 20.0f, 0.0f);

    // No effect yet: nothing is drawn, but the image queued before is.
    Render(image);
    Render(frame, world);
    EXPECT_EQ(mBatcher->GetQueuedVertexCount(), 0u);
    ASSERT_EQ(frame.SetEffect("shaders/ui.qsh"), 0);
    Render(image);
    mRenderer.SetColorWrite(true);
    frame.SetColorWrite(false);
    Render(frame, world);
    EXPECT_TRUE(mRenderer.GetColorWrite()) << "the renderer's colour write is put back";
    DrawFrame();
    ASSERT_EQ(Draws().size(), 3u);
    EXPECT_EQ(Draws()[0].numVertices, 6u);
    EXPECT_EQ(Draws()[1].numVertices, 6u);
    const bgfx::DrawRecord& strip = Draws()[2];
    EXPECT_TRUE(strip.indexed);
    EXPECT_EQ(strip.numIndices, 28u);
    EXPECT_EQ(strip.state & BGFX_STATE_PT_MASK, BGFX_STATE_PT_TRISTRIP);
    EXPECT_EQ(strip.state & BGFX_STATE_WRITE_RGB, 0u) << "the node's colour write";
    EXPECT_EQ(strip.bindings[0].kind, bgfx::DrawBinding::Texture);
    EXPECT_EQ(strip.bindings[0].flags, 0u);
    EXPECT_THAT(renderertest::UniformAtDraw(strip, "matrixpvw", bgfx::UniformType::Mat4),
                ElementsAreArray(ExpectedPVW(world)));

    // With a brightness map: the interface's gradient effect, the map on sampler 1 and its values.
    ASSERT_TRUE(frame.SetBrightnessMap(kAtlas, "wide", 2.0f));
    frame.SetColorWrite(true);
    Render(frame, world);
    DrawFrame();
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_THAT(renderertest::UniformAtDraw(Draws()[0], "image_params"), ElementsAre(0.0f, 0.125f, 0.25f, 2.0f));
    EXPECT_EQ(Draws()[0].bindings[1].kind, bgfx::DrawBinding::Texture);
    EXPECT_EQ(Draws()[0].bindings[1].flags, 0x56Au);

    // Without its atlas the frame draws nothing.
    mAtlases->Release(mAtlas);
    mAtlas = INVALID_RESOURCE_HANDLE;
    Render(frame, world);
    DrawFrame();
    EXPECT_TRUE(Draws().empty());
}

TEST_F(MeshNodeRenderTest, ARadialDrawsItsFanOnlyWhileItHasAFill)
{
    RadialProgressNode timer(nullptr, HashedString("timer"), &mRenderer, mAtlases.get());
    EXPECT_EQ(timer.GetEffect(), mPlain);
    ASSERT_EQ(timer.SetTexture(kAtlas, "square"), 0);
    Render(timer);
    DrawFrame();
    EXPECT_TRUE(Draws().empty()) << "an empty fill";

    timer.SetProgress(0.5f);
    mRenderer.SetColorWrite(false);
    Render(timer);
    EXPECT_TRUE(mRenderer.GetColorWrite()) << "a radial leaves colour writes on";
    DrawFrame();
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_TRUE(Draws()[0].indexed);
    EXPECT_EQ(Draws()[0].numIndices, 15u);
    EXPECT_EQ(Draws()[0].state & BGFX_STATE_PT_MASK, 0u) << "a triangle list";
    EXPECT_NE(Draws()[0].state & BGFX_STATE_WRITE_RGB, 0u);
    EXPECT_TRUE(renderertest::UniformAtDraw(Draws()[0], "params").empty()) << "the plain effect";

    // A brightness map goes to the built-in "params" of the shared gradient effect.
    ASSERT_TRUE(timer.SetBrightnessMap(kAtlas, "wide", 0.25f));
    Render(timer);
    DrawFrame();
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_THAT(renderertest::UniformAtDraw(Draws()[0], "params"), ElementsAre(0.0f, 0.125f, 0.25f, 0.25f));

    timer.SetProgress(-0.2f);
    Render(timer);
    DrawFrame();
    EXPECT_TRUE(Draws().empty());
}

} // namespace
