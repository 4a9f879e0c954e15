// Frames whose world is drawn straight into the window leave in the window the bytes the copies leave, and the
// frames that could tell the difference take the copies.

#include "gfx_test_support.h"
#include "offscreen_gl.h"
#include "platform/gfx/gl_window_stand_in.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

using namespace gfxtest;

// The window and the world's target share this size, so the copy between them maps pixel to pixel.
// The draw helpers also turn pixels into clip space with it, and a view of another size needs its
// own size passed instead.
constexpr uint16_t kWindowW = 96;
constexpr uint16_t kWindowH = 64;
constexpr uint64_t kColourWrite = BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A;
constexpr uint16_t kEveryPlane = BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH | BGFX_CLEAR_STENCIL;
// bgfx runs views in ascending id, whatever order the calls are made in, and the cases depend on
// it. Views 1 to 3 come before the copy or composite in 5, 6 comes after it, 7 is last, and a draw
// submitted last into view 0 still runs first.
constexpr bgfx::ViewId kBackView = 0;
constexpr bgfx::ViewId kWorldView = 1;
constexpr bgfx::ViewId kWorldDetailView = 2;
constexpr bgfx::ViewId kWorldMoreView = 3;
constexpr bgfx::ViewId kResolveView = 5;
constexpr bgfx::ViewId kLateWorldView = 6;
constexpr bgfx::ViewId kInterfaceView = 7;

// Triangles of a quad centred on (cx, cy) in pixels, half sizes hw x hh, turned by angle; a negative hw reverses
// its winding.
void SubmitTurnedQuad(bgfx::ViewId view, bgfx::ProgramHandle program, float cx, float cy, float hw, float hh,
                      float angle, uint32_t abgr, uint64_t state)
{
    const bgfx::VertexLayout layout = PosColorLayout();
    bgfx::TransientVertexBuffer tvb;
    // A failed ASSERT in a void helper leaves only this helper, so the quad is left out while the
    // test is marked failed and carries on.
    ASSERT_EQ(bgfx::getAvailTransientVertexBuffer(6, layout), 6u);
    bgfx::allocTransientVertexBuffer(&tvb, 6, layout);
    const float c = std::cos(angle), s = std::sin(angle);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    PosColorVertex quad[4];
    for (int i = 0; i < 4; ++i)
    {
        const float x = corners[i][0] * hw, y = corners[i][1] * hh;
        // The corner is scaled, turned about the origin, then moved to the centre. With cx 8, cy
        // 10, hw -6.5, hh 4.25 and angle 0, corner (-1, -1) gives x = 6.5 and y = -4.25, so it
        // lands on pixel (14.5, 5.75). Both conversions use the whole window's size, so the view
        // must cover the window.
        quad[i] = {ClipX(cx + x * c - y * s, kWindowW), ClipY(cy + x * s + y * c, kWindowH), 0.0f, abgr};
    }
    // The two triangles share the diagonal from corner 0 to corner 2 and keep the corners' order,
    // so both have the same winding and culling takes the quad whole or not at all.
    const PosColorVertex vertices[6] = {quad[0], quad[1], quad[2], quad[0], quad[2], quad[3]};
    std::memcpy(tvb.data, vertices, sizeof(vertices));
    bgfx::setVertexBuffer(0, &tvb);
    bgfx::setState(state);
    bgfx::submit(view, program);
}

class GlWindowStandInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const OffscreenGl gl = StartOffscreenGl("stand-in test", kWindowW, kWindowH, &mCallback);
        // Kept before the skip and the assertion below, because GoogleTest runs TearDown after
        // either of them and the window has to be destroyed there.
        mWindow = gl.window;
        if (gl.skip)
        {
            GTEST_SKIP() << gl.problem;
        }
        ASSERT_TRUE(gl.started) << gl.problem;
        // From here on TearDown has bgfx to shut down; with the flag still false it makes no bgfx
        // call.
        mStarted = true;
        mColour = LoadProgram("gfxtest_color.vs", "gfxtest_color.fs");
        mTextured = LoadProgram("gfxtest_textured.vs", "gfxtest_textured.fs");
        mTint = bgfx::createUniform("u_tint", bgfx::UniformType::Vec4);
        mSampler = bgfx::createUniform("s_tex", bgfx::UniformType::Sampler);
        ASSERT_TRUE(bgfx::isValid(mColour) && bgfx::isValid(mTextured));
        std::vector<uint8_t> texels(16 * 16 * 4);
        // Gives neighbouring texels unlike bytes, so a shifted or wrongly filtered sample changes
        // the picture. For i = 100, 3700 is 0xe74, 100 >> 5 is 3, and the low byte becomes 0x74 ^
        // 0x03 = 0x77.
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = uint8_t((i * 37) ^ (i >> 5));
        // bgfx::copy takes its own copy of the texels, so the vector may die with SetUp. No
        // point-sampling flag is given, so the pattern is filtered when it is stretched.
        mPattern = bgfx::createTexture2D(16, 16, false, 1, bgfx::TextureFormat::BGRA8, BGFX_SAMPLER_UVW_CLAMP,
                                         bgfx::copy(texels.data(), uint32_t(texels.size())));
        // The frame-only flag says the target's contents need not outlast the frame. The cases
        // that expect the world to be drawn straight depend on it, and one later case remakes the
        // target without it.
        MakeWorldTarget(ZARN_FRAME_BUFFER_FRAME_ONLY);
        // Hands over the address of a member, which bgfx::frame in Run then fills, so TearDown
        // must withdraw it before the fixture dies.
        zarn::gfx::SetWindowReadback(&mReadback);
    }

    void TearDown() override
    {
        // These two settings live outside the fixture and would carry over into the next test in
        // the process.
        zarn::gfx::SetWindowReadback(nullptr);
        zarn::gfx::SetWindowCopiesForced(false);
        if (HasFailure())
            for (const std::string& trace : mCallback.Traces())
                std::fprintf(stderr, "trace: %s", trace.c_str());
        if (mStarted)
        {
            // The world target goes while bgfx is still running, as do the handles below; after
            // shutdown they could no longer be given back.
            DestroyWorldTarget();
            bgfx::destroy(mPattern);
            bgfx::destroy(mColour);
            bgfx::destroy(mTextured);
            bgfx::destroy(mTint);
            bgfx::destroy(mSampler);
            bgfx::shutdown();
            // Looked at after the shutdown, so an error logged while the resources are released
            // fails the test too.
            EXPECT_FALSE(mCallback.Traced("OpenGL: error")) << "GL reported an error";
        }
        // Destroyed after bgfx, whose GL context belongs to this window. The window may exist
        // although bgfx did not start, so this stands outside the mStarted block.
        if (mWindow != nullptr)
            SDL_DestroyWindow(mWindow);
    }

    void MakeWorldTarget(uint32_t flags)
    {
        const uint64_t rt = BGFX_TEXTURE_RT | BGFX_SAMPLER_POINT | BGFX_SAMPLER_UVW_CLAMP;
        mWorldColour = bgfx::createTexture2D(kWindowW, kWindowH, false, 1, bgfx::TextureFormat::BGRA8, rt);
        mWorldDepth = bgfx::createTexture2D(kWindowW, kWindowH, false, 1, bgfx::TextureFormat::D24S8, rt);
        bgfx::Attachment attachments[2];
        attachments[0].init(mWorldColour);
        attachments[1].init(mWorldDepth);
        // The false leaves ownership of the two textures with the fixture, which is why
        // DestroyWorldTarget destroys them separately from the frame buffer.
        mWorld = bgfx::createFrameBuffer(2, attachments, false, flags);
        // The log test searches the trace for this name in quotes, so the two must change
        // together.
        bgfx::setName(mWorld, "WorldRT");
        ASSERT_TRUE(bgfx::isValid(mWorld));
    }

    void DestroyWorldTarget()
    {
        bgfx::destroy(mWorld);
        bgfx::destroy(mWorldColour);
        bgfx::destroy(mWorldDepth);
    }

    void SetView(bgfx::ViewId id, bgfx::FrameBufferHandle target, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                 uint16_t clear, uint32_t rgba)
    {
        bgfx::setViewFrameBuffer(id, target);
        bgfx::setViewRect(id, x, y, w, h);
        // Depth clears to 1.0 and stencil to 0. The depth-tested draws at 0.2 to 0.7 pass against
        // that, and kWhereZero matches pixels not marked since.
        bgfx::setViewClear(id, clear, rgba, 1.0f, 0);
    }

    // The frame as the game makes it: the back buffer cleared, the world drawn into its target, its colour
    // copied over the back buffer, the interface drawn on top. world and overlay add their draws.
    void StockFrame(const std::function<void()>& world, const std::function<void()>& overlay)
    {
        // View settings persist between frames in bgfx, so the frame sets again each view it uses.
        // This undoes what an earlier case changed, and a case must make its own changes inside
        // the frame function, since that runs twice.
        SetView(kBackView, BGFX_INVALID_HANDLE, 0, 0, kWindowW, kWindowH, kEveryPlane, 0x000000ff);
        bgfx::touch(kBackView);
        SetView(kWorldView, mWorld, 0, 0, kWindowW, kWindowH, kEveryPlane, 0x30405080);
        SetView(kWorldDetailView, mWorld, 0, 0, kWindowW, kWindowH, BGFX_CLEAR_NONE, 0);
        SetView(kWorldMoreView, mWorld, 0, 0, kWindowW, kWindowH, BGFX_CLEAR_NONE, 0);
        SetView(kLateWorldView, mWorld, 0, 0, kWindowW, kWindowH, BGFX_CLEAR_NONE, 0);
        // A view without draws is skipped unless touched, and its clear with it; this keeps the
        // world's clear when world adds nothing to this view.
        bgfx::touch(kWorldView);
        // Runs after the world views are set and before the resolve view is, so a case can
        // override the former from here. Changes to the resolve view belong in overlay or after
        // the frame.
        world();
        // The interface draws into this same view, so its depth and stencil tests start from this
        // clear and not from what the world left.
        SetView(kResolveView, BGFX_INVALID_HANDLE, 0, 0, kWindowW, kWindowH, kEveryPlane, 0x000000ff);
        bgfx::copyToView(kResolveView, mWorldColour);
        overlay();
    }

    // The graded frame's shape: the world drawn into its target, which a full-screen draw into the back buffer
    // reads (the composite), with the back buffer's view clearing all of it; the interface drawn on top.
    void CompositeFrame(const std::function<void()>& world, const std::function<void()>& overlay)
    {
        SetView(kBackView, BGFX_INVALID_HANDLE, 0, 0, kWindowW, kWindowH, kEveryPlane, 0x000000ff);
        bgfx::touch(kBackView);
        SetView(kWorldView, mWorld, 0, 0, kWindowW, kWindowH, kEveryPlane, 0x30405080);
        bgfx::touch(kWorldView);
        world();
        SetView(kResolveView, BGFX_INVALID_HANDLE, 0, 0, kWindowW, kWindowH, kEveryPlane, 0x000000ff);
        const float tint[4] = {0.9f, 1.0f, 0.7f, 1.0f};
        bgfx::setUniform(mTint, tint);
        // Sampling the target means the world must really be in it, so in this frame only the back
        // buffer can be replaced by the window. The uniform and the texture go with the next
        // submit, so they must come before the quad.
        bgfx::setTexture(0, mSampler, mWorldColour);
        SubmitUvQuad(kResolveView, mTextured, -1.0f, 1.0f, 1.0f, -1.0f, kColourWrite);
        // The interface has a view of its own here that clears nothing, so it draws over the
        // composite and tests the depth and stencil the composite's view cleared.
        SetView(kInterfaceView, BGFX_INVALID_HANDLE, 0, 0, kWindowW, kWindowH, BGFX_CLEAR_NONE, 0);
        overlay();
    }

    // The window's bytes after the frame, with the copies forced or not, and whether it was drawn straight.
    zarn::gfx::cWindowReadback Run(const std::function<void()>& frame, bool forced)
    {
        // The setting has to be in place when bgfx::frame runs, because the calls in frame() only
        // record work. It is put back afterwards so that frames do not inherit it.
        zarn::gfx::SetWindowCopiesForced(forced);
        frame();
        bgfx::frame();
        zarn::gfx::SetWindowCopiesForced(false);
        // Returned by value, since the next frame writes to mReadback again and the caller holds
        // two results side by side.
        return mReadback;
    }

    // The same frame both ways: every byte of the window the same; whether the second one stood in.
    void ExpectSameWindow(const char* name, const std::function<void()>& frame, bool standsIn)
    {
        // Both runs call the same function, so it must submit the same work each time. The
        // straight run comes second, and that is the one mReadback describes when this returns.
        const zarn::gfx::cWindowReadback copied = Run(frame, true);
        const zarn::gfx::cWindowReadback straight = Run(frame, false);
        EXPECT_FALSE(copied.drawnStraight) << name;
        EXPECT_EQ(straight.drawnStraight, standsIn) << name;
        ASSERT_EQ(copied.width, kWindowW) << name;
        // Equal sizes are asserted, not just expected, because the loop below indexes both buffers
        // by the size of one.
        ASSERT_EQ(straight.bgra.size(), copied.bgra.size()) << name;
        uint32_t differ = 0, first = UINT32_MAX;
        // Compares four bytes, one pixel, at a time. The increment happens for each pixel that
        // differs, while the index is stored only for the first. Index 200 is reported as 200 % 96
        // = 8 and 200 / 96 = 2, so "8,2".
        for (uint32_t i = 0; i < copied.bgra.size(); i += 4)
            if (std::memcmp(&copied.bgra[i], &straight.bgra[i], 4) != 0 && differ++ == 0)
                first = i / 4;
        EXPECT_EQ(differ, 0u) << name << ": first at " << first % kWindowW << "," << first / kWindowW;
        // Something was drawn, or the comparison would prove nothing.
        uint32_t lit = 0;
        // Counts pixels whose first or second byte differs from the window's first pixel. The
        // third byte is not looked at, so a new case must draw something that differs in one of
        // the first two.
        for (uint32_t i = 0; i < copied.bgra.size(); i += 4)
            lit += copied.bgra[i] != copied.bgra[0] || copied.bgra[i + 1] != copied.bgra[1];
        EXPECT_GT(lit, 0u) << name;
    }

    void FractionalSprites(bgfx::ViewId view)
    {
        for (int i = 0; i < 40; ++i)
        {
            // Places edges between pixel centres, where a slip in rasterising shows. Sprite 1 runs
            // from (4.25, 10) to (8.25, 14.5); the last one ends at x = 93.25, so the sprites stay
            // inside the 96 by 64 window. The subtraction borrows from the top byte, so alpha is
            // 0x90 for sprite 0 and 0x8f for the rest, and each blends with what lies under it.
            const float x = 2.0f + float(i) * 2.25f, y = 1.5f + float(i % 7) * 8.5f;
            SubmitColorQuad(view, mColour, kWindowW, kWindowH, x, y, x + 3.5f + float(i % 3) * 0.5f,
                            y + 4.25f + float(i % 4) * 0.25f, 0.0f, 0x9000c0ff - uint32_t(i) * 0x030507,
                            kColourWrite | BGFX_STATE_BLEND_ALPHA);
        }
    }

    void TurnedQuads(bgfx::ViewId view, uint64_t cull)
    {
        // Lays out three rows of eight, each quad turned about an eighth of pi further than the
        // last. Quads 0, 3, 6 and so on get a negative half width, so 8 of the 24 are wound
        // against the other 16 and either cull mode leaves some standing. Mirroring a picture top
        // to bottom reverses winding, so culling the wrong side would swap the two sets.
        for (int i = 0; i < 24; ++i)
            SubmitTurnedQuad(view, mColour, 8.0f + float(i % 8) * 11.5f, 10.0f + float(i / 8) * 20.5f,
                             i % 3 == 0 ? -6.5f : 6.5f, 4.25f, float(i) * 0.3927f, 0xff20a0e0 + uint32_t(i) * 0x10203,
                             kColourWrite | cull);
    }

    // The corners are in clip space and so relative to the view's rectangle: -1 to 1 fills the
    // view, not the window.
    void TexturedQuad(bgfx::ViewId view, float x0, float y0, float x1, float y1)
    {
        const float tint[4] = {1.0f, 1.0f, 1.0f, 0.8f};
        bgfx::setUniform(mTint, tint);
        bgfx::setTexture(0, mSampler, mPattern, BGFX_SAMPLER_UVW_CLAMP);
        SubmitUvQuad(view, mTextured, x0, y0, x1, y1, kColourWrite | BGFX_STATE_BLEND_ALPHA);
    }

    cTestCallback mCallback;
    SDL_Window* mWindow = nullptr;
    bool mStarted = false;
    // Holds the latest frame's result only; the tests read it directly for the flags
    // ExpectSameWindow does not check.
    zarn::gfx::cWindowReadback mReadback;
    bgfx::ProgramHandle mColour = BGFX_INVALID_HANDLE;
    bgfx::ProgramHandle mTextured = BGFX_INVALID_HANDLE;
    bgfx::UniformHandle mTint = BGFX_INVALID_HANDLE;
    bgfx::UniformHandle mSampler = BGFX_INVALID_HANDLE;
    bgfx::TextureHandle mPattern = BGFX_INVALID_HANDLE;
    bgfx::TextureHandle mWorldColour = BGFX_INVALID_HANDLE;
    bgfx::TextureHandle mWorldDepth = BGFX_INVALID_HANDLE;
    bgfx::FrameBufferHandle mWorld = BGFX_INVALID_HANDLE;
};

