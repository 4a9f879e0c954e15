// Text drawn for real: the font renderer's distance-field effect on the OpenGL back end under SDL's offscreen
// driver. Two glyphs whose field covers their whole page, one recoloured by a colour span, are drawn through a
// world matrix that maps the text's region onto the lower half of the frame; the frame read back shows each
// glyph's colour in its own quarter and the clear colour above.

#include "game/render/atlas_manager.h"
#include "game/render/bitmap_font_manager.h"
#include "game/render/bitmap_font_renderer.h"
#include "game/render/brightness_map.h"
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

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

// A BGRA8 page of width x height whose four channels hold value(x, y).
template <typename Value>
std::string TextPageFile(uint16_t width, uint16_t height, Value value)
{
    std::string texels;
    for (uint16_t y = 0; y < height; ++y)
        for (uint16_t x = 0; x < width; ++x)
            texels.append(4, char(value(x, y)));
    return zarntest::QtexVersion1(24, 1, width, height, width, height, texels);
}

std::string TextFontXml(uint32_t pages)
{
    std::string xml = "<font><info outline=\"0\" /><common lineHeight=\"16\" base=\"12\" scaleW=\"16\" scaleH=\"16\" "
                      "/><pages>";
    for (uint32_t page = 0; page < pages; ++page)
        xml += "<page id=\"" + std::to_string(page) + "\" />";
    // "A" over the whole page, "B" over part of it, drawn lower and narrower.
    return xml + "</pages><chars>"
                 "<char id=\"65\" x=\"0\" y=\"0\" width=\"16\" height=\"16\" xoffset=\"0\" yoffset=\"0\" "
                 "xadvance=\"14\" chnl=\"4\" page=\"0\" />"
                 "<char id=\"66\" x=\"3\" y=\"2\" width=\"9\" height=\"11\" xoffset=\"1\" yoffset=\"3\" "
                 "xadvance=\"11\" chnl=\"4\" page=\"0\" /></chars></font>";
}

