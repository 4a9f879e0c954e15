// What the engine's views, render targets and screenshots draw, read back from the OpenGL back end.

#include "gl_engine_fixture.h"
#include "jpeg_decode.h"
#include "render_test_support.h"
#include "zarn/render_targets.h"
#include "zarn/screenshots.h"
#include "zarn/shaders.h"
#include "zarn/views.h"

#include <cstdlib>

namespace
{

using rendertest::CountLog;
using rendertest::DecodedJpeg;
using rendertest::DecodeJpeg;
using rendertest::MakeTargetTexture;

// No depth bits: such a draw neither tests nor writes depth, so within a view a later quad simply
// covers an earlier one.
constexpr uint64_t kWriteColor = BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A;
constexpr uint32_t kRed = 0xff0000ff; // bytes in memory: r, g, b, a
constexpr uint32_t kGreen = 0xff00ff00;
constexpr uint32_t kBlue = 0xffff0000;
constexpr uint32_t kWhite = 0xffffffff;

// Copied byte for byte into the vertex buffer, so the member order and sizes must match
// mColorLayout: three floats, then four colour bytes, 16 bytes in all.
struct ColorVertex
{
    float x, y, z;
    uint32_t abgr;
};

// Must match mUvLayout in the same way: five floats, 20 bytes.
struct UvVertex
{
    float x, y, z, u, v;
};

// B, G, R of a kept capture, or R, G, B of a decoded JPEG, against the wanted colour's bytes.
::testing::AssertionResult Near(const uint8_t* got, uint32_t wantAbgr, bool bgr, int tolerance)
{
    // Both sides are brought into r, g, b order before comparing; alpha is ignored. For kBlue,
    // 0xffff0000, want is {0, 0, 255}, and a capture holding the bytes 255, 0, 0 with bgr set
    // gives the same.
    const int want[3] = {int(wantAbgr & 0xff), int((wantAbgr >> 8) & 0xff), int((wantAbgr >> 16) & 0xff)};
    const int have[3] = {bgr ? got[2] : got[0], got[1], bgr ? got[0] : got[2]};
    for (int i = 0; i < 3; ++i)
        if (std::abs(have[i] - want[i]) > tolerance)
            return ::testing::AssertionFailure()
                   << "rgb(" << have[0] << "," << have[1] << "," << have[2] << "), expected rgb(" << want[0] << ","
                   << want[1] << "," << want[2] << ")";
    return ::testing::AssertionSuccess();
}

// Adds two small shaders and full-view drawing helpers to the engine fixture. A test draws, steps
// a frame through FrameWithCapture and compares single pixels with Near.
class GlRenderTest : public GlEngineTest
{
protected:
    void SetUp() override
    {
        GlEngineTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked again before the engine is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The final true normalises the colour bytes, so 0..255 reaches the shader as 0..1.
        mColorLayout.begin()
            .add(bgfx::Attrib::Position, 3, bgfx::AttribType::Float)
            .add(bgfx::Attrib::Color0, 4, bgfx::AttribType::Uint8, true)
            .end();
        mUvLayout.begin()
            .add(bgfx::Attrib::Position, 3, bgfx::AttribType::Float)
            .add(bgfx::Attrib::TexCoord0, 2, bgfx::AttribType::Float)
            .end();
        mColor = zarn::LoadShader("color", "gfxtest_color.vs", "gfxtest_color.fs");
        mTextured = zarn::LoadShader("textured", "gfxtest_textured.vs", "gfxtest_textured.fs");
        ASSERT_NE(mColor, zarn::INVALID_ID) << zarntest::CapturedLogText();
        ASSERT_NE(mTextured, zarn::INVALID_ID) << zarntest::CapturedLogText();
        mSampler = zarn::CreateUniform("s_tex", bgfx::UniformType::Sampler, 1);
        mTint = zarn::CreateUniform("u_tint", bgfx::UniformType::Vec4, 1);
        // TexturedQuad never sets the tint itself, so its draws rely on this default.
        const float white[4] = {1, 1, 1, 1};
        zarn::SetUniformDefaultValue(mTint, white, 4);
    }

