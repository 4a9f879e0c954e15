// The light pass rendering for real on the OpenGL back end under SDL's offscreen driver: "LightingRT" is read
// back after the pass, cleared to the ambient colour, brightened where a light stands, and half the window's
// size after a resize.

#include "light_scene.h"
#include "renderlib/tests/gl_renderer_fixture.h"

#include "game/render/camera.h"
#include "gamelib/light_buffer.h"
#include "renderlib/render_target_manager.h"
#include "zarn/render_targets.h"
#include "zarn/views.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

constexpr uint16_t kWidth = renderertest::GlRendererTest::kWindowWidth;
constexpr uint16_t kHeight = renderertest::GlRendererTest::kWindowHeight;
// Bytes in memory R, G, B, A.
constexpr uint32_t kAmbient = 0xFF804020u;

class LightBufferGlTest : public renderertest::GlRendererTest
{
protected:
    void SetUp() override
    {
        GlRendererTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        mRenderer.SetBackBufferSize(kWidth, kHeight);
        mLights = std::make_unique<LightBuffer>(&mRenderer, &mDispatcher);
        // Straight down onto the origin.
        mCamera.SetPosition(zarn::Vector3(0, 10, 0));
        mCamera.SetDirection(zarn::Vector3(0, -1, 0));
        mCamera.SetUp(zarn::Vector3(0, 0, 1));
        mCamera.SetFOV(60);
        mCamera.SetViewportSize(kWidth, kHeight);
    }

    void TearDown() override
    {
        mScene.mEntities.Clear();
        mLights.reset();
        GlRendererTest::TearDown();
    }

    // Two frames of the light pass; the second captures "LightingRT".
    void RenderAndCapture()
    {
        for (int frame = 0; frame < 2; ++frame)
        {
            mRenderer.BeginFrame();
            zarn::SetViewRect(0, 0, kWidth, kHeight);
            mRenderer.SetColorWrite(true);
            mRenderer.SetCullMode(CullMode_None);
            mLights->Render(&mScene.mEntities, kAmbient, mCamera);
            mLights->PopMatrix();
            if (frame == 1)
            {
                const RenderTarget* target = mRenderer.GetRenderTargetManager()->GetResource(mLights->GetRenderTarget());
                ASSERT_NE(target, nullptr);
                bgfx::requestScreenShot(zarninternal::FindRenderTarget(uint32_t(target->GetEngineId()))->GetBGFXHandle(),
                                        "light");
            }
            mRenderer.EndFrame();
            zarninternal::Frame();
        }
    }

    static void ExpectAmbient(const uint8_t* pixel, const char* where)
    {
        EXPECT_NEAR(pixel[2], 0x20, 2) << where << ": red";
        EXPECT_NEAR(pixel[1], 0x40, 2) << where << ": green";
        EXPECT_NEAR(pixel[0], 0x80, 2) << where << ": blue";
    }

    SystemEventDispatcher mDispatcher;
    gametest::LightScene mScene;
    std::unique_ptr<LightBuffer> mLights;
    cCamera mCamera;
};

TEST_F(LightBufferGlTest, WithoutLightsTheTextureIsTheAmbientColour)
{
    RenderAndCapture();
    ASSERT_EQ(mCallback.mWidth, kWidth / 2u);
    ASSERT_EQ(mCallback.mHeight, kHeight / 2u);
    for (uint32_t y : {0u, mCallback.mHeight / 2, mCallback.mHeight - 1})
        for (uint32_t x : {0u, mCallback.mWidth / 2, mCallback.mWidth - 1})
            ExpectAmbient(mCallback.At(x, y), "everywhere");
}

TEST_F(LightBufferGlTest, ALightAddsItsColourWhereItStandsAndFadesOutward)
{
    cLightEmitterComponent* light = mScene.NewLight(0, 0);
    light->SetRadius(2);
    light->SetIntensity(0.5f);
    light->SetColor(1, 1, 1);
    RenderAndCapture();
    ASSERT_EQ(mCallback.mWidth, kWidth / 2u);
    // The brightest texel is where the light stands, the middle of the view, and is nearly white added onto the
    // ambient colour.
    uint32_t bestX = 0, bestY = 0;
    for (uint32_t y = 0; y < mCallback.mHeight; ++y)
        for (uint32_t x = 0; x < mCallback.mWidth; ++x)
            if (mCallback.At(x, y)[2] > mCallback.At(bestX, bestY)[2])
            {
                bestX = x;
                bestY = y;
            }
    const uint32_t cx = mCallback.mWidth / 2;
    const uint32_t cy = mCallback.mHeight / 2;
    EXPECT_LE(std::abs(int(bestX) - int(cx)), 1) << bestX;
    EXPECT_LE(std::abs(int(bestY) - int(cy)), 1) << bestY;
    const uint8_t* centre = mCallback.At(bestX, bestY);
    EXPECT_GT(centre[2], 200);
    EXPECT_GT(centre[0], 240) << "blue saturates first";
    // Farther out the light is weaker, and the corners are beyond it.
    const uint8_t* farther = mCallback.At(bestX + 3, bestY);
    EXPECT_LT(farther[2], centre[2]);
    EXPECT_GT(farther[2], 0x20 + 10);
    ExpectAmbient(mCallback.At(0, 0), "corner");
    ExpectAmbient(mCallback.At(mCallback.mWidth - 1, mCallback.mHeight - 1), "corner");
}

TEST_F(LightBufferGlTest, AfterAResizeTheTextureIsHalfTheNewWindow)
{
    mRenderer.SetBackBufferSize(40, 20);
    mDispatcher.Dispatch(SizeSystemEvent(40, 20));
    RenderAndCapture();
    EXPECT_EQ(mCallback.mWidth, 20u);
    EXPECT_EQ(mCallback.mHeight, 10u);
    ExpectAmbient(mCallback.At(10, 5), "centre");
}

} // namespace