// Glyphs of a one-page font drawn with the one-page effects leave the bytes that the effects picking the page by
// the glyph leave, under magnification, minification at a fraction of a pixel, an outline and a brightness map;
// the six other stages hold a texture of their own, which the page-picking effects also read.
TEST_F(TextDrawGlTest, AOnePageFontDrawnWithTheOnePageEffectLeavesTheBytesThePagePickingEffectLeaves)
{
    // A distance peak at the page's centre, so that the edges and the outline fall inside the glyphs.
    mData.Write("fonts/peak/font0.tex",
                TextPageFile(16, 16, [](int x, int y) { return std::max(0, 250 - 9 * std::abs(2 * x - 15) -
                                                                               6 * std::abs(2 * y - 15)); }));
    mData.Write("fonts/peak/font.fnt", TextFontXml(1));
    mData.Write("fonts/stripes/font0.tex", TextPageFile(16, 16, [](int x, int y) { return (x * 37 + y * 91) & 255; }));
    mData.Write("fonts/stripes/font.fnt", TextFontXml(1));
    mData.Write("images/shade.tex", TextPageFile(4, 4, [](int x, int y) { return 60 + 40 * x + 10 * y; }));
    mData.Write("images/shade.xml", "<Atlas><Texture filename=\"shade.tex\" /><Elements><Element name=\"band\" "
                                    "u1=\"0.1\" v1=\"0.3\" u2=\"0.9\" v2=\"0.6\" /></Elements></Atlas>");
    BitmapFontManager& fonts = *mRenderer->GetFontManager();
    const ResourceHandle font = fonts.Load("fonts/peak", true, false);
    const ResourceHandle stripes = fonts.Load("fonts/stripes", true, false);
    ASSERT_NE(font, INVALID_RESOURCE_HANDLE);
    ASSERT_NE(stripes, INVALID_RESOURCE_HANDLE);
    ASSERT_EQ(fonts.GetResource(font)->GetPages().size(), 1u);
    const ResourceHandle otherTexture = fonts.GetResource(stripes)->GetPages()[0];
    AtlasManager atlases(mRenderer.get());
    const ResourceHandle atlas = atlases.Load("images/shade.xml", true, true);
    ASSERT_NE(atlas, INVALID_RESOURCE_HANDLE);
    BrightnessMap brightness;
    ASSERT_TRUE(brightness.SetBrightnessMap(&atlases, "Text", "images/shade.xml", "band", 0.4f));

    struct Case
    {
        const char* name;
        float scale;   // of the text's units in clip space
        float left;    // the text's left edge in clip space
        float outline; // threshold; 0: none
        bool brightened;
    };
    const Case cases[] = {
        {"magnified", 1.0f / 14.0f, -1.0f, 0.0f, false},
        {"minified at a fraction of a pixel", 1.0f / 40.0f, -0.61f, 0.0f, false},
        {"outlined", 1.0f / 16.0f, -0.97f, 0.25f, false},
        {"brightened", 1.0f / 14.0f, -1.0f, 0.3f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TextRenderParams params;
        params.m_font = font;
        params.mSize = 16.0f;
        params.mRegionWidth = 32.0f;
        params.mRegionHeight = 16.0f;
        params.mAlignH = TextAlignH_Left;
        params.mAlignV = TextAlignV_Top;
        params.mGlyphColor = 0xC040E0FFu;
        params.mEdgeThreshold = 0.55f;
        params.mOutlineThreshold = c.outline;
        params.mOutlineColor = 0xE0F02010u;
        params.mBrightnessMap = c.brightened ? &brightness : nullptr;
        TextGeometry geometry;
        mText->BuildTextGeometry(params, {'A', 'B'}, geometry);
        ASSERT_NE(geometry.mVertexBuffers[0], INVALID_RESOURCE_HANDLE);

        // Text units onto clip space by the projection.
        zarn::Matrix4 projection;
        zarn::Matrix4::MakeScaleTranslation(projection, zarn::Vector3{c.scale, c.scale, 1.0f},
                                            zarn::Vector3{0.0f, 0.0f, 0.0f});
        const float position[3] = {c.left / c.scale, -0.9f / c.scale, 0.0f};
        zarn::Matrix4 world;
        zarn::Matrix4::MakeScaleTranslation(world, zarn::Vector3{1.0f, 1.0f, 1.0f},
                                            zarn::Vector3{position[0], position[1], position[2]});
        std::vector<uint8_t> frames[2];
        for (int onePage = 0; onePage < 2; ++onePage)
        {
            mText->SetOnePageEffectsEnabled(onePage == 1);
            mRenderer->BeginFrame();
            zarn::SetViewRect(0, 0, kTextWidth, kTextHeight);
            mRenderer->PushStage(7);
            mRenderer->SetMatrix(GameRenderer::Matrix_View, zarn::Matrix4());
            mRenderer->SetMatrix(GameRenderer::Matrix_Projection, projection);
            mRenderer->PopStage();
            mRenderer->PushStage(7);
            for (int32_t stage = 1; stage < BitmapFont::kMaxPages - 1; ++stage)
                mRenderer->SetTexture(stage, otherTexture, 42);
            mText->DrawTextGeometry(world, params, fonts.GetResource(font)->GetPages(), geometry.mVertexBuffers[0],
                                    0, geometry.mVertexCounts[0]);
            mRenderer->PopStage();
            bgfx::requestScreenShot(BGFX_INVALID_HANDLE, "frame");
            mRenderer->EndFrame();
            zarninternal::Frame();
            ASSERT_EQ(mCallback.mWidth, kTextWidth);
            frames[onePage] = mCallback.mPixels;
        }
        mText->SetOnePageEffectsEnabled(true);
        mRenderer->GetVertexBufferManager()->Release(geometry.mVertexBuffers[0]);
        EXPECT_TRUE(frames[0] == frames[1]) << "the one-page effect changed the picture";
        // The text is there, with edges between its colour and the clear's.
        std::vector<uint32_t> colours;
        for (size_t i = 0; i + 4 <= frames[1].size(); i += 4)
        {
            uint32_t colour;
            std::memcpy(&colour, frames[1].data() + i, 4);
            if (std::find(colours.begin(), colours.end(), colour) == colours.end())
                colours.push_back(colour);
        }
        EXPECT_GT(colours.size(), 4u);
    }
    brightness.Clear();
    atlases.Release(atlas);
    fonts.Release(stripes);
    fonts.Release(font);
}

} // namespace
