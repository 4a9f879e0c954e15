// The renderer's managers under churn: a frame that creates and releases many vertex buffers through the
// renderer on the recording back end, with the two-boundary release and the GPU layer's frame included. The
// per-frame cost must grow linearly with the number of buffers, and once the first frames have given their
// buffers back a buffer costs no allocation and no new memory of the GPU layer.

#include "bench_renderer.h"
#include "platform/gfx/bgfx.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/vertex_description.h"
#include "systemlib/memory_accounting.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace
{

using benchsupport::BenchRenderer;

// The renderer over the recording back end with one vertex layout.
class ChurnScene
{
public:
    ChurnScene()
    {
        bgfx::Init init;
        init.type = bgfx::RendererType::Direct3D11;
        mStarted = bgfx::init(init);
        if (!mStarted)
            return;
        mRenderer = std::make_unique<BenchRenderer>();
        mRenderer->InitializeOffMainThread();
        auto* description = new VertexDescription();
        description->AddAttribute(VertexAttribute_Position, VertexElement_Float, 3);
        mLayout = mRenderer->GetVertexDescriptionManager()->InsertNamed(description, "PosVD");
    }
    ~ChurnScene()
    {
        if (!mStarted)
            return;
        mRenderer.reset();
        bgfx::shutdown();
    }
    bool Started() const { return mStarted; }

    // One frame that creates and releases count buffers.
    void Frame(size_t count)
    {
        static const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        mHandles.resize(count);
        VertexBufferManager& buffers = *mRenderer->GetVertexBufferManager();
        mRenderer->BeginFrame();
        for (size_t i = 0; i < count; ++i)
            mHandles[i] = mRenderer->CreateVertexBuffer(9, 3, 12, triangle, "churn", mLayout);
        for (size_t i = 0; i < count; ++i)
            buffers.Release(mHandles[i]);
        mRenderer->EndFrame();
        bgfx::frame();
    }

private:
    bool mStarted = false;
    std::unique_ptr<BenchRenderer> mRenderer;
    ResourceHandle mLayout = -1;
    std::vector<ResourceHandle> mHandles;
};

void BM_CreateAndReleaseVertexBuffersPerFrame(benchmark::State& state)
{
    ChurnScene scene;
    if (!scene.Started())
    {
        state.SkipWithError("the recording back end did not start");
        return;
    }
    const auto count = static_cast<size_t>(state.range(0));
    // Released buffers live two frame boundaries more: three frames' worth are made before the first comes back.
    for (int frame = 0; frame < 3; ++frame)
        scene.Frame(count);
    const int64_t allocations = GetAllocationCount();
    const uint64_t blocks = bgfx::getMemoryBlocksMade();
    for (auto _ : state)
        scene.Frame(count);
    const double buffers = double(count) * double(state.iterations());
    state.counters["buffers"] = double(count);
    state.counters["allocations_per_buffer"] = double(GetAllocationCount() - allocations) / buffers;
    state.counters["gpu_blocks_per_buffer"] = double(bgfx::getMemoryBlocksMade() - blocks) / buffers;
    // Target: at most 1 ms a frame at 5,000 buffers.
}
BENCHMARK(BM_CreateAndReleaseVertexBuffersPerFrame)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Frames of 5,000 and of 10,000 buffers taken in turn, so that both see the same machine load. Each size runs
// two frames and the second is timed: it destroys the buffers of a frame of its own size.
void BM_ChurnGrowsLinearly(benchmark::State& state)
{
    ChurnScene scene;
    if (!scene.Started())
    {
        state.SkipWithError("the recording back end did not start");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration small{};
    Clock::duration large{};
    auto timedSecondFrame = [&scene](size_t count)
    {
        scene.Frame(count);
        const Clock::time_point start = Clock::now();
        scene.Frame(count);
        return Clock::now() - start;
    };
    for (auto _ : state)
    {
        small += timedSecondFrame(5000);
        large += timedSecondFrame(10000);
    }
    const double frames = double(state.iterations());
    state.counters["ms_5000"] = std::chrono::duration<double, std::milli>(small).count() / frames;
    state.counters["ms_10000"] = std::chrono::duration<double, std::milli>(large).count() / frames;
    state.counters["ratio"] = std::chrono::duration<double>(large) / std::chrono::duration<double>(small);
    // Target: ratio at most 2.2.
}
BENCHMARK(BM_ChurnGrowsLinearly)->Unit(benchmark::kMillisecond);

} // namespace
