// The renderer's managers under churn: a frame that creates and releases many vertex buffers through the
// renderer on the recording back end, with the two-boundary release and the GPU layer's frame included. The
// per-frame cost must grow linearly with the number of buffers.

#include "platform/gfx/bgfx.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/frame_renderer.h"
#include "renderlib/vertex_description.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

class BenchRenderer final : public FrameRenderer
{
public:
    BenchRenderer() : FrameRenderer(2048) {}
    ~BenchRenderer() override { Shutdown(); }
    int32_t ReportError(const char*, const char*) override { return 0; }
};

void BM_CreateAndReleaseVertexBuffersPerFrame(benchmark::State& state)
{
    bgfx::Init init;
    init.type = bgfx::RendererType::Direct3D11;
    if (!bgfx::init(init))
    {
        state.SkipWithError("the recording back end did not start");
        return;
    }
    {
        BenchRenderer renderer;
        renderer.InitializeOffMainThread();
        auto* description = new VertexDescription();
        description->AddAttribute(VertexAttribute_Position, VertexElement_Float, 3);
        const ResourceHandle layout = renderer.GetVertexDescriptionManager()->InsertNamed(description, "PosVD");
        const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        const auto count = static_cast<size_t>(state.range(0));
        std::vector<ResourceHandle> handles(count);
        VertexBufferManager& buffers = *renderer.GetVertexBufferManager();

        for (auto _ : state)
        {
            renderer.BeginFrame();
            for (size_t i = 0; i < count; ++i)
                handles[i] = renderer.CreateVertexBuffer(9, 3, 12, triangle, "churn", layout);
            for (size_t i = 0; i < count; ++i)
                buffers.Release(handles[i]);
            renderer.EndFrame();
            bgfx::frame();
        }
        state.counters["buffers"] = double(count);
        renderer.GetVertexDescriptionManager()->Release(layout);
    }
    bgfx::shutdown();
    // Target: at most 1 ms a frame at 5,000 buffers, and 10,000 at most 2.2 times that.
}
BENCHMARK(BM_CreateAndReleaseVertexBuffersPerFrame)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
