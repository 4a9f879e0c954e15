// The OpenGL back end, read back through the screenshot path: clears, textures, blending, scissor, render
// targets, depth, stencil, culling, compute-read buffers and the orientation of what comes back.

#include "gfx_test_support.h"
#include "platform/gfx/gl_held_planes.h"
#include "offscreen_gl.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace
{

using namespace gfxtest;

// Width and height differ, so swapped axes show, and both divide evenly by the halves and quarters
// used below, so the edges of those quads fall between pixels.
constexpr uint16_t kWidth = 64;
constexpr uint16_t kHeight = 32;
// Depth is not written unless a test adds BGFX_STATE_WRITE_Z.
constexpr uint64_t kWriteColor = BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A;

// B, G, R, A as a screenshot holds them.
struct Bgra
{
    // Signed, so the format table further down can use an alpha of -1 as a marker.
    int b, g, r, a;
};

::testing::AssertionResult PixelNear(const Image& image, uint32_t x, uint32_t y, Bgra want, int tolerance = 1)
{
    const uint8_t* p = image.At(x, y);
    const int got[4] = {p[0], p[1], p[2], p[3]};
    const int expected[4] = {want.b, want.g, want.r, want.a};
    for (int i = 0; i < 4; ++i)
    {
        // The first channel out of tolerance ends the check, but the message shows all four. The
        // default tolerance of 1 allows for rounding; tests that need exact bytes pass 0.
        if (std::abs(got[i] - expected[i]) > tolerance)
        {
            return ::testing::AssertionFailure()
                   << "pixel " << x << "," << y << " is bgra(" << got[0] << "," << got[1] << "," << got[2] << ","
                   << got[3] << "), expected bgra(" << expected[0] << "," << expected[1] << "," << expected[2] << ","
                   << expected[3] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// Gives each test its own window and a freshly started back end, with three programs and two
// uniforms ready to use. View 0 covers the whole back buffer. Tests stage draws, then call
// Capture, which runs the frame and returns the pixels.
class GlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const OffscreenGl gl = StartOffscreenGl("gfx test", kWidth, kHeight, &mCallback);
        // Kept before the result is looked at, because TearDown also runs after a skip or a failed
        // start and has to destroy the window then.
        mWindow = gl.window;
        if (gl.skip)
        {
            GTEST_SKIP() << gl.problem;
        }
        ASSERT_TRUE(gl.started) << gl.problem;
        // Set only once the back end runs. TearDown uses it to decide whether there is anything to
        // destroy and shut down.
        mStarted = true;
        bgfx::setViewRect(0, 0, 0, kWidth, kHeight);
        mColor = LoadProgram("gfxtest_color.vs", "gfxtest_color.fs");
        mTint = LoadProgram("gfxtest_color.vs", "gfxtest_tint.fs");
        mTextured = LoadProgram("gfxtest_textured.vs", "gfxtest_textured.fs");
        // If a loaded shader already lists this name, the call returns the same handle with one
        // more reference, so the destroy in TearDown stays balanced.
        mTintUniform = bgfx::createUniform("u_tint", bgfx::UniformType::Vec4);
        mSampler = bgfx::createUniform("s_tex", bgfx::UniformType::Sampler);
        ASSERT_TRUE(bgfx::isValid(mColor) && bgfx::isValid(mTint) && bgfx::isValid(mTextured));
    }

    void TearDown() override
    {
        // Traces are printed for failed tests only, so passing runs stay quiet.
        if (HasFailure())
        {
            for (const std::string& trace : mCallback.Traces())
            {
                std::fprintf(stderr, "trace: %s", trace.c_str());
            }
        }
        if (mStarted)
        {
            bgfx::destroy(mColor);
            bgfx::destroy(mTint);
            bgfx::destroy(mTextured);
            bgfx::destroy(mTintUniform);
            bgfx::destroy(mSampler);
            bgfx::shutdown();
            // Looked at after shutdown, so errors traced while objects are being destroyed count
            // as well.
            EXPECT_FALSE(mCallback.Traced("OpenGL: error")) << "GL reported an error";
        }
        // The window goes last, since the back end was started on it.
        if (mWindow != nullptr)
        {
            SDL_DestroyWindow(mWindow);
        }
    }

    // Submits everything staged so far as one frame and returns its screenshot; an invalid handle
    // means the back buffer. Older shots are dropped first, so a count of 1 means this request was
    // answered within this very frame call.
    Image Capture(bgfx::FrameBufferHandle target = BGFX_INVALID_HANDLE)
    {
        mCallback.mScreenShots.clear();
        bgfx::requestScreenShot(target, "capture");
        bgfx::frame();
        EXPECT_EQ(mCallback.mScreenShots.size(), 1u);
        // Without a shot the result is an Image of width 0. At would then point outside the empty
        // data, which is why tests that walk over many pixels assert the width first.
        return mCallback.mScreenShots.empty() ? Image{} : mCallback.mScreenShots.back();
    }

    // The colour is written 0xRRGGBBAA here, while quad colours are 0xAABBGGRR. Opaque red is
    // 0xff0000ff in both, but opaque blue is 0x0000ffff for a clear and 0xffff0000 for a quad.
    void Clear(bgfx::ViewId view, uint32_t rgba,
               uint16_t flags = BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH | BGFX_CLEAR_STENCIL)
    {
        bgfx::setViewClear(view, flags, rgba, 1.0f, 0);
        // A view that draws nothing still needs a touch for its clear to run.
        bgfx::touch(view);
    }

    // Takes red first, unlike Bgra, which lists the expected bytes blue first.
    void Tint(float r, float g, float b, float a)
    {
        const float value[4] = {r, g, b, a};
        bgfx::setUniform(mTintUniform, value);
    }

    // The defaults give an opaque white quad at depth 0, without a stencil test, in view 0.
    void FullQuad(bgfx::ProgramHandle program, uint64_t state, uint32_t abgr = 0xffffffff, float z = 0.0f,
                  uint32_t stencil = BGFX_STENCIL_NONE, bgfx::ViewId view = 0)
    {
        SubmitColorQuad(view, program, kWidth, kHeight, 0, 0, kWidth, kHeight, z, abgr, state, stencil);
    }

    // A full quad of the program with the buffer on stage 3, over black: the colour at the middle.
    ::testing::AssertionResult DrawsFromBuffer(bgfx::ProgramHandle program, bgfx::VertexBufferHandle buffer, Bgra want)
    {
        Clear(0, 0x000000ff);
        // The stage must be the one the shader's container binds its buffer to.
        bgfx::setBuffer(3, buffer, bgfx::Access::Read);
        FullQuad(program, kWriteColor);
        return PixelNear(Capture(), kWidth / 2, kHeight / 2, want);
    }

    // The back end holds a pointer to this from start to shutdown. As a member it outlives
    // TearDown, where the shutdown happens.
    cTestCallback mCallback;
    SDL_Window* mWindow = nullptr;
    bool mStarted = false;
    bgfx::ProgramHandle mColor = BGFX_INVALID_HANDLE;
    bgfx::ProgramHandle mTint = BGFX_INVALID_HANDLE;
    bgfx::ProgramHandle mTextured = BGFX_INVALID_HANDLE;
    bgfx::UniformHandle mTintUniform = BGFX_INVALID_HANDLE;
    bgfx::UniformHandle mSampler = BGFX_INVALID_HANDLE;
};

// The later tests rest on these answers: rows counted from the top, clip-space depth from -1 to 1,
// and BGRA8 usable as a render target.
TEST_F(GlTest, ReportsOpenGLWithDirect3DOrientation)
{
    const bgfx::Caps* caps = bgfx::getCaps();
    EXPECT_EQ(bgfx::getRendererType(), bgfx::RendererType::OpenGL);
    EXPECT_FALSE(caps->originBottomLeft);
    EXPECT_TRUE(caps->homogeneousDepth);
    EXPECT_NE(caps->formats[bgfx::TextureFormat::BGRA8] & BGFX_CAPS_FORMAT_TEXTURE_FRAMEBUFFER, 0);
}

TEST_F(GlTest, ClearColourFillsTheBackBuffer)
{
    // Red 0x33, green 0x66 and blue 0x99 all differ, so swapped channels would show. The
    // screenshot holds them blue first.
    Clear(0, 0x336699ff);
    const Image image = Capture();
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);
    EXPECT_FALSE(image.yflip);
    // Steps of 7 rows and 9 columns probe 5 x 8 pixels, from column 0 to the last one, 63.
    for (uint32_t y = 0; y < kHeight; y += 7)
    {
        for (uint32_t x = 0; x < kWidth; x += 9)
        {
            ASSERT_TRUE(PixelNear(image, x, y, {0x99, 0x66, 0x33, 0xff}, 0));
        }
    }
}

TEST_F(GlTest, FirstRowOfAScreenshotIsTheTopRow)
{
    // Blue, as clear colours are written red first.
    Clear(0, 0x0000ffff);
    // Red over the top quarter of the screen.
    SubmitColorQuad(0, mColor, kWidth, kHeight, 0, 0, kWidth, kHeight / 4, 0.0f, 0xff0000ff, kWriteColor);
    const Image image = Capture();
    EXPECT_TRUE(PixelNear(image, 5, 0, {0, 0, 255, 255}));
    // The quad is 8 rows high, so row 7 is the last red one and row 8 the first blue one. An
    // upside-down picture would fail at row 0 already.
    EXPECT_TRUE(PixelNear(image, 5, kHeight / 4 - 1, {0, 0, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 5, kHeight / 4, {255, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(image, 5, kHeight - 1, {255, 0, 0, 255}));
}

TEST_F(GlTest, TexturedQuadShowsTheTexelsOfABgra8Texture)
{
    // 2 x 2 texels in memory order B, G, R, A; row 0 is the top row.
    const uint8_t texels[16] = {0x10, 0x20, 0x30, 0xff, 0x40, 0x50, 0x60, 0xff,
                                0x70, 0x80, 0x90, 0xff, 0xa0, 0xb0, 0xc0, 0x80};
    const bgfx::TextureHandle texture =
        bgfx::createTexture2D(2, 2, false, 1, bgfx::TextureFormat::BGRA8, BGFX_SAMPLER_POINT | BGFX_SAMPLER_UVW_CLAMP,
                              bgfx::copy(texels, sizeof(texels)));
    ASSERT_TRUE(bgfx::isValid(texture));
    Clear(0, 0x000000ff);
    Tint(1, 1, 1, 1);
    bgfx::setTexture(0, mSampler, texture);
    // Each texel covers 32 x 16 pixels, so probes 3 pixels from the corners land well inside one
    // texel each.
    SubmitUvQuad(0, mTextured, -1, 1, 1, -1, kWriteColor);
    const Image image = Capture();
    EXPECT_TRUE(PixelNear(image, 3, 3, {0x10, 0x20, 0x30, 0xff}));
    EXPECT_TRUE(PixelNear(image, kWidth - 3, 3, {0x40, 0x50, 0x60, 0xff}));
    EXPECT_TRUE(PixelNear(image, 3, kHeight - 3, {0x70, 0x80, 0x90, 0xff}));
    // The alpha of 0x80 comes back unchanged because the draw writes alpha and does not blend.
    EXPECT_TRUE(PixelNear(image, kWidth - 3, kHeight - 3, {0xa0, 0xb0, 0xc0, 0x80}));

    // An update replaces one texel; the sampler flags given at draw time override the texture's.
    const uint8_t white[4] = {0xff, 0xff, 0xff, 0xff};
    // Layer 0, mip 0, one texel at x = 1, y = 1: the bottom-right one.
    bgfx::updateTexture2D(texture, 0, 0, 1, 1, 1, 1, bgfx::copy(white, sizeof(white)));
    Tint(1, 1, 1, 1);
    bgfx::setTexture(0, mSampler, texture, BGFX_SAMPLER_POINT | BGFX_SAMPLER_UVW_CLAMP);
    SubmitUvQuad(0, mTextured, -1, 1, 1, -1, kWriteColor);
    const Image updated = Capture();
    EXPECT_TRUE(PixelNear(updated, kWidth - 3, kHeight - 3, {0xff, 0xff, 0xff, 0xff}));
    // The opposite corner shows that the update left the other texels alone.
    EXPECT_TRUE(PixelNear(updated, 3, 3, {0x10, 0x20, 0x30, 0xff}));
    bgfx::destroy(texture);
}

TEST_F(GlTest, BlendModesGiveTheExpectedPixels)
{
    // Destination (r, g, b, a) = (64, 128, 192, 255) / 255; source = (1.0, 0.5, 0.25, 0.5).
    const float dst[4] = {64 / 255.0f, 128 / 255.0f, 192 / 255.0f, 1.0f};
    const float src[4] = {1.0f, 0.5f, 0.25f, 0.5f};
    struct Case
    {
        const char* name;
        uint64_t blend;
        float expected[4]; // r, g, b, a
    };
    // Source-over blending of one channel: source times source alpha plus destination times the
    // rest. Red gives 1.0 * 0.5 + 64/255 * 0.5, about 0.625.
    auto lerp = [&](int i) { return src[i] * src[3] + dst[i] * (1 - src[3]); };
    // Expected values follow from src and dst channel by channel. Max and min ignore the blend
    // factors, so max gives (1, 128/255, 192/255, 1). Reverse subtract is destination minus
    // source: red would be 64/255 - 1, which is clamped to 0.
    const Case cases[] = {
        {"none", 0, {src[0], src[1], src[2], src[3]}},
        {"alpha 0x6565000", UINT64_C(0x6565000), {lerp(0), lerp(1), lerp(2), src[3] * src[3] + dst[3] * (1 - src[3])}},
        {"add one one 0x2222000", UINT64_C(0x2222000), {1.0f, std::min(1.0f, src[1] + dst[1]), src[2] + dst[2], 1.0f}},
        {"colour add, alpha blend 0x6522000",
         UINT64_C(0x6522000),
         {1.0f, std::min(1.0f, src[1] + dst[1]), src[2] + dst[2], src[3] * src[3] + dst[3] * (1 - src[3])}},
        {"premultiplied 0x6262000",
         UINT64_C(0x6262000),
         {std::min(1.0f, src[0] + dst[0] * 0.5f), src[1] + dst[1] * 0.5f, src[2] + dst[2] * 0.5f,
          src[3] + dst[3] * 0.5f}},
        {"max 0x246565000", UINT64_C(0x246565000), {1.0f, dst[1], dst[2], 1.0f}},
        {"min 0x1B6565000", UINT64_C(0x1B6565000), {dst[0], src[1], src[2], src[3]}},
        {"multiply", BGFX_STATE_BLEND_MULTIPLY, {src[0] * dst[0], src[1] * dst[1], src[2] * dst[2], src[3] * dst[3]}},
        {"reverse subtract",
         BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_ONE, BGFX_STATE_BLEND_ONE) |
             BGFX_STATE_BLEND_EQUATION(BGFX_STATE_BLEND_EQUATION_REVSUB),
         {0.0f, dst[1] - src[1], dst[2] - src[2], dst[3] - src[3]}},
    };
    for (const Case& c : cases)
    {
        // The same colour as dst: 0x40, 0x80, 0xc0, 0xff are 64, 128, 192, 255. The two must be
        // changed together.
        Clear(0, 0x4080c0ff);
        Tint(src[0], src[1], src[2], src[3]);
        FullQuad(mTint, kWriteColor | c.blend);
        const Image image = Capture();
        // Clamped before rounding, as an 8-bit target holds nothing outside 0 to 1.
        auto byte = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
        // The expected colour is stored red first and is turned round here. A tolerance of 2
        // allows for rounding of both the inputs and the blended result.
        EXPECT_TRUE(PixelNear(image, kWidth / 2, kHeight / 2,
                              {byte(c.expected[2]), byte(c.expected[1]), byte(c.expected[0]), byte(c.expected[3])}, 2))
            << c.name;
    }
}

TEST_F(GlTest, ScissorLightsExactlyItsRectangle)
{
    Clear(0, 0x000000ff);
    // The rectangle starts at x = 10, y = 5 from the top and measures 20 x 8, so columns 10 to 29
    // and rows 5 to 12 light up. It limits the draw but not the clear, which is why the pixels
    // outside are expected opaque black.
    bgfx::setScissor(10, 5, 20, 8);
    FullQuad(mColor, kWriteColor);
    const Image image = Capture();
    int lit = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
    {
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const bool inside = x >= 10 && x < 30 && y >= 5 && y < 13;
            const Bgra want = inside ? Bgra{255, 255, 255, 255} : Bgra{0, 0, 0, 255};
            ASSERT_TRUE(PixelNear(image, x, y, want, 0));
            // Counts the pixels the loop expected to be lit. The total of 160 confirms that the
            // whole rectangle lay inside the image and was compared.
            lit += inside ? 1 : 0;
        }
    }
    EXPECT_EQ(lit, 20 * 8);
}

// OpenGL counts rows from the bottom, so a target that is drawn and then sampled comes out upside
// down unless the back end accounts for it. Green over the top half makes such a flip visible.
TEST_F(GlTest, RenderTargetDrawnThenSampledArrivesUpright)
{
    const bgfx::TextureHandle colour = bgfx::createTexture2D(
        16, 16, false, 1, bgfx::TextureFormat::BGRA8, BGFX_TEXTURE_RT | BGFX_SAMPLER_POINT | BGFX_SAMPLER_UVW_CLAMP);
    const bgfx::FrameBufferHandle target = bgfx::createFrameBuffer(1, &colour);
    ASSERT_TRUE(bgfx::isValid(target));
    // View 1 renders into the target: red, with green over its top half; view 2 shows it on the back buffer.
    bgfx::setViewFrameBuffer(1, target);
    bgfx::setViewRect(1, 0, 0, 16, 16);
    Clear(1, 0xff0000ff);
    // Rows 0 to 7 of the 16 turn green. Stretched over the 32-row back buffer they become rows 0
    // to 15, so the probes at rows 2 and 30 sit in different halves.
    SubmitColorQuad(1, mColor, 16, 16, 0, 0, 16, 8, 0.0f, 0xff00ff00, kWriteColor);
    // Views run in order of their ids, so view 2 samples the target after view 1 has finished
    // drawing it.
    bgfx::setViewRect(2, 0, 0, kWidth, kHeight);
    Tint(1, 1, 1, 1);
    bgfx::setTexture(0, mSampler, colour);
    SubmitUvQuad(2, mTextured, -1, 1, 1, -1, kWriteColor);
    const Image image = Capture();
    EXPECT_TRUE(PixelNear(image, kWidth / 2, 2, {0, 255, 0, 255}));
    EXPECT_TRUE(PixelNear(image, kWidth / 2, kHeight - 2, {0, 0, 255, 255}));

    // The target's own screenshot is upright too.
    const Image direct = Capture(target);
    ASSERT_EQ(direct.width, 16u);
    EXPECT_TRUE(PixelNear(direct, 8, 1, {0, 255, 0, 255}));
    EXPECT_TRUE(PixelNear(direct, 8, 14, {0, 0, 255, 255}));
    // The frame buffer is destroyed before the texture it is built on.
    bgfx::destroy(target);
    bgfx::destroy(colour);
}

TEST_F(GlTest, DepthTestKeepsTheNearerSurface)
{
    Clear(0, 0x000000ff);
    // A fragment passes only when it is nearer than the stored depth, and then stores its own.
    const uint64_t depthState = kWriteColor | BGFX_STATE_WRITE_Z | BGFX_STATE_DEPTH_TEST_LESS;
    // Clip depths 0.5, 0.7 and 0.3 are stored as 0.75, 0.85 and 0.65 against a clear of 1. Red
    // passes, green fails behind it, and blue passes over the right half.
    FullQuad(mColor, depthState, 0xff0000ff, 0.5f); // red, middle
    FullQuad(mColor, depthState, 0xff00ff00, 0.7f); // green, behind
    SubmitColorQuad(0, mColor, kWidth, kHeight, kWidth / 2, 0, kWidth, kHeight, 0.3f, 0xffff0000, depthState); // blue
    const Image image = Capture();
    EXPECT_TRUE(PixelNear(image, 4, kHeight / 2, {0, 0, 255, 255}));
    EXPECT_TRUE(PixelNear(image, kWidth - 4, kHeight / 2, {255, 0, 0, 255}));

    // Without a test, later draws win; writing depth without a test still writes it.
    Clear(0, 0x000000ff);
    // OpenGL writes no depth while its depth test is disabled, so a state with WRITE_Z alone still
    // needs the test enabled with a function that always passes. Were the depth of 0.9 not
    // written, the green quad at 0.95 would pass against the clear and cover the red.
    FullQuad(mColor, kWriteColor | BGFX_STATE_WRITE_Z, 0xff0000ff, 0.9f);
    FullQuad(mColor, depthState, 0xff00ff00, 0.95f);
    const Image second = Capture();
    EXPECT_TRUE(PixelNear(second, 4, 4, {0, 0, 255, 255}));
}

TEST_F(GlTest, StencilTestMasksWhatWasMarked)
{
    Clear(0, 0x000000ff);
    // Passes everywhere and stores the reference 1 in the stencil wherever the quad lands.
    const uint32_t mark = BGFX_STENCIL_TEST_ALWAYS | BGFX_STENCIL_FUNC_REF(1) | BGFX_STENCIL_FUNC_RMASK(0xff) |
                          BGFX_STENCIL_OP_FAIL_S_KEEP | BGFX_STENCIL_OP_FAIL_Z_KEEP | BGFX_STENCIL_OP_PASS_Z_REPLACE;
    // Draws only where the stencil holds 1 and leaves it unchanged.
    const uint32_t equal = BGFX_STENCIL_TEST_EQUAL | BGFX_STENCIL_FUNC_REF(1) | BGFX_STENCIL_FUNC_RMASK(0xff) |
                           BGFX_STENCIL_OP_FAIL_S_KEEP | BGFX_STENCIL_OP_FAIL_Z_KEEP | BGFX_STENCIL_OP_PASS_Z_KEEP;
    // Pins the packed layout of the stencil word: the reference 1 is the lowest byte and the read
    // mask 0xff the one above it.
    ASSERT_EQ(equal | BGFX_STENCIL_OP_PASS_Z_REPLACE, 0x3113FF01u);
    // Mark the left half without writing colour, then draw everywhere where the mark is.
    SubmitColorQuad(0, mColor, kWidth, kHeight, 0, 0, kWidth / 2, kHeight, 0.0f, 0xffffffff, BGFX_STATE_NONE, mark);
    // Covers the whole screen, but the right half still holds the cleared stencil of 0, so green
    // stops at the middle, between columns 31 and 32.
    FullQuad(mColor, kWriteColor, 0xff00ff00, 0.0f, equal);
    const Image image = Capture();
    EXPECT_TRUE(PixelNear(image, 4, 4, {0, 255, 0, 255}));
    EXPECT_TRUE(PixelNear(image, kWidth / 2 - 1, kHeight - 1, {0, 255, 0, 255}));
    EXPECT_TRUE(PixelNear(image, kWidth / 2, 4, {0, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(image, kWidth - 1, kHeight - 1, {0, 0, 0, 255}));
}

// Turning a picture upside down also reverses its winding, so a back end that flips rows has to
// choose its front face to match. An error there would swap the last two cases.
TEST_F(GlTest, CullModesFollowScreenWinding)
{
    // The quads of SubmitColorQuad wind clockwise on screen.
    struct Case
    {
        uint64_t cull;
        bool drawn;
    };
    for (const Case& c : {Case{0, true}, Case{BGFX_STATE_CULL_CW, false}, Case{BGFX_STATE_CULL_CCW, true}})
    {
        Clear(0, 0x000000ff);
        FullQuad(mColor, kWriteColor | c.cull, 0xffffffff);
        const Image image = Capture();
        // White where the quad survives culling, the black of the clear where it does not.
        const int v = c.drawn ? 255 : 0;
        EXPECT_TRUE(PixelNear(image, kWidth / 2, kHeight / 2, {v, v, v, 255})) << "cull bits " << c.cull;
    }
}

// Two elements of four floats, the second green, for the program that colours with a buffer's second element.
constexpr float kGreenElements[8] = {1, 1, 1, 1, 0.0f, 1.0f, 0.0f, 1.0f};

// One element is four floats, 16 bytes, so the second element of kGreenElements starts at its
// fifth float.
bgfx::VertexLayout ElementLayout()
{
    bgfx::VertexLayout layout;
    layout.begin().add(bgfx::Attrib::TexCoord0, 4, bgfx::AttribType::Float).end();
    return layout;
}

// The first element is white and the second green, so a shader that fetched the wrong element, or
// a wrong element size, would not show green.
TEST_F(GlTest, ComputeReadBufferIsReadByStage)
{
    const bgfx::ProgramHandle program = LoadProgram("gfxtest_color.vs", "gfxtest_buffer.fs");
    ASSERT_TRUE(bgfx::isValid(program));
    const bgfx::VertexBufferHandle buffer = bgfx::createVertexBuffer(
        bgfx::copy(kGreenElements, sizeof(kGreenElements)), ElementLayout(), BGFX_BUFFER_COMPUTE_READ);
    ASSERT_TRUE(bgfx::isValid(buffer));
    EXPECT_TRUE(DrawsFromBuffer(program, buffer, {0, 255, 0, 255}));
    bgfx::destroy(buffer);
    bgfx::destroy(program);
}

// The driver copies a buffer's bytes as it is made: its block is handed out again at once, to the next request
// of its size in the same frame, and a lender's memory goes back as the call returns, while what the buffer
// draws stays the bytes it was made with.
TEST_F(GlTest, ABuffersMemoryIsGivenBackAsTheDriverCopiesIt)
{
    const bgfx::ProgramHandle program = LoadProgram("gfxtest_color.vs", "gfxtest_buffer.fs");
    ASSERT_TRUE(bgfx::isValid(program));
    const bgfx::VertexLayout layout = ElementLayout();
    // Sizes of blocks of their own: a lender's header takes the smallest.
    uint16_t indices[48] = {};
    // This buffer is never drawn. Only its size matters: 48 indices take 96 bytes, apart from the
    // 32 bytes of the elements.
    for (uint16_t i = 0; i < 48; ++i)
        indices[i] = uint16_t(i % 4);

    const bgfx::Memory* elements = bgfx::copy(kGreenElements, sizeof(kGreenElements));
    // Remembered before the create call takes the block over. Later the address is only compared,
    // never read through.
    const uint8_t* elementBytes = elements->data;
    const bgfx::VertexBufferHandle buffer = bgfx::createVertexBuffer(elements, layout, BGFX_BUFFER_COMPUTE_READ);
    ASSERT_TRUE(bgfx::isValid(buffer));
    const bgfx::Memory* indexMemory = bgfx::copy(indices, sizeof(indices));
    const uint8_t* indexBytes = indexMemory->data;
    const bgfx::IndexBufferHandle index = bgfx::createIndexBuffer(indexMemory);
    ASSERT_TRUE(bgfx::isValid(index));
    int released = 0;
    // makeRef lends the array without copying it and calls the function when the layer is done
    // with it. The lambda captures nothing, as a plain function pointer is needed, so the counter
    // travels through the user pointer.
    const bgfx::VertexBufferHandle lent = bgfx::createVertexBuffer(
        bgfx::makeRef(kGreenElements, sizeof(kGreenElements), [](void*, void* count) { ++*static_cast<int*>(count); },
                      &released),
        layout, BGFX_BUFFER_COMPUTE_READ);
    ASSERT_TRUE(bgfx::isValid(lent));
    // Already released, though no frame has run since the buffer was made.
    EXPECT_EQ(released, 1);

    // Written over before the frame that draws the buffer: the draw still reads green.
    const uint64_t made = bgfx::getMemoryBlocksMade();
    const struct
    {
        uint32_t size;
        const uint8_t* given;
    } again[] = {{sizeof(kGreenElements), elementBytes}, {sizeof(indices), indexBytes}};
    for (const auto& request : again)
    {
        const bgfx::Memory* next = bgfx::alloc(request.size);
        ASSERT_NE(next, nullptr);
        // The same address as before shows that the block the buffer was made from is free again.
        EXPECT_EQ(next->data, request.given) << request.size << " bytes";
        // Zeros replace the green elements. A buffer that still read from this block would draw
        // black instead of green.
        std::memset(next->data, 0, next->size);
        bgfx::release(next);
    }
    EXPECT_EQ(bgfx::getMemoryBlocksMade(), made);
    // The first frames since the buffers were made run in here, after their old memory was
    // overwritten or given back.
    for (bgfx::VertexBufferHandle drawn : {buffer, lent})
        EXPECT_TRUE(DrawsFromBuffer(program, drawn, {0, 255, 0, 255}));
    // Still 1 after drawing: the lent memory was not given back a second time.
    EXPECT_EQ(released, 1);
    bgfx::destroy(lent);
    bgfx::destroy(index);
    bgfx::destroy(buffer);
    bgfx::destroy(program);
}

TEST_F(GlTest, StaticBuffersWith32BitIndicesDraw)
{
    // The colour 0xff00ffff is yellow: red and green full, blue 0. The screenshot shows it as 0,
    // 255, 255, 255.
    const PosColorVertex vertices[4] = {
        {-1, 1, 0, 0xff00ffff}, {1, 1, 0, 0xff00ffff}, {1, -1, 0, 0xff00ffff}, {-1, -1, 0, 0xff00ffff}};
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    const bgfx::VertexBufferHandle vb =
        bgfx::createVertexBuffer(bgfx::copy(vertices, sizeof(vertices)), PosColorLayout());
    // The flag tells the back end that indices are 4 bytes wide. Read as 16-bit values, the first
    // three would be 0, 0, 1, a triangle without area, and nothing would be drawn.
    const bgfx::IndexBufferHandle ib =
        bgfx::createIndexBuffer(bgfx::copy(indices, sizeof(indices)), BGFX_BUFFER_INDEX32);
    ASSERT_TRUE(bgfx::isValid(vb) && bgfx::isValid(ib));
    Clear(0, 0x000000ff);
    bgfx::setVertexBuffer(0, vb);
    // Indices 0, 1, 2 join the top-left, top-right and bottom-right corners, so the bottom-left
    // corner keeps the black of the clear.
    bgfx::setIndexBuffer(ib, 0, 3); // only the upper-right triangle
    bgfx::setState(kWriteColor);
    bgfx::submit(0, mColor);
    const Image image = Capture();
    EXPECT_TRUE(PixelNear(image, kWidth - 3, 2, {0, 255, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 2, kHeight - 3, {0, 0, 0, 255}));
    bgfx::destroy(vb);
    bgfx::destroy(ib);
}

} // namespace

namespace
{

// Block-compressed texels arrive whole through a region update too (on a software rasteriser the texture is
// kept decoded): red blocks, then the right half's two blocks updated to blue in one region.
TEST_F(GlTest, ACompressedTextureTakesARegionOfBlocks)
{
    const uint8_t red[8] = {0x00, 0xf8, 0x00, 0x00, 0, 0, 0, 0};
    const uint8_t blue[8] = {0x1f, 0x00, 0x00, 0x00, 0, 0, 0, 0};
    std::vector<uint8_t> blocks;
    // An 8 x 8 texture has four blocks of 4 x 4 texels, 8 bytes each, so 32 bytes in all.
    for (int i = 0; i < 4; ++i)
        blocks.insert(blocks.end(), red, red + 8);
    const bgfx::TextureHandle texture =
        bgfx::createTexture2D(8, 8, false, 1, bgfx::TextureFormat::BC1, BGFX_SAMPLER_POINT | BGFX_SAMPLER_UVW_CLAMP,
                              bgfx::copy(blocks.data(), uint32_t(blocks.size())));
    ASSERT_TRUE(bgfx::isValid(texture));
    std::vector<uint8_t> update(blue, blue + 8);
    update.insert(update.end(), blue, blue + 8);
    // The region starts at x = 4, y = 0 and is 4 wide and 8 high: two whole blocks, one above the
    // other, 16 bytes. Region edges have to fall on block edges, since a block cannot be split.
    bgfx::updateTexture2D(texture, 0, 0, 4, 0, 4, 8, bgfx::copy(update.data(), uint32_t(update.size())));
    Clear(0, 0x000000ff);
    Tint(1, 1, 1, 1);
    bgfx::setTexture(0, mSampler, texture);
    SubmitUvQuad(0, mTextured, -1, 1, 1, -1, kWriteColor);
    const Image image = Capture();
    // One texel covers 4 rows, so row 2 lies in the upper row of blocks and row 29 in the lower
    // one. Both blocks of the update are checked this way.
    for (const uint32_t y : {2u, kHeight - 3u})
    {
        EXPECT_TRUE(PixelNear(image, 2, y, {0, 0, 255, 255}, 0)) << "red on the left, row " << y;
        EXPECT_TRUE(PixelNear(image, kWidth - 3, y, {255, 0, 0, 255}, 0)) << "blue on the right, row " << y;
    }
    EXPECT_FALSE(mCallback.Traced("OpenGL: error"));
    bgfx::destroy(texture);
}

// A clear of a target that holds nothing but the same clear may be left out; anything else that reached its
// pixels in between (a draw through it or through another frame buffer on its texture, an update of the texture,
// a clear to other values) must make the clear run again.
TEST_F(GlTest, AClearRunsAgainOnceAnythingElseReachedTheTarget)
{
    constexpr uint16_t kSide = 8;
    const bgfx::TextureHandle colour = bgfx::createTexture2D(
        kSide, kSide, false, 1, bgfx::TextureFormat::BGRA8, BGFX_TEXTURE_RT | BGFX_SAMPLER_POINT | BGFX_SAMPLER_UVW_CLAMP);
    const bgfx::FrameBufferHandle target = bgfx::createFrameBuffer(1, &colour);
    // A second frame buffer on the same texture. Drawing through it changes the pixels of target
    // without touching target itself, so what is known about a clear has to follow the texture.
    const bgfx::FrameBufferHandle sharing = bgfx::createFrameBuffer(1, &colour);
    ASSERT_TRUE(bgfx::isValid(target) && bgfx::isValid(sharing));
    // Covers the texture with green through the given frame buffer, in a view that clears nothing,
    // so the draw is the only thing that reaches the pixels.
    const auto drawGreen = [&](bgfx::FrameBufferHandle through) {
        bgfx::setViewFrameBuffer(2, through);
        bgfx::setViewRect(2, 0, 0, kSide, kSide);
        bgfx::setViewClear(2, BGFX_CLEAR_NONE);
        SubmitColorQuad(2, mColor, kSide, kSide, 0, 0, kSide, kSide, 0.0f, 0xff00ff00, kWriteColor);
    };
    struct Case
    {
        const char* between;
        std::function<void()> reach;
    };
    // In the first case nothing happens in between, so the second clear may be skipped, and the
    // pixels must still be red. In the others a skipped clear would leave green, grey or blue
    // behind. The update changes just a corner of 2 x 2 texels.
    const Case cases[] = {
        {"nothing", [] {}},
        {"a draw through the target", [&] { drawGreen(target); }},
        {"a draw through another frame buffer on its texture", [&] { drawGreen(sharing); }},
        {"an update of its texture",
         [&] { bgfx::updateTexture2D(colour, 0, 0, 0, 0, 2, 2, bgfx::copy(std::vector<uint8_t>(16, 0x80).data(), 16)); }},
        {"a clear to another colour",
         [&] {
             bgfx::setViewFrameBuffer(2, target);
             bgfx::setViewRect(2, 0, 0, kSide, kSide);
             Clear(2, 0x0000ffff);
         }},
    };
    // View settings last from frame to frame, so view 1 stays on the target through all the cases.
    bgfx::setViewFrameBuffer(1, target);
    bgfx::setViewRect(1, 0, 0, kSide, kSide);
    for (const Case& c : cases)
    {
        // Each case takes three frames: a red clear, whatever comes in between, and the same red
        // clear again, which is then captured.
        Clear(1, 0xff0000ff);
        bgfx::frame();
        c.reach();
        bgfx::frame();
        Clear(1, 0xff0000ff);
        const Image image = Capture(target);
        ASSERT_EQ(image.width, kSide) << c.between;
        // Every pixel is compared, because the texture update reaches only four of them and a few
        // probes could miss those.
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x)
                ASSERT_TRUE(PixelNear(image, x, y, {0, 0, 255, 255}, 0)) << "red again after " << c.between;
    }

    // The back buffer the same way: the frame's draw, then a frame of the same clear alone.
    Clear(0, 0xff0000ff);
    // The green quad covers the clear in the same frame, so the back buffer no longer holds red
    // when the next frame asks for the same clear.
    FullQuad(mColor, kWriteColor, 0xff00ff00);
    bgfx::frame();
    Clear(0, 0xff0000ff);
    EXPECT_TRUE(PixelNear(Capture(), kWidth / 2, kHeight / 2, {0, 0, 255, 255}, 0));
    bgfx::destroy(sharing);
    bgfx::destroy(target);
    bgfx::destroy(colour);
}

// A plane given a clear colour of its own takes it wherever the view clears colour; the other planes take the
// view's. A clear that differs only in a plane's own colour, or a view reset in between, is a clear again.
TEST_F(GlTest, APlaneOfItsOwnClearsToItsOwnColourAndTheOthersToTheViews)
{
    constexpr uint16_t kSide = 8;
    const uint64_t flags = BGFX_TEXTURE_RT | BGFX_SAMPLER_POINT | BGFX_SAMPLER_UVW_CLAMP;
    const bgfx::TextureHandle planes[3] = {
        bgfx::createTexture2D(kSide, kSide, false, 1, bgfx::TextureFormat::BGRA8, flags),
        bgfx::createTexture2D(kSide, kSide, false, 1, bgfx::TextureFormat::BGRA8, flags),
        bgfx::createTexture2D(kSide, kSide, false, 1, bgfx::TextureFormat::BGRA8, flags)};
    const bgfx::FrameBufferHandle target = bgfx::createFrameBuffer(3, planes);
    // One frame buffer per plane, so that Capture can read back each plane by itself.
    bgfx::FrameBufferHandle alone[3];
    for (int i = 0; i < 3; ++i)
        alone[i] = bgfx::createFrameBuffer(1, &planes[i]);
    ASSERT_TRUE(bgfx::isValid(target) && bgfx::isValid(alone[0]) && bgfx::isValid(alone[1]) && bgfx::isValid(alone[2]));
    struct Case
    {
        const char* what;
        bool reset;
        // Written 0xRRGGBBAA like the view's clear colour, while the expected bytes beside it run
        // B, G, R, A.
        uint32_t own;                       // plane 1's own colour, 0 for none
        std::array<uint8_t, 4> expected[3]; // B, G, R, A of each plane
    };
    const Case cases[] = {
        {"plane 1 transparent black", false, 0x00000000u, {{{0, 0, 255, 255}}, {{0, 0, 0, 0}}, {{0, 0, 255, 255}}}},
        {"plane 1 green", false, 0x00ff00ffu, {{{0, 0, 255, 255}}, {{0, 255, 0, 255}}, {{0, 0, 255, 255}}}},
        {"the view reset", true, 0, {{{0, 0, 255, 255}}, {{0, 0, 255, 255}}, {{0, 0, 255, 255}}}},
    };
    for (const Case& c : cases)
    {
        // The reset comes before the view is set up, as it drops the frame buffer and rectangle
        // too. This case sets no plane colour, so plane 1 turns red only if the reset also dropped
        // the green left by the case before.
        if (c.reset)
            bgfx::resetView(1);
        bgfx::setViewFrameBuffer(1, target);
        bgfx::setViewRect(1, 0, 0, kSide, kSide);
        Clear(1, 0xff0000ff);
        // Touches plane 1 only. Planes 0 and 2 are expected in the view's red in every case.
        if (!c.reset)
            bgfx::setViewClearPlane(1, 1, c.own);
        // Runs the clears in a frame of their own. The three captures that follow submit nothing
        // to view 1, so they read what this frame left.
        bgfx::frame();
        for (int plane = 0; plane < 3; ++plane)
        {
            const Image image = Capture(alone[plane]);
            ASSERT_EQ(image.width, kSide) << c.what;
            const std::array<uint8_t, 4>& e = c.expected[plane];
            EXPECT_TRUE(PixelNear(image, 3, 5, {e[0], e[1], e[2], e[3]}, 0)) << c.what << ", plane " << plane;
        }
    }
    // Only planes 1 to 7 take colours of their own.
    bgfx::setViewClearPlane(1, 0, 0);
    bgfx::setViewClearPlane(1, 8, 0);
    bgfx::frame();
    EXPECT_TRUE(PixelNear(Capture(alone[0]), 3, 5, {0, 0, 255, 255}, 0));
    for (int i = 0; i < 3; ++i)
    {
        bgfx::destroy(alone[i]);
        bgfx::destroy(planes[i]);
    }
    bgfx::destroy(target);
}

// A plane that nothing reached since its clear is left out of the next clear to the same colour over the same
// pixels. Whatever reached it has it cleared again: a draw writing it, its texture updated or drawn into through
// another frame buffer, a colour of its own that changed, a clear of more pixels than it held. Frame by frame,
// both planes hold the bytes of every clear reaching every plane.
TEST_F(GlTest, APlaneStillHoldingItsClearIsLeftOutOfTheClearAndTheBytesStayTheSame)
{
    constexpr uint16_t kSide = 8;
    const uint64_t flags = BGFX_TEXTURE_RT | BGFX_SAMPLER_POINT | BGFX_SAMPLER_UVW_CLAMP;
    const bgfx::TextureHandle planes[2] = {
        bgfx::createTexture2D(kSide, kSide, false, 1, bgfx::TextureFormat::BGRA8, flags),
        bgfx::createTexture2D(kSide, kSide, false, 1, bgfx::TextureFormat::BGRA8, flags)};
    const bgfx::FrameBufferHandle target = bgfx::createFrameBuffer(2, planes);
    const bgfx::FrameBufferHandle alone[2] = {bgfx::createFrameBuffer(1, &planes[0]),
                                              bgfx::createFrameBuffer(1, &planes[1])};
    // Its fragment shader writes both planes, while mColor's draws leave the second plane alone.
    const bgfx::ProgramHandle both = LoadProgram("gfxtest_color.vs", "gfxtest_planes.fs");
    ASSERT_TRUE(bgfx::isValid(target) && bgfx::isValid(alone[0]) && bgfx::isValid(alone[1]) && bgfx::isValid(both));
    enum class Then
    {
        Plain,        // a draw into the first plane alone
        BothPlanes,   // a draw writing the second plane over half of it
        Update,       // the second plane's texture updated before the frame's clear
        DrawnThrough, // a draw into the second plane's texture through its own frame buffer, after the clear
    };
    struct Frame
    {
        const char* what;
        uint16_t side; // of the cleared square
        uint32_t own;  // the second plane's clear colour
        // What reaches the planes in this frame besides the clear and the grey quad.
        Then then;
        // Judged by what earlier frames left, not by this frame's draws. A draw into the plane
        // after its clear therefore shows up as false in the row below.
        bool leftOut; // whether the second plane is left out of this frame's clear
    };
    // The rows build on each other, so their order matters. The 4 x 4 clear to 0x00ff00ff lies
    // within the 8 x 8 the plane already holds and is left out. The next colour is cleared over 4
    // x 4 only, so the 8 x 8 clear to the same colour after it has to run.
    const Frame frames[] = {
        {"the first clear", kSide, 0x00000000u, Then::Plain, false},
        {"nothing reached the plane", kSide, 0x00000000u, Then::Plain, true},
        {"the plane drawn after its clear", kSide, 0x00000000u, Then::BothPlanes, true},
        {"the frame after that draw", kSide, 0x00000000u, Then::Plain, false},
        {"the plane held again", kSide, 0x00000000u, Then::Plain, true},
        {"a new colour of its own", kSide, 0x00ff00ffu, Then::Plain, false},
        {"the same colour over fewer pixels", 4, 0x00ff00ffu, Then::Plain, true},
        {"another colour over fewer pixels", 4, 0x0000ffffu, Then::Plain, false},
        {"that colour over more pixels than it held", kSide, 0x0000ffffu, Then::Plain, false},
        {"the plane's texture updated", kSide, 0x0000ffffu, Then::Update, false},
        {"the frame after the update", kSide, 0x0000ffffu, Then::Plain, true},
        {"the plane drawn through its own frame buffer", kSide, 0x0000ffffu, Then::DrawnThrough, true},
        {"the frame after that", kSide, 0x0000ffffu, Then::Plain, false},
    };
    // Four BGRA8 texels of 4 bytes, for an update of 2 x 2.
    const std::vector<uint8_t> white(16, 0xff);
    // The captures of the first pass, one entry per row of the table, used as the reference for
    // the second.
    std::vector<std::array<Image, 2>> planesEveryClear;
    // The pass that runs every clear comes first, because the second is compared against it. It
    // ends with the second plane in 0x0000ffff, while the first row asks for 0, so the second pass
    // starts with a clear that has to run.
    for (const bool leftOut : {false, true})
    {
        zarn::gfx::SetHeldPlaneClearsLeftOut(leftOut);
        for (size_t i = 0; i < std::size(frames); ++i)
        {
            const Frame& f = frames[i];
            // Issued before the view's clear is staged, so the plane no longer holds its old clear
            // when the frame starts.
            if (f.then == Then::Update)
                bgfx::updateTexture2D(planes[1], 0, 0, 2, 2, 2, 2, bgfx::copy(white.data(), uint32_t(white.size())));
            bgfx::setViewFrameBuffer(1, target);
            bgfx::setViewRect(1, 0, 0, f.side, f.side);
            Clear(1, 0xff0000ffu);
            // Gives the second plane its own colour, so that it can be tracked apart from the
            // first plane, which the grey quad draws over in each frame.
            bgfx::setViewClearPlane(1, 1, f.own);
            // A different grey for each row, so a stale first plane cannot pass for the right one.
            // The last row gives 12 * 0x15 = 0xfc per channel, so nothing spills into the alpha
            // byte.
            const uint32_t abgr = 0xff000000u | uint32_t(i * 0x151515u);
            SubmitColorQuad(1, mColor, kSide, kSide, 0, 0, kSide, kSide, 0.0f, abgr, kWriteColor, BGFX_STENCIL_NONE);
            // Writes the left half of the second plane, after the clear of the same view.
            if (f.then == Then::BothPlanes)
                SubmitColorQuad(1, both, kSide, kSide, 0, 0, kSide / 2, kSide, 0.0f, 0xff20c040u, kWriteColor,
                                BGFX_STENCIL_NONE);
            // View 2 runs after view 1, so this square, from 2 to 6 on both axes, lands on top of
            // the clear. It goes through the plane's own frame buffer, not through target.
            if (f.then == Then::DrawnThrough)
            {
                bgfx::setViewFrameBuffer(2, alone[1]);
                bgfx::setViewRect(2, 0, 0, kSide, kSide);
                bgfx::setViewClear(2, BGFX_CLEAR_NONE);
                SubmitColorQuad(2, mColor, kSide, kSide, 2, 2, 6, 6, 0.0f, 0xff8040c0u, kWriteColor,
                                BGFX_STENCIL_NONE);
            }
            // Read immediately before the frame and again immediately after it, so the frames run
            // by Capture do not count.
            const uint64_t skippedBefore = zarn::gfx::HeldPlaneClearsSkipped();
            bgfx::frame();
            // At most one plane per frame is expected to be skipped. In the first pass leaving
            // clears out is switched off, so the count must not move at all.
            EXPECT_EQ(zarn::gfx::HeldPlaneClearsSkipped() - skippedBefore, leftOut && f.leftOut ? 1u : 0u) << f.what;
            const std::array<Image, 2> captured = {Capture(alone[0]), Capture(alone[1])};
            ASSERT_EQ(captured[1].width, kSide) << f.what;
            // The first pass only records. The second compares both planes byte for byte with the
            // capture of the same row.
            if (!leftOut)
            {
                planesEveryClear.push_back(captured);
                continue;
            }
            for (int plane = 0; plane < 2; ++plane)
                EXPECT_EQ(captured[plane].bgra, planesEveryClear[i][plane].bgra) << f.what << ", plane " << plane;
        }
    }
    // The switch is not part of the fixture, so it is left on for the tests that run after this
    // one.
    zarn::gfx::SetHeldPlaneClearsLeftOut(true);
    bgfx::destroy(both);
    for (int i = 0; i < 2; ++i)
    {
        bgfx::destroy(alone[i]);
        bgfx::destroy(planes[i]);
    }
    bgfx::destroy(target);
}

// A copy stands in for an unblended draw of a texture over the whole view: the same bytes, in the back buffer
// and in a frame buffer, at the view rectangle's place, in the view's draw order; it leaves depth and stencil as
// they were, and a scissor staged before it plays no part.
TEST_F(GlTest, ACopyLeavesTheBytesADrawOfTheTextureLeaves)
{
    // Without this capability there is no copy to compare, so the test stops here.
    ASSERT_NE(bgfx::getCaps()->supported & BGFX_CAPS_TEXTURE_BLIT, 0u);
    constexpr uint16_t kSide = 16;
    std::vector<uint8_t> texels(size_t(kSide) * (kSide / 2) * 4);
    // Neighbouring bytes differ by 37, or by 48 where a new texel starts, so a copy that is
    // shifted, flipped or has swapped channels does not match.
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = uint8_t(i * 37 + (i >> 2) * 11);
    const bgfx::TextureHandle source = bgfx::createTexture2D(kSide, kSide / 2, false, 1, bgfx::TextureFormat::BGRA8,
                                                             BGFX_SAMPLER_POINT | BGFX_SAMPLER_UVW_CLAMP,
                                                             bgfx::copy(texels.data(), uint32_t(texels.size())));
    const bgfx::TextureHandle colour =
        bgfx::createTexture2D(kWidth, kHeight, false, 1, bgfx::TextureFormat::BGRA8,
                              BGFX_TEXTURE_RT | BGFX_SAMPLER_POINT | BGFX_SAMPLER_UVW_CLAMP);
    const bgfx::FrameBufferHandle target = bgfx::createFrameBuffer(1, &colour);
    ASSERT_TRUE(bgfx::isValid(source) && bgfx::isValid(target));

    struct Case
    {
        const char* where;
        bgfx::FrameBufferHandle frameBuffer;
    };
    for (const Case& c : {Case{"the back buffer", BGFX_INVALID_HANDLE}, Case{"a frame buffer", target}})
    {
        // Index 0 holds the frame made with a draw, index 1 the one made with a copy.
        Image frames[2];
        for (const bool copied : {false, true})
        {
            bgfx::setViewFrameBuffer(1, c.frameBuffer);
            bgfx::setViewRect(1, 0, 0, kWidth, kHeight);
            // Depth is cleared to 1 and stencil to 1. The two small quads drawn after the copy
            // test against these values.
            bgfx::setViewClear(1, BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH | BGFX_CLEAR_STENCIL, 0x202020ff, 1.0f, 1);
            bgfx::touch(1);
            bgfx::setViewFrameBuffer(2, c.frameBuffer);
            // The view is exactly as large as the texture, 16 x 8, so one texel falls on each
            // pixel and the point-sampled draw gives the texture's own bytes.
            bgfx::setViewRect(2, 24, 8, kSide, kSide / 2);
            bgfx::setViewClear(2, BGFX_CLEAR_NONE);
            // Drawn over by what follows in the view.
            SubmitColorQuad(2, mColor, kSide, kSide / 2, 0, 0, kSide, kSide / 2, 0.0f, 0xff00ff00, kWriteColor);
            if (copied)
            {
                // A scissor of a single pixel. If the copy obeyed it, or the next draw inherited
                // it, the comparison with the drawn frame would fail.
                bgfx::setScissor(0, 0, 1, 1);
                bgfx::copyToView(2, source);
            }
            else
            {
                // A white tint, so the shader passes the texels through unchanged.
                Tint(1, 1, 1, 1);
                bgfx::setTexture(0, mSampler, source);
                SubmitUvQuad(2, mTextured, -1, 1, 1, -1, kWriteColor);
            }
            // Drawn after it, so on top; where the stencil still holds its clear.
            SubmitColorQuad(2, mColor, kSide, kSide / 2, 0, 0, 2, 2, 0.0f, 0xffff0000, kWriteColor,
                            BGFX_STENCIL_TEST_EQUAL | BGFX_STENCIL_FUNC_REF(1) | BGFX_STENCIL_FUNC_RMASK(0xff));
            // Nearer than the depth's clear of 1.
            SubmitColorQuad(2, mColor, kSide, kSide / 2, kSide - 2, 0, kSide, 2, 0.5f, 0xff0000ff,
                            kWriteColor | BGFX_STATE_DEPTH_TEST_LESS);
            frames[copied ? 1 : 0] = Capture(c.frameBuffer);
        }
        ASSERT_EQ(frames[0].width, kWidth) << c.where;
        ASSERT_EQ(frames[1].width, kWidth) << c.where;
        // The blue quad lands here only if the stencil still holds 1 after the copy.
        EXPECT_TRUE(PixelNear(frames[1], 24, 8, {255, 0, 0, 255}, 0)) << "the stencil kept, in " << c.where;
        // The last column of the view's first row: red shows that the quad at depth 0.5 passed
        // against the clear of 1, so the copy wrote no nearer depth.
        EXPECT_TRUE(PixelNear(frames[1], 24 + kSide - 1, 8, {0, 0, 255, 255}, 0)) << "the depth kept, in " << c.where;
        EXPECT_TRUE(PixelNear(frames[1], 0, 0, {0x20, 0x20, 0x20, 255}, 0)) << "outside the view, in " << c.where;
        // Column 5, row 4 of the texture: (4 * 16 + 5) * 4 = byte 276. In the back buffer it sits
        // at the view's corner plus the same offset.
        const uint8_t* texel = texels.data() + (size_t(4) * kSide + 5) * 4;
        EXPECT_TRUE(PixelNear(frames[1], 24 + 5, 8 + 4, {texel[0], texel[1], texel[2], texel[3]}, 0)) << c.where;
        // The whole image is compared, not just the view, so bytes the copy left outside its
        // rectangle would be caught too.
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                ASSERT_EQ(std::memcmp(frames[0].At(x, y), frames[1].At(x, y), 4), 0)
                    << "pixel " << x << "," << y << " of " << c.where;
    }
    // The copy must also have been accepted without a trace that mentions it.
    EXPECT_FALSE(mCallback.Traced("copyToView"));
    bgfx::destroy(target);
    bgfx::destroy(colour);
    bgfx::destroy(source);
}

// The back buffer's planes hold their clear wherever anything can see them, whatever the frame before left there:
// a draw that tests depth or stencil, a copy over part of the view or all of it, a smaller clear after a larger,
// a draw over part of the colour, and a frame that draws nothing at all.
TEST_F(GlTest, TheBackBuffersClearsHoldWhereverAPlaneIsSeen)
{
    constexpr uint16_t kSide = 16;
    std::vector<uint8_t> texels(size_t(kSide) * kSide * 4);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = uint8_t(i * 29 + (i >> 3) * 7);
    const bgfx::TextureHandle small = bgfx::createTexture2D(kSide, kSide, false, 1, bgfx::TextureFormat::BGRA8,
                                                            BGFX_SAMPLER_POINT | BGFX_SAMPLER_UVW_CLAMP,
                                                            bgfx::copy(texels.data(), uint32_t(texels.size())));
    // Every byte is 0x40, so this texture is one even grey with the same value in alpha.
    std::vector<uint8_t> whole(size_t(kWidth) * kHeight * 4, 0x40);
    const bgfx::TextureHandle full = bgfx::createTexture2D(kWidth, kHeight, false, 1, bgfx::TextureFormat::BGRA8,
                                                           BGFX_SAMPLER_POINT | BGFX_SAMPLER_UVW_CLAMP,
                                                           bgfx::copy(whole.data(), uint32_t(whole.size())));
    ASSERT_TRUE(bgfx::isValid(small) && bgfx::isValid(full));
    // Writes 5 into the stencil wherever it draws, for the frame that dirties the back buffer.
    const uint32_t markFive = BGFX_STENCIL_TEST_ALWAYS | BGFX_STENCIL_FUNC_REF(5) | BGFX_STENCIL_FUNC_RMASK(0xff) |
                              BGFX_STENCIL_OP_FAIL_S_KEEP | BGFX_STENCIL_OP_FAIL_Z_KEEP |
                              BGFX_STENCIL_OP_PASS_Z_REPLACE;
    // Passes only where the stencil is 0, the value the views here clear it to. Over a leftover 5
    // nothing is drawn.
    const uint32_t whereZero = BGFX_STENCIL_TEST_EQUAL | BGFX_STENCIL_FUNC_REF(0) | BGFX_STENCIL_FUNC_RMASK(0xff) |
                               BGFX_STENCIL_OP_FAIL_S_KEEP | BGFX_STENCIL_OP_FAIL_Z_KEEP | BGFX_STENCIL_OP_PASS_Z_KEEP;
    const Bgra red{0, 0, 255, 255};
    const Bgra green{0, 255, 0, 255};
    const Bgra blue{255, 0, 0, 255};
    const Bgra grey{0x40, 0x40, 0x40, 0x40};
    const auto texel = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = texels.data() + (size_t(y) * kSide + x) * 4;
        return Bgra{p[0], p[1], p[2], p[3]};
    };
    // Sets up a view on the back buffer completely and touches it, so its clear runs even when the
    // case draws nothing.
    const auto view = [](bgfx::ViewId id, uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint16_t flags,
                         uint32_t rgba) {
        bgfx::setViewFrameBuffer(id, BGFX_INVALID_HANDLE);
        bgfx::setViewRect(id, x, y, w, h);
        bgfx::setViewClear(id, flags, rgba, 1.0f, 0);
        bgfx::touch(id);
    };
    struct Seen
    {
        uint32_t x, y;
        Bgra want;
    };
    struct Case
    {
        const char* frame;
        // Stages one whole frame. It is called twice for each case, so it must set up all it needs
        // each time.
        std::function<void()> draw;
        std::vector<Seen> seen;
    };
    const uint16_t all = BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH | BGFX_CLEAR_STENCIL;
    const Case cases[] = {
        {"nothing drawn", [&] { view(1, 0, 0, kWidth, kHeight, all, 0xff0000ff); },
         {{0, 0, red}, {kWidth - 1, kHeight - 1, red}}},
        {"a draw that tests depth",
         [&] {
             view(1, 0, 0, kWidth, kHeight, all, 0xff0000ff);
             // The frame before left a depth nearer than 0.5, so the green shows only if the depth
             // clear to 1 really took place.
             FullQuad(mColor, kWriteColor | BGFX_STATE_DEPTH_TEST_LESS, 0xff00ff00, 0.5f, BGFX_STENCIL_NONE, 1);
         },
         {{0, 0, green}, {kWidth - 1, kHeight - 1, green}}},
        {"a draw that tests stencil",
         [&] {
             view(1, 0, 0, kWidth, kHeight, all, 0xff0000ff);
             // Blue appears only if the stencil clear replaced the 5 left by the frame before.
             FullQuad(mColor, kWriteColor, 0xffff0000, 0.0f, whereZero, 1);
         },
         {{0, 0, blue}, {kWidth - 1, kHeight - 1, blue}}},
        {"a copy over part of the view",
         [&] {
             view(1, 0, 0, kWidth, kHeight, all, 0xff0000ff);
             // Column 8 + 16 = 24 is the first one to the right of this view and is expected to
             // keep the red of view 1.
             view(2, 8, 4, kSide, kSide, BGFX_CLEAR_NONE, 0);
             bgfx::copyToView(2, small);
         },
         {{0, 0, red}, {8 + kSide, 4, red}, {8, 4, texel(0, 0)}, {8 + 5, 4 + 9, texel(5, 9)}}},
        {"a copy over the whole view, then a draw that tests depth in a corner",
         [&] {
             view(1, 0, 0, kWidth, kHeight, all, 0xff0000ff);
             // The copy hides the colour clear completely, yet the depth clear of the same view is
             // still needed: the corner quad tests against it.
             bgfx::copyToView(1, full);
             SubmitColorQuad(1, mColor, kWidth, kHeight, 0, 0, 4, 4, 0.5f, 0xff00ff00,
                             kWriteColor | BGFX_STATE_DEPTH_TEST_LESS);
         },
         {{0, 0, green}, {3, 3, green}, {4, 4, grey}, {kWidth - 1, kHeight - 1, grey}}},
        {"a smaller clear of colour after a clear of all",
         [&] {
             view(1, 0, 0, kWidth, kHeight, all, 0xff0000ff);
             // Clears colour alone over the right half. The draws of view 3 in the left corner
             // still depend on the stencil and depth that view 1 cleared.
             view(2, kWidth / 2, 0, kWidth / 2, kHeight, BGFX_CLEAR_COLOR, 0x0000ffff);
             view(3, 0, 0, kWidth, kHeight, BGFX_CLEAR_NONE, 0);
             SubmitColorQuad(3, mColor, kWidth, kHeight, 0, 0, 8, 8, 0.0f, 0xff00ff00, kWriteColor, whereZero);
             // Lies over the green 8 x 8 square, so pixel (0, 0) is blue and (5, 5) stays green.
             SubmitColorQuad(3, mColor, kWidth, kHeight, 0, 0, 4, 4, 0.5f, 0xffff0000,
                             kWriteColor | BGFX_STATE_DEPTH_TEST_LESS);
         },
         {{0, 0, blue}, {5, 5, green}, {kWidth / 2 - 1, kHeight - 1, red}, {kWidth / 2, kHeight - 1, blue},
          {kWidth - 1, 0, blue}}},
        {"a smaller clear of colour alone, nothing drawn after it",
         [&] {
             view(1, 0, 0, kWidth, kHeight, all, 0xff0000ff);
             view(2, kWidth / 2, 0, kWidth / 2, kHeight, BGFX_CLEAR_COLOR, 0x0000ffff);
         },
         {{0, 0, red}, {kWidth / 2 - 1, kHeight - 1, red}, {kWidth / 2, 0, blue}, {kWidth - 1, kHeight - 1, blue}}},
        {"a draw over the left half",
         [&] {
             view(1, 0, 0, kWidth, kHeight, all, 0xff0000ff);
             // Half the clear stays visible, so the colour clear cannot be dropped merely because
             // a draw follows it.
             SubmitColorQuad(1, mColor, kWidth, kHeight, 0, 0, kWidth / 2, kHeight, 0.0f, 0xff00ff00, kWriteColor);
         },
         {{0, 0, green}, {kWidth / 2 - 1, kHeight - 1, green}, {kWidth / 2, 0, red}, {kWidth - 1, kHeight - 1, red}}},
    };
    for (const Case& c : cases)
    {
        // The frame before leaves magenta, the nearest depth and a stencil of 5 everywhere.
        view(1, 0, 0, kWidth, kHeight, BGFX_CLEAR_NONE, 0);
        // Clip depth -0.9 is stored as 0.05, nearer than any quad the cases draw. A clear that did
        // not happen would make their depth or stencil tests fail.
        FullQuad(mColor, kWriteColor | BGFX_STATE_WRITE_Z, 0xffff00ff, -0.9f, markFive, 1);
        bgfx::frame();
        // Clear settings outlive a frame, so they are switched off before the case sets the views
        // it uses.
        for (bgfx::ViewId id = 1; id <= 3; ++id)
        {
            bgfx::setViewClear(id, BGFX_CLEAR_NONE);
        }
        c.draw();
        const Image image = Capture();
        ASSERT_EQ(image.width, kWidth) << c.frame;
        for (const Seen& seen : c.seen)
            EXPECT_TRUE(PixelNear(image, seen.x, seen.y, seen.want, 0)) << c.frame << " at " << seen.x << ", "
                                                                       << seen.y;
        // Another frame of the same: what it sees does not depend on what this one left waiting.
        c.draw();
        const Image again = Capture();
        for (const Seen& seen : c.seen)
            EXPECT_TRUE(PixelNear(again, seen.x, seen.y, seen.want, 0)) << c.frame << " again at " << seen.x
                                                                       << ", " << seen.y;
        // Puts the views back to full size without clears, so a small rectangle from one case does
        // not last into the next.
        for (bgfx::ViewId id = 1; id <= 3; ++id)
        {
            bgfx::setViewRect(id, 0, 0, kWidth, kHeight);
            bgfx::setViewClear(id, BGFX_CLEAR_NONE);
        }
    }
    bgfx::destroy(full);
    bgfx::destroy(small);
}

TEST_F(GlTest, ArrayLayerTargetRegeneratesItsMips)
{
    const bgfx::ProgramHandle program = LoadProgram("gfxtest_textured.vs", "gfxtest_layer.fs");
    const bgfx::UniformHandle layers = bgfx::createUniform("s_layers", bgfx::UniformType::Sampler);
    const bgfx::UniformHandle pick = bgfx::createUniform("u_pick", bgfx::UniformType::Vec4);
    ASSERT_TRUE(bgfx::isValid(program));
    bgfx::TextureInfo info;
    // With mips and two layers, each layer has 64 + 16 + 4 + 1 = 85 texels of 4 bytes, so the size
    // comes to 680 bytes.
    bgfx::calcTextureSize(info, 8, 8, 1, false, true, 2, bgfx::TextureFormat::BGRA8);
    const bgfx::Memory* zeros = bgfx::alloc(info.storageSize);
    // Layer 0 is never drawn into, so its zeros, alpha included, must still be there at the end.
    std::memset(zeros->data, 0, zeros->size);
    const bgfx::TextureHandle texture =
        bgfx::createTexture2D(8, 8, true, 2, bgfx::TextureFormat::BGRA8,
                              BGFX_TEXTURE_RT | BGFX_SAMPLER_POINT | BGFX_SAMPLER_UVW_CLAMP, zeros);
    bgfx::Attachment attachment;
    // Attaches layer 1 alone, at mip 0, and asks for the smaller mips to be made again once the
    // target has been drawn.
    attachment.init(texture, bgfx::Access::Write, 1, 1, 0, BGFX_RESOLVE_AUTO_GEN_MIPS);
    const bgfx::FrameBufferHandle target = bgfx::createFrameBuffer(1, &attachment);
    ASSERT_TRUE(bgfx::isValid(target));

    // Layer 1: green, with its left half blue; its 1 x 1 mip is then the average of the two.
    bgfx::setViewFrameBuffer(1, target);
    bgfx::setViewRect(1, 0, 0, 8, 8);
    Clear(1, 0x00ff00ff);
    SubmitColorQuad(1, mColor, 8, 8, 0, 0, 4, 8, 0.0f, 0xffff0000, kWriteColor);
    bgfx::setViewRect(2, 0, 0, kWidth, kHeight);
    struct Pick
    {
        float x0, x1, layer, mip;
    };
    // Three strips of the screen, each about 21 pixels wide. The first shows mip 0 of layer 1, the
    // second its mip 3 of 1 x 1, the third mip 3 of layer 0. Each strip maps the full texture
    // across its width, so column 2 falls in the blue left half.
    const Pick picks[3] = {{-1.0f, -0.34f, 1, 0}, {-0.33f, 0.33f, 1, 3}, {0.34f, 1.0f, 0, 3}};
    for (const Pick& p : picks)
    {
        const float value[4] = {p.layer, p.mip, 0, 0};
        // The uniform and texture are staged anew for each strip, as every strip is a draw of its
        // own.
        bgfx::setUniform(pick, value);
        bgfx::setTexture(0, layers, texture);
        SubmitUvQuad(2, program, p.x0, 1, p.x1, -1, kWriteColor);
    }
    const Image image = Capture();
    EXPECT_TRUE(PixelNear(image, 2, kHeight / 2, {255, 0, 0, 255})) << "layer 1, mip 0, left half";
    // Half blue and half green average to about 128 in each of the two channels. A mip that was
    // not regenerated would still be 0.
    EXPECT_TRUE(PixelNear(image, kWidth / 2, kHeight / 2, {128, 128, 0, 255}, 2)) << "layer 1, smallest mip";
    EXPECT_TRUE(PixelNear(image, kWidth - 2, kHeight / 2, {0, 0, 0, 0})) << "layer 0 untouched";
    bgfx::destroy(target);
    bgfx::destroy(texture);
    bgfx::destroy(pick);
    bgfx::destroy(layers);
    bgfx::destroy(program);
}

TEST_F(GlTest, TheEnginesFormatsAreCreatedAndSampled)
{
    // Colour as the textured shader outputs it (texel times a white tint), B, G, R, A; a = -1: not sampled.
    struct Case
    {
        bgfx::TextureFormat::Enum format;
        std::vector<uint8_t> texel; // one 1 x 1 texel, or one 4 x 4 block
        Bgra shown;
    };
    const std::vector<uint8_t> bc1Red = {0x00, 0xf8, 0x00, 0x00, 0, 0, 0, 0};
    // The shown colours are B, G, R, A, so RGBA8 comes back with red and blue exchanged. Channels
    // a format lacks read as 0, and a missing alpha as 1, so R8 gives 0, 0, 128, 255. The 16-bit
    // channels are little-endian: 0, 0x80 is 0x8000, about half, shown as 128.
    const Case cases[] = {
        {bgfx::TextureFormat::BGRA8, {10, 20, 30, 40}, {10, 20, 30, 40}},
        {bgfx::TextureFormat::RGBA8, {10, 20, 30, 40}, {30, 20, 10, 40}},
        {bgfx::TextureFormat::R8, {128}, {0, 0, 128, 255}},
        {bgfx::TextureFormat::A8, {128}, {0, 0, 0, 128}},
        {bgfx::TextureFormat::RG8, {50, 60}, {0, 60, 50, 255}},
        {bgfx::TextureFormat::RGB8, {50, 60, 70}, {70, 60, 50, 255}},
        {bgfx::TextureFormat::RGBA16, {0, 0x80, 0, 0x40, 0xff, 0xff, 0xff, 0xff}, {255, 64, 128, 255}},
        {bgfx::TextureFormat::R16, {0xff, 0xff}, {0, 0, 255, 255}},
        {bgfx::TextureFormat::BC1, bc1Red, {0, 0, 255, 255}},
        {bgfx::TextureFormat::R32U, {1, 0, 0, 0}, {0, 0, 0, -1}},
        {bgfx::TextureFormat::D16, {0, 0}, {0, 0, 0, -1}},
        {bgfx::TextureFormat::D24, {0, 0, 0, 0}, {0, 0, 0, -1}},
        {bgfx::TextureFormat::D24S8, {0, 0, 0, 0}, {0, 0, 0, -1}},
        {bgfx::TextureFormat::D32, {0, 0, 0, 0}, {0, 0, 0, -1}},
        {bgfx::TextureFormat::BC2, std::vector<uint8_t>(16, 0), {0, 0, 0, -1}},
        {bgfx::TextureFormat::BC3, std::vector<uint8_t>(16, 0), {0, 0, 0, -1}},
        {bgfx::TextureFormat::BC7, std::vector<uint8_t>(16, 0), {0, 0, 0, -1}},
    };
    Tint(1, 1, 1, 1);
    for (const Case& c : cases)
    {
        // The enum lists the block-compressed formats before Unknown. They need a full 4 x 4
        // block, while one texel is enough for the others.
        const uint16_t size = c.format < bgfx::TextureFormat::Unknown ? 4 : 1; // a block is 4 x 4
        const bgfx::TextureHandle texture =
            bgfx::createTexture2D(size, size, false, 1, c.format, BGFX_SAMPLER_POINT | BGFX_SAMPLER_UVW_CLAMP,
                                  bgfx::copy(c.texel.data(), uint32_t(c.texel.size())));
        ASSERT_TRUE(bgfx::isValid(texture)) << int(c.format);
        // For the formats marked -1 only the creation is checked.
        if (c.shown.a >= 0)
        {
            Clear(0, 0x000000ff);
            Tint(1, 1, 1, 1);
            bgfx::setTexture(0, mSampler, texture);
            SubmitUvQuad(0, mTextured, -1, 1, 1, -1, kWriteColor);
            const Image image = Capture();
            EXPECT_TRUE(PixelNear(image, kWidth / 2, kHeight / 2, c.shown, 1)) << "format " << int(c.format);
        }
        bgfx::destroy(texture);
    }

    // 3D and cube textures take their updates.
    const bgfx::TextureHandle volume = bgfx::createTexture3D(4, 4, 4, false, bgfx::TextureFormat::R8);
    const bgfx::TextureHandle cube = bgfx::createTextureCube(4, true, 1, bgfx::TextureFormat::BGRA8);
    ASSERT_TRUE(bgfx::isValid(volume) && bgfx::isValid(cube));
    // A block of 2 x 2 x 2 one-byte texels takes 8 bytes. The cube update writes face 5 at mip 1,
    // which is 2 x 2 for a cube of 4, so 16 bytes. The contents are left unset, since nothing
    // reads them back.
    bgfx::updateTexture3D(volume, 0, 1, 1, 1, 2, 2, 2, bgfx::alloc(8));
    bgfx::updateTextureCube(cube, 0, 5, 1, 0, 0, 2, 2, bgfx::alloc(16));
    // Runs the staged updates, so that whatever they trace is there to be checked below.
    bgfx::frame();
    EXPECT_FALSE(mCallback.Traced("OpenGL: error"));
    EXPECT_FALSE(mCallback.Traced("update"));
    bgfx::destroy(volume);
    bgfx::destroy(cube);
}

TEST_F(GlTest, ResetResizesTheBackBuffer)
{
    bgfx::reset(kWidth / 2, kHeight / 2);
    // The fixture's view is larger than the new back buffer. Judging by the corner pixel expected
    // below, a rectangle of size 0 covers all of it.
    bgfx::setViewRect(0, 0, 0, 0, 0);
    Clear(0, 0xffffffff);
    const Image image = Capture();
    EXPECT_EQ(image.width, kWidth / 2u);
    EXPECT_EQ(image.height, kHeight / 2u);
    // The last pixel of the smaller buffer, column 31 and row 15.
    EXPECT_TRUE(PixelNear(image, kWidth / 2 - 1, kHeight / 2 - 1, {255, 255, 255, 255}, 0));
}

TEST_F(GlTest, WithVsyncAnOffscreenWindowIsPacedAsADisplayWouldBe)
{
    // No display paces the offscreen driver's swaps, so the layer waits for each refresh itself.
    using Clock = std::chrono::steady_clock;
    // One refresh at 60 Hz, rounded down to 16,666,666 nanoseconds, so three frames must take
    // about 50 ms.
    const auto refresh = std::chrono::nanoseconds(1000000000 / 60);
    bgfx::reset(kWidth, kHeight, BGFX_RESET_VSYNC);
    // Started after the reset, so the time the reset itself takes does not count towards the
    // waits.
    const Clock::time_point start = Clock::now();
    for (int k = 0; k < 3; ++k)
        bgfx::frame();
    // Only a lower bound is checked, so a slow machine cannot fail the test. The steady clock is
    // not moved by changes of the system time.
    EXPECT_GE(Clock::now() - start, 3 * refresh);
    // Turns the pacing off again before the fixture shuts down.
    bgfx::reset(kWidth, kHeight, BGFX_RESET_NONE);
}

// SDL stopped between two starts of the back end, as a test of a window on another driver does: the second start
// finds SDL's offscreen video again, and neither start leaves SDL's or the driver's data behind when SDL stops
// (the leak check at the end of the program reports it).
TEST(GlRestartTest, TheBackEndStartsAgainAfterSdlStopped)
{
    // The first round starts from whatever state SDL is in, the second from one where SDL has been
    // stopped and another driver named.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        cTestCallback callback;
        const OffscreenGl gl = StartOffscreenGl("gfx restart", kWidth, kHeight, &callback);
        // Only the first round may skip. Once a start has worked, a refusal in the second round is
        // a failure, which the check below reports.
        if (gl.skip && round == 0)
        {
            // There is no fixture here, so each way out has to destroy the window itself.
            if (gl.window != nullptr)
                SDL_DestroyWindow(gl.window);
            GTEST_SKIP() << gl.problem;
        }
        EXPECT_TRUE(gl.started) << gl.problem;
        if (gl.started)
        {
            // One cleared frame, so the back end has really been used before it is shut down.
            bgfx::setViewClear(0, BGFX_CLEAR_COLOR, 0x336699ff, 1.0f, 0);
            bgfx::touch(0);
            bgfx::frame();
            bgfx::shutdown();
        }
        if (gl.window != nullptr)
            SDL_DestroyWindow(gl.window);
        // SDL stops only after the back end and the window are gone. The dummy driver is then
        // named in the environment, so the next start has to choose the offscreen one for itself.
        SDL_Quit();
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
}

} // namespace
