// Views handed out per frame, render targets, scissor stacks and what one submit gives the graphics layer, read
// from the recording back end's draw log.

#include "support/engine_fixture.h"
#include "platform/gfx/draw_log.h"
#include "render_test_support.h"
#include "zarn/render_targets.h"
#include "zarn/shaders.h"
#include "zarn/views.h"
#include "zarn_sys/log_print.h"

#include <array>
#include <vector>

namespace
{

using rendertest::CountLog;
using rendertest::MakeTargetTexture;
using rendertest::WriteShader;
using zarn::gfx::ShaderStage;

// Gives each test a program with one vector uniform and one sampler, and a render target over a 64
// x 32 texture. The tests make their engine calls first and then read the recorded draws of the
// whole frame through FrameDraws.
class ViewTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Both stages declare u_tint and only the fragment stage declares s_tex, so the program
        // has one uniform shared by its stages and one that belongs to a single stage.
        WriteShader(mData, "draw.vs", ShaderStage::Vertex, {{"u_tint", bgfx::UniformType::Vec4}});
        WriteShader(mData, "draw.fs", ShaderStage::Fragment,
                    {{"u_tint", bgfx::UniformType::Vec4}, {"s_tex", bgfx::UniformType::Sampler}});
        mProgram = zarn::LoadShader("draw", "draw.vs", "draw.fs");
        // A failure here ends SetUp and skips the test body, but TearDown still runs; the ids it
        // reads then are the INVALID_ID they start with.
        ASSERT_NE(mProgram, zarn::INVALID_ID);
        mTint = zarn::CreateUniform("u_tint", bgfx::UniformType::Vec4, 1);
        mSampler = zarn::CreateUniform("s_tex", bgfx::UniformType::Sampler, 1);
        mTexture = MakeTargetTexture(64, 32);
        ASSERT_NE(mTexture, zarn::INVALID_ID);
        mTarget = zarn::CreateRenderTarget(&mTexture, 1, "Target", 0);
        ASSERT_NE(mTarget, zarn::INVALID_ID);
        // Whatever an earlier test left staged is drawn and forgotten.
        zarninternal::Frame();
        // The tests count exact numbers of log lines, so lines from the set-up must not be among
        // them.
        zarntest::ClearCapturedLog();
    }

    void TearDown() override
    {
        // The target goes before the texture it was made from, and all of it before the engine's
        // own tear-down.
        zarn::DestroyRenderTarget(mTarget);
        zarn::DestroyTexture(mTexture);
        zarn::DestroyUniform(mTint);
        zarn::DestroyUniform(mSampler);
        zarn::DestroyShader(mProgram);
        EngineTest::TearDown();
    }

    // The draws of the frame the engine has just submitted.
    const std::vector<bgfx::DrawRecord>& FrameDraws()
    {
        // The frame step hands over what was submitted and starts the next frame at view 0. The
        // returned reference points into the log itself, so a test must read it before it runs
        // another frame.
        zarninternal::Frame();
        return bgfx::getDrawLog().draws;
    }

    // Looks up the value u_tint had at one draw. A draw without a record of it gives -1 in all
    // four places, which keeps it apart from a uniform recorded as zeros.
    std::array<float, 4> Tint(const bgfx::DrawRecord& draw)
    {
        const bgfx::DrawLog& log = bgfx::getDrawLog();
        const bgfx::RecordedUniform* uniform = log.findUniform(draw, zarn::GetBgfxUniformHandle(mTint));
        if (uniform == nullptr)
            return {-1, -1, -1, -1};
        const float* v = log.uniformValues(*uniform);
        return {v[0], v[1], v[2], v[3]};
    }

    // Looks at the log since it was last cleared, so it covers the whole test body unless the test
    // clears the log itself.
    bool NoAssertion() { return zarntest::CapturedLogText().find("Assert failure") == std::string::npos; }

    uint32_t mProgram = zarn::INVALID_ID;
    uint32_t mTint = zarn::INVALID_ID;
    uint32_t mSampler = zarn::INVALID_ID;
    zarn::TextureID mTexture = zarn::INVALID_ID;
    uint32_t mTarget = zarn::INVALID_ID;
};

