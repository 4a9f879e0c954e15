// Drawing animations on the recording back end: queuing a symbol draw on the batcher, flushing 10,000 draws of
// six vertices at optimisation levels 0 and 1, and drawing 1,000 animation nodes of 10 elements each in the
// primary pass (their frames turned into queued draws).

#include "animlib/anim_build.h"
#include "animlib/anim_manager.h"
#include "animlib/anim_node.h"
#include "animlib/anim_optimization.h"
#include "animlib/fast_anims.h"
#include "animlib/tests/stub_anim_node_host.h"
#include "bench_renderer.h"
#include "renderlib/effect_manager.h"
#include "renderlib/texture_manager.h"
#include "renderlib/vertex_description.h"
#include "support/anim_fixtures.h"
#include "util/string_hash.h"
#include "zarn/engine.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace
{

using benchsupport::BenchRenderer;

// The engine on the recording back end, a batcher with the layout of the level, and a build of 1,000 symbols.
class AnimScene
{
    // First, so that it goes last.
    benchsupport::RecordingEngine mEngine;

public:
    explicit AnimScene(int32_t level) : mEngine("fast_anims_bench")
    {
        SetAnimOptimizationLevel(level);
        if (!mEngine.Started())
            return;
        mStarted = true;
        const std::filesystem::path& folder = mEngine.Folder();
        std::filesystem::create_directories(folder / "shaders");
        std::filesystem::create_directories(folder / "anim/crowd");
        std::ofstream(folder / "shaders/anim_bench.qsh") << "rendertest_color.vs rendertest_color.fs";
        zarntest::BuildFixture build = zarntest::MakeBuildFixture("crowd", 1000);
        zarntest::AnimFixture anim = zarntest::MakeAnimFixture("walk", HashString("crowd_bank"), 1, 10);
        for (uint32_t e = 0; e < 10; ++e)
            anim.anims[0].frames[0].elements[e].symbol = 100 + e;
        std::ofstream(folder / "anim/crowd/build.bin", std::ios::binary) << zarntest::WriteBuildFixture(build);
        std::ofstream(folder / "anim/crowd/anim.bin", std::ios::binary) << zarntest::WriteAnimFixture(anim);

        mRenderer = std::make_unique<BenchRenderer>();
        mRenderer->InitializeOffMainThread();
        mTrans = mRenderer->CreateTextureFromMemory(0, nullptr, AnimManager::kTransTextureName);
        auto* layout = new VertexDescription();
        if (level >= 1)
            layout->AddAttribute(VertexAttribute_TexCoord0, VertexElement_Float, 2);
        else
        {
            layout->AddAttribute(VertexAttribute_Position, VertexElement_Float, 4);
            layout->AddAttribute(VertexAttribute_TexCoord0, VertexElement_Float, 4);
        }
        mLayout = mRenderer->GetVertexDescriptionManager()->AddByName(layout, "AnimBenchVD");
        mEffect = mRenderer->GetEffectManager()->Load("shaders/anim_bench.qsh", true, false);
        mManager = std::make_unique<AnimManager>(mRenderer.get());
        mFile = mManager->Load("anim/crowd", true, false);
        mManager->CollateIfDirty();
        mBatcher = std::make_unique<FastAnims>(mRenderer.get(), mLayout, mManager.get());
        mBuild = mManager->FindBuild(HashString("crowd"));
        mStarted = mStarted && mEffect != INVALID_RESOURCE_HANDLE && mBuild != nullptr;
        mHost.mManager = mManager.get();
        mHost.mRenderer = mRenderer.get();
        mHost.mBatcher = mBatcher.get();
    }
    ~AnimScene()
    {
        mNodes.clear();
        if (mBatcher)
            mBatcher->Shutdown();
        mBatcher.reset();
        if (mManager)
            mManager->Release(mFile);
        mManager.reset();
        mRenderer.reset();
        SetAnimOptimizationLevel(0);
    }
    bool Started() const { return mStarted; }
    void BeginFrame()
    {
        mRenderer->BeginFrame();
        mRenderer->SetEffect(mEffect);
        mRenderer->SetColorWrite(true);
    }
    void EndFrame()
    {
        mRenderer->EndFrame();
        zarninternal::Frame();
    }
    void MakeNodes(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            mNodes.push_back(std::make_unique<AnimNode>(nullptr, &mHost, HashedString()));
            mNodes.back()->SetAnimation(HashedString("walk"), HashedString("crowd_bank"), HashedString("crowd"), 8,
                                        false);
        }
    }

    std::unique_ptr<BenchRenderer> mRenderer;
    std::unique_ptr<AnimManager> mManager;
    std::unique_ptr<FastAnims> mBatcher;
    std::vector<std::unique_ptr<AnimNode>> mNodes;
    const Build* mBuild = nullptr;
    animtest::StubAnimNodeHost mHost;

private:
    bool mStarted = false;
    ResourceHandle mTrans = -1;
    ResourceHandle mLayout = -1;
    ResourceHandle mEffect = -1;
    ResourceHandle mFile = -1;
};

