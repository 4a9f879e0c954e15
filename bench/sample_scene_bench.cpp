// The bundled sample scene's whole frame on the recording back end: input, the simulation's ticks (its
// scripts, physics, animation and particles) and the game's render step, with the character walking back and
// forth so that the camera, the interface and the world all change. Timed in the main thread's processor time,
// without the back end's execution of the frame, which the engine does after the game's update.

#include "bench_game.h"
#include "platform/gfx/bgfx.h"
#include "platform/gfx/draw_log.h"
#include "simlib/entity_manager.h"
#include "simlib/simulation.h"
#include "thread_clock.h"
#include "zarn/engine.h"
#include "zarn/input_event.h"
#include "zarn/views.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

constexpr uint16_t kWidth = 1280;
constexpr uint16_t kHeight = 720;
constexpr float kFrameSeconds = 1.0f / 60.0f;
// The engine's codes of the keys that walk the character left and right.
constexpr int32_t kKeyA = 60;
constexpr int32_t kKeyD = 63;
// Frames of each walk before the character turns round.
constexpr int kWalkFrames = 120;

// A started game over a scratch install that runs the sample data's scripts and assets.
class SampleScene
{
public:
    SampleScene() : mGame("sample_scene_bench", false, kWidth, kHeight, nullptr)
    {
        if (!mGame.Started())
            return;
        // The scripts' Start runs on the first frames of play; a few seconds' worth bounds the wait.
        for (int i = 0; i < 300 && mGame.Game().GetSimulation()->GetEntityManager()->GetEntities().size() < 4; ++i)
            if (!Frame())
                return;
        mStarted = mGame.Game().GetSimulation()->GetEntityManager()->GetEntities().size() >= 4;
    }
    SampleScene(const SampleScene&) = delete;
    SampleScene& operator=(const SampleScene&) = delete;

    bool Started() const { return mStarted; }
    size_t Entities() const { return mGame.Game().GetSimulation()->GetEntityManager()->GetEntities().size(); }

    // One main-loop iteration as the engine's update makes it, the walking key changed first when its time has
    // come; false once the game asked to quit.
    bool Frame()
    {
        if (mFrames % kWalkFrames == 0)
        {
            const bool right = (mFrames / kWalkFrames) % 2 == 0;
            mGame.Game().QueueInputEvent(InputEvent::MakeKey(InputEventType::KeyboardKeyUp, right ? kKeyA : kKeyD, 0));
            mGame.Game().QueueInputEvent(
                InputEvent::MakeKey(InputEventType::KeyboardKeyDown, right ? kKeyD : kKeyA, 0));
        }
        ++mFrames;
        zarn::SetViewRect(0, 0, kWidth, kHeight);
        mGame.Game().ProcessInput(kFrameSeconds);
        if (!mGame.Game().cApplication::Update(kFrameSeconds))
            return false;
        mGame.Game().Render(kFrameSeconds);
        return true;
    }

private:
    benchsupport::BenchGame mGame;
    bool mStarted = false;
    long mFrames = 0;
};

void BM_SampleSceneFrameRecording(benchmark::State& state)
{
    SampleScene scene;
    if (!scene.Started())
    {
        state.SkipWithError("the sample scene did not start");
        return;
    }
    double processor = 0.0;
    for (auto _ : state)
    {
        const double start = ThreadSeconds();
        const bool running = scene.Frame();
        processor += ThreadSeconds() - start;
        if (!running)
        {
            state.SkipWithError("the game quit");
            break;
        }
        state.PauseTiming();
        zarninternal::Frame();
        state.ResumeTiming();
    }
    state.counters["cpu_ms_per_frame"] = processor * 1000.0 / double(state.iterations());
    state.counters["entities"] = double(scene.Entities());
    uint32_t draws = 0;
    for (const bgfx::DrawRecord& draw : bgfx::getDrawLog().draws)
        draws += draw.numVertices > 0 ? 1 : 0;
    state.counters["draws"] = double(draws);
}
BENCHMARK(BM_SampleSceneFrameRecording)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