TEST_F(ViewTest, EveryPushAndPopOpensTheNextViewAndEachFrameStartsAtViewZero)
{
    // The second round shows that the view count starts again: without that its first draw would
    // not be in view 0.
    for (int frame = 0; frame < 2; ++frame)
    {
        // The rectangle has to be given again in each round, because the frame step forgets it and
        // a pop relies on it.
        zarn::SetViewRect(0, 0, 320, 200);
        zarn::Submit(mProgram);
        zarn::PushRenderTarget(mTarget, 1, 0xFF0000FF);
        EXPECT_EQ(zarninternal::GetCurrentView(), 1);
        // The current target is reported as a signed id, with -1 standing for the back buffer.
        EXPECT_EQ(zarninternal::GetCurrentRenderTarget(), static_cast<int32_t>(mTarget));
        zarn::Submit(mProgram);
        zarn::PopRenderTarget();
        // A pop does not go back to view 0 but opens a new view on the back buffer, so draws after
        // the pop come after those in the target.
        EXPECT_EQ(zarninternal::GetCurrentView(), 2);
        EXPECT_EQ(zarninternal::GetCurrentRenderTarget(), -1);
        zarn::Submit(mProgram);
        zarn::PushRenderTarget(mTarget, 0, 0);
        EXPECT_EQ(zarninternal::GetCurrentView(), 3);
        zarn::Submit(mProgram);
        zarn::PopRenderTarget();

        const std::vector<bgfx::DrawRecord>& draws = FrameDraws();
        ASSERT_EQ(draws.size(), 4u);
        // Each view got exactly one draw, so draw 0 is in view 0, draw 1 in the target's view 1,
        // draw 2 in view 2 and draw 3 in view 3. The view opened by the last pop stays empty.
        for (size_t i = 0; i < draws.size(); ++i)
            EXPECT_EQ(draws[i].view, i);
        EXPECT_EQ(zarninternal::GetCurrentView(), 0);
    }
    EXPECT_TRUE(NoAssertion()) << zarntest::CapturedLogText();
}

TEST_F(ViewTest, PushesAndPopsOutOfOrderAreReported)
{
    zarn::SetViewRect(0, 0, 320, 200);
    zarn::PushRenderTarget(mTarget, 1, 0);
    // A second push before the pop still opens a view for it.
    zarn::PushRenderTarget(mTarget, 1, 0);
    EXPECT_EQ(CountLog("Assert failure '!sCurrentRenderTarget.IsValid()'"), 1u) << zarntest::CapturedLogText();
    // The first push opened view 1 and the second, though reported, view 2.
    EXPECT_EQ(zarninternal::GetCurrentView(), 2);
    // One pop ends both pushes, since only one target is current at a time; it opens view 3.
    zarn::PopRenderTarget();
    // Nothing pushed: nothing opens.
    zarn::PopRenderTarget();
    // The quote mark before the name keeps this search from matching the report with the
    // exclamation mark counted above.
    EXPECT_EQ(CountLog("Assert failure 'sCurrentRenderTarget.IsValid()'"), 1u);
    EXPECT_EQ(zarninternal::GetCurrentView(), 3);
    // A target that does not exist changes nothing.
    zarn::PushRenderTarget(987654, 1, 0);
    EXPECT_EQ(CountLog("Assert failure 'tgt != nullptr'"), 1u);
    EXPECT_EQ(zarninternal::GetCurrentView(), 3);
    // The unknown id is refused before anything is changed, so the back buffer stays current.
    EXPECT_EQ(zarninternal::GetCurrentRenderTarget(), -1);
    zarninternal::Frame();

    // The frame step forgot the back buffer's rectangle: a pop without a new one is reported.
    zarntest::ClearCapturedLog();
    // The push itself is in order here; the missing rectangle only matters at the pop, which has
    // to give it to the new back buffer view. Width and height are checked separately, hence two
    // reports.
    zarn::PushRenderTarget(mTarget, 1, 0);
    zarn::PopRenderTarget();
    EXPECT_EQ(CountLog("Assert failure 'sBeforeRenderTargetRect.width != 0'"), 1u) << zarntest::CapturedLogText();
    EXPECT_EQ(CountLog("Assert failure 'sBeforeRenderTargetRect.height != 0'"), 1u);
}

// One draw under a stack of scissors, listed from bottom to top. The expected x, y, width and
// height are compared only where a scissor should be set.
struct ScissorCase
{
    const char* name;
    zarn::ViewRect view;
    std::vector<zarn::ViewRect> stack;
    bool scissored;
    std::array<uint16_t, 4> expected;
};

