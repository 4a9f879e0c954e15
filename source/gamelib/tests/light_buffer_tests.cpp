// The light pass on the recording GPU layer: each light's quad (its world matrix, effect, blend and constants),
// the layers in order with the light map after each, culling through the turned and widened camera, the
// values that never reach the shaders, the light map taken and let go, and the texture rebuilt on resizes.

#include "light_scene.h"
#include "renderlib/tests/engine_renderer_fixture.h"

#include "game/components/map_component.h"
#include "game/render/camera.h"
#include "gamelib/light_buffer.h"
#include "renderlib/default_uniforms.h"
#include "renderlib/hw_renderer.h"
#include "renderlib/texture.h"
#include "renderlib/texture_manager.h"
#include "zarn/shaders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

using renderertest::EngineRendererTest;
using renderertest::UniformAtDraw;
using testing::ElementsAre;
using testing::Pointwise;
using testing::FloatNear;

// A map whose drawing into the light texture is one marked draw: identity world matrix, so it shows in the draw
// log between the lights.
class MarkingMap : public cMapComponent
{
public:
    void RenderToLightBuffer(Renderer* renderer, const zarn::Matrix4& world, const SceneRenderView&) override
    {
        ++sDraws;
        static_cast<HWRenderer*>(renderer)->Draw(world, 0, PrimitiveType_Triangles);
    }
    static inline int sDraws = 0;
};

// The type whose pool follows the Map's: never to be taken for a map.
class NextTypeComponent : public cComponent
{
public:
    ZARN_COMPONENT_TYPE("NextType", 0xFDF0D3A2u)
};

// Listens for the abort request.
class AbortListener final : public SystemEventListener
{
public:
    bool OnSystemEvent(const SystemEvent&) override
    {
        ++mAborts;
        return true;
    }
    int mAborts = 0;
};

class LightBufferTest : public EngineRendererTest
{
protected:
    void SetUp() override
    {
        EngineRendererTest::SetUp();
        DefaultUniforms::InitSamplers();
        MarkingMap::sDraws = 0;
        mRenderer.SetBackBufferSize(320, 200);
        ComponentFactory& factory = mEntities.GetComponentFactory();
        factory.RegisterPool<MarkingMap>(2);
        factory.RegisterPool<NextTypeComponent>(2);
        for (uint32_t id : {cMapComponent::ComponentID(), NextTypeComponent::ComponentID()})
            mEntities.CreateUpdateList(id);
        mDispatcher.RegisterListener(&mAbort, SystemEvent_Abort);
        mLights = std::make_unique<LightBuffer>(&mRenderer, &mDispatcher);
        // Looking down at the origin from above and behind, as the game camera does.
        mCamera.SetPosition(zarn::Vector3(0, 20, -20));
        mCamera.SetDirection(zarn::Vector3(0, -1, 1));
        mCamera.SetFOV(30);
        mCamera.SetViewportSize(320, 200);
    }
    void TearDown() override
    {
        mEntities.Clear();
        mLights.reset();
        DefaultUniforms::ReleaseDefaultUniforms();
        EngineRendererTest::TearDown();
    }

    cLightEmitterComponent* NewLight(float x, float z, int32_t layer = 2) { return mScene.NewLight(x, z, layer); }

    // One light pass in a frame of its own; the draw log then holds its draws.
    void Pass(uint32_t ambient = 0xFF402010u)
    {
        mRenderer.SetColorWrite(true);
        mRenderer.SetCullMode(CullMode_None);
        mLights->Render(&mEntities, ambient, mCamera);
        mLights->PopMatrix();
        Frame();
    }

    // The ground position each draw's light stands at (the marked map draws give no light).
    std::vector<float> DrawnXs()
    {
        std::vector<float> xs;
        for (const bgfx::DrawRecord& draw : Draws())
            xs.push_back(draw.transform[0] == 1.0f && draw.transform[12] == 0.0f ? -1000.0f : draw.transform[12]);
        return xs;
    }

