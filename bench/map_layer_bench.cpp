// Map layer meshes on the recording back end: a whole 256 x 256 layer built, and one tile edit's rebuild of the
// chunks it touches, each frame ending so that released buffers are destroyed as in the game; and the map
// renderer drawing the 256 chunks of such a layer, all in view.
// Targets: the full build under 15 ms; one rebuild under 0.2 ms and at most a fiftieth of the full build; the
// 256 chunks drawn under 0.1 ms of processor time. Times are the thread's processor time: on a shared machine
// the time spent waiting for a processor is no cost of the code.

#include "bench_renderer.h"
#include "game/components/map_layer_manager_component.h"
#include "game/render/camera.h"
#include "game/render/map_layer_render_data.h"
#include "game/render/scene_graph_node.h"
#include "gamelib/map_renderer.h"
#include "platform/gfx/bgfx.h"
#include "platform/gfx/draw_log.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/default_uniforms.h"
#include "renderlib/frame_renderer.h"
#include "renderlib/texture_manager.h"
#include "renderlib/vertex_description.h"
#include "thread_clock.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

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

// Two types in irregular patches over the whole grid.
void PaintPatches(TileGrid& grid)
{
    for (int32_t y = 0; y < grid.GetHeight(); ++y)
        for (int32_t x = 0; x < grid.GetWidth(); ++x)
            grid.GetTile(x, y)->mType = ((x / 5 + y / 7) % 3) == 0 ? 2 : 1;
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
        PaintPatches(mGrid);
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
    {
        const double start = ThreadSeconds();
        scene.Build();
        state.SetIterationTime(ThreadSeconds() - start);
    }
}
BENCHMARK(BM_BuildLayer256)->UseManualTime()->Unit(benchmark::kMillisecond);

// Builds and rebuilds taken in turn so both see the same load; the counters give each in ms of processor time
// (and of the wall clock) and their ratio.
void BM_RebuildAgainstBuild(benchmark::State& state)
{
    LayerScene scene;
    if (!scene.Started())
    {
        state.SkipWithError("the recording back end did not start");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double build = 0.0;
    double rebuild = 0.0;
    Clock::duration buildWall{};
    Clock::duration rebuildWall{};
    constexpr int kRebuilds = 20;
    for (auto _ : state)
    {
        Clock::time_point start = Clock::now();
        double startCpu = ThreadSeconds();
        scene.Build();
        build += ThreadSeconds() - startCpu;
        buildWall += Clock::now() - start;
        start = Clock::now();
        startCpu = ThreadSeconds();
        for (int i = 0; i < kRebuilds; ++i)
            scene.Rebuild();
        rebuild += ThreadSeconds() - startCpu;
        rebuildWall += Clock::now() - start;
    }
    const double runs = double(state.iterations());
    const double buildMs = build * 1000.0 / runs;
    const double rebuildMs = rebuild * 1000.0 / runs / kRebuilds;
    state.counters["build_ms"] = buildMs;
    state.counters["rebuild_ms"] = rebuildMs;
    state.counters["rebuild_share"] = rebuildMs / buildMs;
    state.counters["wall_build_ms"] = std::chrono::duration<double, std::milli>(buildWall).count() / runs;
    state.counters["wall_rebuild_ms"] =
        std::chrono::duration<double, std::milli>(rebuildWall).count() / runs / kRebuilds;
}
BENCHMARK(BM_RebuildAgainstBuild)->Unit(benchmark::kMillisecond);

// The ground renderer over one built 256 x 256 layer (256 chunks) with its textures loaded, seen whole from
// above, on the recording back end with the build's ground effects.
class DrawScene
{
public:
    DrawScene() : mEngine("map_draw_bench"), mGrid(256, 256)
    {
        if (!mEngine.Started())
            return;
        mRenderer = std::make_unique<benchsupport::BenchRenderer>();
        mRenderer->InitializeOffMainThread();
        DefaultUniforms::InitSamplers();
        for (const char* name : {"levels/mask.tex", "levels/noise.tex", "shadow"})
            mTextures.push_back(mRenderer->CreateTextureFromMemory(0, nullptr, name));
        mMap = std::make_unique<MapRenderer>(mRenderer.get(), "shaders/groundshadow.qsh", "shaders/ground.qsh",
                                             "shaders/ground_overlay.qsh", "shaders/ground_underground.qsh",
                                             "shaders/ground_shadow.qsh");
        mMap->SetLayerManager(&mManager);
        mMap->SetGroundShadowTexture(mTextures[2]);
        PaintPatches(mGrid);
        auto* layer = new MapLayerRenderData(mRenderer.get(), nullptr, 2, SampleStyle_Blob, "levels/mask.xml",
                                             "levels/mask.tex", "levels/noise.tex", MapLayerColor{1, 1, 1, 1});
        layer->LoadElements(MaskAtlas().c_str());
        layer->Build(mRenderer.get(), mMap->GetVertexLayout(), mGrid, nullptr);
        mLayers.push_back(mManager.GetLayers().InsertNamed(layer, "levels/mask.xml"));
        cCamera camera;
        camera.Set(zarn::Vector3(0, 1500, -1), zarn::Vector3(0, -1, 0.01f), zarn::Vector3(0, 0, 1), 1.0f, 3000.0f);
        camera.SetFOV(60);
        camera.SetViewportSize(1280, 720);
        mView = SceneRenderView(camera.GetProjectionMatrix(), camera.GetViewMatrix());
        mRenderer->BeginFrame();
        mStarted = true;
    }
    ~DrawScene()
    {
        if (!mStarted)
            return;
        mRenderer->EndFrame();
        mMap->Release();
        mMap.reset();
        for (ResourceHandle layer : mLayers)
            mManager.GetLayers().Release(layer);
        for (ResourceHandle texture : mTextures)
            mRenderer->GetTextureManager()->Release(texture);
        DefaultUniforms::ReleaseDefaultUniforms();
        mRenderer.reset();
    }
    bool Started() const { return mStarted; }

    // The ground pass's draw; its processor seconds.
    double Draw()
    {
        const double start = ThreadSeconds();
        mMap->Draw(0, mRenderer.get(), zarn::Matrix4(), mView, mLayers, INVALID_RESOURCE_HANDLE, true);
        return ThreadSeconds() - start;
    }
    // Executes the frame's draws; the number the GPU layer received.
    size_t NextFrame()
    {
        mRenderer->EndFrame();
        zarninternal::Frame();
        const size_t draws = bgfx::getDrawLog().draws.size();
        mRenderer->BeginFrame();
        return draws;
    }

private:
    // First, so that it goes last.
    benchsupport::RecordingEngine mEngine;
    bool mStarted = false;
    TileGrid mGrid;
    std::unique_ptr<benchsupport::BenchRenderer> mRenderer;
    std::vector<ResourceHandle> mTextures;
    cMapLayerManagerComponent mManager;
    std::unique_ptr<MapRenderer> mMap;
    std::vector<ResourceHandle> mLayers;
    SceneRenderView mView;
};

// Processor time per draw of the 256 chunks; the frame that executes them is not timed.
void BM_DrawChunks256(benchmark::State& state)
{
    DrawScene scene;
    if (!scene.Started())
    {
        state.SkipWithError("the engine did not start on the recording back end");
        return;
    }
    size_t draws = 0;
    for (auto _ : state)
    {
        state.SetIterationTime(scene.Draw());
        draws = scene.NextFrame();
    }
    state.counters["chunks_drawn"] = double(draws);
}
BENCHMARK(BM_DrawChunks256)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
