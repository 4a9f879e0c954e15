// Text drawn for real: the font renderer's distance-field effect on the OpenGL back end under SDL's offscreen
// driver. Two glyphs whose field covers their whole page, one recoloured by a colour span, are drawn through a
// world matrix that maps the text's region onto the lower half of the frame; the frame read back shows each
// glyph's colour in its own quarter and the clear colour above.

#include "game/render/bitmap_font_manager.h"
#include "game/render/bitmap_font_renderer.h"
#include "gamelib/game_renderer.h"
#include "platform/gfx/tests/offscreen_gl.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/default_uniforms.h"
#include "renderlib/draw_state_staging.h"
#include "renderlib/tests/renderer_fixture.h"
#include "support/test_support.h"
#include "support/texture_files.h"
#include "systemlib/tests/main_log_capture.h"
#include "zarn/engine.h"
#include "zarn/views.h"
#include "zarn_sys/file_system.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr uint16_t kTextWidth = 64;
constexpr uint16_t kTextHeight = 64;

class TextDrawGlTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char name[] = "quorlan";
        char* argv[] = {name};
        zarn::PreInitialize(1, argv);
        mEngineStarted = true;
        const gfxtest::OffscreenGl gl = gfxtest::StartOffscreenGl("text test", kTextWidth, kTextHeight, &mCallback);
        mWindow = gl.window;
        if (gl.skip)
            GTEST_SKIP() << gl.problem;
        ASSERT_TRUE(gl.started) << gl.problem;
        mGraphicsStarted = true;
        ASSERT_TRUE(zarn::Initialize());
        zarn::MountDirectory(ZARN_SOURCE_DIR "/data", nullptr, false);
        // The test's own files are mounted last, so they come before the sample data of the same names.
        zarn::MountDirectory(mData.Str().c_str(), nullptr, false);
        DrawStateStaging::ResetStaging();
        DefaultUniforms::InitSamplers();
        mRenderer = std::make_unique<GameRenderer>(2048, nullptr);
        mRenderer->Renderer::InitializeOffMainThread();
        ASSERT_TRUE(mRenderer->InitializeOffMainThread());
        mText = std::make_unique<BitmapFontRenderer>(mRenderer.get(), mRenderer->GetFontManager(), nullptr);
    }

    void TearDown() override
    {
        mText.reset();
        mRenderer.reset();
        DefaultUniforms::ReleaseDefaultUniforms();
        if (mEngineStarted)
            zarn::Shutdown();
        if (mGraphicsStarted)
            bgfx::shutdown();
        if (mWindow != nullptr)
            SDL_DestroyWindow(mWindow);
    }

    // B, G, R, A at clip-space (x, y), y up.
    std::vector<int> AtClip(float x, float y) const
    {
        const uint32_t column = uint32_t((x + 1.0f) * 0.5f * float(mCallback.mWidth));
        const uint32_t row = uint32_t((1.0f - y) * 0.5f * float(mCallback.mHeight));
        const uint8_t* p = mCallback.At(column, row);
        return {p[0], p[1], p[2], p[3]};
    }

    systemlibtest::MainLogCapture mLog;
    renderertest::CaptureCallback mCallback;
    SDL_Window* mWindow = nullptr;
    bool mEngineStarted = false;
    bool mGraphicsStarted = false;
    zarntest::TempDir mData;
    std::unique_ptr<GameRenderer> mRenderer;
    std::unique_ptr<BitmapFontRenderer> mText;
};

