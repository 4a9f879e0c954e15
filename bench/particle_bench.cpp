// Particle emitters' share of a frame: 12 emitters of 4,096 live particles, each stepped once (1/60 s: ageing,
// compaction, motion) and turned into its frame's vertex buffer, on the recording back end. Goals: at least
// 100,000 particle-steps a millisecond without bounce, bouncing at most 2.5 times slower in the same run, no
// allocation in the steps. The step figures are the thread's processor time (a busy machine's waits are no
// cost of the steps); the same figures from the wall clock are reported beside them.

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
        double plainSeconds = 0.0;
        double bounceSeconds = 0.0;
        double plainWallSeconds = 0.0;
        double bounceWallSeconds = 0.0;
        int64_t stepAllocations = 0;
        int64_t frames = 0;
        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            const double startCpu = ThreadSeconds();
            const int64_t before = GetAllocationCount();
            StepAll(plain);
            stepAllocations += GetAllocationCount() - before;
            plainSeconds += ThreadSeconds() - startCpu;
            const auto stepped = std::chrono::steady_clock::now();
            renderer.BeginFrame();
            renderer.SetCurrentPassType(RenderPassType_Normal);
            for (cParticleEmitterComponent* emitter : plain)
                emitter->GetNode()->Render(&renderer, zarn::Matrix4(), SceneRenderView(), nullptr, 0, 0, false);
            renderer.EndFrame();
            zarninternal::Frame();
            const auto filled = std::chrono::steady_clock::now();
            const double filledCpu = ThreadSeconds();
            StepAll(bouncing);
            bounceSeconds += ThreadSeconds() - filledCpu;
            const auto bounced = std::chrono::steady_clock::now();
            plainWallSeconds += std::chrono::duration<double>(stepped - start).count();
            bounceWallSeconds += std::chrono::duration<double>(bounced - filled).count();
            state.SetIterationTime(std::chrono::duration<double>(filled - start).count());
            ++frames;
        }
        const double particleSteps = double(frames) * kEmitters * MAX_PARTICLES;
        state.counters["particle_steps_per_ms"] = particleSteps / (plainSeconds * 1000.0);
        state.counters["bounce_particle_steps_per_ms"] = particleSteps / (bounceSeconds * 1000.0);
        state.counters["bounce_slowdown"] = bounceSeconds / plainSeconds;
        state.counters["wall_particle_steps_per_ms"] = particleSteps / (plainWallSeconds * 1000.0);
        state.counters["wall_bounce_slowdown"] = bounceWallSeconds / plainWallSeconds;
        state.counters["allocs_per_step"] = double(stepAllocations) / (double(frames) * kEmitters);
    }
    zarn::Shutdown();
    zarn::UnmountAll();
    bgfx::shutdown();
}
BENCHMARK(BM_ParticleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