    gametest::LightScene mScene;
    cEntityManager& mEntities = mScene.mEntities;
    SystemEventDispatcher mDispatcher;
    AbortListener mAbort;
    std::unique_ptr<LightBuffer> mLights;
    cCamera mCamera;
};

TEST_F(LightBufferTest, ALightIsAQuadOfItsCalculatedRadiusAtItsDisplacedCentre)
{
    cLightEmitterComponent* light = NewLight(3, 4);
    light->SetRadius(5);
    light->SetAmbientDisplace(1, 2);
    light->SetColor(1, 0.5f, 0);
    Pass();

    ASSERT_EQ(Draws().size(), 1u);
    const bgfx::DrawRecord& draw = Draws()[0];
    // A 10 x 10 square on the ground around (4, 0, 6); the GPU layer holds the matrix transposed.
    EXPECT_THAT(std::vector<float>(draw.transform, draw.transform + 16),
                ElementsAre(5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 5, 0, 4, 0, 6, 1));
    EXPECT_EQ(draw.numVertices, 6u);
    EXPECT_EQ(draw.state & 0xFFFF000ull, 0x6522000ull) << "colour added, alpha blended";
    EXPECT_THAT(UniformAtDraw(draw, "light_pos"), ElementsAre(3, 0, 4, 0)) << "the entity's place, not the centre";
    EXPECT_THAT(UniformAtDraw(draw, "light_color"), Pointwise(FloatNear(1e-6f), std::vector<float>{1, 128 / 255.0f, 0, 0}));
    EXPECT_THAT(UniformAtDraw(draw, "light_parameters"), ElementsAre(1, 5, 1, 0));
    // Intensity 1: ln 1 = 0, and the quotient that would divide by it is 0 rather than infinite.
    EXPECT_THAT(UniformAtDraw(draw, "light_falloff_i4midmj"), ElementsAre(0, 0, 0, 0));
    const std::vector<float> matrix = UniformAtDraw(draw, "lightmap_matrix_htdeb52", bgfx::UniformType::Mat4);
    ASSERT_EQ(matrix.size(), 16u);
    zarn::Matrix4 expected;
    zarn::Matrix4::Transposed(expected, mLights->GetLightView().mViewProjection);
    EXPECT_THAT(matrix, Pointwise(FloatNear(1e-5f), std::vector<float>(expected.mElements, expected.mElements + 16)));

    // The light texture is what slot 3 reads for the rest of the frame.
    mLights->Render(&mEntities, 0, mCamera);
    EXPECT_EQ(mRenderer.GetTexture(LightBuffer::kLightTextureSlot).mHandle, mLights->GetLightTexture());
    EXPECT_EQ(mRenderer.GetTexture(LightBuffer::kLightTextureSlot).mSamplerFlags, 0x42Au);
    mLights->PopMatrix();
}

TEST_F(LightBufferTest, LayersDrawInOrderWithTheLightMapAfterEachAndOnlyLiveEnabledLightsOfLayersZeroToTwo)
{
    // List order: x 1..8; layers 2, 0, 1, 2, 0, then a disabled one, one of layer 3 and one retired.
    const int32_t layers[] = {2, 0, 1, 2, 0, 0, 3, 1};
    for (int i = 0; i < 8; ++i)
        NewLight(float(i + 1), 0, layers[i])->SetRadius(0.5f);
    mEntities.FindEntity(5)->GetComponent<cLightEmitterComponent>()->Enable(false);
    mEntities.FindEntity(7)->Retire();
    mEntities.GetOrCreateComponent<MarkingMap>(mEntities.CreateEntity());
    mLights->EnableLightMapComponent();
    Pass();

    const float map = -1000.0f;
    EXPECT_THAT(DrawnXs(), ElementsAre(2, 5, map, 3, map, 1, 4, map));
    EXPECT_EQ(MarkingMap::sDraws, 3);
    Pass();
    EXPECT_EQ(MarkingMap::sDraws, 6) << "the map stays taken";
}