TEST_F(ViewTest, TheTopScissorIsClippedByTheViewRectangle)
{
    // The far corner is cut to the view: 10 + 100 becomes 50, which leaves 40. A rectangle wholly
    // outside keeps an empty scissor, which is not the same as none. In the last case 0xFFFFFFF0 +
    // 0x20 would wrap to 0x10 in 32 bits and seem to lie inside the view; the start is held to
    // 0xFFFF and the width is 0.
    const ScissorCase cases[] = {
        {"inside the view", {0, 0, 50, 50}, {{10, 10, 100, 100}}, true, {10, 10, 40, 40}},
        {"only the top counts", {0, 0, 50, 50}, {{1, 1, 2, 2}, {20, 5, 10, 10}}, true, {20, 5, 10, 10}},
        {"all zeros on top", {0, 0, 50, 50}, {{5, 5, 10, 10}, {0, 0, 0, 0}}, false, {0, 0, 0, 0}},
        {"no stack", {0, 0, 50, 50}, {}, false, {0, 0, 0, 0}},
        {"past the far corner", {0, 0, 50, 50}, {{60, 70, 10, 10}}, true, {60, 70, 0, 0}},
        {"before the view", {100, 100, 50, 50}, {{0, 0, 20, 20}}, true, {100, 100, 0, 0}},
        {"far corner past 32 bits", {0, 0, 50, 50}, {{0xFFFFFFF0u, 0, 0x20, 10}}, true, {0xFFFF, 0, 0, 10}},
    };
    for (const ScissorCase& c : cases)
    {
        zarn::SetViewRect(c.view.x, c.view.y, c.view.width, c.view.height);
        for (const zarn::ViewRect& rect : c.stack)
            zarn::PushScissor(rect.x, rect.y, rect.width, rect.height);
        // The draw takes the scissor in force at this call, so the stack can be emptied right
        // after it and the next case can use the same view.
        zarn::Submit(mProgram);
        for (size_t i = 0; i < c.stack.size(); ++i)
            zarn::PopScissor();
    }
    const std::vector<bgfx::DrawRecord>& draws = FrameDraws();
    // One draw was made per case and in the same order, which is what lets the loop below pair
    // them by index.
    ASSERT_EQ(draws.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        // A rectangle of zeros on top switches scissoring off even though the entry below it is a
        // real one.
        EXPECT_EQ(draws[i].scissorSet, cases[i].scissored);
        if (cases[i].scissored)
        {
            EXPECT_EQ((std::array<uint16_t, 4>{draws[i].scissor[0], draws[i].scissor[1], draws[i].scissor[2],
                                               draws[i].scissor[3]}),
                      cases[i].expected);
        }
    }
    EXPECT_TRUE(NoAssertion()) << zarntest::CapturedLogText();
}

TEST_F(ViewTest, AScissorInATargetIsClippedByTheTargetAndTheBackBufferRectangleReturnsAfter)
{
    // The back buffer's rectangle is placed off the origin, as for a game centred in a larger window; the
    // target (64 x 32) is clipped by its own rectangle, which starts at the origin.
    zarn::SetViewRect(40, 20, 100, 100);
    zarn::PushRenderTarget(mTarget, 1, 0);
    // The first rectangle lies inside the 64 x 32 target and the second reaches past its right and
    // lower edges.
    for (const zarn::ViewRect& rect : {zarn::ViewRect{4, 2, 30, 10}, zarn::ViewRect{50, 24, 40, 40}})
    {
        zarn::PushScissor(rect.x, rect.y, rect.width, rect.height);
        zarn::Submit(mProgram);
        zarn::PopScissor();
    }
    zarn::PopRenderTarget();
    // Starts left of and above the back buffer's rectangle, so this one is cut at its near corner.
    zarn::PushScissor(0, 0, 60, 60);
    zarn::Submit(mProgram);
    zarn::PopScissor();
    const std::vector<bgfx::DrawRecord>& draws = FrameDraws();
    ASSERT_EQ(draws.size(), 3u);
    // In the target, 64 - 50 = 14 and 32 - 24 = 8 remain of the 40 x 40 rectangle. On the back
    // buffer the scissor runs from 40,20 to 60,60, which is 20 x 40; clipping by the target's
    // rectangle instead would have left the start at 0,0.
    const std::array<uint16_t, 4> expected[] = {{4, 2, 30, 10}, {50, 24, 14, 8}, {40, 20, 20, 40}};
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_TRUE(draws[i].scissorSet);
        EXPECT_EQ((std::array<uint16_t, 4>{draws[i].scissor[0], draws[i].scissor[1], draws[i].scissor[2],
                                           draws[i].scissor[3]}),
                  expected[i]);
    }
    EXPECT_TRUE(NoAssertion()) << zarntest::CapturedLogText();
}