// Passes whatever the stencil holds and writes 7 where the depth test passes too; where depth
// fails, the old value stays.
const uint32_t kMarkSeven = BGFX_STENCIL_TEST_ALWAYS | BGFX_STENCIL_FUNC_REF(7) | BGFX_STENCIL_FUNC_RMASK(0xff) |
                            BGFX_STENCIL_OP_FAIL_S_KEEP | BGFX_STENCIL_OP_FAIL_Z_KEEP | BGFX_STENCIL_OP_PASS_Z_REPLACE;
// Draws only where kMarkSeven left its 7 and changes no stencil value, so later draws can test the
// same mark.
const uint32_t kWhereSeven = BGFX_STENCIL_TEST_EQUAL | BGFX_STENCIL_FUNC_REF(7) | BGFX_STENCIL_FUNC_RMASK(0xff) |
                             BGFX_STENCIL_OP_FAIL_S_KEEP | BGFX_STENCIL_OP_FAIL_Z_KEEP | BGFX_STENCIL_OP_PASS_Z_KEEP;
// Draws only where the stencil is still 0 as cleared, the complement of kWhereSeven in these
// frames, which write no value but 7.
const uint32_t kWhereZero = BGFX_STENCIL_TEST_EQUAL | BGFX_STENCIL_FUNC_REF(0) | BGFX_STENCIL_FUNC_RMASK(0xff) |
                            BGFX_STENCIL_OP_FAIL_S_KEEP | BGFX_STENCIL_OP_FAIL_Z_KEEP | BGFX_STENCIL_OP_PASS_Z_KEEP;

