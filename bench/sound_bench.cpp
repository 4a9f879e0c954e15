// The sound emitters' share of a tick: the post-update of 256 emitters, each following four live 3D sounds
// (state, channel group, audibility and 3D attributes of every sound), on the sound layer. Goal: under
// 0.2 ms a tick.

#include "game/components/sound_emitter_component.h"
#include "platform/fmod/fmod_studio.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "soundlib/sound_system.h"
#include "support/test_support.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

namespace
{

// 256 emitters with 4 sounds each request 1,024 sounds. The live_sounds counter can be held
// against that product: a lower count means the timed passes followed fewer sounds than intended.
constexpr int kEmitters = 256;
constexpr int kSoundsPerEmitter = 4;

// Gives the simulation its sound system through the override. The pointer is not owned, so the
// sound system has to outlive the simulation that reaches it through this game.
class SoundGame : public cSimulationGame
{
public:
    cSoundSystem* GetSoundSystem() const override { return sound; }
    cSoundSystem* sound = nullptr;
};

void BM_EmitterPostUpdate(benchmark::State& state)
{
    zarn::InitSys();
    zarn::UnmountAll();
    zarntest::TempDir data;
    data.Write("scripts/main.lua", "Ents = {}\nfunction Start() end\n");
    data.Write("sound/bench.bank", "bank 1\nbus bus:/SFX\n"
                                   "event event:/sfx/loop 3d=1 min=1 max=1000 bus=bus:/SFX param=speed\n");
    zarn::MountDirectory(data.Str().c_str(), nullptr, false);
    {
        // Declared in an inner scope so that the sound system and the game are gone before the
        // data folder is unmounted and its directory removed.
        cSoundSystem sound;
        sound.Init("sound/");
        sound.LoadBank("sound/bench.bank");
        SoundGame game;
        game.sound = &sound;
        auto simulation = std::make_unique<cSimulation>(&game);
        simulation->Reset();
        cEntityManager& manager = *simulation->GetEntityManager();
        // The pool size is a literal equal to kEmitters; change the two together.
        manager.GetComponentFactory().RegisterPool<cSoundEmitterComponent>(256);
        manager.RegisterPostUpdate(cSoundEmitterComponent::ComponentID(), true);

        const std::map<std::string, float> parameters{{"speed", 1.0f}};
        for (int i = 0; i < kEmitters; ++i)
        {
            // A new entity each time gives every emitter its own component.
            cSoundEmitterComponent* emitter = manager.GetOrCreateComponent<cSoundEmitterComponent>(manager.CreateEntity());
            for (int s = 0; s < kSoundsPerEmitter; ++s)
                emitter->PlaySoundWithParams("sfx/loop", &parameters, 1.0f, false);
        }
        manager.PostUpdate();
        // Started sounds are playing from the next update on.
        sound.Update();
        // Only the manager's post-update is timed; the sound system's own update stays outside the
        // loop.
        for (auto _ : state)
            manager.PostUpdate();
        // Read before the simulation, and the emitters with it, is torn down.
        state.counters["live_sounds"] = double(sound.GetStudioSystem()->GetLiveInstanceCount());
        simulation.reset();
    }
    zarn::UnmountAll();
}
BENCHMARK(BM_EmitterPostUpdate)->Unit(benchmark::kMicrosecond);

} // namespace