TEST_F(ViewTest, ScissorStacksBelongToTheirViewAndPopsStopAtEmpty)
{
    zarn::SetViewRect(0, 0, 50, 50);
    // This goes on the stack of view 0, which is left behind as soon as the target is pushed.
    zarn::PushScissor(1, 2, 3, 4);
    // The target's view starts without the back buffer's scissor.
    zarn::PushRenderTarget(mTarget, 1, 0);
    zarn::Submit(mProgram);
    zarn::PopRenderTarget();
    // The pop of the target opened view 2, which has had no scissor pushed at all, so the lookup
    // of its stack finds nothing. The scissor from view 0 is not taken instead.
    zarn::PopScissor();
    EXPECT_EQ(CountLog("Assert failure 'it != sScissorStack.end()'"), 1u) << zarntest::CapturedLogText();
    // Now view 2 has a stack. The first pop empties it but leaves its entry in place, so the
    // second one meets the other check, the one on the stack's size.
    zarn::PushScissor(5, 6, 7, 8);
    zarn::PopScissor();
    zarn::PopScissor();
    EXPECT_EQ(CountLog("Assert failure 'it->second.mStackSize > 0'"), 1u);
    zarn::Submit(mProgram);
    const std::vector<bgfx::DrawRecord>& draws = FrameDraws();
    ASSERT_EQ(draws.size(), 2u);
    // Draw 0 is the one in the target and draw 1 the one after the refused pops; neither may see a
    // scissor that belongs to another view or was popped.
    EXPECT_FALSE(draws[0].scissorSet);
    EXPECT_FALSE(draws[1].scissorSet);
}

TEST_F(ViewTest, AValueSetForOneDrawGivesWayToTheDefaultAtTheNext)
{
    const float defaults[4] = {1, 2, 3, 4};
    const float once[4] = {5, 6, 7, 8};
    zarn::SetUniformDefaultValue(mTint, defaults, 4);
    const zarn::TextureID other = MakeTargetTexture(8, 8);
    // The default names no texture but still has a slot, 2, and flags, 0x20. These differ from the
    // 0x10 used below, so the flags tell which binding a draw got.
    zarn::SetSamplerDefaultTexture(mSampler, 2, zarn::INVALID_ID, 0x20);
    zarn::SetViewRect(0, 0, 50, 50);

    zarn::SetUniform(mTint, once);
    zarn::SetTexture(2, mSampler, other, 0x10);
    zarn::Submit(mProgram);
    // Nothing is set before this draw, so both the vector and the sampler must fall back to their
    // defaults.
    zarn::Submit(mProgram);
    // A draw that keeps its state keeps the values it was given for the next one too.
    zarn::SetUniform(mTint, once);
    // The true argument keeps the state, so the value set above serves this draw and the next. The
    // draw after that is back at the default.
    zarn::Submit(mProgram, 0, true);
    zarn::Submit(mProgram);
    zarn::Submit(mProgram);

    const std::vector<bgfx::DrawRecord>& draws = FrameDraws();
    ASSERT_EQ(draws.size(), 5u);
    const std::array<float, 4> set{5, 6, 7, 8};
    const std::array<float, 4> byDefault{1, 2, 3, 4};
    EXPECT_EQ(Tint(draws[0]), set);
    // The engine's texture id and the graphics layer's handle are separate numbers; the log holds
    // the handle, so the id is translated before comparing.
    EXPECT_EQ(draws[0].bindings[2].handle, zarn::GetBgfxTextureHandle(other).idx);
    EXPECT_EQ(draws[0].bindings[2].flags, 0x10u);
    EXPECT_EQ(Tint(draws[1]), byDefault);
    // No default texture: the DEFAULT texture is bound.
    EXPECT_EQ(draws[1].bindings[2].handle, zarninternal::GetDefaultTextureHandle().idx);
    EXPECT_EQ(draws[1].bindings[2].flags, 0x20u);
    EXPECT_EQ(Tint(draws[2]), set);
    EXPECT_EQ(Tint(draws[3]), set);
    EXPECT_EQ(Tint(draws[4]), byDefault);
    EXPECT_TRUE(NoAssertion()) << zarntest::CapturedLogText();
    // Destroyed only now because the checks above still look up its handle.
    zarn::DestroyTexture(other);
}

