// The video node drawing for real on the OpenGL back end under SDL's offscreen driver, read back from the
// window: the YUV effect turns the planes of a grey picture into its grey, the picture is fitted into the
// node's box, and a blend mask with the blend factor at 1 fades the whole picture out.

#include "game_renderer_fixture.h"

#include "game/render/video_node.h"
#include "renderlib/texture_manager.h"
#include "support/test_movie.h"
#include "zarn/views.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

constexpr uint16_t kWidth = renderertest::GlRendererTest::kWindowWidth;
constexpr uint16_t kHeight = renderertest::GlRendererTest::kWindowHeight;

class VideoNodeGlTest : public gamerendertest::GlGameRendererTest
{
protected:
    // Draws the node over a black window for two frames and keeps the second.
    void DrawFrames(VideoNode& node)
    {
        for (int frame = 0; frame < 2; ++frame)
        {
            mRenderer.BeginFrame();
            zarn::SetViewRect(0, 0, kWidth, kHeight);
            mRenderer.PushStage(7);
            node.Render(&mRenderer, zarn::Matrix4(), SceneRenderView(), nullptr, 0, 0, false);
            mRenderer.PopStage();
            if (frame == 1)
                bgfx::requestScreenShot(BGFX_INVALID_HANDLE, "frame");
            mRenderer.EndFrame();
            zarninternal::Frame();
        }
        ASSERT_EQ(mCallback.mWidth, kWidth);
        ASSERT_EQ(mCallback.mHeight, kHeight);
    }

    static bool Grey(const uint8_t* pixel, int value)
    {
        return std::abs(pixel[0] - value) <= 3 && std::abs(pixel[1] - value) <= 3 && std::abs(pixel[2] - value) <= 3;
    }
};

TEST_F(VideoNodeGlTest, TheGreyPictureFillsItsFittedBoxAndAFullBlendFadesItOut)
{
    zarntest::TestMovieOptions options;
    options.width = 32;
    options.height = 24;
    options.frames = 2;
    mData.Write("movie.ogv", zarntest::EncodeTestMovie(options));
    VideoNode node(nullptr, HashedString("video"), &mRenderer, nullptr);
    ASSERT_NE(node.GetEffect(), INVALID_RESOURCE_HANDLE);
    ASSERT_TRUE(node.LoadMovie("movie.ogv"));
    // Without a game the interface stage spans -0.5 to 0.5 across the window: the 4:3 picture takes the
    // window's width and three quarters of its height.
    node.SetSize(1.0f, 1.0f);
    DrawFrames(node);
    const int luma = zarntest::TestMovieLuma(0);
    EXPECT_TRUE(Grey(mCallback.At(kWidth / 2, kHeight / 2), luma)) << "the middle";
    EXPECT_TRUE(Grey(mCallback.At(2, 6), luma)) << "inside the top edge";
    EXPECT_TRUE(Grey(mCallback.At(2, 1), 0)) << "above the picture";
    EXPECT_TRUE(Grey(mCallback.At(kWidth - 2, kHeight - 2), 0)) << "below the picture";

    const uint8_t black = 0;
    const ResourceHandle mask = mRenderer.GetTextureManager()->AddFromMemory("mask", 1, 1, 1, false, TextureFormat::R8,
                                                                             TextureUsage::Default, &black, 1);
    ASSERT_NE(mask, INVALID_RESOURCE_HANDLE);
    ASSERT_TRUE(node.SetBlendTexture("mask"));
    node.SetBlendFactorAndThreshold(1.0f, 0.0f);
    DrawFrames(node);
    EXPECT_TRUE(Grey(mCallback.At(kWidth / 2, kHeight / 2), 0)) << "faded out";
    mRenderer.GetTextureManager()->Release(mask);
}

} // namespace
