// The recorded render state and the GPU layer's state words the back end stages from it: blend, depth and
// stencil tables, when each word is staged again, the frame's reset, texture slots, the scissor and
// render-target stacks.

#include "renderer_fixture.h"
#include "renderlib/draw_state_staging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace
{

using renderertest::TestRenderer;
using systemlibtest::MainLogCapture;

// The tests set state through the renderer, have ApplyRenderState stage it and compare the staged
// words bit for bit. The staging is reached through static functions and outlives each test's
// renderer, which is why SetUp resets it before opening the frame that TearDown ends. Several
// tests also write into the staged words directly, so that a word staged again can be told from
// one left alone. Refused arguments are counted in the captured log, and the stacks are read back
// through the renderer's getters.
class RenderStateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        DrawStateStaging::ResetStaging();
        mRenderer.InitializeOffMainThread();
        mRenderer.BeginFrame();
    }
    void TearDown() override { mRenderer.EndFrame(); }

    // Applies all pending state before reading, not only the part under the mask, so a call also
    // settles changes the caller did not ask about.
    uint64_t Staged(uint64_t mask)
    {
        mRenderer.ApplyRenderState();
        return DrawStateStaging::GetStateWord() & mask;
    }
    uint32_t StagedStencil()
    {
        mRenderer.ApplyRenderState();
        return DrawStateStaging::GetStencilWord();
    }
    size_t Reports(const std::string& expression) const
    {
        size_t count = 0;
        // rfind with position 0 matches only at the start of a line, and the closing quote makes
        // the whole expression count, so a longer one with the same beginning is not included.
        for (const std::string& line : mLog.Lines())
            count += line.rfind("Assert failure '" + expression + "'", 0) == 0 ? 1 : 0;
        return count;
    }
    // A frame whose state was applied: at the next frame's start the reset has nothing to put back.
    void SettledFrame()
    {
        mRenderer.ApplyRenderState();
        mRenderer.EndFrame();
        mRenderer.BeginFrame();
    }

    // Declared before the renderer, so it is constructed first and destroyed last, and captures
    // lines throughout the renderer's life.
    MainLogCapture mLog;
    TestRenderer mRenderer;
};

TEST_F(RenderStateTest, TheStateWordsFollowTheirTables)
{
    struct StencilCase
    {
        int32_t function, fail, depthFail, pass, reference, mask;
        uint32_t word;
    };
    // The lowest byte of the word is the reference and the next one the mask, both cut to eight
    // bits: 0x1FF and 0x10F give 0x0FFF, and a mask of -1 gives FF. The four hex digits above are,
    // from the top, pass, depth fail, fail and function, so 0x2113 is Replace, Keep, Keep, Equal.
    const StencilCase stencils[] = {
        {TestFunction_Equal, StencilOp_Keep, StencilOp_Keep, StencilOp_Replace, 1, 0xFF, 0x2113FF01u},
        {TestFunction_Always, StencilOp_Replace, StencilOp_Replace, StencilOp_Replace, 4, -1, 0x2228FF04u},
        {TestFunction_Never, StencilOp_Zero, StencilOp_Invert, StencilOp_DecrementWrap, 0x1FF, 0x10F, 0x57070FFFu},
        // Off, or codes outside the tables: no stencil test, whatever the rest says.
        {TestFunction_Off, StencilOp_Replace, StencilOp_Replace, StencilOp_Replace, 1, 0xFF, 0},
        {9, StencilOp_Keep, StencilOp_Keep, StencilOp_Keep, 1, 0xFF, 0},
        {TestFunction_Equal, 8, StencilOp_Keep, StencilOp_Keep, 1, 0xFF, 0},
        {TestFunction_Equal, StencilOp_Keep, StencilOp_Keep, -1, 1, 0xFF, 0},
    };
    for (const StencilCase& c : stencils)
    {
        mRenderer.SetStencilFunc(c.function, c.reference, c.mask);
        mRenderer.SetStencilOp(c.fail, c.depthFail, c.pass);
        EXPECT_EQ(StagedStencil(), c.word) << std::hex << c.word;
    }

    struct DepthCase
    {
        int32_t function;
        bool write;
        uint64_t bits;
    };
    // The test and the write are independent here. LessEqual gives 0x20 and writing adds
    // 0x4000000000; a function that is off or outside the table, such as -3, drops only the test
    // and keeps the write bit. In the stencil table such a code clears the whole word.
    const DepthCase depths[] = {
        {TestFunction_LessEqual, true, 0x4000000020ull}, {TestFunction_Never, false, 0x70},
        {TestFunction_Always, false, 0x80},             {TestFunction_Off, true, 0x4000000000ull},
        {11, false, 0},                                  {-3, true, 0x4000000000ull},
    };
    for (const DepthCase& c : depths)
    {
        mRenderer.SetDepthFunc(c.function);
        mRenderer.SetDepthWrite(c.write);
        EXPECT_EQ(Staged(DrawStateStaging::kDepthMask), c.bits) << c.function;
    }

    struct BlendCase
    {
        int32_t mode;
        uint64_t bits;
    };
    // Modes outside the table stage 0, the same as mode 0: 10 comes after 9, so the bits 0x2222000
    // must be cleared and not left standing. Mode 8 is absent because its result depends on what
    // was staged before it.
    const BlendCase blends[] = {{0, 0},           {1, 0x6565000},   {2, 0x6522000},   {3, 0x6262000},
                                {4, 0x5656000},   {5, 0x2265000},   {6, 0x246565000}, {7, 0x1B6565000},
                                {9, 0x2222000},   {10, 0},          {-1, 0}};
    for (const BlendCase& c : blends)
    {
        mRenderer.SetBlendMode(c.mode);
        EXPECT_EQ(Staged(DrawStateStaging::kBlendMask), c.bits) << c.mode;
    }
}

