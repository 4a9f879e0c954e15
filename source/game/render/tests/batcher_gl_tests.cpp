// The quad batcher drawing for real on the OpenGL back end under SDL's offscreen driver, read back from the
// window: the interface's "ui" effect passes the quads' colours through exactly, later quads of one batch lie
// over earlier ones, and the colour matrix adds its colour in proportion to the coverage.

#include "game_renderer_fixture.h"

#include "game/render/batcher.h"
#include "game/render/ui_render_asset_manager.h"
#include "mathlib/color_transform.h"
#include "renderlib/texture_manager.h"
#include "zarn/views.h"

#include <gtest/gtest.h>

namespace
{

constexpr uint16_t kWidth = renderertest::GlRendererTest::kWindowWidth;
constexpr uint16_t kHeight = renderertest::GlRendererTest::kWindowHeight;
// Bytes R, G, B, A in memory.
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kBlue = 0xFFFF0000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
const float kWholeTextureUvs[4] = {0.0f, 0.0f, 1.0f, 1.0f};

using BatcherGlTest = gamerendertest::GlGameRendererTest;

// Without a game the interface stage spans -0.5 to 0.5 across the window, y up.
zarn::Matrix4 Placed(float x, float y, float width, float height)
{
    zarn::Matrix4 m;
    zarn::Matrix4::MakeScaleTranslation(m, zarn::Vector3{width, height, 1.0f}, zarn::Vector3{x, y, 0.0f});
    return m;
}

TEST_F(BatcherGlTest, QuadsReachTheWindowInTheirColoursThroughTheColourMatrix)
{
    UIRenderAssetManager* assets = mRenderer.GetUIRenderAssetManager();
    ASSERT_NE(assets, nullptr);
    ASSERT_NE(assets->GetUIEffect(), INVALID_RESOURCE_HANDLE);
    const uint32_t white = kWhite;
    const ResourceHandle texture = mRenderer.GetTextureManager()->AddFromMemory(
        "white", 1, 1, 1, false, TextureFormat::RGBA8, TextureUsage::Default, &white, 4);
    ASSERT_NE(texture, INVALID_RESOURCE_HANDLE);
    Batcher& batcher = *assets->GetBatcher();

    RenderTwoFramesAndCapture(
        [&]
        {
            zarn::SetViewRect(0, 0, kWidth, kHeight);
            mRenderer.PushStage(7);
            batcher.SetEffect(assets->GetUIEffect());
            batcher.SetTexture(0, texture);
            batcher.SetBlendMode(BlendMode_None);
            // Blue over the whole window, red over its top half, in one batch.
            batcher.AddQuad(Placed(0, 0, 1, 1), kBlue, kWholeTextureUvs);
            batcher.AddQuad(Placed(0, 0.25f, 1, 0.5f), kRed, kWholeTextureUvs);
            // The bottom right quarter: the white texel with every channel multiplied away and green added.
            cColorTransform green;
            green.SetMultColor(0xFF000000u);
            green.SetAddColor(0x0000FF00u);
            batcher.SetColorMatrix(green);
            batcher.AddQuad(Placed(0.25f, -0.25f, 0.5f, 0.5f), kWhite, kWholeTextureUvs);
            batcher.Flush();
            cColorTransform neutral;
            batcher.SetColorMatrix(neutral);
            mRenderer.PopStage();
        });

    ASSERT_EQ(mCallback.mWidth, kWidth);
    ASSERT_EQ(mCallback.mHeight, kHeight);
    const struct
    {
        const char* where;
        uint32_t x, y;
        uint8_t red, green, blue;
    } expected[] = {
        {"top left", 4, 4, 255, 0, 0},
        {"top right", kWidth - 4, 4, 255, 0, 0},
        {"bottom left", 4, kHeight - 4, 0, 0, 255},
        {"bottom right", kWidth - 4, kHeight - 4, 0, 255, 0},
    };
    for (const auto& e : expected)
    {
        SCOPED_TRACE(e.where);
        const uint8_t* pixel = mCallback.At(e.x, e.y);
        EXPECT_EQ(pixel[2], e.red);
        EXPECT_EQ(pixel[1], e.green);
        EXPECT_EQ(pixel[0], e.blue);
    }
    mRenderer.GetTextureManager()->Release(texture);
}

} // namespace