TEST_F(GlWindowStandInTest, TheWorldDrawnStraightIntoTheWindowLeavesTheBytesTheCopiesLeave)
{
    const auto none = [] {};
    struct Case
    {
        const char* name;
        std::function<void()> world;
        std::function<void()> overlay;
    };
    const Case cases[] = {
        {"sprites blended at fractional positions", [&] { FractionalSprites(kWorldView); }, none},
        {"turned quads of both windings, none culled", [&] { TurnedQuads(kWorldView, 0); }, none},
        {"turned quads, clockwise culled", [&] { TurnedQuads(kWorldView, BGFX_STATE_CULL_CW); }, none},
        {"turned quads, counter-clockwise culled", [&] { TurnedQuads(kWorldView, BGFX_STATE_CULL_CCW); }, none},
        {"a texture filtered and blended in a view of part of the target, under a scissor",
         [&]
         {
             // The view is off centre: 5 rows lie above it and 64 - 5 - 37 = 22 below, so a
             // rectangle measured from the wrong edge would move the picture.
             SetView(kWorldDetailView, mWorld, 7, 5, 61, 37, BGFX_CLEAR_NONE, 0);
             // A scissor holds for the next submit alone, so it trims the textured quad and not
             // the colour quad after it.
             bgfx::setScissor(11, 9, 40, 21);
             TexturedQuad(kWorldDetailView, -1.0f, 1.0f, 1.0f, -1.0f);
             // Pixel positions count from the view's corner, hence 61 and 37 as the size. The quad
             // covers x 7.5 to 37.25 and y 5.5 to 17.75 of the target.
             SubmitColorQuad(kWorldDetailView, mColour, 61, 37, 0.5f, 0.5f, 30.25f, 12.75f, 0.0f, 0xff0000ff,
                             kColourWrite);
         },
         none},
        {"a partial clear of the target, then the world's depth and stencil tested",
         [&]
         {
             // This clear runs after the green quad although it is set first, because its view has
             // the higher id. It must touch only x 50 to 80 and y 3 to 23, which leaves the green
             // quad's depth and stencil for the third view to test.
             SetView(kWorldDetailView, mWorld, 50, 3, 30, 20, kEveryPlane, 0xc0c000ff);
             SubmitColorQuad(kWorldView, mColour, kWindowW, kWindowH, 4, 4, 40, 30, 0.2f, 0xff00ff00,
                             kColourWrite | BGFX_STATE_WRITE_Z | BGFX_STATE_DEPTH_TEST_LESS, kMarkSeven);
             SubmitColorQuad(kWorldDetailView, mColour, 30, 20, 0, 0, 20, 15, 0.5f, 0xffff0000,
                             kColourWrite | BGFX_STATE_DEPTH_TEST_LESS);
             // Fills columns 0 to 45 except the green quad's area, where the stencil is 7 and the
             // stored depth 0.2 is nearer than 0.5.
             SubmitColorQuad(kWorldMoreView, mColour, kWindowW, kWindowH, 0, 0, 45, kWindowH, 0.5f, 0xff0000ff,
                             kColourWrite | BGFX_STATE_DEPTH_TEST_LESS, kWhereZero);
             // Has no depth test, so its 0.9 does not matter and the stencil alone limits it. It
             // paints where it overlaps the green quad, x 10 to 40 and y 10 to 30.
             SubmitColorQuad(kWorldMoreView, mColour, kWindowW, kWindowH, 10, 10, 60, 50, 0.9f, 0xffffffff,
                             kColourWrite, kWhereSeven);
         },
         none},
        {"the interface over the world, testing the cleared depth and stencil, under a scissor",
         [&] { FractionalSprites(kWorldView); },
         [&]
         {
             TurnedQuads(kResolveView, 0);
             // Needs the depth and stencil cleared in the copy's view. It marks x 20 to 70 and y
             // 20 to 50, so the next quad, held by its scissor to x 30 to 55 and y 3 to 53, shows
             // only in rows 3 to 20 and 50 to 53.
             SubmitColorQuad(kResolveView, mColour, kWindowW, kWindowH, 20, 20, 70, 50, 0.5f, 0xff00ffff,
                             kColourWrite | BGFX_STATE_WRITE_Z | BGFX_STATE_DEPTH_TEST_LESS, kMarkSeven);
             bgfx::setScissor(30, 3, 25, 50);
             SubmitColorQuad(kResolveView, mColour, kWindowW, kWindowH, 0, 0, kWindowW, kWindowH, 0.7f, 0xffffff00,
                             kColourWrite | BGFX_STATE_DEPTH_TEST_LESS, kWhereZero);
         }},
    };
    for (const Case& c : cases)
    {
        ExpectSameWindow(
            c.name, [&] { StockFrame(c.world, c.overlay); }, true);
        // Checked apart from drawnStraight, which is also true when the back buffer alone is drawn
        // straight, as in the composited frames.
        EXPECT_TRUE(mReadback.frameBufferDrawnStraight) << c.name;
    }
}