TEST_F(LightBufferTest, CullingLooksThroughTheTurnedAndWiderCamera)
{
    Pass();
    // The pass's camera: the game camera's direction turned by 0.05 radians, its field of view 1.15 times wider.
    const zarn::Matrix4& view = mLights->GetLightView().mView;
    const zarn::Vector3 gameForward = zarn::Normalized(mCamera.GetDirection());
    const zarn::Vector3 lightForward{-view[8], -view[9], -view[10]};
    const float dot = std::fabs(zarn::Dot(gameForward, zarn::Normalized(lightForward)));
    EXPECT_NEAR(std::acos(std::min(dot, 1.0f)), 0.05f, 1e-3f);
    const zarn::Matrix4& projection = mLights->GetLightView().mProjection;
    EXPECT_NEAR(projection[5], 1.0f / std::tan(zarn::DegreesToRadians(30 * 1.15f) / 2), 1e-4f);

    // Walking out of the game camera's view sideways along the ground: the first point it no longer sees, with
    // a small light, is still in the pass's view and is drawn; far out nothing is.
    const zarn::Frustum game = mCamera.GetFrustum();
    float x = 0;
    while (game.IntersectsSphere(x, 0, 0, 0.25f) && x < 100)
        x += 0.25f;
    ASSERT_LT(x, 100);
    NewLight(x, 0)->SetRadius(0.25f);
    NewLight(200, 0)->SetRadius(0.25f);
    Pass();
    EXPECT_THAT(DrawnXs(), ElementsAre(x));
}

TEST_F(LightBufferTest, AnUpAlongTheViewStillGivesTheLightCamera)
{
    mCamera.SetDirection(zarn::Vector3(0, -1, 0));
    mCamera.SetUp(zarn::Vector3(0, -1, 0));
    NewLight(0, -20)->SetRadius(2);
    Pass();
    EXPECT_FALSE(zarn::Matrix4::HasNaN(mLights->GetLightView().mViewProjection));
    EXPECT_EQ(Draws().size(), 1u) << "the light under the camera is seen";
}

TEST_F(LightBufferTest, NoInfiniteOrMissingNumberReachesTheShaders)
{
    // Above intensity 1 the calculated radius is not a number: the quad and the culling take the plain radius.
    cLightEmitterComponent* bright = NewLight(1, 0);
    bright->SetRadius(3);
    bright->SetIntensity(2);
    ASSERT_TRUE(std::isnan(bright->GetCalculatedRadius()));
    // A light whose intensity is not a number, and one whose radius is infinite, are not drawn at all.
    NewLight(2, 0)->SetIntensity(NAN);
    NewLight(3, 0)->SetRadius(INFINITY);
    Pass();

    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].transform[0], 3.0f);
    EXPECT_THAT(UniformAtDraw(Draws()[0], "light_falloff_i4midmj"),
                Pointwise(FloatNear(1e-5f), std::vector<float>{std::log(2.0f), 1 / std::log(2.0f), 0, 0}));
}

TEST_F(LightBufferTest, CookiesShapeTheQuadAndShadowLightsLayTheCanopyOver)
{
    auto* cookie = new Texture(&mRenderer, 4, 4, TextureFormat::BGRA8, TextureUsage::Default);
    ASSERT_TRUE(mRenderer.InitializeTexture(cookie, 0, nullptr));
    const ResourceHandle texture = mRenderer.GetTextureManager()->AddByName(cookie, "cookie");
    cLightEmitterComponent* plain = NewLight(1, 0);
    plain->SetCookie(texture);
    plain->SetCookieScale(2, 3);
    plain->SetCookieRotation(90);
    cLightEmitterComponent* shadow = NewLight(2, 0);
    shadow->SetCookie(texture);
    shadow->SetIsShadow(true);
    shadow->SetCanopyStrength(0.25f);
    Pass(0xFF804020u);

    ASSERT_EQ(Draws().size(), 2u);
    // Turned a quarter about y after the scale (2, 1, 3): x takes the z extent.
    const bgfx::DrawRecord& first = Draws()[0];
    EXPECT_NEAR(std::fabs(first.transform[2]), 2.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(first.transform[8]), 3.0f, 1e-5f);
    EXPECT_EQ(first.transform[12], 1.0f);
    EXPECT_EQ(first.state & 0xFFFF000ull, 0x6522000ull);
    EXPECT_EQ(first.bindings[0].kind, bgfx::DrawBinding::Texture);
    EXPECT_EQ(first.bindings[0].flags, 0x400u);
    EXPECT_TRUE(UniformAtDraw(first, "canopy").empty()) << "the cookie light has no canopy";
    const bgfx::DrawRecord& second = Draws()[1];
    EXPECT_EQ(second.state & 0xFFFF000ull, 0x6565000ull) << "alpha blended";
    EXPECT_THAT(UniformAtDraw(second, "canopy"),
                Pointwise(FloatNear(1e-6f), std::vector<float>{0x20 / 255.0f, 0x40 / 255.0f, 0x80 / 255.0f, 0.25f}));
    EXPECT_NE(first.program.idx, second.program.idx);
    mRenderer.GetTextureManager()->Release(texture);
}

