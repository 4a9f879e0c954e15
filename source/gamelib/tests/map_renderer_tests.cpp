// The map renderer on the recording GPU layer: the effect each pass and setting selects, the overlay weights,
// the textures bound per layer and per pass, culling by chunk, the tint around each layer, the depth state and
// the layers whose handle no longer resolves.

#include "renderlib/tests/engine_renderer_fixture.h"

#include "game/components/map_layer_manager_component.h"
#include "game/render/camera.h"
#include "game/render/scene_graph_node.h"
#include "gamelib/map_renderer.h"
#include "renderlib/default_uniforms.h"
#include "renderlib/hw_renderer.h"
#include "renderlib/shader_constant_set.h"
#include "renderlib/texture_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

using renderertest::EngineRendererTest;
using renderertest::UniformAtDraw;
using testing::ElementsAre;

constexpr const char* kMaskAtlasXml = "<Atlas><Texture filename='mask.tex'/><Elements>"
                                      "<Element name='1' u1='0' v1='0' u2='1' v2='1'/></Elements></Atlas>";

// Sets up two ground layers over one map and checks what each draw leaves behind. A test changes a
// setting on mMap and calls Draw, which keeps the bound slots and the depth-write flag before
// ending the frame; it then reads those copies and the draw log. Both layers are built from the
// same grid and differ only in tint, so draws 0 to 8 belong to the first and 9 to 17 to the
// second.
class MapRendererTest : public EngineRendererTest
{
protected:
    void SetUp() override
    {
        EngineRendererTest::SetUp();
        DefaultUniforms::InitSamplers();
        // The textures are created from no bytes, since the tests compare handles and not pixels.
        // The names do matter: the layers below and SetOverlayTexture refer to the textures by
        // them.
        mMask = mRenderer.CreateTextureFromMemory(0, nullptr, "levels/mask.tex");
        mNoise = mRenderer.CreateTextureFromMemory(0, nullptr, "levels/noise.tex");
        mOverlay = mRenderer.CreateTextureFromMemory(0, nullptr, "levels/overlay.tex");
        mShadow = mRenderer.CreateTextureFromMemory(0, nullptr, "shadow");
        mMap = std::make_unique<MapRenderer>(&mRenderer, "shaders/groundshadow.qsh", "shaders/ground.qsh",
                                             "shaders/ground_overlay.qsh", "shaders/ground_underground.qsh",
                                             "shaders/ground_shadow.qsh", "shaders/ground_unshadowed.qsh");
        mMap->SetLayerManager(&mManager);
        // A 40 x 40 map of type 1: nine chunks, each one opaque buffer.
        TileGrid grid(40, 40);
        // With one type everywhere no tile borders on another type, so the alpha buffers stay
        // empty and an opaque draw gives exactly nine calls per layer.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                grid.GetTile(x, y)->mType = 1;
        for (const MapLayerColor& tint : {MapLayerColor{1, 0.5f, 0.25f, 1}, MapLayerColor{0, 1, 0, 0.5f}})
        {
            auto* layer = new MapLayerRenderData(&mRenderer, nullptr, 1, SampleStyle_Blob, "levels/mask.xml",
                                                 "levels/mask.tex", "levels/noise.tex", tint);
            layer->LoadElements(kMaskAtlasXml);
            layer->Build(&mRenderer, mMap->GetVertexLayout(), grid, nullptr);
            // The manager holds the layer from here on, and the test keeps only the handle, which
            // TearDown releases. The order of mLayers is the order of drawing.
            mLayers.push_back(mManager.GetLayers().InsertNamed(layer, "levels/mask.xml"));
        }
        // Looking down on the whole map from above.
        LookAt(0, 0);
    }
    // Takes things down in the reverse order of SetUp: the map renderer, the layers, the textures
    // and the default uniforms all go while the base fixture's renderer still exists. A test that
    // releases a layer itself must also take it out of mLayers, or it would be released twice
    // here.
    void TearDown() override
    {
        mMap->Release();
        mMap.reset();
        for (ResourceHandle layer : mLayers)
            mManager.GetLayers().Release(layer);
        for (ResourceHandle texture : {mMask, mNoise, mOverlay, mShadow})
            mRenderer.GetTextureManager()->Release(texture);
        DefaultUniforms::ReleaseDefaultUniforms();
        EngineRendererTest::TearDown();
    }

    // The slot as the last Draw copied it, not the renderer's present state, which the frame has
    // reset since.
    const TextureBinding& Bound(int32_t slot) const { return mBound[slot]; }

