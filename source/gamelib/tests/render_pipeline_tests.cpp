// The render pipeline on the engine's recording back end: passes bound to the targets they name, a target
// pushed once while the same pair stays bound, the pass end, and the reset that forgets the passes.

#include "gamelib/game_renderer.h"
#include "gamelib/render_pipeline.h"
#include "renderlib/render_target_manager.h"
#include "renderlib/texture_manager.h"
#include "support/engine_fixture.h"
#include "systemlib/tests/main_log_capture.h"
#include "zarn/views.h"

#include <gtest/gtest.h>

namespace
{

// Runs a pipeline inside one open frame of a real renderer, so that pushes, pops and clears can be
// read back from the renderer's current target and the engine's view counter. Each test names its
// targets and passes, activates a pass by its index and ends it before activating the next. The
// renderer and the pipeline share the state under test: the pipeline is initialised with a raw
// pointer to the renderer, which has to outlive its use.
class RenderPipelineTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        mRenderer = std::make_unique<GameRenderer>(2048, nullptr);
        // The qualified name runs the base class's own set-up, without virtual dispatch, before
        // the game renderer's.
        mRenderer->Renderer::InitializeOffMainThread();
        mRenderer->InitializeOffMainThread();
        mRenderer->BeginFrame();
        mPipeline.Initialize(mRenderer.get(), 9);
    }
    void TearDown() override
    {
        // The pipeline lets go while its renderer still exists; the renderer then closes its frame
        // and is destroyed before the engine goes down.
        mPipeline.Reset();
        mRenderer->EndFrame();
        mRenderer.reset();
        EngineTest::TearDown();
    }

    // Makes an 8 x 8 target with one colour texture and registers both under the same name, by
    // which a pass finds the target.
    ResourceHandle Target(const char* name)
    {
        auto* texture = new Texture(mRenderer.get(), 8, 8, TextureFormat::BGRA8, TextureUsage::RenderTarget);
        EXPECT_TRUE(mRenderer->InitializeTexture(texture, 0, nullptr));
        const ResourceHandle colour = mRenderer->GetTextureManager()->AddByName(texture, name);
        return mRenderer->CreateRenderTarget(&colour, 1, name);
    }

    systemlibtest::MainLogCapture mLog;
    std::unique_ptr<GameRenderer> mRenderer;
    cRenderPipeline mPipeline;
};

TEST_F(RenderPipelineTest, PassesOnOneTargetPushItOncePerPassWithTheirOwnClearMode)
{
    const ResourceHandle primary = Target("PrimaryRT");
    RenderTargetPass* normal = mPipeline.AddPass(RenderPassType_Normal, "Normal", "PrimaryRT", RenderTargetClear_All);
    RenderTargetPass* silhouette =
        mPipeline.AddPass(RenderPassType_Silhouette, "Silhouette", "PrimaryRT", RenderTargetClear_None);
    silhouette->mForward = false;
    // No target was made under this name, so the pass is still added but holds -1.
    RenderTargetPass* missing = mPipeline.AddPass(RenderPassType_Rim, "Rim", "RimRT", RenderTargetClear_All);
    EXPECT_EQ(normal->GetRenderTarget(), primary);
    EXPECT_EQ(missing->GetRenderTarget(), -1);

    // Read after the set-up, so the counts below are relative: pass 0 takes start + 1 for its push
    // and + 2 for its pop, pass 1 takes + 3 and + 4, and pass 2 adds none.
    const uint16_t start = zarninternal::GetCurrentView();
    mPipeline.SetActivePass(0);
    EXPECT_EQ(mRenderer->GetCurrentRenderTarget(), primary);
    EXPECT_EQ(mPipeline.GetBoundClearMode(), RenderTargetClear_All);
    // Every stage change binds again; the same pair pushes (and clears) nothing.
    mPipeline.SetStage(3);
    mPipeline.SetStage(5);
    EXPECT_EQ(zarninternal::GetCurrentView(), start + 1);
    mPipeline.EndPass();
    // The second call finds the pass already ended; another pop here would upset the view count
    // checked at the end.
    mPipeline.EndPass();
    EXPECT_EQ(mRenderer->GetCurrentRenderTarget(), -1) << "popped once";
    EXPECT_EQ(mPipeline.GetBoundClearMode(), cRenderPipeline::kEndedClearMode);

    mPipeline.SetActivePass(1);
    EXPECT_EQ(mRenderer->GetCurrentRenderTarget(), primary);
    EXPECT_EQ(mPipeline.GetBoundClearMode(), RenderTargetClear_None) << "the second pass draws over the first";
    mPipeline.EndPass();
    mPipeline.SetActivePass(2);
    EXPECT_EQ(mRenderer->GetCurrentRenderTarget(), -1) << "a pass without a target binds none";
    mPipeline.EndPass();
    EXPECT_EQ(zarninternal::GetCurrentView(), start + 4) << "a view for each push and for each pop back to the screen";

    // Three passes exist, indexes 0 to 2, so 7 is refused and the active index stays as it was.
    mPipeline.SetActivePass(7);
    EXPECT_EQ(mPipeline.GetActivePass(), 2) << "no eighth pass";
}

TEST_F(RenderPipelineTest, AResetForgetsThePassesAndEmptiesTheTextureSlots)
{
    mPipeline.AddPass(RenderPassType_Shadow, "Shadow", "ShadowRT", RenderTargetClear_All);
    // Fills a slot first, so that the loop below sees the reset empty it.
    mRenderer->SetTexture(3, 11, 10);
    // The fixture's teardown resets the pipeline again, so a second reset has to work, here with
    // the late pass added below.
    mPipeline.Reset();
    EXPECT_FALSE(mPipeline.IsInitialized());
    EXPECT_EQ(mPipeline.GetPassCount(), 0u);
    for (int32_t slot = 0; slot < kTextureSlotCount; ++slot)
        EXPECT_EQ(mRenderer->GetTexture(slot).mHandle, -1) << slot;

    // A pass added before the next initialisation is a programming error; it is reported and kept.
    EXPECT_NE(mPipeline.AddPass(RenderPassType_Normal, "Normal", "PrimaryRT", RenderTargetClear_All), nullptr);
    EXPECT_TRUE(mLog.Contains("RenderPipeline is not initialized"));
}

} // namespace
