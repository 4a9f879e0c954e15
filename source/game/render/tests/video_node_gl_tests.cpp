// The video node drawing for real on the OpenGL back end under SDL's offscreen driver, read back from the
// window: the YUV effect turns the planes of a grey picture into its greys, the picture is fitted into the
// node's box the right way up and placed by its anchors, and a blend mask with the blend factor at 1 fades
// the whole picture out.

#include "game_renderer_fixture.h"

#include "game/render/video_node.h"
#include "renderlib/texture_manager.h"
#include "support/test_movie.h"
#include "zarn/views.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

constexpr uint16_t kVideoWidth = renderertest::GlRendererTest::kWindowWidth;
constexpr uint16_t kVideoHeight = renderertest::GlRendererTest::kWindowHeight;

class VideoNodeGlTest : public gamerendertest::GlGameRendererTest
{
protected:
    // Draws the node over a black window for two frames and keeps the second.
    void DrawFrames(VideoNode& node)
    {
        RenderTwoFramesAndCapture(
            [&]
            {
                zarn::SetViewRect(0, 0, kVideoWidth, kVideoHeight);
                mRenderer.PushStage(7);
                node.Render(&mRenderer, zarn::Matrix4(), SceneRenderView(), nullptr, 0, 0, false);
                mRenderer.PopStage();
            });
        ASSERT_EQ(mCallback.mWidth, kVideoWidth);
        ASSERT_EQ(mCallback.mHeight, kVideoHeight);
    }

    // Within what the encoder's rounding leaves of a flat area.
    static bool Grey(const uint8_t* pixel, int value)
    {
        return std::abs(pixel[0] - value) <= 4 && std::abs(pixel[1] - value) <= 4 && std::abs(pixel[2] - value) <= 4;
    }
};

TEST_F(VideoNodeGlTest, TheGreyPictureIsDrawnUprightInItsFittedAnchoredBoxAndAFullBlendFadesItOut)
{
    zarntest::TestMovieOptions options;
    options.width = 32;
    options.height = 24;
    options.frames = 2;
    options.brightTop = true;
    mData.Write("movie.ogv", zarntest::EncodeTestMovie(options));
    VideoNode node(nullptr, HashedString("video"), &mRenderer, nullptr);
    ASSERT_NE(node.GetEffect(), INVALID_RESOURCE_HANDLE);
    ASSERT_TRUE(node.LoadMovie("movie.ogv"));
    // Without a game the interface stage spans -0.5 to 0.5 across the window: the 4:3 picture takes the
    // window's width and three quarters of its height.
    node.SetSize(1.0f, 1.0f);
    DrawFrames(node);
    // Picture rows 0 to 23 cover window rows 4 to 27; its bright top half is at the top.
    const int luma = zarntest::TestMovieLuma(0);
    EXPECT_TRUE(Grey(mCallback.At(kVideoWidth / 2, 7), zarntest::kTestMovieBrightTop)) << "the top half";
    EXPECT_TRUE(Grey(mCallback.At(2, 7), zarntest::kTestMovieBrightTop)) << "the top half's left edge";
    EXPECT_TRUE(Grey(mCallback.At(kVideoWidth / 2, 24), luma)) << "the bottom half";
    EXPECT_TRUE(Grey(mCallback.At(2, 1), 0)) << "above the picture";
    EXPECT_TRUE(Grey(mCallback.At(kVideoWidth - 2, kVideoHeight - 2), 0)) << "below the picture";

    // Anchored left and top: the picture's left and top edges on the node's origin, the window's middle.
    node.SetSize(0.5f, 0.5f);
    node.SetHAnchor(1);
    node.SetVAnchor(1);
    DrawFrames(node);
    EXPECT_TRUE(Grey(mCallback.At(kVideoWidth * 3 / 4, 18), zarntest::kTestMovieBrightTop))
        << "right of and below the origin";
    EXPECT_TRUE(Grey(mCallback.At(kVideoWidth * 3 / 4, 26), luma)) << "its bottom half";
    EXPECT_TRUE(Grey(mCallback.At(kVideoWidth / 4, 18), 0)) << "left of the origin";
    EXPECT_TRUE(Grey(mCallback.At(kVideoWidth * 3 / 4, 12), 0)) << "above the origin";
    node.SetSize(1.0f, 1.0f);
    node.SetHAnchor(0);
    node.SetVAnchor(0);

    const uint8_t black = 0;
    const ResourceHandle mask = mRenderer.GetTextureManager()->AddFromMemory("mask", 1, 1, 1, false, TextureFormat::R8,
                                                                             TextureUsage::Default, &black, 1);
    ASSERT_NE(mask, INVALID_RESOURCE_HANDLE);
    ASSERT_TRUE(node.SetBlendTexture("mask"));
    node.SetBlendFactorAndThreshold(1.0f, 0.0f);
    DrawFrames(node);
    EXPECT_TRUE(Grey(mCallback.At(kVideoWidth / 2, 7), 0)) << "faded out";
    EXPECT_TRUE(Grey(mCallback.At(kVideoWidth / 2, 24), 0)) << "faded out";
    mRenderer.GetTextureManager()->Release(mask);
}

} // namespace