// A frame that composites the world into the back buffer draws the back buffer alone straight into the window,
// and leaves the bytes the back buffer's copy into the window leaves.
TEST_F(GlWindowStandInTest, TheBackBufferDrawnStraightIntoTheWindowLeavesTheBytesItsCopyLeaves)
{
    const auto sprites = [&] { FractionalSprites(kWorldView); };
    struct Case
    {
        const char* name;
        std::function<void()> overlay;
    };
    const Case cases[] = {
        {"sprites blended at fractional positions", [&] { FractionalSprites(kInterfaceView); }},
        {"turned quads, clockwise culled", [&] { TurnedQuads(kInterfaceView, BGFX_STATE_CULL_CW); }},
        {"a texture in a view of part of the back buffer, under a scissor",
         [&]
         {
             // Replaces the full-window rectangle CompositeFrame gave this view just before it
             // called the overlay.
             SetView(kInterfaceView, BGFX_INVALID_HANDLE, 7, 5, 61, 37, BGFX_CLEAR_NONE, 0);
             bgfx::setScissor(11, 9, 40, 21);
             TexturedQuad(kInterfaceView, -1.0f, 1.0f, 1.0f, -1.0f);
         }},
        {"the interface testing the cleared depth and stencil, under a scissor",
         [&]
         {
             // The depth and stencil tested here were cleared by another view, the composite's,
             // and the composite writes neither.
             SubmitColorQuad(kInterfaceView, mColour, kWindowW, kWindowH, 20, 20, 70, 50, 0.5f, 0xff00ffff,
                             kColourWrite | BGFX_STATE_WRITE_Z | BGFX_STATE_DEPTH_TEST_LESS, kMarkSeven);
             bgfx::setScissor(30, 3, 25, 50);
             SubmitColorQuad(kInterfaceView, mColour, kWindowW, kWindowH, 0, 0, kWindowW, kWindowH, 0.7f,
                             0xffffff00, kColourWrite | BGFX_STATE_DEPTH_TEST_LESS, kWhereZero);
         }},
        {"a clear of part of the back buffer after the composite",
         [&]
         {
             // Clears colour only, and only in 30 by 20 pixels, so the composite must survive
             // around it. The quad is placed from the view's corner and covers x 42.5 to 60 and y
             // 11.5 to 23.
             SetView(kInterfaceView, BGFX_INVALID_HANDLE, 40, 8, 30, 20, BGFX_CLEAR_COLOR, 0x20c02080);
             SubmitColorQuad(kInterfaceView, mColour, 30, 20, 2.5f, 3.5f, 20, 15, 0.0f, 0xff0000ff, kColourWrite);
         }},
    };
    for (const Case& c : cases)
    {
        ExpectSameWindow(
            c.name, [&] { CompositeFrame(sprites, c.overlay); }, true);
        // The composite samples the world's colour, so the world stays in its own target even
        // though the back buffer does not.
        EXPECT_FALSE(mReadback.frameBufferDrawnStraight) << c.name;
    }

    // A back-buffer view that clears part of it, and draws nothing, before the one that clears all of it.
    ExpectSameWindow(
        "an earlier view clearing part of the back buffer",
        [&]
        {
            CompositeFrame(sprites, [&] { FractionalSprites(kInterfaceView); });
            // The last settings made before bgfx::frame count for the whole frame, so this
            // replaces the full clear set at the start. The view is still touched and still clears
            // its 20 by 20 pixels, which the composite's full clear then wipes.
            SetView(kBackView, BGFX_INVALID_HANDLE, 10, 10, 20, 20, BGFX_CLEAR_COLOR, 0xff0000ff);
        },
        true);
}