    void TearDown() override
    {
        // TearDown also runs when SetUp gave up, possibly before the engine started. What SetUp
        // created has to go before the base class stops the engine.
        if (mGl.IsRunning())
        {
            zarn::DestroyUniform(mTint);
            zarn::DestroyUniform(mSampler);
            zarn::DestroyShader(mColor);
            zarn::DestroyShader(mTextured);
        }
        GlEngineTest::TearDown();
    }

    // A quad over pixels [x0, x1) x [y0, y1) of a width x height view, rows from the top, at clip depth z.
    void ColorQuad(float width, float height, float x0, float y0, float x1, float y1, float z, uint32_t abgr,
                   uint64_t state)
    {
        // Transient vertex memory belongs to the current frame, so the quad is built anew for each
        // draw.
        bgfx::TransientVertexBuffer tvb;
        bgfx::allocTransientVertexBuffer(&tvb, 6, mColorLayout);
        ASSERT_NE(tvb.data, nullptr);
        // Pixels become clip coordinates from -1 to 1. In a view 64 wide, x 32 becomes 32 / 64 * 2
        // - 1 = 0. Rows count downwards while clip y points up, so y is subtracted from 1: row 0
        // becomes 1 and the bottom edge -1.
        const float l = x0 / width * 2 - 1, r = x1 / width * 2 - 1;
        const float t = 1 - y0 / height * 2, b = 1 - y1 / height * 2;
        const ColorVertex v[6] = {{l, t, z, abgr}, {r, t, z, abgr}, {r, b, z, abgr},
                                  {l, t, z, abgr}, {r, b, z, abgr}, {l, b, z, abgr}};
        std::memcpy(tvb.data, v, sizeof(v));
        bgfx::setVertexBuffer(0, &tvb);
        bgfx::setState(state);
        zarn::Submit(mColor);
    }

    // The texture over the whole view, its first row at the top.
    void TexturedQuad(zarn::TextureID texture)
    {
        bgfx::TransientVertexBuffer tvb;
        bgfx::allocTransientVertexBuffer(&tvb, 6, mUvLayout);
        ASSERT_NE(tvb.data, nullptr);
        const UvVertex v[6] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0},  {1, -1, 0, 1, 1},
                               {-1, 1, 0, 0, 0}, {1, -1, 0, 1, 1}, {-1, -1, 0, 0, 1}};
        std::memcpy(tvb.data, v, sizeof(v));
        bgfx::setVertexBuffer(0, &tvb);
        bgfx::setState(kWriteColor);
        // Point sampling and clamping keep neighbouring texels from blending, so a texture of the
        // view's size comes back with its exact colours.
        zarn::SetTexture(0, mSampler, texture, BGFX_SAMPLER_POINT | BGFX_SAMPLER_UVW_CLAMP);
        zarn::Submit(mTextured);
    }

    // The frame step with a capture of the target (or the back buffer) kept by the test.
    KeepingCallback::Capture FrameWithCapture(bgfx::FrameBufferHandle target)
    {
        // The capture is delivered while Frame() runs, so it is kept only for this one step.
        // Afterwards screenshots go to the engine's callback again.
        mCallback.mKeep = true;
        mCallback.mKept.clear();
        bgfx::requestScreenShot(target, "test");
        zarninternal::Frame();
        mCallback.mKeep = false;
        EXPECT_EQ(mCallback.mKept.size(), 1u);
        // Without a capture the result has width 0, which stops the caller at its ASSERT on the
        // width before At() can read from an empty buffer.
        return mCallback.mKept.empty() ? KeepingCallback::Capture{} : mCallback.mKept.back();
    }

    bgfx::VertexLayout mColorLayout;
    bgfx::VertexLayout mUvLayout;
    uint32_t mColor = zarn::INVALID_ID;
    uint32_t mTextured = zarn::INVALID_ID;
    uint32_t mSampler = zarn::INVALID_ID;
    uint32_t mTint = zarn::INVALID_ID;
};