TEST_F(RenderStateTest, BlendModeEightKeepsWhatWasAppliedBefore)
{
    mRenderer.SetBlendMode(BlendMode_Alpha);
    EXPECT_EQ(Staged(DrawStateStaging::kBlendMask), 0x6565000u);
    mRenderer.SetBlendMode(BlendMode_Keep);
    EXPECT_EQ(Staged(DrawStateStaging::kBlendMask), 0x6565000u);
    // Something else stages a blend of its own; going back to alpha stages it again, since 8 was applied.
    DrawStateStaging::SetBlendBits(0);
    // The comparison is with the last applied mode, which is 8, and not with the last mode that
    // staged bits. Otherwise alpha would look unchanged and the 0 would remain.
    mRenderer.SetBlendMode(BlendMode_Alpha);
    EXPECT_EQ(Staged(DrawStateStaging::kBlendMask), 0x6565000u);
}

TEST_F(RenderStateTest, StagedPartsKeepOnlyTheirOwnBits)
{
    DrawStateStaging::ResetStaging();
    // With every bit passed in, what arrives is exactly the setter's own mask. The top bit in the
    // expected word is the multisample bit, which ResetStaging leaves set.
    DrawStateStaging::SetBlendBits(~0ull);
    EXPECT_EQ(DrawStateStaging::GetStateWord(), 0x01000003FFFFF000ull);
    struct Case
    {
        void (*set)(uint64_t);
        uint64_t expected;
    };
    const Case cases[] = {{DrawStateStaging::SetWriteBits, 0xF},
                          {DrawStateStaging::SetCullBits, 0x3000000000ull},
                          {DrawStateStaging::SetDepthBits, 0x40000000F0ull},
                          {DrawStateStaging::SetPrimitiveBits, 0x7000000000000ull}};
    for (const Case& c : cases)
    {
        DrawStateStaging::ResetStaging();
        c.set(~0ull);
        EXPECT_EQ(DrawStateStaging::GetStateWord(), c.expected | DrawStateStaging::kMultisample);
    }
    DrawStateStaging::ResetStaging();
    // The cull mode reaches the staged word at once; no ApplyRenderState is needed before reading
    // it.
    mRenderer.SetCullMode(CullMode_CounterClockwise);
    EXPECT_EQ(DrawStateStaging::GetStateWord() & DrawStateStaging::kCullMask, 0x2000000000ull);
    mRenderer.SetCullMode(5);
    EXPECT_EQ(DrawStateStaging::GetStateWord() & DrawStateStaging::kCullMask, 0x2000000000ull) << "5 is no mode";
    mRenderer.SetCullMode(CullMode_None);
    EXPECT_EQ(DrawStateStaging::GetStateWord() & DrawStateStaging::kCullMask, 0u);
}