    // Puts the camera 150 units up, looking almost straight down. At 60 degrees high it sees about
    // 150 x tan 30 = 86 units of ground to either side, and more across the width, so the whole
    // map of 40 x 4 = 160 units fits in view from (0, 0).
    void LookAt(float x, float z)
    {
        cCamera camera;
        camera.SetPosition(zarn::Vector3(x, 150, z - 1));
        camera.SetDirection(zarn::Vector3(0, -1, 0.01f));
        camera.SetUp(zarn::Vector3(0, 0, 1));
        camera.SetFOV(60);
        camera.SetViewportSize(320, 200);
        mView = SceneRenderView(camera.GetProjectionMatrix(), camera.GetViewMatrix());
    }

    // One draw call in a frame of its own; the draw log then holds its draws.
    void Draw(int32_t pass, bool opaque = true)
    {
        // Set again for each draw, because the frame that ended the previous one reset the render
        // state.
        mRenderer.SetColorWrite(true);
        mMap->Draw(pass, &mRenderer, zarn::Matrix4(), mView, mLayers, INVALID_RESOURCE_HANDLE, opaque);
        // The frame resets the render state: the slots are read before it.
        mRenderer.GetTextureBindings(mBound);
        // This is the state after the map's draw has returned; the depth bits a draw call was made
        // with are in its record in the log.
        mDepthWrite = mRenderer.GetRenderState().mDepth.mWrite;
        Frame();
    }

    // Whether the draw's program read a texture at the stage: only samplers the program has are bound.
    static bool HasSampler(const bgfx::DrawRecord& draw, int stage)
    {
        return draw.bindings[stage].kind == bgfx::DrawBinding::Texture;
    }

    cMapLayerManagerComponent mManager;
    std::unique_ptr<MapRenderer> mMap;
    std::vector<ResourceHandle> mLayers;
    SceneRenderView mView;
    TextureBinding mBound[kTextureSlotCount];
    bool mDepthWrite = true;
    ResourceHandle mMask = -1, mNoise = -1, mOverlay = -1, mShadow = -1;
};

TEST_F(MapRendererTest, EachSettingSelectsItsEffectAndTheOverlayWeightsRiseInTurn)
{
    ASSERT_NE(mMap->GetVertexLayout(), INVALID_RESOURCE_HANDLE);
    for (ResourceHandle effect :
         {mMap->GetBaseEffect(), mMap->GetShadowedEffect(), mMap->GetOverlayEffect(), mMap->GetShadowPassEffect()})
        ASSERT_NE(effect, INVALID_RESOURCE_HANDLE);

    // The plain ground: no overlay weights, no entity shadows read.
    Draw(0);
    ASSERT_EQ(Draws().size(), 18u) << "nine chunks of two layers";
    EXPECT_FALSE(HasSampler(Draws()[0], 4));
    // The overlay effect is told apart by this uniform: a draw whose program lacks it reports no
    // values.
    EXPECT_TRUE(UniformAtDraw(Draws()[0], "overlay_weights_9r6ra1u").empty());
    EXPECT_EQ(Bound(MapRenderer::kEntityShadowSlot).mHandle, -1) << "nothing bound to slot 4";

    mMap->SetEntityShadowTexture(mShadow);
    Draw(0);
    ASSERT_EQ(Draws().size(), 18u);
    EXPECT_TRUE(HasSampler(Draws()[0], 4)) << "the shadowed effect";
    EXPECT_EQ(Bound(MapRenderer::kEntityShadowSlot).mHandle, mShadow);
    EXPECT_EQ(Bound(MapRenderer::kEntityShadowSlot).mSamplerFlags, MapRenderer::kPointMipFilter);

    struct Case
    {
        float lerp;
        std::vector<float> weights;
    };
    // Each weight is the lerp less its index, held between 0 and 1: 1.5 gives 1, then 0.5, then 0
    // for what would be -0.5, and 7 gives 1 three times. The values are exact in binary, so they
    // can be compared without a tolerance.
    const Case cases[] = {{1.5f, {1, 0.5f, 0}}, {0.25f, {0.25f, 0, 0}}, {2.5f, {1, 1, 0.5f}}, {7, {1, 1, 1}}};
    for (const Case& c : cases)
    {
        mMap->SetOverlayLerp(c.lerp);
        mMap->PushOverlayLerp(&mRenderer);
        // The entity shadow texture is still set here, so finding the weights also shows that the
        // overlay goes before the entity shadows when the effect is chosen.
        Draw(0);
        mMap->PopOverlayLerp(&mRenderer);
        ASSERT_EQ(Draws().size(), 18u);
        const std::vector<float> weights = UniformAtDraw(Draws()[0], "overlay_weights_9r6ra1u");
        // Stops the test before begin() + 3 could run past the end; values after the third are not
        // compared.
        ASSERT_GE(weights.size(), 3u) << "the overlay effect at " << c.lerp;
        EXPECT_EQ(std::vector<float>(weights.begin(), weights.begin() + 3), c.weights) << c.lerp;
    }

    // Lerp 0 weighs nothing and goes back to the shadowed ground.
    mMap->SetOverlayLerp(0);
    mMap->PushOverlayLerp(&mRenderer);
    Draw(0);
    mMap->PopOverlayLerp(&mRenderer);
    EXPECT_TRUE(UniformAtDraw(Draws()[0], "overlay_weights_9r6ra1u").empty());
    EXPECT_TRUE(HasSampler(Draws()[0], 4));
}