// The colours expected in the two halves of the target after it is pushed a second time with the
// given mode.
struct ClearCase
{
    int32_t mode;
    uint32_t left;  // where the first frame wrote depth 0.2 in green
    uint32_t right; // where it left depth 1
};

TEST_F(GlRenderTest, APushedTargetIsClearedAsItsModeSays)
{
    constexpr uint16_t kSize = 32;
    const zarn::TextureID textures[2] = {MakeTargetTexture(kSize, kSize / 2),
                                         MakeTargetTexture(kSize, kSize / 2, bgfx::TextureFormat::D24S8)};
    const uint32_t target = zarn::CreateRenderTarget(textures, 2, "Cleared", 0);
    ASSERT_NE(target, zarn::INVALID_ID);
    // The bgfx handle lets the capture read this target instead of the back buffer.
    const bgfx::FrameBufferHandle frameBuffer = zarninternal::FindRenderTarget(target)->GetBGFXHandle();
    constexpr uint64_t kDepthWrite = kWriteColor | BGFX_STATE_WRITE_Z | BGFX_STATE_DEPTH_TEST_LESS;
    constexpr uint64_t kDepthTest = kWriteColor | BGFX_STATE_DEPTH_TEST_LESS;

    // The white quad lies behind the green one: where the depth survives, white does not get through.
    const ClearCase cases[] = {
        {0, kGreen, kWhite},
        {2, kBlue, kWhite},
        {7, kWhite, kWhite},
    };
    // White is drawn at depth 0.5. Mode 0 keeps everything: green at 0.2 hides white on the left,
    // while white beats depth 1 on the right. Mode 2 clears the colour but not the depth, so the
    // left shows the blue clear colour. Mode 7 clears the depth as well, and white covers both
    // halves.
    for (const ClearCase& c : cases)
    {
        SCOPED_TRACE(c.mode);
        zarn::SetViewRect(0, 0, kWidth, kHeight);
        zarn::PushRenderTarget(target, 1, 0xff0000ff);
        ColorQuad(kSize, kSize / 2, 0, 0, kSize / 2, kSize / 2, 0.2f, kGreen, kDepthWrite);
        zarn::PopRenderTarget();
        // Ends the first frame, so the second push meets contents left by an earlier frame.
        zarninternal::Frame();

        zarn::SetViewRect(0, 0, kWidth, kHeight);
        // Clear colours are written with red in the highest byte, unlike the vertex colours:
        // 0x0000ffff is opaque blue here.
        zarn::PushRenderTarget(target, c.mode, 0x0000ffff);
        ColorQuad(kSize, kSize / 2, 0, 0, kSize, kSize / 2, 0.5f, kWhite, kDepthTest);
        zarn::PopRenderTarget();
        const KeepingCallback::Capture image = FrameWithCapture(frameBuffer);
        ASSERT_EQ(image.width, kSize);
        // The halves meet at column 16; columns 4 and 28 lie well inside them.
        EXPECT_TRUE(Near(image.At(4, 8), c.left, true, 2));
        EXPECT_TRUE(Near(image.At(kSize - 4, 8), c.right, true, 2));
    }
    EXPECT_EQ(zarntest::CapturedLogText().find("Assert failure"), std::string::npos) << zarntest::CapturedLogText();
    // The target goes before the textures it was built from, which the test destroys itself.
    zarn::DestroyRenderTarget(target);
    for (zarn::TextureID texture : textures)
        zarn::DestroyTexture(texture);
}

