// The animation batcher on the recording GPU layer: how queued symbol draws become batches and draw calls,
// what each draw's instance data holds, what the streamed vertices carry at each optimisation level, the
// limits of its scratch area and stacks, and what its flushes cost frame after frame.

#include "animlib/anim_build.h"
#include "animlib/anim_manager.h"
#include "animlib/anim_optimization.h"
#include "animlib/fast_anims.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/default_uniforms.h"
#include "renderlib/texture.h"
#include "renderlib/vertex_description.h"
#include "renderlib/effect_manager.h"
#include "renderlib/tests/engine_renderer_fixture.h"
#include "renderlib/texture_manager.h"
#include "support/anim_fixtures.h"
#include "systemlib/memory_accounting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using renderertest::EngineRendererTest;

// Drives a FastAnims batcher and looks at it from both ends. Before a flush, tests read what the
// batcher holds: queued counts, instance data, stack tops and statistics. Flush turns the queue
// into streamed vertices and batches, and after Frame() the recorded draw calls of that frame can
// be read through Draws(). The optimisation level and the batching switch are shared by the whole
// process, so SetUp and TearDown put them back around each test.
class FastAnimsTest : public EngineRendererTest
{
protected:
    // The effect and colour writes are set here because a batch is drawn with the render state
    // that was current when its draws were queued. The batcher comes last, as it is given a layout
    // and the manager.
    void SetUp() override
    {
        // Level 0 unless a test asks for another (the program itself starts at level 2).
        SetAnimOptimizationLevel(0);
        EngineRendererTest::SetUp();
        DefaultUniforms::InitSamplers();
        mData.Write("shaders/fastanim_test.qsh", "rendertest_color.vs animtest_pages.fs");
        mEffect = mRenderer.GetEffectManager()->Load("shaders/fastanim_test.qsh", true, false);
        ASSERT_NE(mEffect, INVALID_RESOURCE_HANDLE);
        mRenderer.SetEffect(mEffect);
        mRenderer.SetColorWrite(true);
        mTrans = mRenderer.CreateTextureFromMemory(0, nullptr, AnimManager::kTransTextureName);
        mManager = std::make_unique<AnimManager>(&mRenderer);
        mPlainLayout = MakeLayout("FastAnimsTestPlainVD", false);
        mCollatedLayout = MakeLayout("FastAnimsTestCollatedVD", true);
        mBatcher = std::make_unique<FastAnims>(&mRenderer, mPlainLayout, mManager.get());
        mBuild = MakeBuild(kBuildVertices);
    }
    // The batcher is shut down and destroyed before the manager it points to, and the handles are
    // released while the renderer still runs, so the base class has to come last.
    void TearDown() override
    {
        FastAnims::SetBatchingEnabled(true);
        SetAnimOptimizationLevel(0);
        mBatcher->Shutdown();
        mBatcher.reset();
        mManager.reset();
        mRenderer.GetTextureManager()->Release(mTrans);
        mRenderer.GetEffectManager()->Release(mEffect);
        mRenderer.GetVertexDescriptionManager()->Release(mPlainLayout);
        mRenderer.GetVertexDescriptionManager()->Release(mCollatedLayout);
        DefaultUniforms::ReleaseDefaultUniforms();
        EngineRendererTest::TearDown();
    }