TEST_F(MapRendererTest, LayersDrawTheirChunksWithTheirTintTexturesAndTheDepthOfThePass)
{
    mMap->SetOverlayTexture("levels/overlay.tex");
    EXPECT_EQ(mMap->GetOverlayTexture(), mOverlay);
    mMap->SetGroundShadowTexture(mShadow);
    Draw(0);
    ASSERT_EQ(Draws().size(), 18u);
    EXPECT_THAT(UniformAtDraw(Draws()[0], "tint_mult"), ElementsAre(1, 0.5f, 0.25f, 1));
    EXPECT_THAT(UniformAtDraw(Draws()[9], "tint_mult"), ElementsAre(0, 1, 0, 0.5f)) << "the second layer";
    // The mask keeps only the bits for the depth test and depth write, so blending and other state
    // cannot affect the comparison.
    EXPECT_EQ(Draws()[0].state & HWRenderer::DepthBits(TestFunction_Always, true),
              HWRenderer::DepthBits(TestFunction_Always, true));
    EXPECT_EQ(Bound(MapRenderer::kMaskSlot).mHandle, mMask);
    EXPECT_EQ(Bound(MapRenderer::kNoiseSlot).mHandle, mNoise);
    // The overlay texture is bound even though no overlay lerp has been set.
    EXPECT_EQ(Bound(MapRenderer::kOverlaySlot).mHandle, mOverlay);
    EXPECT_EQ(Bound(MapRenderer::kGroundShadowSlot).mHandle, mShadow);
    EXPECT_EQ(Bound(MapRenderer::kGroundShadowSlot).mSamplerFlags, MapRenderer::kPointMipFilter);
    EXPECT_FALSE(mDepthWrite) << "depth writes end with the draw";

    // The alpha buffers of a map without transitions: nothing.
    Draw(0, false);
    EXPECT_TRUE(Draws().empty());

    // A layer released meanwhile is skipped; a name no texture is loaded under leaves -1 and is reported.
    mManager.GetLayers().Release(mLayers[0]);
    // Dropping the handle leaves one layer to draw, hence nine calls, and keeps TearDown from
    // releasing it again.
    mLayers.erase(mLayers.begin());
    Draw(0);
    EXPECT_EQ(Draws().size(), 9u);
    // The failed lookup also replaces the overlay texture set at the start of the test.
    mMap->SetOverlayTexture("levels/none.tex");
    EXPECT_EQ(mMap->GetOverlayTexture(), INVALID_RESOURCE_HANDLE);
}