// Each of these composited frames could see that the back buffer was the window, so it takes its copy; the
// window's bytes are the same either way.
TEST_F(GlWindowStandInTest, AFrameThatCouldTellKeepsTheBackBuffer)
{
    const auto none = [] {};
    // Takes away the first view's full clear, so that the clear in the composite's view is the
    // first of the back buffer and the case turns on it alone.
    const auto noBackClear = [&] { SetView(kBackView, BGFX_INVALID_HANDLE, 0, 0, kWindowW, kWindowH, 0, 0); };
    // Each composited frame draws the interface's sprites, then what the case adds, then what it changes after.
    struct Case
    {
        const char* name;
        std::function<void()> overlay;
        std::function<void()> after;
    };
    const Case cases[] = {
        {"a screenshot asked for", none, [] { bgfx::requestScreenShot(BGFX_INVALID_HANDLE, "shot"); }},
        {"a texture copied into the back buffer",
         [&]
         {
             SetView(kInterfaceView, BGFX_INVALID_HANDLE, 0, 0, 16, 16, BGFX_CLEAR_NONE, 0);
             bgfx::copyToView(kInterfaceView, mPattern);
         },
         none},
        {"an interface draw blending with the destination's alpha",
         [&]
         {
             // The colour depends on the alpha stored in the destination, which a window need not
             // hold as the back buffer does.
             SubmitColorQuad(kInterfaceView, mColour, kWindowW, kWindowH, 0, 0, 50, 40, 0.0f, 0xff00ff00,
                             kColourWrite |
                                 BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_DST_ALPHA, BGFX_STATE_BLEND_INV_DST_ALPHA));
         },
         none},
        {"the composite's view clearing the colour alone", none,
         [&]
         {
             // Depth and stencil are left uncleared, so what earlier frames put there could still
             // be seen by a test against them.
             SetView(kResolveView, BGFX_INVALID_HANDLE, 0, 0, kWindowW, kWindowH, BGFX_CLEAR_COLOR, 0x000000ff);
             noBackClear();
         }},
        {"the composite's view clearing part of the back buffer", none,
         [&]
         {
             // Clears 63 of the 64 rows, so one row could still show what was in the back buffer
             // before.
             SetView(kResolveView, BGFX_INVALID_HANDLE, 0, 0, kWindowW, kWindowH - 1, kEveryPlane, 0x000000ff);
             noBackClear();
         }},
        {"a draw into the back buffer before its clear", none,
         [&]
         {
             // Submitted last, yet it runs first, as view 0 precedes the composite's view. That
             // view's full clear then wipes it in both runs.
             SubmitColorQuad(kBackView, mColour, kWindowW, kWindowH, 0, 0, 30, 30, 0.0f, 0xffff00ff, kColourWrite);
             noBackClear();
         }},
    };
    for (const Case& c : cases)
        ExpectSameWindow(
            c.name,
            [&]
            {
                CompositeFrame([&] { FractionalSprites(kWorldView); },
                               [&]
                               {
                                   FractionalSprites(kInterfaceView);
                                   c.overlay();
                               });
                // Runs once the whole frame is recorded, so its view settings override those
                // CompositeFrame made.
                c.after();
            },
            false);
}