constexpr uint32_t kDraws = 10000;

// Queuing only: every 400 draws the batcher is flushed outside the timing, before it would flush itself.
void BM_AddDraw(benchmark::State& state)
{
    AnimScene scene(1);
    if (!scene.Started())
    {
        state.SkipWithError("the engine, the effect or the build did not start");
        return;
    }
    zarn::Matrix4 world;
    zarn::Matrix4::MakeTranslationXYZ(world, 1, 2, 3);
    scene.BeginFrame();
    uint32_t queued = 0;
    for (auto _ : state)
    {
        scene.mBatcher->AddDraw(world, (queued % 1000) * 6, 6, scene.mBuild);
        if (++queued % 400 == 0)
        {
            state.PauseTiming();
            scene.mBatcher->Flush();
            scene.EndFrame();
            scene.BeginFrame();
            state.ResumeTiming();
        }
    }
    scene.mBatcher->Flush();
    scene.EndFrame();
    state.SetItemsProcessed(state.iterations());
    // Target: at least 5,000 a millisecond (items per second above 5M).
}
BENCHMARK(BM_AddDraw);

// 10,000 draws of six vertices queued and drawn: the batcher flushes every 409 draws by itself, then once more.
void BM_QueueAndFlushTenThousandDraws(benchmark::State& state)
{
    AnimScene scene(int32_t(state.range(0)));
    if (!scene.Started())
    {
        state.SkipWithError("the engine, the effect or the build did not start");
        return;
    }
    zarn::Matrix4 world;
    for (auto _ : state)
    {
        state.PauseTiming();
        scene.BeginFrame();
        state.ResumeTiming();
        for (uint32_t i = 0; i < kDraws; ++i)
            scene.mBatcher->AddDraw(world, (i % 1000) * 6, 6, scene.mBuild);
        scene.mBatcher->Flush();
        state.PauseTiming();
        scene.EndFrame();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
    // Target: under 1.5 ms at level 1 and under 3 ms at level 0.
}
BENCHMARK(BM_QueueAndFlushTenThousandDraws)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 1,000 nodes of 10 elements in the primary pass; their draws are flushed outside the timing.
void BM_DrawThousandNodes(benchmark::State& state)
{
    AnimScene scene(1);
    if (!scene.Started())
    {
        state.SkipWithError("the engine, the effect or the build did not start");
        return;
    }
    scene.MakeNodes(1000);
    const zarn::Matrix4 identity;
    const SceneRenderView view(identity, identity);
    FastAnims::SetBatchingEnabled(true);
    for (auto _ : state)
    {
        state.PauseTiming();
        scene.BeginFrame();
        state.ResumeTiming();
        for (const auto& node : scene.mNodes)
            node->Render(nullptr, identity, view, nullptr, 0, 0, false);
        state.PauseTiming();
        scene.mBatcher->Flush();
        scene.EndFrame();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    // Target: under 3 ms for the 1,000 nodes (the batcher's own flushes at 409 draws included).
}
BENCHMARK(BM_DrawThousandNodes)->Unit(benchmark::kMillisecond);

} // namespace
