// Particle emitters' share of a frame: 12 emitters of 4,096 live particles, each stepped once (1/60 s: ageing,
// compaction, motion) and turned into its frame's vertex buffer (the fill, through the node's primary-pass draw
// on the recording back end). Goals: at least 100,000 particle-steps a millisecond of such a frame without
// bounce, bouncing at most 2.5 times slower in the same run, no allocation in the steps. The figures are the
// thread's processor time (a busy machine's waits are no cost of the code); the frame's wall-clock figures are
// reported beside them. The steps and the fill are also given apart, with the allocations each makes.

#include "game/components/particle_emitter_component.h"
#include "game/render/particle_emitter_node.h"
#include "gamelib/game_renderer.h"
#include "platform/gfx/bgfx.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "support/test_support.h"
#include "systemlib/memory_accounting.h"
#include "thread_clock.h"
#include "zarn/engine.h"
#include "zarn_sys/file_system.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

constexpr int kEmitters = 12;
constexpr float kStep = 1.0f / 60.0f;

class BenchGame : public cSimulationGame
{
};

// Full emitters that stay full: long lives, a rate that refills what dies, particles spread over a box.
std::vector<cParticleEmitterComponent*> MakeEmitters(cEntityManager& manager, bool bounce)
{
    std::vector<cParticleEmitterComponent*> emitters;
    for (int i = 0; i < kEmitters; ++i)
    {
        auto* emitter = manager.GetOrCreateComponent<cParticleEmitterComponent>(manager.CreateEntity());
        emitter->SetMaxParticles(MAX_PARTICLES);
        emitter->SetSpawnAABB({-5.0f, 0.0f, -5.0f}, {5.0f, 4.0f, 5.0f});
        emitter->mSpawnVelocity = {{-1.0f, -1.0f, -1.0f}, {1.0f, 3.0f, 1.0f}, true};
        emitter->mSpawnLifetime = {1000.0f, 2000.0f, true};
        emitter->mSpawnRotationSpeed = {-1.0f, 1.0f, true};
        emitter->mFrictionSecond = 0.2f;
        emitter->mGravity = {0.0f, -0.5f, 0.0f};
        emitter->mEmissionRate = 1e6f;
        if (bounce)
            emitter->mBounce = 0.5f;
        while (emitter->GetNumParticles() < MAX_PARTICLES)
        {
            emitter->AdvanceTime(kStep);
            emitter->PostUpdate();
        }
        emitters.push_back(emitter);
    }
    return emitters;
}

void StepAll(const std::vector<cParticleEmitterComponent*>& emitters)
{
    for (cParticleEmitterComponent* emitter : emitters)
    {
        emitter->AdvanceTime(kStep);
        emitter->PostUpdate();
    }
}

void FillAll(GameRenderer& renderer, const std::vector<cParticleEmitterComponent*>& emitters)
{
    renderer.SetCurrentPassType(RenderPassType_Normal);
    for (cParticleEmitterComponent* emitter : emitters)
        emitter->GetNode()->Render(&renderer, zarn::Matrix4(), SceneRenderView(), nullptr, 0, 0, false);
}

// Processor and wall-clock seconds of one half of a frame, and the allocations made in it.
struct Part
{
    double mSeconds = 0.0;
    double mWallSeconds = 0.0;
    int64_t mAllocations = 0;
    // Blocks of memory the GPU layer took from the heap.
    uint64_t mBlocks = 0;

