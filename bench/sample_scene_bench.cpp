// The bundled sample scene's whole frame on the recording back end: input, the simulation's ticks (its
// scripts, physics, animation and particles) and the game's render step, with the character walking back and
// forth so that the camera, the interface and the world all change. Timed in the main thread's processor time,
// without the back end's execution of the frame, which the engine does after the game's update.
//   the scene with 1,000 animated entities in view (the character and 999 wanderers, started where the scripts
//     start them, all within sight of the character): at most 2 ms a frame

#include "platform/gfx/bgfx.h"
#include "platform/gfx/draw_log.h"
#include "sample_scene.h"
#include "thread_clock.h"
#include "zarn/engine.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

using benchsupport::MainScriptWithWanderers;
using benchsupport::SampleScene;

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

// The frame of the scene with the character and 999 wanderers, all started within sight of the character, timed
// in the main thread's processor time as the benchmark's own time, its update and render halves apart.
void BM_SampleSceneThousandAnimatedInView(benchmark::State& state)
{
    const std::string script = MainScriptWithWanderers(999);
    if (script.empty())
    {
        state.SkipWithError("the sample's main script no longer makes its wanderers as expected");
        return;
    }
    SampleScene scene(script.c_str());
    if (!scene.Started())
    {
        state.SkipWithError("the sample scene did not start");
        return;
    }
    // A second of play first: the creatures are made, placed and set walking.
    for (int i = 0; i < 60; ++i)
        if (!scene.Frame())
        {
            state.SkipWithError("the game quit");
            return;
        }
        else
            zarninternal::Frame();
    double update = 0.0;
    double render = 0.0;
    uint64_t animDraws = 0;
    for (auto _ : state)
    {
        const double start = ThreadSeconds();
        const bool running = scene.Update();
        const double middle = ThreadSeconds();
        scene.Render();
        const double end = ThreadSeconds();
        update += middle - start;
        render += end - middle;
        state.SetIterationTime(end - start);
        if (!running)
        {
            state.SkipWithError("the game quit");
            break;
        }
        zarninternal::Frame();
        animDraws += scene.AnimatedDraws();
    }
    const double frames = double(state.iterations());
    state.counters["cpu_ms_per_frame"] = (update + render) * 1000.0 / frames;
    state.counters["update_ms"] = update * 1000.0 / frames;
    state.counters["render_ms"] = render * 1000.0 / frames;
    state.counters["entities"] = double(scene.Entities());
    // The animated nodes drawn a frame, to show that the creatures are in view.
    state.counters["animated_drawn"] = double(animDraws) / frames;
}
BENCHMARK(BM_SampleSceneThousandAnimatedInView)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