// Each of these frames could see that the window stood in, so it takes the copies; the window's bytes are the
// same either way.
TEST_F(GlWindowStandInTest, AFrameThatCouldTellTakesTheCopies)
{
    const auto sprites = [&] { FractionalSprites(kWorldView); };
    const auto none = [] {};
    struct Case
    {
        const char* name;
        std::function<void()> frame;
    };
    const Case cases[] = {
        {"a screenshot asked for",
         [&]
         {
             StockFrame(sprites, none);
             bgfx::requestScreenShot(BGFX_INVALID_HANDLE, "shot");
         }},
        {"an interface draw blending with the destination's alpha",
         [&]
         {
             StockFrame(sprites,
                        [&]
                        {
                            SubmitColorQuad(kResolveView, mColour, kWindowW, kWindowH, 0, 0, 50, 40, 0.0f, 0xff00ff00,
                                            kColourWrite | BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_DST_ALPHA,
                                                                                 BGFX_STATE_BLEND_INV_DST_ALPHA));
                        });
         }},
        {"a world draw whose alpha blends with the destination's alpha",
         [&]
         {
             StockFrame(
                 [&]
                 {
                     sprites();
                     // Leaves in the target an alpha that depends on the alpha already there. Over
                     // the clear's 0x80, about 0.50, a source alpha of 0.50 gives 0.50 + 0.50 * (1
                     // - 0.50) = 0.75.
                     SubmitColorQuad(kWorldView, mColour, kWindowW, kWindowH, 0, 0, 50, 40, 0.0f, 0x8000ff00,
                                     kColourWrite | BGFX_STATE_BLEND_FUNC_SEPARATE(
                                                        BGFX_STATE_BLEND_SRC_ALPHA, BGFX_STATE_BLEND_INV_SRC_ALPHA,
                                                        BGFX_STATE_BLEND_ONE, BGFX_STATE_BLEND_INV_DST_ALPHA));
                     // Turns that stored alpha into colour where the two quads overlap, x 20 to 50
                     // and y 10 to 40. A wrong alpha in the target thus shows in the colours
                     // compared.
                     SubmitColorQuad(kWorldView, mColour, kWindowW, kWindowH, 20, 10, 70, 60, 0.0f, 0xff0000ff,
                                     kColourWrite | BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_INV_DST_ALPHA,
                                                                          BGFX_STATE_BLEND_DST_ALPHA));
                 },
                 none);
         }},
        {"the world's colour sampled by the interface",
         [&]
         {
             StockFrame(sprites,
                        [&]
                        {
                            const float tint[4] = {1.0f, 1.0f, 1.0f, 1.0f};
                            bgfx::setUniform(mTint, tint);
                            // Reads the world's colour after the copy, so the target itself must
                            // hold the picture.
                            bgfx::setTexture(0, mSampler, mWorldColour);
                            SubmitUvQuad(kResolveView, mTextured, -1.0f, 1.0f, 0.0f, 0.0f, kColourWrite);
                        });
         }},
        {"the world's first view clearing its colour alone",
         [&]
         {
             StockFrame(
                 [&]
                 {
                     // Overrides the full clear StockFrame has just set. Depth and stencil now
                     // carry over from the frame before, which only the target itself can supply.
                     SetView(kWorldView, mWorld, 0, 0, kWindowW, kWindowH, BGFX_CLEAR_COLOR, 0x30405080);
                     sprites();
                 },
                 none);
         }},
        {"the world's first view clearing part of it",
         [&]
         {
             StockFrame(
                 [&]
                 {
                     SetView(kWorldView, mWorld, 0, 0, kWindowW, kWindowH - 1, kEveryPlane, 0x30405080);
                     sprites();
                 },
                 none);
         }},
        {"a draw into the back buffer before the copy",
         [&]
         {
             StockFrame(sprites, none);
             SubmitColorQuad(kBackView, mColour, kWindowW, kWindowH, 0, 0, 30, 30, 0.0f, 0xffff00ff, kColourWrite);
         }},
        {"a back-buffer clear between two views of the world",
         [&]
         {
             StockFrame(
                 [&]
                 {
                     sprites();
                     // Turns the view between two world views towards the back buffer. Were the
                     // world in the window, this clear would wipe the depth that the quad in the
                     // next view is tested against.
                     SetView(kWorldDetailView, BGFX_INVALID_HANDLE, 0, 0, kWindowW, kWindowH, BGFX_CLEAR_DEPTH, 0);
                     bgfx::touch(kWorldDetailView);
                     SubmitColorQuad(kWorldMoreView, mColour, kWindowW, kWindowH, 10, 10, 40, 40, 0.5f, 0xff00ff00,
                                     kColourWrite | BGFX_STATE_DEPTH_TEST_LESS);
                 },
                 none);
         }},
        {"a view of the world after the copy",
         [&]
         {
             StockFrame(sprites, none);
             // Runs after the copy, so it changes the target and must not show in the window.
             // Drawn straight, it would cover the top left 30 by 30 pixels.
             SubmitColorQuad(kLateWorldView, mColour, kWindowW, kWindowH, 0, 0, 30, 30, 0.0f, 0xffff00ff, kColourWrite);
         }},
        {"the copy over part of the back buffer",
         [&]
         {
             StockFrame(sprites, none);
             // Halves the rectangle after the copy is recorded; the copy's view then covers 48 of
             // the 96 columns and the world no longer fills the window.
             bgfx::setViewRect(kResolveView, 0, 0, kWindowW / 2, kWindowH);
         }},
        {"a second copy into the back buffer",
         [&] { StockFrame(sprites, [&] { bgfx::copyToView(kResolveView, mPattern); }); }},
    };
    for (const Case& c : cases)
        ExpectSameWindow(c.name, c.frame, false);

    // A world target its creator did not make frame-only keeps its contents: its frames take the copies.
    DestroyWorldTarget();
    // Stores the new handles in the same members, so StockFrame uses this target and TearDown
    // destroys it.
    MakeWorldTarget(ZARN_FRAME_BUFFER_NONE);
    ExpectSameWindow(
        "a world target not made frame-only", [&] { StockFrame(sprites, none); }, false);
}

