// The game's whole frame drawn for real: on the OpenGL back end under SDL's offscreen driver the world pass
// draws the sky gradient into the primary target, which post-processing puts on the back buffer; the frame read
// back shows the gradient's colours where its keys placed them, and a map's clear colour behind the world.

#include "game_test_support.h"

#include "gamelib/game_renderer.h"
#include "gamelib/post_processor.h"
#include "renderlib/tests/gl_renderer_fixture.h"
#include "zarn/engine.h"
#include "zarn/system_event.h"
#include "zarn/views.h"
#include "zarn/window_state.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace gametest
{
namespace
{

constexpr uint16_t kWidth = 64;
constexpr uint16_t kHeight = 64;

class FrameRenderGlTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        mGl.Start("frame test", kWidth, kHeight, &mCallback);
        if (IsSkipped() || HasFatalFailure())
            return;
        // The window's size as the start-up records it: the world's viewport is centred in it.
        zarninternal::WindowState& window = zarninternal::GetWindowState();
        window.windowed.width = kWidth;
        window.windowed.height = kHeight;
        WriteGameEffects();
        WriteCompiledShaders("glsl");
        StartGame();
        // The game's buffers take the window's size, as they do when the window is resized.
        mGame->GetSystemEventDispatcher()->Dispatch(SizeSystemEvent(kWidth, kHeight));
    }

    void TearDown() override
    {
        DestroyGame();
        mGl.Stop();
        zarninternal::GetWindowState() = zarninternal::WindowState{};
        GameTest::TearDown();
    }

    // B, G, R, A of the captured pixel at row y (from the top) and column x.
    std::vector<int> Pixel(uint32_t x, uint32_t y) const
    {
        const uint8_t* p = mCallback.At(x, y);
        return {p[0], p[1], p[2], p[3]};
    }

    // Frames until one is captured; the game's own frame step draws each.
    void DrawFrames(int count)
    {
        for (int frame = 0; frame < count; ++frame)
        {
            // The back buffer's rectangle, which the event pump sets before every step of the game.
            zarn::SetViewRect(0, 0, kWidth, kHeight);
            ASSERT_TRUE(Frame());
            if (frame == count - 1)
                bgfx::requestScreenShot(BGFX_INVALID_HANDLE, "frame");
            zarninternal::Frame();
        }
    }

    renderertest::CaptureCallback mCallback;
    renderertest::OffscreenGraphics mGl;
};

TEST_F(FrameRenderGlTest, ARedOverBlueSkyReadsRedAtTheTopAndBlueAtTheBottomWithPostProcessingOff)
{
    ASSERT_EQ(mGame->GetRenderer()->GetBackBufferWidth(), kWidth);
    ASSERT_EQ(Run("TheSim:SetSkyGradient({{0, 1, 0, 0}, {1, 0, 0, 1}})"), "");
    mGame->GetPostProcessor()->SetPostProcessingEnabled(false);
    DrawFrames(2);

    ASSERT_EQ(mCallback.mWidth, kWidth);
    ASSERT_EQ(mCallback.mHeight, kHeight);
    const std::vector<int> top = Pixel(kWidth / 2, 1);
    const std::vector<int> bottom = Pixel(kWidth / 2, kHeight - 2);
    const std::vector<int> middle = Pixel(kWidth / 2, kHeight / 2);
    EXPECT_GT(top[2], 230) << "red at the top";
    EXPECT_LT(top[0], 25);
    EXPECT_GT(bottom[0], 230) << "blue at the bottom";
    EXPECT_LT(bottom[2], 25);
    // Between the keys the two blend.
    EXPECT_GT(middle[0], 80);
    EXPECT_GT(middle[2], 80);
    EXPECT_FALSE(mGame->IsQuitRequestedByAbort());
}

// The same frame with post-processing on but no colour cube set: the image still reaches the screen.
TEST_F(FrameRenderGlTest, WithoutColourCubesTheSceneStillReachesTheScreen)
{
    ASSERT_EQ(Run("TheSim:SetSkyGradient({{0, 0, 1, 0}, {1, 0, 1, 0}})"), "");
    DrawFrames(2);
    ASSERT_EQ(mCallback.mWidth, kWidth);
    const std::vector<int> centre = Pixel(kWidth / 2, kHeight / 2);
    EXPECT_GT(centre[1], 230) << "green";
    EXPECT_LT(centre[0] + centre[2], 40);
}

// A map's clear colour is the scene's: under a sky of no keys (the start's default sky covers the whole frame)
// it fills what the world pass leaves on screen.
TEST_F(FrameRenderGlTest, AMapsClearColourFillsTheScreenBehindTheWorld)
{
    ASSERT_EQ(Run("TheSim:SetSkyGradient({}) e = TheSim:CreateEntity() e:AddTransform() map = e:AddMap() "
                  "map:SetSize(4, 4) map:SetClearColor(0, 0.5, 1, 1)"),
              "");
    mGame->GetPostProcessor()->SetPostProcessingEnabled(false);
    DrawFrames(2);
    ASSERT_EQ(mCallback.mWidth, kWidth);
    for (const auto& [x, y] : {std::pair{1u, 1u}, std::pair{32u, 32u}, std::pair{62u, 62u}})
    {
        const std::vector<int> pixel = Pixel(x, y);
        EXPECT_NEAR(pixel[0], 255, 2) << "blue at " << x << ", " << y;
        EXPECT_NEAR(pixel[1], 128, 2) << "green at " << x << ", " << y;
        EXPECT_NEAR(pixel[2], 0, 2) << "red at " << x << ", " << y;
    }
}

} // namespace
} // namespace gametest