TEST_F(LightBufferTest, TheLightMapIsTheExactTypeAndIsLetGoWithItsEntity)
{
    NewLight(1, 0);
    // Only a pool of the next type up: nothing is a map.
    mEntities.GetOrCreateComponent<NextTypeComponent>(mEntities.CreateEntity());
    mLights->EnableLightMapComponent();
    Pass();
    EXPECT_EQ(mLights->GetLightMap(), nullptr);
    EXPECT_EQ(MarkingMap::sDraws, 0);

    cEntity* first = mEntities.CreateEntity();
    mEntities.GetOrCreateComponent<MarkingMap>(first);
    Pass();
    EXPECT_EQ(MarkingMap::sDraws, 3);
    ASSERT_NE(mLights->GetLightMap(), nullptr);

    // Its entity goes: the map is no longer drawn, and the next one is taken.
    first->Retire();
    mEntities.PostUpdate();
    Pass();
    EXPECT_EQ(mLights->GetLightMap(), nullptr);
    EXPECT_EQ(MarkingMap::sDraws, 3);
    mEntities.GetOrCreateComponent<MarkingMap>(mEntities.CreateEntity());
    Pass();
    EXPECT_EQ(MarkingMap::sDraws, 6);

    mLights->DisableLightMapComponent();
    Pass();
    EXPECT_EQ(MarkingMap::sDraws, 6);
    EXPECT_FALSE(mLights->IsLightMapComponentEnabled());
}

TEST_F(LightBufferTest, WithoutLightsOnlyTheClearIsDrawn)
{
    mEntities.GetOrCreateComponent<MarkingMap>(mEntities.CreateEntity());
    mLights->EnableLightMapComponent();
    Pass();
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(MarkingMap::sDraws, 0);
}

TEST_F(LightBufferTest, AResizeRebuildsTheTextureAtHalfTheBackBufferAndAFailureAsksToAbort)
{
    Texture* texture = mRenderer.GetTextureManager()->GetTexture(mLights->GetLightTexture());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), 160);
    EXPECT_EQ(texture->GetHeight(), 100);

    mRenderer.SetBackBufferSize(101, 51);
    EXPECT_TRUE(mDispatcher.Dispatch(SizeSystemEvent(101, 51)));
    texture = mRenderer.GetTextureManager()->GetTexture(mLights->GetLightTexture());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), 50);
    EXPECT_EQ(texture->GetHeight(), 25);
    EXPECT_NE(mLights->GetRenderTarget(), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mAbort.mAborts, 0);

    // Half of one pixel is no texture.
    mRenderer.SetBackBufferSize(1, 1);
    mDispatcher.Dispatch(SizeSystemEvent(1, 1));
    EXPECT_EQ(mAbort.mAborts, 1);
    EXPECT_EQ(mLights->GetLightTexture(), INVALID_RESOURCE_HANDLE);
    Pass();
    EXPECT_TRUE(Draws().empty());
    mRenderer.mErrors.clear();
}

} // namespace