TEST_F(TextDrawGlTest, GlyphsShowTheirColoursWhereTheLayoutPutThem)
{
    // A 4 x 4 page whose distance is 1 everywhere; "A" and "B" both cover it, line height and advance 4.
    zarntest::DdsLayout page = zarntest::PixelLayout(0x41, 32, 0xff0000, 0xff00, 0xff, 0xff000000, 4);
    page.payload = std::string(64, '\xff');
    mData.Write("fonts/quad/font0.tex", zarntest::DdsFile(page));
    std::string glyphs;
    for (const char* id : {"65", "66"})
        glyphs += std::string("<char id=\"") + id +
                  "\" x=\"0\" y=\"0\" width=\"4\" height=\"4\" xoffset=\"0\" yoffset=\"0\" xadvance=\"4\" chnl=\"1\" "
                  "page=\"0\" />";
    mData.Write("fonts/quad/font.fnt", "<font><info outline=\"0\" /><common lineHeight=\"4\" base=\"3\" scaleW=\"4\" "
                                       "scaleH=\"4\" /><pages><page id=\"0\" /></pages><chars>" +
                                           glyphs + "</chars></font>");
    BitmapFontManager& fonts = *mRenderer->GetFontManager();
    const ResourceHandle font = fonts.Load("fonts/quad", true, false);
    ASSERT_NE(font, INVALID_RESOURCE_HANDLE);

    std::vector<TextMarkupSpan> spans(1);
    spans[0].mStart = 0;
    spans[0].mEnd = 1;
    spans[0].mColor = 0xFF0000FFu; // red
    TextRenderParams params;
    params.m_font = font;
    params.mSize = 4.0f;
    params.mRegionWidth = 8.0f;
    params.mRegionHeight = 4.0f;
    params.mAlignH = TextAlignH_Left;
    params.mAlignV = TextAlignV_Top;
    params.mGlyphColor = 0xFF00FF00u; // green
    params.mMarkup = &spans;
    TextGeometry geometry;
    mText->BuildTextGeometry(params, {'A', 'B'}, geometry);
    ASSERT_NE(geometry.mVertexBuffers[0], INVALID_RESOURCE_HANDLE);
    ASSERT_EQ(geometry.mVertexCounts[0], 12u);

    // Text space (0..8, 0..4) onto clip space (-1..1, -1..0).
    zarn::Matrix4 world;
    zarn::Matrix4::MakeScaleTranslation(world, zarn::Vector3{0.25f, 0.25f, 1.0f}, zarn::Vector3{-1.0f, -1.0f, 0.0f});
    for (int frame = 0; frame < 2; ++frame)
    {
        mRenderer->BeginFrame();
        zarn::SetViewRect(0, 0, kTextWidth, kTextHeight);
        mRenderer->PushStage(7);
        mRenderer->SetMatrix(GameRenderer::Matrix_View, zarn::Matrix4());
        mRenderer->SetMatrix(GameRenderer::Matrix_Projection, zarn::Matrix4());
        mRenderer->PopStage();
        mRenderer->PushStage(7);
        mText->DrawTextGeometry(world, params, fonts.GetResource(font)->GetPages(), geometry.mVertexBuffers[0], 0,
                                geometry.mVertexCounts[0]);
        mRenderer->PopStage();
        if (frame == 1)
            bgfx::requestScreenShot(BGFX_INVALID_HANDLE, "frame");
        mRenderer->EndFrame();
        zarninternal::Frame();
    }

    ASSERT_EQ(mCallback.mWidth, kTextWidth);
    const std::vector<int> a = AtClip(-0.5f, -0.5f);
    const std::vector<int> b = AtClip(0.5f, -0.5f);
    EXPECT_GT(a[2], 200) << "the colour span's red";
    EXPECT_LT(a[1], 50);
    EXPECT_GT(b[1], 200) << "the glyph colour";
    EXPECT_LT(b[2], 50);
    for (const auto& [x, y] : {std::pair{-0.5f, 0.5f}, std::pair{0.5f, 0.5f}})
    {
        const std::vector<int> above = AtClip(x, y);
        EXPECT_LT(above[1] + above[2], 60) << "nothing drawn above the text, at " << x << ", " << y;
    }
    mRenderer->GetVertexBufferManager()->Release(geometry.mVertexBuffers[0]);
    fonts.Release(font);
}

} // namespace