TEST_F(RenderStateTest, WordsAreStagedAgainOnlyWhenTheirStateChanged)
{
    // Starting from settled frames keeps the frame reset from causing any of the staging checked
    // below.
    SettledFrame();
    SettledFrame();
    mRenderer.SetStencilFunc(TestFunction_Equal, 1, 0xFF);
    mRenderer.SetStencilOp(StencilOp_Keep, StencilOp_Keep, StencilOp_Replace);
    EXPECT_EQ(StagedStencil(), 0x2113FF01u);
    // A marker that no setter here would produce. If it survives the next apply, the word was not
    // staged again; if it is replaced, it was.
    DrawStateStaging::SetStencilBits(0x1234);
    // The same values again are no change.
    mRenderer.SetStencilFunc(TestFunction_Equal, 1, 0xFF);
    EXPECT_FALSE(mRenderer.GetRenderState().mStencil.mFunctionDirty);
    EXPECT_EQ(StagedStencil(), 0x1234u);
    // Only the reference changes, so the word differs from the earlier one in its lowest byte, 01
    // to 02, and the operations set before still hold.
    mRenderer.SetStencilFunc(TestFunction_Equal, 2, 0xFF);
    EXPECT_EQ(StagedStencil(), 0x2113FF02u);

    mRenderer.SetDepthFunc(TestFunction_Less);
    EXPECT_EQ(Staged(DrawStateStaging::kDepthMask), 0x10u);
    // The same trick with the depth bits: the 0 stays because setting Less again is no change.
    DrawStateStaging::SetDepthBits(0);
    mRenderer.SetDepthFunc(TestFunction_Less);
    EXPECT_EQ(Staged(DrawStateStaging::kDepthMask), 0u);

    mRenderer.SetColorWrite(true);
    EXPECT_EQ(Staged(DrawStateStaging::kWriteMask), 0xFu);
    mRenderer.SetColorWrite(false);
    EXPECT_EQ(Staged(DrawStateStaging::kWriteMask), 0u);
}

TEST_F(RenderStateTest, TheFrameResetLeavesNothingBoundAndTestsOff)
{
    mRenderer.SetVertexBuffer(3);
    mRenderer.SetIndexBuffer(4);
    mRenderer.SetEffect(5);
    mRenderer.SetTexture(2, 9, 10);
    mRenderer.SetComputeBuffer(15, 6, 1);
    mRenderer.SetBlendMode(BlendMode_Additive);
    mRenderer.SetColorWrite(true);
    mRenderer.SetClearColor(0x11223344u);
    mRenderer.SetDepthFunc(TestFunction_Less);
    mRenderer.SetDepthWrite(true);
    mRenderer.SetStencilFunc(TestFunction_Equal, 3, 0xF);
    mRenderer.EndFrame();
    mRenderer.BeginFrame();
    const RenderState& state = mRenderer.GetRenderState();
    EXPECT_EQ(state.mVertexBuffer, -1);
    EXPECT_EQ(state.mIndexBuffer, -1);
    EXPECT_EQ(mRenderer.GetEffect(), -1);
    EXPECT_EQ(mRenderer.GetTexture(2).mHandle, -1);
    EXPECT_EQ(state.mComputeBuffers[15], -1);
    // The reset picks premultiplied blending, not mode 0, so a frame that sets no blend mode still
    // blends.
    EXPECT_EQ(state.mBlendMode, BlendMode_Premultiplied);
    EXPECT_FALSE(mRenderer.GetColorWrite());
    EXPECT_EQ(mRenderer.GetClearColor(), 0xFF000000u) << "opaque black";
    EXPECT_EQ(Staged(DrawStateStaging::kDepthMask), 0u);
    EXPECT_EQ(StagedStencil(), 0u);
    // The starting values are outside the stencil table, so the pass check fails if the getter
    // leaves its argument untouched. The reset operation is IncrementSaturate, yet the staged word
    // above is 0, because with the function off the operations do not count.
    int32_t fail = -1, depthFail = -1, pass = -1;
    mRenderer.GetStencilOp(fail, depthFail, pass);
    EXPECT_EQ(pass, StencilOp_IncrementSaturate);
    int32_t function = -1, reference = -1, mask = 0;
    mRenderer.GetStencilFunc(function, reference, mask);
    EXPECT_EQ(function, TestFunction_Off);
    EXPECT_EQ(mask, -1);
}