    template <typename Work> void Run(Work&& work)
    {
        const auto start = std::chrono::steady_clock::now();
        const double startCpu = ThreadSeconds();
        const int64_t before = GetAllocationCount();
        const uint64_t blocksBefore = bgfx::getMemoryBlocksMade();
        work();
        mAllocations += GetAllocationCount() - before;
        mBlocks += bgfx::getMemoryBlocksMade() - blocksBefore;
        mSeconds += ThreadSeconds() - startCpu;
        mWallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// One frame of a set of emitters: stepped, then filled, then the frame ended so that last frame's buffers go.
struct FrameParts
{
    Part mStep;
    Part mFill;

    void Run(GameRenderer& renderer, const std::vector<cParticleEmitterComponent*>& emitters)
    {
        mStep.Run([&] { StepAll(emitters); });
        renderer.BeginFrame();
        mFill.Run([&] { FillAll(renderer, emitters); });
        renderer.EndFrame();
        zarninternal::Frame();
    }
    double Seconds() const { return mStep.mSeconds + mFill.mSeconds; }
    double WallSeconds() const { return mStep.mWallSeconds + mFill.mWallSeconds; }
};

void BM_ParticleFrame(benchmark::State& state)
{
    char program[] = "bench";
    char* argv[] = {program};
    zarn::PreInitialize(1, argv);
    if (!bgfx::init(bgfx::Init{}) || !zarn::Initialize())
    {
        state.SkipWithError("no GPU layer");
        return;
    }
    zarntest::TempDir data;
    data.Write("scripts/main.lua", "Ents = {}\nfunction Start() end\n");
    zarn::MountDirectory(data.Str().c_str(), nullptr, false);
    {
        // The renderer outlives the emitters, whose last node gives the shared resources back to it.
        GameRenderer renderer(2048, nullptr);
        renderer.Renderer::InitializeOffMainThread();
        renderer.InitializeOffMainThread();
        BenchGame game;
        auto simulation = std::make_unique<cSimulation>(&game);
        simulation->Reset();
        cEntityManager& manager = *simulation->GetEntityManager();
        manager.GetComponentFactory().RegisterPool<cParticleEmitterComponent>(32);
        manager.CreateUpdateList(cParticleEmitterComponent::ComponentID());

        std::srand(1);
        const std::vector<cParticleEmitterComponent*> plain = MakeEmitters(manager, false);
        const std::vector<cParticleEmitterComponent*> bouncing = MakeEmitters(manager, true);
        FrameParts plainFrames;
        FrameParts bounceFrames;
        // Two first frames of each, so that what is made once (the shared layout, the managers' records, the
        // buffers and memory kept for reuse while released ones wait two frame boundaries) is made.
        for (int round = 0; round < 2; ++round)
        {
            plainFrames.Run(renderer, plain);
            bounceFrames.Run(renderer, bouncing);
        }
        plainFrames = {};
        bounceFrames = {};
        int64_t frames = 0;
        for (auto _ : state)
        {
            const double before = plainFrames.WallSeconds();
            plainFrames.Run(renderer, plain);
            state.SetIterationTime(plainFrames.WallSeconds() - before);
            bounceFrames.Run(renderer, bouncing);
            ++frames;
        }
        const double particles = double(frames) * kEmitters * MAX_PARTICLES;
        const double perEmitterFrame = double(frames) * kEmitters;
        state.counters["frame_particle_steps_per_ms"] = particles / (plainFrames.Seconds() * 1000.0);
        state.counters["bounce_frame_particle_steps_per_ms"] = particles / (bounceFrames.Seconds() * 1000.0);
        state.counters["bounce_frame_slowdown"] = bounceFrames.Seconds() / plainFrames.Seconds();
        state.counters["wall_frame_particle_steps_per_ms"] = particles / (plainFrames.WallSeconds() * 1000.0);
        state.counters["wall_bounce_frame_slowdown"] = bounceFrames.WallSeconds() / plainFrames.WallSeconds();
        state.counters["step_particle_steps_per_ms"] = particles / (plainFrames.mStep.mSeconds * 1000.0);
        state.counters["bounce_step_slowdown"] = bounceFrames.mStep.mSeconds / plainFrames.mStep.mSeconds;
        state.counters["fill_particles_per_ms"] = particles / (plainFrames.mFill.mSeconds * 1000.0);
        state.counters["allocs_per_step"] =
            double(plainFrames.mStep.mAllocations + bounceFrames.mStep.mAllocations) / (2.0 * perEmitterFrame);
        state.counters["allocs_per_fill"] =
            double(plainFrames.mFill.mAllocations + bounceFrames.mFill.mAllocations) / (2.0 * perEmitterFrame);
        state.counters["gpu_blocks_per_fill"] =
            double(plainFrames.mFill.mBlocks + bounceFrames.mFill.mBlocks) / (2.0 * perEmitterFrame);
    }
    zarn::Shutdown();
    zarn::UnmountAll();
    bgfx::shutdown();
}
BENCHMARK(BM_ParticleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
