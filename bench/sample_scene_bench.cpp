// The bundled sample scene's whole frame on the recording back end: input, the simulation's ticks (its
// scripts, physics, animation and particles) and the game's render step, with the character walking back and
// forth so that the camera, the interface and the world all change. Timed in the main thread's processor time,
// without the back end's execution of the frame, which the engine does after the game's update.
//   the scene with 1,000 animated entities in view (the character and 999 wanderers, started where the scripts
//     start them, all within sight of the character): at most 2 ms a frame
// With "ZARN_ANIM_FLUSH_LOG" naming a file, every animation flush appends a line of the sizes and hashes of its
// instance data, streamed and copied vertices to it, and each benchmark plays a fixed number of frames: with
// "ZARN_GFX_DRAWLOG" as well, two builds can be compared frame by frame.

#include "animlib/fast_anims_watch.h"
#include "platform/gfx/bgfx.h"
#include "platform/gfx/draw_log.h"
#include "sample_scene.h"
#include "thread_clock.h"
#include "zarn/engine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

using benchsupport::MainScriptWithWanderers;
using benchsupport::SampleScene;

uint64_t HashBytes(const uint8_t* data, uint32_t size)
{
    uint64_t hash = 14695981039346656037ull;
    for (uint32_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

// Writes a line for each flush while it lives, when the environment names a file.
class FlushLog
{
public:
    FlushLog()
    {
        const char* path = std::getenv("ZARN_ANIM_FLUSH_LOG");
        mFile = path != nullptr ? std::fopen(path, "a") : nullptr;
        if (mFile != nullptr)
            SetFastAnimsFlushWatcher(&FlushLog::Write, mFile);
    }
    ~FlushLog()
    {
        if (mFile == nullptr)
            return;
        SetFastAnimsFlushWatcher(nullptr, nullptr);
        std::fclose(mFile);
    }
    FlushLog(const FlushLog&) = delete;
    FlushLog& operator=(const FlushLog&) = delete;

private:
    static void Write(const FastAnimsFlushBytes& bytes, void* context)
    {
        std::fprintf(static_cast<FILE*>(context), "%u %016llx %u %016llx %u %016llx\n", bytes.mInstanceBytes,
                     static_cast<unsigned long long>(HashBytes(bytes.mInstances, bytes.mInstanceBytes)),
                     bytes.mStreamBytes, static_cast<unsigned long long>(HashBytes(bytes.mStream, bytes.mStreamBytes)),
                     bytes.mCopiedBytes,
                     static_cast<unsigned long long>(HashBytes(bytes.mCopied, bytes.mCopiedBytes)));
    }

    FILE* mFile = nullptr;
};

void FixedFramesWhenLogged(benchmark::internal::Benchmark* benchmark)
{
    if (std::getenv("ZARN_ANIM_FLUSH_LOG") != nullptr)
        benchmark->Iterations(240);
}

void BM_SampleSceneFrameRecording(benchmark::State& state)
{
    const FlushLog flushes;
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
BENCHMARK(BM_SampleSceneFrameRecording)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(FixedFramesWhenLogged);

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
    const FlushLog flushes;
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
BENCHMARK(BM_SampleSceneThousandAnimatedInView)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Apply(FixedFramesWhenLogged);

} // namespace