// A ground-shadow texture that holds only its white multiplies the plain ground by exactly 1: the ground is drawn
// without reading it. Entity shadows, the overlay and a texture something was drawn into keep their effects.
TEST_F(MapRendererTest, AGroundShadowHoldingOnlyItsClearIsLeftUnread)
{
    ASSERT_NE(mMap->GetUnshadowedEffect(), INVALID_RESOURCE_HANDLE);
    mMap->SetGroundShadowTexture(mShadow);
    const struct
    {
        const char* name;
        bool clear;
        ResourceHandle entityShadow;
        float lerp;
        bool readsGroundShadow;
        bool readsEntityShadow;
    } cases[] = {
        {"shadow layers drawn", false, -1, 0.0f, true, false},
        {"clear", true, -1, 0.0f, false, false},
        {"clear under entity shadows", true, mShadow, 0.0f, true, true},
        {"clear under the overlay", true, -1, 1.5f, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        mMap->SetGroundShadowClear(c.clear);
        mMap->SetEntityShadowTexture(c.entityShadow);
        mMap->SetOverlayLerp(c.lerp);
        mMap->PushOverlayLerp(&mRenderer);
        Draw(0);
        mMap->PopOverlayLerp(&mRenderer);
        ASSERT_EQ(Draws().size(), 18u);
        EXPECT_TRUE(HasSampler(Draws()[0], MapRenderer::kNoiseSlot));
        // Asks what the program samples, not what is bound, since a texture may sit in a slot that
        // the chosen effect does not read.
        EXPECT_EQ(HasSampler(Draws()[0], MapRenderer::kGroundShadowSlot), c.readsGroundShadow);
        EXPECT_EQ(HasSampler(Draws()[0], MapRenderer::kEntityShadowSlot), c.readsEntityShadow);
    }
    // Without the texture itself there is nothing known to hold white.
    mMap->SetOverlayLerp(0.0f);
    mMap->SetEntityShadowTexture(-1);
    mMap->SetGroundShadowTexture(-1);
    Draw(0);
    ASSERT_FALSE(Draws().empty());
    // The flag is still true from the last row. The index is copied because the next Draw replaces
    // the log.
    const uint16_t withClear = Draws()[0].program.idx;
    mMap->SetGroundShadowClear(false);
    Draw(0);
    ASSERT_FALSE(Draws().empty());
    EXPECT_EQ(Draws()[0].program.idx, withClear) << "the base effect either way";
}

TEST_F(MapRendererTest, TheShadowPassUsesItsOwnEffectAndNeverTheGroundShadowSlot)
{
    mMap->SetGroundShadowTexture(mShadow);
    mMap->SetEntityShadowTexture(mShadow);
    // The pass decides the effect before any setting does, so the result must be the same at both
    // lerps and with an entity shadow texture set.
    for (float lerp : {0.0f, 2.0f})
    {
        mMap->SetOverlayLerp(lerp);
        // Emptied first, so a texture found in the slot afterwards could only have come from this
        // draw.
        mRenderer.SetTexture(MapRenderer::kGroundShadowSlot, -1, 0);
        Draw(1);
        ASSERT_EQ(Draws().size(), 18u) << lerp;
        EXPECT_FALSE(HasSampler(Draws()[0], 1)) << "the shadow pass reads the mask alone";
        EXPECT_TRUE(UniformAtDraw(Draws()[0], "overlay_weights_9r6ra1u").empty());
        EXPECT_EQ(Bound(MapRenderer::kGroundShadowSlot).mHandle, -1) << lerp;
        EXPECT_EQ(Draws()[0].state & HWRenderer::DepthBits(TestFunction_Always, true),
                  HWRenderer::DepthBits(TestFunction_Always, false))
            << "no depth writes";
    }
}

TEST_F(MapRendererTest, ALayerOutOfViewBindsNothingDrawsNothingAndStillBalancesItsTint)
{
    // Far outside the map, which ends about 80 units from the origin, so every chunk is culled.
    LookAt(5000, 5000);
    mRenderer.SetTexture(MapRenderer::kMaskSlot, -1, 0);
    const ShaderConstantSet& constants = *mRenderer.GetShaderConstantSet();
    // Counts the values stacked for the tint. A push without its pop would leave the count higher
    // and let one layer's tint reach later draws.
    const size_t tints = constants.GetConstant(MapRenderer::kTintConstant)->mValues.size();
    mRenderer.SetColorWrite(true);
    // Called directly and not through the fixture's Draw, because the live slot and the tint stack
    // are checked before the frame ends.
    mMap->Draw(0, &mRenderer, zarn::Matrix4(), mView, mLayers, INVALID_RESOURCE_HANDLE, true);
    EXPECT_EQ(constants.GetConstant(MapRenderer::kTintConstant)->mValues.size(), tints) << "pushed and popped";
    EXPECT_EQ(mRenderer.GetTexture(MapRenderer::kMaskSlot).mHandle, -1) << "no chunk seen, no texture bound";
    Frame();
    EXPECT_TRUE(Draws().empty());

    // The map is brought back into view first, so that the empty log can only be due to the
    // missing manager. The layers stay in mManager, where TearDown releases them.
    LookAt(0, 0);
    mMap->SetLayerManager(nullptr);
    Draw(0);
    EXPECT_TRUE(Draws().empty()) << "without a layer manager no layer resolves";
}

} // namespace
