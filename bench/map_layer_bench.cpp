// Map layer meshes on the recording back end: a whole 256 x 256 layer built, and one tile edit's rebuild of the
// chunks it touches, each frame ending so that released buffers are destroyed as in the game.
// Targets: the full build under 15 ms; one rebuild under 0.2 ms and at most a fiftieth of the full build.

#include "bench_renderer.h"
#include "game/render/map_layer_render_data.h"
#include "platform/gfx/bgfx.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/frame_renderer.h"
#include "renderlib/vertex_description.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace
{

std::string MaskAtlas()
{
    std::string xml = "<Atlas><Texture filename=\"mask.tex\"/><Elements>";
    for (int n = 1; n <= 49; ++n)
        if (n != 17)
            xml += "<Element name=\"" + std::to_string(n) + "\" u1=\"0\" v1=\"0\" u2=\"0.125\" v2=\"0.125\"/>";
    return xml + "</Elements></Atlas>";
}

// A 256 x 256 grid of two types in irregular patches, and a blob layer for the higher one.
class LayerScene
{
public:
    LayerScene() : mGrid(256, 256)
    {
        bgfx::Init init;
        init.type = bgfx::RendererType::Direct3D11;
        mStarted = bgfx::init(init);
        if (!mStarted)
            return;
        mRenderer = std::make_unique<benchsupport::BenchRenderer>();
        mRenderer->InitializeOffMainThread();
        auto* layout = new VertexDescription();
        layout->AddAttribute(VertexAttribute_Position, VertexElement_Float, 3);
        layout->AddAttribute(VertexAttribute_Normal, VertexElement_Float, 3);
        layout->AddAttribute(VertexAttribute_TexCoord0, VertexElement_Float, 2);
        layout->AddAttribute(VertexAttribute_TexCoord1, VertexElement_Float, 2);
        layout->AddAttribute(VertexAttribute_TexCoord2, VertexElement_Float, 2);
        mLayout = mRenderer->GetVertexDescriptionManager()->InsertNamed(layout, "MapRendererVD");
        for (int32_t y = 0; y < 256; ++y)
            for (int32_t x = 0; x < 256; ++x)
                mGrid.GetTile(x, y)->mType = ((x / 5 + y / 7) % 3) == 0 ? 2 : 1;
        mLayer = std::make_unique<MapLayerRenderData>(mRenderer.get(), nullptr, 2, SampleStyle_Blob, "mask.xml",
                                                      "mask.tex", "noise.tex", MapLayerColor{1, 1, 1, 1});
        mLayer->LoadElements(MaskAtlas().c_str());
    }
    ~LayerScene()
    {
        if (!mStarted)
            return;
        mLayer->ClearChunks(mRenderer.get());
        mLayer.reset();
        mRenderer.reset();
        bgfx::shutdown();
    }
    bool Started() const { return mStarted; }

    void Build()
    {
        mRenderer->BeginFrame();
        mLayer->Build(mRenderer.get(), mLayout, mGrid, nullptr);
        mRenderer->EndFrame();
        bgfx::frame();
    }
    // An edit on a chunk corner, so the rebuild takes four chunks as the worst single edit does.
    void Rebuild()
    {
        mRenderer->BeginFrame();
        uint8_t& type = mGrid.GetTile(16, 16)->mType;
        type = type == 2 ? 1 : 2;
        mLayer->RebuildAt(mRenderer.get(), mLayout, 16, 16, mGrid, nullptr);
        mRenderer->EndFrame();
        bgfx::frame();
    }

private:
    bool mStarted = false;
    TileGrid mGrid;
    std::unique_ptr<benchsupport::BenchRenderer> mRenderer;
    ResourceHandle mLayout = -1;
    std::unique_ptr<MapLayerRenderData> mLayer;
};

void BM_BuildLayer256(benchmark::State& state)
{
    LayerScene scene;
    if (!scene.Started())
    {
        state.SkipWithError("the recording back end did not start");
        return;
    }
    for (auto _ : state)
        scene.Build();
}
BENCHMARK(BM_BuildLayer256)->Unit(benchmark::kMillisecond);

// Builds and rebuilds taken in turn so both see the same load; the counters give each in ms and their ratio.
void BM_RebuildAgainstBuild(benchmark::State& state)
{
    LayerScene scene;
    if (!scene.Started())
    {
        state.SkipWithError("the recording back end did not start");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration build{};
    Clock::duration rebuild{};
    constexpr int kRebuilds = 20;
    for (auto _ : state)
    {
        Clock::time_point start = Clock::now();
        scene.Build();
        build += Clock::now() - start;
        start = Clock::now();
        for (int i = 0; i < kRebuilds; ++i)
            scene.Rebuild();
        rebuild += Clock::now() - start;
    }
    const double runs = double(state.iterations());
    const double buildMs = std::chrono::duration<double, std::milli>(build).count() / runs;
    const double rebuildMs = std::chrono::duration<double, std::milli>(rebuild).count() / runs / kRebuilds;
    state.counters["build_ms"] = buildMs;
    state.counters["rebuild_ms"] = rebuildMs;
    state.counters["rebuild_share"] = rebuildMs / buildMs;
}
BENCHMARK(BM_RebuildAgainstBuild)->Unit(benchmark::kMillisecond);

} // namespace