// A frame-only target read before it is cleared again, after a frame stood in for it, is named in the log once;
// read after its next full clear, it is not.
TEST_F(GlWindowStandInTest, ReadingAFrameOnlyTargetBeforeItsNextClearIsReported)
{
    const auto sprites = [&] { FractionalSprites(kWorldView); };
    // The world went to the window in this frame, so the target does not hold the picture it would
    // after a copied frame. The reads below depend on that.
    ASSERT_TRUE(Run([&] { StockFrame(sprites, [] {}); }, false).drawnStraight);
    const auto readWorld = [&]
    {
        // Uses the back buffer's view alone and clears nothing of the world's target, so the
        // target is as the frame before left it when it is sampled.
        SetView(kBackView, BGFX_INVALID_HANDLE, 0, 0, kWindowW, kWindowH, kEveryPlane, 0x000000ff);
        const float tint[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        bgfx::setUniform(mTint, tint);
        bgfx::setTexture(0, mSampler, mWorldColour);
        SubmitUvQuad(kBackView, mTextured, -1.0f, 1.0f, 1.0f, -1.0f, kColourWrite);
    };
    mCallback.ClearTraces();
    Run(readWorld, false);
    // The second read, again with no clear between, shows that the report is made once and not
    // once a frame.
    Run(readWorld, false);
    int reports = 0;
    for (const std::string& trace : mCallback.Traces())
        reports += trace.find("\"WorldRT\" is read before it is cleared again") != std::string::npos;
    EXPECT_EQ(reports, 1);

    // The stock frame clears it all before it reads anything of it.
    ASSERT_TRUE(Run([&] { StockFrame(sprites, [] {}); }, false).drawnStraight);
    // Drops what was logged so far, so the check below judges the next frame alone. That frame
    // follows one that stood in, and it clears the whole target before its copy reads it, so no
    // report is due.
    mCallback.ClearTraces();
    ASSERT_TRUE(Run([&] { StockFrame(sprites, [] {}); }, false).drawnStraight);
    EXPECT_FALSE(mCallback.Traced("is read before it is cleared again"));
}

} // namespace