    // The animation manager's layouts: the whole vertex and the instance, or the instance and an index.
    ResourceHandle MakeLayout(const char* name, bool collated)
    {
        // The attributes fix the size of a streamed vertex: two floats make 8 bytes for the
        // collated layout, eight floats make 32 for the plain one. Tests check the same numbers
        // through GetStreamStride().
        auto* layout = new VertexDescription();
        if (collated)
            layout->AddAttribute(VertexAttribute_TexCoord0, VertexElement_Float, 2);
        else
        {
            layout->AddAttribute(VertexAttribute_Position, VertexElement_Float, 4);
            layout->AddAttribute(VertexAttribute_TexCoord0, VertexElement_Float, 4);
        }
        return mRenderer.GetVertexDescriptionManager()->AddByName(layout, name);
    }
    // Makes a small texture without pixel data, for tests that only need distinct handles. The
    // caller releases it. The check inside is an EXPECT because a fatal assertion cannot be used
    // in a function that returns a value.
    ResourceHandle MakeTexture(const char* name)
    {
        auto* texture = new Texture(&mRenderer, 4, 4, 1, TextureFormat::RGBA8, TextureUsage::Default, false);
        EXPECT_TRUE(mRenderer.InitializeTexture(texture, 0, nullptr));
        return mRenderer.GetTextureManager()->AddByName(texture, name);
    }
    // Makes a build outside the manager, so it is never collated. Vertex i sits at (i, -i, 0),
    // which makes each vertex different from the others, and a byte comparison shows which one was
    // streamed.
    static std::unique_ptr<Build> MakeBuild(uint32_t count)
    {
        std::vector<FileBuildVertex> vertices(count);
        for (uint32_t i = 0; i < count; ++i)
            vertices[i] = FileBuildVertex{float(i), -float(i), 0.0f, 0.5f, 0.25f, 0.0f};
        auto build = std::make_unique<Build>(nullptr);
        build->CreateVertices(count, vertices.data());
        return build;
    }
    // Collation on, a batcher of the collated layout and the build "hero" of heroSymbols six-vertex symbols
    // collated behind "first"'s one; null when it did not load.
    const Build* CollatedHero(uint32_t heroSymbols)
    {
        // The layout is fixed when a batcher is constructed, so the plain one from SetUp is shut
        // down and replaced. "first" is loaded before "hero" so that hero's vertices start at a
        // collated offset other than zero, namely 6. The returned build belongs to the manager.
        SetAnimOptimizationLevel(1);
        mBatcher->Shutdown();
        mBatcher = std::make_unique<FastAnims>(&mRenderer, mCollatedLayout, mManager.get());
        mData.Write("anim/first/build.bin", zarntest::WriteBuildFixture(zarntest::MakeBuildFixture("first", 1)));
        mData.Write("anim/hero/build.bin",
                    zarntest::WriteBuildFixture(zarntest::MakeBuildFixture("hero", heroSymbols)));
        if (mManager->Load("anim/first", true, false) == INVALID_RESOURCE_HANDLE ||
            mManager->Load("anim/hero", true, false) == INVALID_RESOURCE_HANDLE)
            return nullptr;
        mManager->CollateIfDirty();
        return mManager->FindBuild(HashString("hero"));
    }
    // Gives each draw a matrix that names it: tests pass the draw's number as x and find it again
    // in the instance data.
    static zarn::Matrix4 Translation(float x)
    {
        zarn::Matrix4 m;
        zarn::Matrix4::MakeTranslationXYZ(m, x, 0.0f, 0.0f);
        return m;
    }
    // Counts matching log lines rather than answering yes or no, so that a test can also check
    // that a message was not repeated.
    size_t LoggedContaining(const std::string& text) const
    {
        size_t count = 0;
        for (const std::string& line : mLog.Lines())
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
    // The GPU layer's handle of a renderer compute buffer.
    uint16_t ComputeHandle(ResourceHandle handle)
    {
        // Renderer handles and GPU layer handles are different numbers, and draw records hold the
        // latter, so the two can be compared only after this lookup.
        const VertexBuffer* buffer = mRenderer.GetComputeBufferManager()->GetResource(handle);
        return buffer != nullptr ? buffer->GetHandle() : bgfx::kInvalidHandle;
    }

    // More than the 32766 vertices that one piece of a draw can hold, so a single draw from this
    // build can be long enough to be split.
    static constexpr uint32_t kBuildVertices = 40000;
    ResourceHandle mEffect = -1;
    ResourceHandle mTrans = -1;
    ResourceHandle mPlainLayout = -1;
    ResourceHandle mCollatedLayout = -1;
    std::unique_ptr<AnimManager> mManager;
    std::unique_ptr<FastAnims> mBatcher;
    std::unique_ptr<Build> mBuild;
};

TEST_F(FastAnimsTest, TheFourHundredAndTenthDrawFlushesTheFirstFourHundredAndNine)
{
    // Each draw has one vertex, so the vertex count of a recorded draw call equals the number of
    // queued draws in it.
    for (uint32_t i = 0; i < 409; ++i)
        mBatcher->AddDraw(Translation(float(i)), i, 1, mBuild.get());
    EXPECT_EQ(mBatcher->GetQueuedDraws(), 409u);
    // The queue is full at 409, so this call flushes first and then queues its own draw in slot 0.
    mBatcher->AddDraw(Translation(409.0f), 409, 1, mBuild.get());
    EXPECT_EQ(mBatcher->GetQueuedDraws(), 1u) << "the instance slots hold 409 draws";
    EXPECT_EQ(mBatcher->GetInstanceData(0)[0], Translation(409.0f)) << "the 410th is the first of the next flush";
    mBatcher->Flush();
    Frame();

    // All draws share one render state, so each of the two flushes gives one batch: 409 vertices,
    // then 1.
    ASSERT_EQ(Draws().size(), 2u);
    EXPECT_EQ(Draws()[0].startVertex, 0u);
    EXPECT_EQ(Draws()[0].numVertices, 409u);
    EXPECT_EQ(Draws()[1].numVertices, 1u);
    EXPECT_EQ(Draws()[0].bindings[FastAnims::kInstanceStage].kind, bgfx::DrawBinding::Buffer);
    EXPECT_EQ(Draws()[0].bindings[FastAnims::kInstanceStage].flags, uint32_t(bgfx::Access::Read));
    EXPECT_EQ(Draws()[0].bindings[FastAnims::kVertexStage].kind, bgfx::DrawBinding::None) << "no collation";
    // The draw that caused the flush is counted once: 410 adds for 410 calls.
    EXPECT_EQ(mBatcher->GetStatistics().mAdds, 410u);
    EXPECT_EQ(mBatcher->GetStatistics().mBatchDraws, 2u);
    EXPECT_EQ(mBatcher->GetQueuedDraws(), 0u);
}

TEST_F(FastAnimsTest, RenderStateAndScissorChangesCloseTheBatchAndTheOtherScissorIsPushedAroundItsDraw)
{
    // The first two draws share a state and become one batch of 6 vertices. The third is queued
    // under a scissor, the fourth after the pop and with another blend, which makes three batches
    // in all.
    mBatcher->AddDraw(Translation(0), 0, 3, mBuild.get());
    mBatcher->AddDraw(Translation(1), 3, 3, mBuild.get());
    mRenderer.PushScissor(10, 20, 30, 40);
    mBatcher->AddDraw(Translation(2), 6, 3, mBuild.get());
    mRenderer.PopScissor();
    mRenderer.SetBlendMode(BlendMode_Additive);
    mBatcher->AddDraw(Translation(3), 9, 6, mBuild.get());
    // These changes come after the last AddDraw, so they must not reach the queued batches. The
    // flush has to set each batch's own state for drawing and then put these values back.
    mRenderer.SetBlendMode(BlendMode_Premultiplied);
    mRenderer.SetDepthFunc(TestFunction_LessEqual);
    mBatcher->Flush();
    EXPECT_EQ(mRenderer.GetRenderState().mDepth.mFunction, TestFunction_LessEqual) << "the flush restores";
    EXPECT_EQ(mRenderer.GetRenderState().mBlendMode, BlendMode_Premultiplied);
    ScissorRect scissor;
    mRenderer.GetScissor(scissor);
    EXPECT_EQ(scissor.mEnabled, 0u) << "the pushed scissor is popped";
    Frame();

    ASSERT_EQ(Draws().size(), 3u);
    EXPECT_EQ(Draws()[0].numVertices, 6u) << "same state: one batch";
    EXPECT_FALSE(Draws()[0].scissorSet);
    // The scissored draw begins behind the six vertices of the first batch in the shared stream.
    EXPECT_EQ(Draws()[1].startVertex, 6u);
    ASSERT_TRUE(Draws()[1].scissorSet);
    EXPECT_EQ(Draws()[1].scissor[0], 10u);
    EXPECT_FALSE(Draws()[2].scissorSet);
    EXPECT_EQ(Draws()[2].numVertices, 6u);
    EXPECT_NE(Draws()[2].state, Draws()[0].state) << "its own blend";
    // The depth bits are empty although LessEqual was current at the flush, because the first
    // batch was queued before that call.
    EXPECT_EQ(Draws()[0].state & BGFX_STATE_DEPTH_TEST_MASK, 0u) << "drawn with the state it was queued with";
}

// The batcher reads the render state again only after the renderer's state or the scissor stack changed: every
// write between two draws that changes what a batch is drawn with parts them, and nothing else does, also when
// the same value is written again or a change is undone before the next draw.
TEST_F(FastAnimsTest, EveryChangeOfTheStateABatchIsDrawnWithPartsTheDrawsAndNoOtherWriteDoes)
{
    const ResourceHandle texture = MakeTexture("state_texture");
    const ResourceHandle page0 = MakeTexture("state_page0");
    const ResourceHandle page1 = MakeTexture("state_page1");
    mData.Write("shaders/fastanim_other.qsh", "rendertest_color.vs animtest_pages.fs");
    const ResourceHandle otherEffect = mRenderer.GetEffectManager()->Load("shaders/fastanim_other.qsh", true, false);
    ASSERT_NE(otherEffect, INVALID_RESOURCE_HANDLE);
    // One change to try between the first and the second draw. The third draw follows the second
    // without a change, so the result is 1 batch when the change does not matter and 2 when it
    // does.
    struct Case
    {
        const char* name;
        std::function<void()> change;
        uint32_t batches;
        // Scissor entries the change leaves pushed.
        int32_t scissors = 0;
        // Runs the case at level 2, where the packed pages are part of what a batch is drawn with.
        bool reatlased = false;
    };
    // The lambdas capture this by reference and run only in the loop below, so each reads the
    // state as it is at that moment, not as it is while the table is built.
    FrameRenderer& r = mRenderer;
    const Case cases[] = {
        {"nothing", [] {}, 1},
        {"the same blend again", [&] { r.SetBlendMode(r.GetRenderState().mBlendMode); }, 1},
        {"the blend changed and changed back",
         [&] {
             // What counts is the state at the next AddDraw. A batcher that closed the batch on
             // each write would give 2 here.
             const int32_t blend = r.GetRenderState().mBlendMode;
             r.SetBlendMode(BlendMode_Additive);
             r.SetBlendMode(blend);
         },
         1},
        {"the depth test changed and changed back, as each node's draw does",
         [&] {
             const int32_t test = r.GetRenderState().mDepth.mFunction;
             r.SetDepthFunc(TestFunction_LessEqual);
             // Two flips bring the depth write back to its first value, nested inside the change
             // of the depth test.
             r.SetDepthWrite(!r.GetRenderState().mDepth.mWrite);
             r.SetDepthWrite(!r.GetRenderState().mDepth.mWrite);
             r.SetDepthFunc(test);
         },
         1},
        {"the stencil changed and changed back",
         [&] {
             // The old operations are read before they are overwritten, since the exact values
             // have to come back for the draws to stay together.
             int32_t ops[3] = {};
             r.GetStencilOp(ops[0], ops[1], ops[2]);
             r.SetStencilOp(StencilOp_Keep, StencilOp_Keep, StencilOp_Keep);
             r.SetStencilOp(ops[0], ops[1], ops[2]);
         },
         1},
        {"the depth test changed back and the blend changed",
         [&] {
             // One change is undone and another stays. The undone one must not hide the blend, so
             // the draws still part.
             const int32_t test = r.GetRenderState().mDepth.mFunction;
             r.SetDepthFunc(TestFunction_LessEqual);
             r.SetDepthFunc(test);
             r.SetBlendMode(BlendMode_Additive);
         },
         2},
        {"the blend", [&] { r.SetBlendMode(BlendMode_Additive); }, 2},
        {"the effect", [&] { r.SetEffect(otherEffect); }, 2},
        {"colour writes", [&] { r.SetColorWrite(false); }, 2},
        {"depth writes", [&] { r.SetDepthWrite(true); }, 2},
        {"the depth test", [&] { r.SetDepthFunc(TestFunction_LessEqual); }, 2},
        {"the stencil switched on", [&] { r.SetStencilEnabled(true); }, 2},
        {"the stencil operations", [&] { r.SetStencilOp(StencilOp_Keep, StencilOp_Keep, StencilOp_Keep); }, 2},
        {"the stencil reference", [&] { r.SetStencilFunc(TestFunction_Off, 5, -1); }, 2},
        {"the stencil mask", [&] { r.SetStencilFunc(TestFunction_Off, 0, 0x0F); }, 2},
        {"a texture on stage 0", [&] { r.SetTexture(0, texture, 0); }, 2},
        {"a texture on stage 2", [&] { r.SetTexture(2, texture, 0); }, 2},
        {"the sampler flags of stage 1",
         [&] { r.SetTexture(1, r.GetTexture(1).mHandle, r.GetTexture(1).mSamplerFlags ^ 1u); }, 2},
        {"all bindings, stage 1 changed",
         [&] {
             // The array is filled from the renderer first, so stage 1 is the only binding that
             // differs when it is written back.
             TextureBinding bindings[kTextureSlotCount];
             r.GetTextureBindings(bindings);
             bindings[1].mHandle = texture;
             r.SetTextureBindings(bindings);
         },
         2},
        {"all bindings as they were",
         [&] {
             // Writes the same array back in full: equal bindings must not part the draws, even
             // though all of them are set again.
             TextureBinding bindings[kTextureSlotCount];
             r.GetTextureBindings(bindings);
             r.SetTextureBindings(bindings);
         },
         1},
        {"a texture on a stage the batches do not take", [&] { r.SetTexture(5, texture, 0); }, 1},
        {"the vertex buffer and a compute buffer",
         [&] {
             // Neither binding is part of what tells two batches apart, so the draws stay
             // together.
             r.SetVertexBuffer(7);
             r.SetComputeBuffer(3, 7, 1);
         },
         1},
        {"the frame's reset", [&] { r.ResetRenderState(); }, 2},
        {"a scissor pushed", [&] { r.PushScissor(1, 2, 3, 4); }, 2, 1},
        {"a scissor pushed and popped",
         [&] {
             // The stack changes twice but has the same top at the next draw, so the batch stays
             // open.
             r.PushScissor(1, 2, 3, 4);
             r.PopScissor();
         },
         1},
        {"an entry that clips nothing", [&] { r.PushNoScissor(); }, 1, 1},
        {"re-atlased, new pages", [&] { mBatcher->SetReatlasPages(page1, page0); }, 2, 0, true},
        {"re-atlased, the same pages", [&] { mBatcher->SetReatlasPages(page0, page1); }, 1, 0, true},
        {"re-atlased, the pages changed and changed back",
         [&] {
             // As with the blend, going back to the first pages before the next draw leaves one
             // batch.
             mBatcher->SetReatlasPages(page1, page0);
             mBatcher->SetReatlasPages(page0, page1);
         },
         1, 0, true},
        {"re-atlasing switched off", [&] { SetAnimOptimizationLevel(0); }, 2, 0, true},
    };
    for (const Case& c : cases)
    {
        // Names the case in failure messages, as all of them share the same checks.
        SCOPED_TRACE(c.name);
        SetAnimOptimizationLevel(c.reatlased ? 2 : 0);
        // Removes whatever the previous case left behind. The effect and colour writes follow
        // because the reset changes them as well, and every case must start from the same state as
        // the others.
        r.ResetRenderState();
        r.SetEffect(mEffect);
        r.SetColorWrite(true);
        mBatcher->SetReatlasPages(page0, page1);
        // The batch counter adds up over flushes, so it is cleared to count this case's batches
        // alone.
        mBatcher->ResetStatistics();
        // The draws cover neighbouring ranges of vertices (0 to 2, 3 to 5, 6 to 8), so only the
        // change between the first two can part them.
        mBatcher->AddDraw(Translation(0), 0, 3, mBuild.get());
        c.change();
        mBatcher->AddDraw(Translation(1), 3, 3, mBuild.get());
        mBatcher->AddDraw(Translation(2), 6, 3, mBuild.get());
        mBatcher->Flush();
        EXPECT_EQ(mBatcher->GetStatistics().mBatchDraws, c.batches);
        // Pops what the case left pushed, as the scissor stack would otherwise grow from case to
        // case and clip the later ones.
        for (int32_t i = 0; i < c.scissors; ++i)
            r.PopScissor();
    }
    SetAnimOptimizationLevel(0);
    // Ends the frame while the textures and the effect that the recorded draws use still exist.
    // They are released after it.
    Frame();
    mRenderer.GetTextureManager()->Release(texture);
    mRenderer.GetTextureManager()->Release(page0);
    mRenderer.GetTextureManager()->Release(page1);
    mRenderer.GetEffectManager()->Release(otherEffect);
}

// Under one render state, draw after draw, the bloom effect's draws of a black bloom take the plain effect until
// the frame's first bloom, and the bloom effect after it, as the bloom stack, the statistics' reset and the
// permission change between them: each draw's answer is the one it would get alone.
TEST_F(FastAnimsTest, ABlackBloomTakesThePlainEffectUntilTheFirstBloomFromDrawToDraw)
{
    // The manager's plain and bloom effects, told apart by their programs.
    mData.Write("shaders/anim.qsh", "rendertest_color.vs rendertest_color.fs");
    // The pixel shader differs from the one in the plain effect, so the two effects get different
    // programs that the draw records can tell apart.
    mData.Write("shaders/animbloom.qsh", "rendertest_color.vs animtest_pages.fs");
    for (const char* other : {"shaders/anim_shadow.qsh", "shaders/anim_rim.qsh", "shaders/anim_silhouette.qsh"})
        mData.Write(other, "rendertest_textured.vs rendertest_textured.fs");
    // All five shader files have to be written before this call, which loads the manager's
    // effects.
    ASSERT_TRUE(mManager->Initialize());
    ASSERT_NE(mManager->GetBloomEffect(), INVALID_RESOURCE_HANDLE);
    ASSERT_NE(mManager->GetPlainEffect(), INVALID_RESOURCE_HANDLE);
    mRenderer.SetEffect(mManager->GetBloomEffect());
    // All zero except the last element: this is the matrix the batcher takes for a black bloom.
    // The renderer's own effect stays the bloom effect throughout, and the batcher replaces it
    // draw by draw.
    zarn::Matrix4 black = zarn::Matrix4::Zero();
    black[15] = 1.0f;

    // The steps run in order and build on each other, because the bloom stack, the counter and the
    // permission carry over. The counter stays at 1 in the fourth step, since a black bloom is not
    // counted, yet the bloom effect stays in use until the statistics are reset.
    const struct
    {
        const char* name;
        std::function<void()> change;
        bool plain;
        uint32_t bloomDraws;
    } steps[] = {
        {"a black bloom", [&] { mBatcher->PushBloomMatrix(black); }, true, 0},
        {"the same again", [] {}, true, 0},
        {"a bloom of a colour on it", [&] { mBatcher->PushBloomMatrix(zarn::Matrix4()); }, false, 1},
        {"the black bloom again, after the first bloom", [&] { mBatcher->PopBloomMatrix(); }, false, 1},
        {"the statistics reset", [&] { mBatcher->ResetStatistics(); }, true, 0},
        {"the plain effect not allowed", [&] { mBatcher->SetPlainBeforeBloomAllowed(false); }, false, 0},
        {"and allowed again", [&] { mBatcher->SetPlainBeforeBloomAllowed(true); }, true, 0},
    };
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        SCOPED_TRACE(steps[i].name);
        // The change comes before the draw, so the draw is the first to be judged under the new
        // conditions.
        steps[i].change();
        mBatcher->AddDraw(Translation(float(i)), uint32_t(i) * 3, 3, mBuild.get());
        EXPECT_EQ(mBatcher->GetStatistics().mBloomDraws, steps[i].bloomDraws);
    }
    // The steps pushed two entries and popped one, so the black matrix is still on the stack here.
    mBatcher->PopBloomMatrix();
    mBatcher->Flush();
    Frame();
    // A batch for each run of draws of one effect.
    ASSERT_EQ(Draws().size(), 5u);
    // The seven draws run plain, plain, bloom, bloom, plain, bloom, plain. That makes runs of 2,
    // 2, 1, 1 and 1 draws, each draw with 3 vertices.
    const uint32_t drawsOfBatch[5] = {2, 2, 1, 1, 1};
    for (size_t b = 0; b < 5; ++b)
        EXPECT_EQ(Draws()[b].numVertices, drawsOfBatch[b] * 3) << "batch " << b;
    const uint16_t plainProgram = Draws()[0].program.idx;
    const uint16_t bloomProgram = Draws()[1].program.idx;
    EXPECT_NE(plainProgram, bloomProgram);
    EXPECT_EQ(Draws()[2].program.idx, plainProgram);
    EXPECT_EQ(Draws()[3].program.idx, bloomProgram);
    EXPECT_EQ(Draws()[4].program.idx, plainProgram);
}