TEST_F(GlRenderTest, DrawsAfterAPopLandOnTheClearedBackBufferInsideTheScissor)
{
    const zarn::TextureID texture = MakeTargetTexture(16, 16);
    const uint32_t target = zarn::CreateRenderTarget(&texture, 1, "Side", 0);
    ASSERT_NE(target, zarn::INVALID_ID);
    zarn::SetViewRect(0, 0, kWidth, kHeight);
    ColorQuad(kWidth, kHeight, 0, 0, kWidth, kHeight, 0, kGreen, kWriteColor);
    // A push and pop without any draw between them is enough to send the following draws to a new
    // view.
    zarn::PushRenderTarget(target, 1, 0);
    zarn::PopRenderTarget();
    // The scissor reaches past the view: it is clipped to the view's right edge.
    zarn::PushScissor(kWidth / 2, 4, kWidth, 8);
    // The scissor starts at (32, 4) and is 64 x 8, so after clipping red may fill columns 32 to 63
    // and rows 4 to 11. The pixels checked below sit on both sides of its left and bottom edges.
    ColorQuad(kWidth, kHeight, 0, 0, kWidth, kHeight, 0, kRed, kWriteColor);
    zarn::PopScissor();
    // Missing the view, a scissor clips everything away.
    zarn::PushScissor(kWidth + 10, 0, 5, 5);
    // If this scissor let anything through, blue would replace the red checked below.
    ColorQuad(kWidth, kHeight, 0, 0, kWidth, kHeight, 0, kBlue, kWriteColor);
    zarn::PopScissor();
    const KeepingCallback::Capture image = FrameWithCapture(BGFX_INVALID_HANDLE);
    ASSERT_EQ(image.width, kWidth);
    // The green drawn before the push was cleared away by the resolve view.
    EXPECT_TRUE(Near(image.At(2, 2), 0xff000000, true, 1));
    EXPECT_TRUE(Near(image.At(kWidth / 2 - 1, 6), 0xff000000, true, 1));
    EXPECT_TRUE(Near(image.At(kWidth / 2, 4), kRed, true, 1));
    EXPECT_TRUE(Near(image.At(kWidth - 1, 11), kRed, true, 1));
    EXPECT_TRUE(Near(image.At(kWidth - 1, 12), 0xff000000, true, 1));
    zarn::DestroyRenderTarget(target);
    zarn::DestroyTexture(texture);
}

TEST_F(GlRenderTest, AScreenshotReachesTheGameAsAJpegAndATextureOfTheFrame)
{
    // Red over the top half, blue below.
    zarn::SetViewRect(0, 0, kWidth, kHeight);
    ColorQuad(kWidth, kHeight, 0, 0, kWidth, kHeight / 2, 0, kRed, kWriteColor);
    ColorQuad(kWidth, kHeight, 0, kHeight / 2, kWidth, kHeight, 0, kBlue, kWriteColor);
    zarn::RequestScreenshot(90);
    // mKeep is off here, so the capture takes the full route: the engine's callback, then
    // CB_ScreenshotTaken, then the hook record.
    zarninternal::Frame();

    ASSERT_EQ(hooktest::Hooks().screenshots.size(), 1u) << zarntest::CapturedLogText();
    // This reference stays valid during the later FrameWithCapture, because a kept capture goes to
    // mKept and does not grow the screenshots vector.
    const hooktest::Screenshot& shot = hooktest::Hooks().screenshots[0];
    ASSERT_NE(shot.texture, zarn::INVALID_ID);
    ASSERT_NE(shot.jpeg, nullptr);
    EXPECT_EQ(CountLog("Screenshot taken. ID = " + std::to_string(shot.texture) + "\n"), 1u)
        << zarntest::CapturedLogText();
    EXPECT_FALSE(zarninternal::IsScreenshotRequested());
    const DecodedJpeg jpeg = DecodeJpeg(*shot.jpeg);
    ASSERT_TRUE(jpeg.ok) << jpeg.error;
    ASSERT_EQ(jpeg.width, kWidth);
    ASSERT_EQ(jpeg.height, kHeight);
    // JPEG is lossy, hence the wide tolerance. The first and last rows are also far from the
    // colour edge at row 16, where the two colours could bleed into each other.
    EXPECT_TRUE(Near(jpeg.At(8, 0), kRed, false, 40));
    EXPECT_TRUE(Near(jpeg.At(8, kHeight - 1), kBlue, false, 40));

    // The texture shows the frame upright as well.
    int32_t width = 0;
    int32_t height = 0;
    zarn::GetTextureSize(shot.texture, width, height);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    zarn::SetViewRect(0, 0, kWidth, kHeight);
    TexturedQuad(shot.texture);
    // The texture did not go through JPEG, so one step of tolerance is enough here.
    const KeepingCallback::Capture image = FrameWithCapture(BGFX_INVALID_HANDLE);
    ASSERT_EQ(image.width, kWidth);
    EXPECT_TRUE(Near(image.At(8, 0), kRed, true, 1));
    EXPECT_TRUE(Near(image.At(8, kHeight - 1), kBlue, true, 1));
}

