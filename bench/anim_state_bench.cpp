// Advancing AnimState components a tick each, with their nodes resolving through a real animation manager on
// the recording back end: 1,000 entities walking a 10-frame animation of 10 elements.
//   without a facing change: at least 5,000 components a millisecond (items per second above 5M)
//   with a facing change every tick: at least 1,000 a millisecond (items per second above 1M)
// The entities live in an entity manager without a simulation, whose tick never moves, so each component is
// advanced the way one that animates during a game pause is: a forced step, the same work as a tick's.
// Times are the thread's processor time, so that waits for a processor on a shared machine are not counted.

#include "animlib/anim_manager.h"
#include "animlib/tests/stub_anim_node_host.h"
#include "bench_renderer.h"
#include "game/components/anim_state_component.h"
#include "game/components/transform_component.h"
#include "simlib/entity.h"
#include "simlib/entity_host.h"
#include "simlib/entity_manager.h"
#include "support/anim_fixtures.h"
#include "thread_clock.h"
#include "util/string_hash.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace
{

using benchsupport::BenchRenderer;

constexpr int kComponents = 1000;

class BenchEntityHost final : public IEntityHost
{
public:
    AnimNodeHost* GetAnimNodeHost() override { return &mAnimHost; }
    animtest::StubAnimNodeHost mAnimHost;
};

// The engine on the recording back end, an animation manager with the bank "crowd_bank" (the build "crowd" and
// the animation "walk"), and the walking entities.
class Crowd
{
    // First, so that it goes last.
    benchsupport::RecordingEngine mEngine;

public:
    Crowd() : mEngine("anim_state_bench")
    {
        if (!mEngine.Started())
            return;
        const std::filesystem::path& folder = mEngine.Folder();
        std::filesystem::create_directories(folder / "anim/crowd");
        zarntest::BuildFixture build = zarntest::MakeBuildFixture("crowd", 1000);
        zarntest::AnimFixture anim = zarntest::MakeAnimFixture("walk", HashString("crowd_bank"), 10, 10);
        for (zarntest::AnimFixtureFrame& frame : anim.anims[0].frames)
            for (uint32_t e = 0; e < frame.elements.size(); ++e)
                frame.elements[e].symbol = 100 + e;
        std::ofstream(folder / "anim/crowd/build.bin", std::ios::binary) << zarntest::WriteBuildFixture(build);
        std::ofstream(folder / "anim/crowd/anim.bin", std::ios::binary) << zarntest::WriteAnimFixture(anim);

        mRenderer = std::make_unique<BenchRenderer>();
        mRenderer->InitializeOffMainThread();
        mTrans = mRenderer->CreateTextureFromMemory(0, nullptr, AnimManager::kTransTextureName);
        mManager = std::make_unique<AnimManager>(mRenderer.get());
        mFile = mManager->Load("anim/crowd", true, false);
        mManager->CollateIfDirty();
        mHost.mAnimHost.mManager = mManager.get();
        mHost.mAnimHost.mRenderer = mRenderer.get();

        mEntities = std::make_unique<cEntityManager>(nullptr, &mHost);
        ComponentFactory& factory = mEntities->GetComponentFactory();
        factory.RegisterPool<cTransformComponent>(kComponents);
        factory.RegisterPool<cAnimStateComponent>(kComponents);
        mEntities->CreateUpdateList(cTransformComponent::ComponentID());
        mEntities->CreateUpdateList(cAnimStateComponent::ComponentID());
        for (int i = 0; i < kComponents; ++i)
        {
            cEntity* entity = mEntities->CreateEntity();
            cTransformComponent* transform = mEntities->GetOrCreateComponent<cTransformComponent>(entity);
            transform->SetFacingMode(FourFaced);
            cAnimStateComponent* anim = mEntities->GetOrCreateComponent<cAnimStateComponent>(entity);
            anim->SetBank("crowd_bank");
            anim->SetBuild(HashedString("crowd"));
            anim->PlayAnimation(HashedString("walk"), true);
            anim->SetCanAnimateDuringGamePause(true);
            mTransforms.push_back(transform);
            mAnims.push_back(anim);
        }
        mStarted = mFile != INVALID_RESOURCE_HANDLE && mAnims.front()->HasAnimation();
    }
    ~Crowd()
    {
        mAnims.clear();
        mTransforms.clear();
        mEntities.reset();
        if (mManager)
            mManager->Release(mFile);
        mManager.reset();
        mRenderer.reset();
    }
    bool Started() const { return mStarted; }

    std::vector<cTransformComponent*> mTransforms;
    std::vector<cAnimStateComponent*> mAnims;

private:
    bool mStarted = false;
    std::unique_ptr<BenchRenderer> mRenderer;
    std::unique_ptr<AnimManager> mManager;
    BenchEntityHost mHost;
    std::unique_ptr<cEntityManager> mEntities;
    ResourceHandle mTrans = -1;
    ResourceHandle mFile = -1;
};

constexpr float kTick = 1.0f / 60.0f;

void BM_AdvanceWithoutFacingChange(benchmark::State& state)
{
    Crowd crowd;
    if (!crowd.Started())
    {
        state.SkipWithError("the engine or the animation did not start");
        return;
    }
    for (auto _ : state)
    {
        const double start = ThreadSeconds();
        for (cAnimStateComponent* anim : crowd.mAnims)
            anim->PausedUpdate(kTick);
        state.SetIterationTime(ThreadSeconds() - start);
    }
    state.SetItemsProcessed(state.iterations() * kComponents);
}
BENCHMARK(BM_AdvanceWithoutFacingChange)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Each tick every entity turns a quarter, so that its Transform shows another facing and the node takes the
// animation of that facing; the turn is timed with the advance.
void BM_AdvanceWithFacingChange(benchmark::State& state)
{
    Crowd crowd;
    if (!crowd.Started())
    {
        state.SkipWithError("the engine or the animation did not start");
        return;
    }
    float degrees = 0.0f;
    int64_t unchanged = 0;
    for (auto _ : state)
    {
        degrees += 90.0f;
        const uint32_t before = crowd.mAnims.front()->GetCurrentFacing();
        const double start = ThreadSeconds();
        for (int i = 0; i < kComponents; ++i)
        {
            crowd.mTransforms[i]->SetRotation(degrees, false);
            crowd.mAnims[i]->PausedUpdate(kTick);
        }
        state.SetIterationTime(ThreadSeconds() - start);
        unchanged += crowd.mAnims.front()->GetCurrentFacing() == before ? 1 : 0;
    }
    state.SetItemsProcessed(state.iterations() * kComponents);
    if (unchanged != 0)
        state.SkipWithError("a turn left the facing as it was");
}
BENCHMARK(BM_AdvanceWithFacingChange)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