TEST_F(FastAnimsTest, WithBatchingOffEveryDrawFlushesWhatCameBefore)
{
    // The switch is static and so reaches beyond this batcher. TearDown turns it on again.
    FastAnims::SetBatchingEnabled(false);
    for (uint32_t i = 0; i < 3; ++i)
    {
        mBatcher->AddDraw(Translation(float(i)), i * 3, 3, mBuild.get());
        // Each call sends out the draw before it and queues its own, so the count stays at one and
        // the last draw needs the explicit Flush below.
        EXPECT_EQ(mBatcher->GetQueuedDraws(), 1u);
    }
    mBatcher->Flush();
    Frame();
    ASSERT_EQ(Draws().size(), 3u);
    for (const bgfx::DrawRecord& draw : Draws())
        EXPECT_EQ(draw.numVertices, 3u);
}

TEST_F(FastAnimsTest, AnInstanceCarriesItsMatrixAndTheStackTops)
{
    // Each matrix differs from the default in one element of its own, so a matrix that lands in
    // the wrong slot shows up in the comparison.
    zarn::Matrix4 bloom;
    bloom[0] = 2.0f;
    zarn::Matrix4 color;
    color[5] = 3.0f;
    zarn::Matrix4 second;
    second[10] = 4.0f;
    EXPECT_TRUE(mBatcher->PushBloomMatrix(bloom));
    EXPECT_TRUE(mBatcher->PushColorMatrix(color));
    EXPECT_TRUE(mBatcher->PushSecondMatrix(second));
    EXPECT_TRUE(mBatcher->PushColorParams({1, 2, 3, 4}));
    EXPECT_TRUE(mBatcher->PushInstanceFlags({5, 6, 7, 8}));
    EXPECT_TRUE(mBatcher->PushDrawParams({9, 10, 11, 12}));
    mBatcher->AddDraw(Translation(7), 0, 3, mBuild.get());
    // The first round removes what was pushed. The second meets only the initial entries, which
    // must stay, or the next draw would have no top to read.
    for (int i = 0; i < 2; ++i)
    {
        mBatcher->PopBloomMatrix();
        mBatcher->PopColorMatrix();
        mBatcher->PopSecondMatrix();
        mBatcher->PopColorParams();
        mBatcher->PopInstanceFlags();
        mBatcher->PopDrawParams();
    }
    mBatcher->AddDraw(Translation(8), 0, 3, mBuild.get());

    // The first draw still shows the pushed values after all those pops, because AddDraw copies
    // the stack tops when the draw is queued. Slot 0 holds the draw's own matrix, slots 1, 2 and 4
    // the bloom, colour and second matrices.
    const zarn::Matrix4* first = mBatcher->GetInstanceData(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first[0], Translation(7));
    EXPECT_EQ(first[1], bloom);
    EXPECT_EQ(first[2], color);
    EXPECT_EQ(first[4], second);
    // Slot 3 packs four vectors in this order: colour parameters, instance flags, draw parameters
    // and shadow blend. Nothing was pushed for the last one, so it shows its initial ones.
    const float rows[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 1, 1, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(first[3][i], rows[i]) << i;
    const zarn::Matrix4* next = mBatcher->GetInstanceData(1);
    EXPECT_EQ(next[1], zarn::Matrix4()) << "back to the initial entries";
    EXPECT_EQ(next[3][4], 0.0f);
    EXPECT_EQ(next[3][12], 1.0f) << "the shadow blend starts at one";
    // One depth for each stack: three of matrices and four of vectors. A depth of 1 means that
    // only the initial entry is left.
    uint32_t depths[7];
    mBatcher->GetStackDepths(depths);
    for (uint32_t depth : depths)
        EXPECT_EQ(depth, 1u) << "the extra pops were refused";

    // Only what is queued from here on is affected. The x of the translation sits at element 3 as
    // pushed and moves to element 12 when transposed.
    mBatcher->SetTransposeMatrices(true);
    mBatcher->AddDraw(Translation(9), 0, 3, mBuild.get());
    EXPECT_EQ(mBatcher->GetInstanceData(2)[0][12], 9.0f) << "transposed on request";
    EXPECT_EQ(mBatcher->GetInstanceData(2)[3][12], 1.0f) << "the vector rows stay rows";

    // Entries pushed before the way the matrices go out changes go out the new way, and so do those under them.
    zarn::Matrix4 lower = Translation(3);
    zarn::Matrix4 upper = Translation(5);
    upper[1] = 6.0f;
    zarn::Matrix4 lowerTransposed;
    zarn::Matrix4 upperTransposed;
    zarn::Matrix4::Transposed(lowerTransposed, lower);
    zarn::Matrix4::Transposed(upperTransposed, upper);
    // The colour and second matrices are pushed with transposing off and the bloom matrix with it
    // on, so the next draw mixes entries pushed under both settings.
    mBatcher->SetTransposeMatrices(false);
    EXPECT_TRUE(mBatcher->PushColorMatrix(lower));
    EXPECT_TRUE(mBatcher->PushColorMatrix(upper));
    EXPECT_TRUE(mBatcher->PushSecondMatrix(upper));
    mBatcher->SetTransposeMatrices(true);
    EXPECT_TRUE(mBatcher->PushBloomMatrix(upper));
    mBatcher->AddDraw(Translation(9), 0, 3, mBuild.get());
    // Uncovers the lower colour entry, which was pushed before the setting changed. Turning the
    // setting off again must bring out its original elements.
    mBatcher->PopColorMatrix();
    mBatcher->SetTransposeMatrices(false);
    mBatcher->AddDraw(Translation(9), 0, 3, mBuild.get());
    // Three draws were queued earlier in this test, so these two are numbers 3 and 4.
    const zarn::Matrix4* transposed = mBatcher->GetInstanceData(3);
    EXPECT_EQ(transposed[1], upperTransposed);
    EXPECT_EQ(transposed[2], upperTransposed);
    EXPECT_EQ(transposed[4], upperTransposed);
    const zarn::Matrix4* asPushed = mBatcher->GetInstanceData(4);
    EXPECT_EQ(asPushed[1], upper);
    EXPECT_EQ(asPushed[2], lower) << "the entry below, pushed as it stands and turned twice";
    EXPECT_EQ(asPushed[4], upper);
}

// The transposed instance matrices are the stack tops transposed to the bit, whatever their values: NaNs keep
// their payloads, negative zeros and denormals their signs and bits; the four vectors of slot 3 stay rows, in
// their order.
TEST_F(FastAnimsTest, TransposedInstanceMatricesHoldEveryBitOfTheirSources)
{
    // These are bit patterns rather than float literals, since the test is about bits: a
    // comparison as floats would find a NaN unequal to itself and negative zero equal to zero.
    const uint32_t specials[] = {0x7FC01234u, 0xFF800000u, 0x80000000u, 0x00000001u, 0x7F7FFFFFu, 0xFFFFFFFFu};
    // A fixed seed gives the same matrices on each run, so a failure can be repeated. The unsigned
    // arithmetic wraps at 32 bits by definition.
    uint32_t seed = 0x9E3779B9u;
    const auto next = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    const auto makeMatrix = [&](int draw, int slot)
    {
        zarn::Matrix4 m;
        for (int i = 0; i < 16; ++i)
        {
            // Every fifth element is a special value, and the place shifts with slot and draw. In
            // draw 0 it falls on elements 0, 5, 10 and 15 of slot 0, and on 4, 9 and 14 of slot 1,
            // so specials meet different positions of the transpose.
            const uint32_t bits = (i + slot + draw) % 5 == 0 ? specials[next() % 6] : next();
            // Copies the bits directly, as a conversion from integer to float would change them.
            std::memcpy(&m.mElements[i], &bits, 4);
        }
        return m;
    };
    // Turns a matrix into integers, so that a comparison is exact for NaNs and signed zeros, and a
    // failure prints the bits.
    const auto bits = [](const zarn::Matrix4& m)
    {
        std::vector<uint32_t> out(16);
        std::memcpy(out.data(), m.mElements, sizeof(m.mElements));
        return out;
    };
    mBatcher->SetTransposeMatrices(true);
    constexpr int kDraws = 8;
    std::vector<zarn::Matrix4> sources;
    for (int draw = 0; draw < kDraws; ++draw)
    {
        const zarn::Matrix4 world = makeMatrix(draw, 0);
        const zarn::Matrix4 bloom = makeMatrix(draw, 1);
        const zarn::Matrix4 color = makeMatrix(draw, 2);
        const zarn::Matrix4 second = makeMatrix(draw, 4);
        ASSERT_TRUE(mBatcher->PushBloomMatrix(bloom));
        ASSERT_TRUE(mBatcher->PushColorMatrix(color));
        ASSERT_TRUE(mBatcher->PushSecondMatrix(second));
        ASSERT_TRUE(mBatcher->PushColorParams({-1.0f, float(draw), 0.125f, 2.0f}));
        ASSERT_TRUE(mBatcher->PushInstanceFlags({3.0f, -0.5f, float(draw), 6.0f}));
        // The negative zero is deliberate: the byte comparison below fails if its sign is lost on
        // the way.
        ASSERT_TRUE(mBatcher->PushDrawParams({float(draw), 1.5f, -0.0f, 4.0f}));
        ASSERT_TRUE(mBatcher->PushShadowBlend({0.25f, 0.75f, 9.0f, float(draw)}));
        mBatcher->AddDraw(world, 0, 3, mBuild.get());
        // Each stack returns to its initial entry before the next draw, so the depth does not grow
        // with the number of draws.
        mBatcher->PopBloomMatrix();
        mBatcher->PopColorMatrix();
        mBatcher->PopSecondMatrix();
        mBatcher->PopColorParams();
        mBatcher->PopInstanceFlags();
        mBatcher->PopDrawParams();
        mBatcher->PopShadowBlend();
        // Four matrices are kept for each draw, in the order of the slots array below. The second
        // matrix of draw 2, for example, is source 2 * 4 + 3 = 11 and is expected in slot 4.
        sources.insert(sources.end(), {world, bloom, color, second});
    }
    for (int draw = 0; draw < kDraws; ++draw)
    {
        const zarn::Matrix4* data = mBatcher->GetInstanceData(uint32_t(draw));
        ASSERT_NE(data, nullptr);
        const int slots[4] = {0, 1, 2, 4};
        for (int k = 0; k < 4; ++k)
        {
            zarn::Matrix4 expected;
            zarn::Matrix4::Transposed(expected, sources[size_t(draw) * 4 + size_t(k)]);
            EXPECT_EQ(bits(data[slots[k]]), bits(expected)) << "draw " << draw << ", slot " << slots[k];
        }
        const float d = float(draw);
        // The vectors in the order they have in slot 3, compared as they were pushed: the
        // transpose must not touch this slot.
        const float rows[16] = {-1.0f, d, 0.125f, 2.0f, 3.0f, -0.5f, d, 6.0f, d, 1.5f, -0.0f, 4.0f, 0.25f, 0.75f, 9.0f, d};
        EXPECT_EQ(std::memcmp(data[3].mElements, rows, sizeof(rows)), 0) << "draw " << draw;
    }
}

TEST_F(FastAnimsTest, TheStacksHoldSixteenEntriesAndRefuseMore)
{
    // The initial entry takes one of the 16 places, so 15 pushes fit and the 16th is refused.
    for (uint32_t i = 1; i < FastAnims::kStackCapacity; ++i)
        ASSERT_TRUE(mBatcher->PushInstanceFlags({float(i), 0, 0, 0}));
    EXPECT_FALSE(mBatcher->PushInstanceFlags({99, 0, 0, 0}));
    // The refused push leaves the top alone: it is still the fifteenth entry, not 99.
    EXPECT_EQ(mBatcher->TopInstanceFlags().x, 15.0f);
    // The log is searched for the text of the failed condition, so renaming the member in the
    // batcher means changing this string too.
    EXPECT_EQ(LoggedContaining("'stack.mCount < kStackCapacity'"), 1u);
    // The same count downwards: 15 pops succeed, and the next is refused because the initial entry
    // has to stay.
    for (uint32_t i = 1; i < FastAnims::kStackCapacity; ++i)
        ASSERT_TRUE(mBatcher->PopInstanceFlags());
    EXPECT_FALSE(mBatcher->PopInstanceFlags());
    EXPECT_EQ(mBatcher->TopInstanceFlags().x, 0.0f);
    EXPECT_EQ(LoggedContaining("'stack.mCount > 1'"), 1u);
}

TEST_F(FastAnimsTest, LevelOneStreamsInstanceAndIndexPairsAndLevelZeroWholeVertices)
{
    // Vertex 4 is the second vertex of the second draw. Both the vertex and the instance number
    // are then different from zero and from each other.
    const BuildVertex& vertex = mBuild->GetVertices()[4];
    mBatcher->AddDraw(Translation(0), 0, 3, mBuild.get());
    mBatcher->AddDraw(Translation(0), 3, 3, mBuild.get());
    mBatcher->Flush();
    ASSERT_EQ(mBatcher->GetStreamStride(), 32u);
    // The draws stream vertices 0 to 2 and 3 to 5 one after the other, so build vertex 4 is also
    // entry 4 of the stream, at byte 128.
    const uint8_t* plain = mBatcher->GetStreamedVertices() + 4 * 32;
    EXPECT_EQ(std::memcmp(plain, &vertex, sizeof(BuildVertex)), 0) << "the build's vertex";
    uint32_t instance = 0;
    // The instance number follows at byte 16, where the second attribute of the plain layout
    // begins. It is read as an integer, not as a float.
    std::memcpy(&instance, plain + 16, 4);
    EXPECT_EQ(instance, 1u);

    // Replaces the batcher, so the pointer into the old stream is not used after this call.
    const Build* hero = CollatedHero(2);
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(mManager->GetCollatedVertexBuffer(), INVALID_RESOURCE_HANDLE);
    // The one symbol of "first" has six vertices and was collated ahead of hero, which puts hero's
    // vertex 0 at index 6.
    ASSERT_EQ(hero->GetCollatedOffset(), 6);
    std::unique_ptr<Build> fresh = MakeBuild(12);
    mBatcher->AddDraw(Translation(0), 0, 3, hero);
    mBatcher->AddDraw(Translation(0), 3, 3, hero);
    mBatcher->AddDraw(Translation(0), 6, 3, fresh.get());
    mBatcher->Flush();
    ASSERT_EQ(mBatcher->GetStreamStride(), 8u);
    const auto* pairs = reinterpret_cast<const uint32_t*>(mBatcher->GetStreamedVertices());
    EXPECT_EQ(pairs[4 * 2], 1u) << "instance";
    // Entry 4 is the second vertex of the second draw: 6 + 3 + 1 = 10.
    EXPECT_EQ(pairs[4 * 2 + 1], 10u) << "collated offset + first vertex + vertex";
    EXPECT_EQ(pairs[7 * 2], 2u);
    // Entry 7 is the second vertex of the third draw. That draw starts at vertex 6 of its build,
    // but its vertices were copied to the front of the flush's own buffer, so the index is 1 and
    // not 7.
    EXPECT_EQ(pairs[7 * 2 + 1], 1u) << "a build without an offset indexes its copied vertices";
    Frame();

    // One draw of the first flush, then the collated and the copied vertices as batches of their own.
    ASSERT_EQ(Draws().size(), 3u);
    EXPECT_EQ(Draws()[0].bindings[FastAnims::kVertexStage].kind, bgfx::DrawBinding::None);
    EXPECT_EQ(Draws()[1].bindings[FastAnims::kVertexStage].kind, bgfx::DrawBinding::Buffer);
    EXPECT_EQ(Draws()[1].bindings[FastAnims::kVertexStage].handle,
              ComputeHandle(mManager->GetCollatedVertexBuffer()));
    EXPECT_EQ(Draws()[2].bindings[FastAnims::kVertexStage].kind, bgfx::DrawBinding::Buffer);
    EXPECT_NE(Draws()[2].bindings[FastAnims::kVertexStage].handle,
              ComputeHandle(mManager->GetCollatedVertexBuffer()));
    // Both batches share one stream: the two collated draws fill entries 0 to 5 and the copied one
    // follows.
    EXPECT_EQ(Draws()[2].startVertex, 6u);
}

// Every collated pair of the stream, over draws of every length from one vertex to more than a store takes at
// once, odd and even, from a collated build and from one whose vertices are copied: (instance, collated offset
// + first vertex + v), or the running index into the copied vertices.
TEST_F(FastAnimsTest, EveryCollatedPairHoldsItsInstanceAndItsVertex)
{
    const Build* hero = CollatedHero(4);
    ASSERT_NE(hero, nullptr);
    ASSERT_GE(hero->GetCollatedOffset(), 0);
    std::unique_ptr<Build> fresh = MakeBuild(12);
    struct Span
    {
        bool copied;
        uint32_t first;
        uint32_t count;
    };
    // The lengths run from 1 to 12, odd and even, and some draws start at odd vertices, so a loop
    // that writes several pairs at once has to handle its leftovers. The order switches between
    // the two builds, which makes the copied vertices add up over separate batches.
    const Span spans[] = {{false, 0, 1}, {false, 1, 2}, {false, 0, 3}, {false, 2, 4}, {true, 0, 5},
                          {false, 5, 7}, {true, 3, 6}, {false, 11, 1}, {true, 11, 1}, {false, 0, 12}};
    // The build whose vertices are copied has 12 of them. A span beyond that would be dropped by
    // AddDraw and would shift all pairs behind it.
    for (const Span& span : spans)
        ASSERT_LE(span.first + span.count, 12u);
    for (const Span& span : spans)
        mBatcher->AddDraw(Translation(0), span.first, span.count, span.copied ? fresh.get() : hero);
    mBatcher->Flush();
    ASSERT_EQ(mBatcher->GetStreamStride(), 8u);
    const auto* pairs = reinterpret_cast<const uint32_t*>(mBatcher->GetStreamedVertices());
    ASSERT_NE(pairs, nullptr);
    // Batches stream in their order: the collated draws' batches and the copied ones' alternate as queued.
    uint32_t streamed = 0;
    // Counts copied vertices only, while the counter above it covers the whole stream.
    uint32_t copied = 0;
    for (uint32_t draw = 0; draw < std::size(spans); ++draw)
    {
        const Span& span = spans[draw];
        // For a collated draw, the index comes from where its vertices lie in the build. For a
        // copied one it is the number of vertices copied before: the draw that starts at vertex 3
        // follows a copied draw of 5 and so begins at index 5.
        const uint32_t index = span.copied ? copied : uint32_t(hero->GetCollatedOffset()) + span.first;
        for (uint32_t v = 0; v < span.count; ++v, ++streamed)
        {
            EXPECT_EQ(pairs[streamed * 2], draw) << "draw " << draw << " vertex " << v;
            EXPECT_EQ(pairs[streamed * 2 + 1], index + v) << "draw " << draw << " vertex " << v;
        }
        if (span.copied)
            copied += span.count;
    }
    EXPECT_EQ(mBatcher->GetStatistics().mAdds, uint32_t(std::size(spans)));
    Frame();
}

// The flush hands the GPU layer the instance data and the copied vertices as the draws wrote them, each buffer
// as long as what was queued; frame after frame of flushes then allocates nothing and takes no new memory.
TEST_F(FastAnimsTest, FlushesHandOverWhatTheDrawsWroteAndAllocateNothingOnceWarm)
{
    // Sets up the collated layout as CollatedHero does, but with one build, since this test needs
    // no offset in front of hero.
    SetAnimOptimizationLevel(1);
    mBatcher->Shutdown();
    mBatcher = std::make_unique<FastAnims>(&mRenderer, mCollatedLayout, mManager.get());
    mData.Write("anim/hero/build.bin", zarntest::WriteBuildFixture(zarntest::MakeBuildFixture("hero", 2)));
    ASSERT_NE(mManager->Load("anim/hero", true, false), INVALID_RESOURCE_HANDLE);
    mManager->CollateIfDirty();
    const Build* hero = mManager->FindBuild(HashString("hero"));
    ASSERT_NE(hero, nullptr);
    std::unique_ptr<Build> fresh = MakeBuild(12);
    ASSERT_LT(fresh->GetCollatedOffset(), 0) << "drawn from the flush's copy";

    // 450 draws a frame: a full flush of 409 and one of 41, batches of the collated and the copied build in turn.
    constexpr uint32_t kDraws = 450;
    const auto queue = [&]
    {
        // Every frame starts from the renderer's reset state.
        mRenderer.SetEffect(mEffect);
        mRenderer.SetColorWrite(true);
        for (uint32_t i = 0; i < kDraws; ++i)
        {
            // In each ten draws the first seven are collated and the last three copied. The copied
            // ones start at vertex 0, 3, 6 or 9, which stays within the 12 vertices of that build.
            const bool copied = i % 10 >= 7;
            mBatcher->AddDraw(Translation(float(i)), copied ? 3 * (i % 4) : 0, 3, copied ? fresh.get() : hero);
        }
        mBatcher->Flush();
    };
    queue();
    Frame();
    // A batch for every run of one build; the flush after draw 408 splits the run 407 to 409.
    ASSERT_EQ(Draws().size(), 91u);
    // Returns the contents of the buffer bound to a stage. When the GPU layer has no such buffer
    // the result is empty, and the size check at the caller fails instead of a null pointer being
    // read.
    const auto bytesAt = [&](const bgfx::DrawRecord& draw, int32_t stage) -> std::vector<uint8_t>
    {
        EXPECT_EQ(draw.bindings[stage].kind, bgfx::DrawBinding::Buffer);
        const std::vector<uint8_t>* bytes = bgfx::getVertexBufferBytes({draw.bindings[stage].handle});
        return bytes != nullptr ? *bytes : std::vector<uint8_t>();
    };
    // The first recorded draw belongs to the full flush and the last to the flush of the remaining
    // 41, so these two reach both instance buffers.
    for (const auto& [first, draws] : {std::pair<size_t, uint32_t>{0, 409}, {Draws().size() - 1, 41}})
    {
        SCOPED_TRACE(draws);
        const std::vector<uint8_t> instances = bytesAt(Draws()[first], FastAnims::kInstanceStage);
        // The size has to match exactly: the buffer covers the queued draws and not the full
        // capacity of 409.
        ASSERT_EQ(instances.size(), draws * FastAnims::kSlotsPerDraw * sizeof(zarn::Matrix4));
        const uint32_t firstDraw = first == 0 ? 0 : 409;
        for (uint32_t d = 0; d < draws; ++d)
        {
            zarn::Matrix4 world;
            // Steps over all slots of a draw to reach its slot 0, which holds the world matrix.
            std::memcpy(&world, instances.data() + d * FastAnims::kSlotsPerDraw * sizeof(zarn::Matrix4),
                        sizeof(world));
            ASSERT_EQ(world, Translation(float(firstDraw + d))) << d;
        }
    }
    // The second flush copies the vertices of 13 draws (409, then three in each ten), three each; the last
    // batch draws those of draws 447 to 449.
    const std::vector<uint8_t> copied = bytesAt(Draws().back(), FastAnims::kVertexStage);
    ASSERT_EQ(copied.size(), 13u * 3u * sizeof(BuildVertex));
    for (uint32_t d = 0; d < 3; ++d)
    {
        const uint32_t draw = 447 + d;
        // Repeats the choice of vertices made when the draws were queued: draw 447 starts at
        // vertex 9, 448 at 0 and 449 at 3.
        const BuildVertex* expected = fresh->GetVertices().data() + 3 * (draw % 4);
        // Counts back from the end of the buffer, since these are the last three draws copied: the
        // first of them lies nine vertices before the end.
        EXPECT_EQ(std::memcmp(copied.data() + (copied.size() - (3 - d) * 3 * sizeof(BuildVertex)), expected,
                              3 * sizeof(BuildVertex)),
                  0)
            << draw;
    }

    // Released buffers live two frame boundaries more: three frames' worth are made before the first comes back.
    for (int frame = 0; frame < 3; ++frame)
    {
        queue();
        Frame();
    }
    // Both counters are read after the warm-up and compared as differences, so earlier allocations
    // do not matter. Five more frames must leave them as they are.
    const int64_t allocations = GetAllocationCount();
    const uint64_t blocks = bgfx::getMemoryBlocksMade();
    for (int frame = 0; frame < 5; ++frame)
    {
        queue();
        Frame();
    }
    EXPECT_EQ(GetAllocationCount() - allocations, 0);
    EXPECT_EQ(bgfx::getMemoryBlocksMade() - blocks, 0u);
    // Confirms that the measured frames still did the full work, and did not keep their counts by
    // drawing less.
    EXPECT_EQ(Draws().size(), 91u);
}

TEST_F(FastAnimsTest, ADrawLongerThanTheScratchAreaIsSplitAndOneOutsideItsBuildIsDropped)
{
    // 39999 vertices are 13333 triangles. The first piece takes 32766 of them, which is 10922
    // triangles, and leaves 7233 for the second.
    mBatcher->AddDraw(Translation(0), 0, 39999, mBuild.get());
    EXPECT_EQ(mBatcher->GetQueuedDraws(), 1u) << "the first piece went out when the second did not fit";
    EXPECT_EQ(mBatcher->GetQueuedVertices(), 39999u - 32766u);
    mBatcher->Flush();
    Frame();
    ASSERT_EQ(Draws().size(), 2u);
    // A piece that ended inside a triangle would shift the corners of all triangles behind it, so
    // the cut has to fall on a multiple of three.
    EXPECT_EQ(Draws()[0].numVertices, 32766u) << "whole triangles";
    EXPECT_EQ(Draws()[1].numVertices, 39999u - 32766u);

    // Begins inside the build but would end at 40001, one past its 40000 vertices. Such a draw is
    // dropped as a whole and not shortened.
    mBatcher->AddDraw(Translation(0), kBuildVertices - 2, 3, mBuild.get());
    // The first vertex plus the count wraps to 1 in 32 bits, so a range check that merely adds the
    // two would let this draw through.
    mBatcher->AddDraw(Translation(0), 0xFFFFFFFFu, 2, mBuild.get());
    EXPECT_EQ(mBatcher->GetQueuedDraws(), 0u);
    // The two spaces after "build" belong to the message: the name that would stand between them
    // is empty for a build made by MakeBuild.
    EXPECT_EQ(LoggedContaining("FastAnims::AddDraw: vertices 39998 to 40001 are outside build  (40000 vertices)"), 1u);
    EXPECT_EQ(LoggedContaining("are outside build"), 2u);
}

TEST_F(FastAnimsTest, ReatlasedDrawsSampleThePackedPages)
{
    SetAnimOptimizationLevel(2);
    const ResourceHandle page0 = MakeTexture("page0");
    const ResourceHandle page1 = MakeTexture("page1");
    // Draws at level 2 are still accepted while no pages are set, and the missing pages are
    // reported once, not for each draw.
    mBatcher->AddDraw(Translation(0), 0, 3, mBuild.get());
    mBatcher->AddDraw(Translation(0), 0, 3, mBuild.get());
    EXPECT_EQ(LoggedContaining("'mat != INVALID_RESOURCE_HANDLE'"), 1u) << "no pages yet, reported once";
    // The frame hands over the pages after every re-atlas pass, also while there are none.
    mBatcher->SetReatlasPages(INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE);
    // Handing over the same invalid pages is no change, so this draw joins the open batch and
    // nothing new is logged.
    mBatcher->AddDraw(Translation(0), 0, 3, mBuild.get());
    EXPECT_EQ(LoggedContaining("'mat != INVALID_RESOURCE_HANDLE'"), 1u) << "the same missing pages again";
    mBatcher->Flush();
    // Real pages arrive after the flush, so the three earlier draws are one recorded draw call and
    // the next one is the second.
    mBatcher->SetReatlasPages(page0, page1);
    EXPECT_EQ(mBatcher->GetReatlasPage(1), page1);
    mBatcher->AddDraw(Translation(0), 0, 3, mBuild.get());
    mBatcher->Flush();
    Frame();
    ASSERT_EQ(Draws().size(), 2u);
    const bgfx::DrawRecord& draw = Draws()[1];
    EXPECT_EQ(draw.bindings[0].kind, bgfx::DrawBinding::Texture);
    EXPECT_EQ(draw.bindings[0].handle, draw.bindings[2].handle) << "the first page on stages 0 and 2";
    EXPECT_NE(draw.bindings[0].handle, draw.bindings[1].handle) << "the second on stage 1";
    // The earlier batch, queued without pages, did not pick up the first page when it was set
    // later.
    EXPECT_NE(Draws()[0].bindings[0].handle, draw.bindings[0].handle);
    mRenderer.GetTextureManager()->Release(page0);
    mRenderer.GetTextureManager()->Release(page1);
}

} // namespace