TEST_F(GlRenderTest, AFlippedCaptureWithPaddedRowsIsTurnedUprightWithoutItsPadding)
{
    // Stored bottom row first, with 4 green pixels of padding after every row.
    constexpr uint32_t kPitch = kWidth * 4 + 16;
    // A row takes 64 * 4 + 16 = 272 bytes, 68 pixels of which the last 4 are padding.
    std::vector<uint8_t> pixels(size_t(kPitch) * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kPitch / 4; ++x)
        {
            // Rows 0..15 are the bottom of the picture: blue; the stored rows after them are its top: red.
            const bool padding = x >= kWidth;
            const bool top = y >= kHeight / 2;
            uint8_t* p = pixels.data() + size_t(y) * kPitch + size_t(x) * 4;
            // Bytes are written in the order B, G, R, A, as the capture callback receives them.
            p[0] = padding ? 0 : top ? 0 : 255;
            p[1] = padding ? 255 : 0;
            p[2] = padding ? 0 : top ? 255 : 0;
            p[3] = 255;
        }
    // Calls the engine's callback directly, since padding and flipping depend on the back end and
    // could not be forced through a real capture. The true says that the rows are stored bottom
    // first.
    zarn::GetBgfxCallback()->screenShot("any", kWidth, kHeight, kPitch, pixels.data(),
                                        static_cast<uint32_t>(pixels.size()), true);
    zarninternal::Frame();

    ASSERT_EQ(hooktest::Hooks().screenshots.size(), 1u) << zarntest::CapturedLogText();
    const hooktest::Screenshot& shot = hooktest::Hooks().screenshots[0];
    ASSERT_NE(shot.jpeg, nullptr);
    const DecodedJpeg jpeg = DecodeJpeg(*shot.jpeg);
    ASSERT_TRUE(jpeg.ok) << jpeg.error;
    ASSERT_EQ(jpeg.width, kWidth);
    // The last column borders the padding. If rows were read as 256 bytes instead of 272, green
    // would slip in and shift further with each row. The u suffixes give the list a single type.
    for (uint32_t x : {0u, kWidth / 2u, kWidth - 1u})
    {
        EXPECT_TRUE(Near(jpeg.At(x, 0), kRed, false, 40)) << x;
        EXPECT_TRUE(Near(jpeg.At(x, kHeight - 1), kBlue, false, 40)) << x;
    }

    zarn::SetViewRect(0, 0, kWidth, kHeight);
    TexturedQuad(shot.texture);
    const KeepingCallback::Capture image = FrameWithCapture(BGFX_INVALID_HANDLE);
    ASSERT_EQ(image.width, kWidth);
    for (uint32_t x : {0u, kWidth - 1u})
    {
        EXPECT_TRUE(Near(image.At(x, 0), kRed, true, 1)) << x;
        EXPECT_TRUE(Near(image.At(x, kHeight - 1), kBlue, true, 1)) << x;
    }
}

} // namespace