TEST_F(RenderStateTest, TextureSlotsAndComputeStagesOutsideTheirRangeAreRefused)
{
    EXPECT_EQ(mRenderer.SetTexture(7, 12, 10), 7);
    mRenderer.SetTexture(8, 13, 0);
    mRenderer.SetTexture(-1, 13, 0);
    mRenderer.SetComputeBuffer(16, 1, 0);
    EXPECT_EQ(mRenderer.GetTexture(8).mHandle, -1);
    // Three reports come from two refused writes and one refused read: SetTexture with 8 and with
    // -1, then GetTexture with 8, which still answers a handle of -1.
    EXPECT_EQ(Reports("slot >= 0 && slot < kTextureSlotCount"), 3u);
    EXPECT_EQ(Reports("stage >= 0 && stage < kComputeStageCount"), 1u);

    TextureBinding saved[kTextureSlotCount];
    mRenderer.GetTextureBindings(saved);
    EXPECT_EQ(saved[7].mHandle, 12);
    EXPECT_EQ(saved[7].mSamplerFlags, 10u);
    // Unbinds the slot first, so that handle 12 can only come back from the saved bindings.
    mRenderer.SetTextureBinding(7, {-1, 0});
    mRenderer.SetTextureBindings(saved);
    EXPECT_EQ(mRenderer.GetTexture(7).mHandle, 12);
}

TEST_F(RenderStateTest, TheScissorStackHoldsSixteenAndRefusesMore)
{
    ScissorRect top;
    mRenderer.GetScissor(top);
    EXPECT_EQ(top.mEnabled, 0u);
    for (int i = 0; i < 16; ++i)
        mRenderer.PushScissor(i, 2, 30, 40);
    mRenderer.PushScissor(99, 99, 1, 1);
    mRenderer.GetScissor(top);
    EXPECT_EQ(top.mX, 15) << "the seventeenth push wrote nothing";
    mRenderer.PopScissor();
    // The pop before this made room, so this push is the sixteenth entry and is not refused. It
    // covers the rectangle below it with a disabled one of zero width.
    mRenderer.PushNoScissor();
    mRenderer.GetScissor(top);
    EXPECT_EQ(top.mEnabled, 0u);
    EXPECT_EQ(top.mWidth, 0);
    // Sixteen pops empty the stack and the seventeenth is refused with one report. An empty stack
    // answers a disabled scissor, as at the start.
    for (int i = 0; i < 17; ++i)
        mRenderer.PopScissor();
    mRenderer.GetScissor(top);
    EXPECT_EQ(top.mEnabled, 0u);
    EXPECT_EQ(Reports("sScissorCount < FrameRenderer::kMaxScissors"), 1u);
    EXPECT_EQ(Reports("sScissorCount > 0"), 1u);
}

TEST_F(RenderStateTest, TheRenderTargetStackAnswersItsLastHandle)
{
    // With nothing pushed the answer is -1, and the last pop must lead back to it.
    EXPECT_EQ(mRenderer.GetCurrentRenderTarget(), -1);
    // Handles of no live target stay on the stack (so pushes and pops still pair) but never reach the engine.
    mRenderer.PushRenderTarget(4, 1);
    mRenderer.PushRenderTarget(7, 2);
    EXPECT_EQ(mRenderer.GetCurrentRenderTarget(), 7);
    mRenderer.PopRenderTarget();
    EXPECT_EQ(mRenderer.GetCurrentRenderTarget(), 4);
    mRenderer.PopRenderTarget();
    EXPECT_EQ(mRenderer.GetCurrentRenderTarget(), -1);
}

} // namespace