// A program notes which of its uniforms have defaults: one given after the program has drawn, or given again
// with other values, applies from the next draw on.
TEST_F(ViewTest, ADefaultGivenAfterTheProgramHasDrawnAppliesFromTheNextDraw)
{
    const float first[4] = {1, 2, 3, 4};
    const float second[4] = {9, 8, 7, 6};
    zarn::SetViewRect(0, 0, 50, 50);
    // Drawn before any default exists, so whatever the program notes about its uniforms at its
    // first draw is already in place when the defaults arrive.
    zarn::Submit(mProgram);
    zarn::SetUniformDefaultValue(mTint, first, 4);
    zarn::Submit(mProgram);
    zarn::SetUniformDefaultValue(mTint, second, 4);
    // The sampler gets its default one draw later than the vector, so the two have to be picked up
    // independently.
    zarn::SetSamplerDefaultTexture(mSampler, 2, zarn::INVALID_ID, 0x20);
    zarn::Submit(mProgram);

    const std::vector<bgfx::DrawRecord>& draws = FrameDraws();
    ASSERT_EQ(draws.size(), 3u);
    // A uniform without value or default is still recorded, as zeros, and not left out, which Tint
    // would show as -1. The sampler in the same position binds nothing.
    EXPECT_EQ(Tint(draws[0]), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(draws[0].bindings[2].kind, bgfx::DrawBinding::None);
    EXPECT_EQ(Tint(draws[1]), (std::array<float, 4>{1, 2, 3, 4}));
    // The vector's default has arrived by this draw while the sampler has none yet, so slot 2 is
    // still empty.
    EXPECT_EQ(draws[1].bindings[2].kind, bgfx::DrawBinding::None);
    EXPECT_EQ(Tint(draws[2]), (std::array<float, 4>{9, 8, 7, 6}));
    EXPECT_EQ(draws[2].bindings[2].handle, zarninternal::GetDefaultTextureHandle().idx);
    EXPECT_EQ(draws[2].bindings[2].flags, 0x20u);
    EXPECT_TRUE(NoAssertion()) << zarntest::CapturedLogText();
}

TEST_F(ViewTest, MisusedUniformsAndProgramsAreReported)
{
    const float value[4] = {1, 1, 1, 1};
    zarn::SetViewRect(0, 0, 50, 50);
    zarn::SetUniform(mTint, value);
    // A second value before any draw has used the first is reported.
    zarn::SetUniform(mTint, value);
    EXPECT_EQ(CountLog("Assert failure '!IsUsed()'"), 1u) << zarntest::CapturedLogText();
    // The texture is a real one here; it is the sampler id that is not registered.
    zarn::SetTexture(0, 424242, mTexture, 0);
    EXPECT_EQ(CountLog("zarn::SetTexture: Invalid Uniform sampler!"), 1u);
    // A program that is not registered draws nothing, and the next draw gets the defaults again.
    zarn::Submit(434343);
    EXPECT_EQ(CountLog("Assert failure 'false'"), 1u);
    zarn::SetUniform(mTint, value);
    // Still the one report from above: the refused submit released the earlier value, so setting a
    // new one is in order.
    EXPECT_EQ(CountLog("Assert failure '!IsUsed()'"), 1u);
    zarn::Submit(mProgram);
    // Only the last submit reached the log; the one with the unknown program left no draw behind.
    EXPECT_EQ(FrameDraws().size(), 1u);
}

// One attempt to make a render target from count textures of 64 x 32. The three flags in the
// middle each change only the last texture.
struct TargetCase
{
    const char* name;
    int32_t count;
    bool missing;  // the last texture is not registered
    bool narrower; // the last texture is narrower than the first
    bool plain;    // the last texture is no render-target texture
    bool created;
    const char* report; // null: none
};

TEST_F(ViewTest, RenderTargetsAreMadeOfOneToEightTexturesOfTheRegistry)
{
    // The check on the count already reports at eight, yet that target is made; nine gives the
    // same report and no target, and zero is refused without a report. A differing width or a
    // texture without the render-target flag is reported but does not stop the creation.
    const TargetCase cases[] = {
        {"one", 1, false, false, false, true, nullptr},
        {"seven", 7, false, false, false, true, nullptr},
        {"eight", 8, false, false, false, true, "Assert failure 'numTextures < 8'"},
        {"nine", 9, false, false, false, false, "Assert failure 'numTextures < 8'"},
        {"none", 0, false, false, false, false, nullptr},
        {"missing texture", 2, true, false, false, false, "Assert failure 'zarntextures[i] != nullptr'"},
        {"different widths", 2, false, true, false, true, "Assert failure 'w == textures[i]->GetWidth()'"},
        {"no render-target texture", 2, false, false, true, true,
         "Assert failure '(zarntextures[i]->GetFlags() & BGFX_TEXTURE_RT_MASK) != 0'"},
    };
    for (const TargetCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        zarntest::ClearCapturedLog();
        std::vector<zarn::TextureID> textures;
        for (int32_t i = 0; i < c.count; ++i)
        {
            const bool last = i == c.count - 1;
            textures.push_back(MakeTargetTexture(last && c.narrower ? 32 : 64, 32, bgfx::TextureFormat::BGRA8,
                                                 last && c.plain ? 0 : BGFX_TEXTURE_RT));
        }
        // The texture is made and then destroyed, so its id was once a real one but is no longer
        // in the registry.
        if (c.missing)
            zarn::DestroyTexture(textures.back());
        const uint32_t target = zarn::CreateRenderTarget(textures.data(), c.count, c.name, 0);
        // Whether a target is made and whether something is reported are checked apart, since the
        // cases combine them in all four ways.
        EXPECT_EQ(target != zarn::INVALID_ID, c.created);
        if (c.report != nullptr)
        {
            EXPECT_EQ(CountLog(c.report), 1u) << zarntest::CapturedLogText();
        }
        else
        {
            EXPECT_TRUE(NoAssertion()) << zarntest::CapturedLogText();
        }
        // Refused cases come here with INVALID_ID.
        zarn::DestroyRenderTarget(target);
        // Skips the texture already destroyed above: with two textures and one missing, index 0
        // passes as 0 + 1 < 2 and index 1 does not.
        for (size_t i = 0; i + (c.missing ? 1 : 0) < textures.size(); ++i)
            zarn::DestroyTexture(textures[i]);
    }
}

TEST_F(ViewTest, RenderTargetsAreCountedAndLeaveTheirTexturesAlone)
{
    // The option is on only around the two creations, whose lines are looked up in the log
    // afterwards.
    zarn::EnableLoggingOption(zarn::LoggingOption_VerboseBGFX);
    const zarn::TextureID textures[2] = {MakeTargetTexture(16, 16),
                                         MakeTargetTexture(16, 16, bgfx::TextureFormat::D24S8)};
    const uint32_t target = zarn::CreateRenderTarget(textures, 2, "Shadow RT", 0);
    // Shares its first texture with the target above and has no name, which the log shows as a
    // question mark.
    const uint32_t unnamed = zarn::CreateRenderTarget(textures, 1, nullptr, 0);
    zarn::DisableLoggingOption(zarn::LoggingOption_VerboseBGFX);
    ASSERT_NE(target, zarn::INVALID_ID);
    EXPECT_EQ(CountLog("Created rendertarget Shadow RT(" + std::to_string(target) + ") with 2 textures."), 1u)
        << zarntest::CapturedLogText();
    EXPECT_EQ(CountLog("Created rendertarget ?(" + std::to_string(unnamed) + ") with 1 textures."), 1u);
    // The textures are listed from 0, so this is the depth texture. The number printed is the
    // graphics layer's handle index, not the engine's id.
    EXPECT_EQ(CountLog("\t\t1: (Texture ID = " + std::to_string(zarn::GetBgfxTextureHandle(textures[1]).idx) + ")"),
              1u);

    const zarninternal::RenderTarget* made = zarninternal::FindRenderTarget(target);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetWidth(), 16);
    EXPECT_EQ(made->GetName(), "Shadow RT");
    // A target made from a later one's textures is a new target; each has its own count.
    zarn::DestroyRenderTarget(unnamed);
    EXPECT_EQ(zarninternal::FindRenderTarget(unnamed), nullptr);
    EXPECT_NE(zarninternal::FindRenderTarget(target), nullptr);
    zarn::DestroyRenderTarget(target);
    EXPECT_EQ(zarninternal::FindRenderTarget(target), nullptr);
    // Both targets are gone, yet the textures still have valid handles: a target does not own its
    // textures, and whoever made them has to destroy them.
    for (zarn::TextureID texture : textures)
    {
        EXPECT_TRUE(bgfx::isValid(zarn::GetBgfxTextureHandle(texture)));
        zarn::DestroyTexture(texture);
    }
}

} // namespace
