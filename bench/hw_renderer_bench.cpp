// The back end's cost per draw: a draw through HWRenderer with six uniforms from the shader constants on the
// recording back end, and a shader-constant push and pop, with the allocations they make counted.

#include "bench_renderer.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/effect_manager.h"
#include "renderlib/shader_constant_set.h"
#include "renderlib/vertex_description.h"
#include "systemlib/memory_accounting.h"
#include "util/string_hash.h"
#include "zarn/engine.h"

#include "mathlib/matrix4.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace
{

using benchsupport::BenchRenderer;

struct ColorVertex
{
    float x, y, z;
    uint32_t rgba;
};

// The engine on the recording back end with the build's compiled shaders and one effect of six uniforms.
class DrawScene
{
    // First, so that it goes last.
    benchsupport::RecordingEngine mEngine;

public:
    DrawScene() : mEngine("hw_renderer_bench")
    {
        mStarted = mEngine.Started();
        if (!mStarted)
            return;
        std::filesystem::create_directories(mEngine.Folder() / "shaders");
        std::ofstream(mEngine.Folder() / "shaders/six.qsh") << "rendertest_six.vs rendertest_color.fs";

        mRenderer = std::make_unique<BenchRenderer>();
        mRenderer->InitializeOffMainThread();
        auto* description = new VertexDescription();
        description->AddAttribute(VertexAttribute_Position, VertexElement_Float, 3);
        description->AddAttribute(VertexAttribute_Color0, VertexElement_Uint8Normalized, 4);
        const ResourceHandle layout = mRenderer->GetVertexDescriptionManager()->InsertNamed(description, "ColorVD");
        const ColorVertex quad[4] = {{0, 0, 0, ~0u}, {1, 0, 0, ~0u}, {0, 1, 0, ~0u}, {1, 1, 0, ~0u}};
        mVertices = mRenderer->CreateVertexBuffer(9, 4, sizeof(ColorVertex), quad, "quad", layout);
        mEffect = mRenderer->GetEffectManager()->Load("shaders/six.qsh", true, false);
        mStarted = mStarted && mEffect != INVALID_RESOURCE_HANDLE;
    }

    bool Started() const { return mStarted; }

    void BeginFrame()
    {
        mRenderer->BeginFrame();
        mRenderer->SetVertexBuffer(mVertices);
        mRenderer->SetEffect(mEffect);
        mRenderer->SetColorWrite(true);
    }
    void EndFrame()
    {
        mRenderer->EndFrame();
        zarninternal::Frame();
    }
    BenchRenderer& Renderer() { return *mRenderer; }

private:
    bool mStarted = false;
    std::unique_ptr<BenchRenderer> mRenderer;
    ResourceHandle mVertices = -1;
    ResourceHandle mEffect = -1;
};

constexpr int kDrawsPerFrame = 1000;

void BM_DrawWithSixUniforms(benchmark::State& state)
{
    DrawScene scene;
    if (!scene.Started())
    {
        state.SkipWithError("the engine or the effect did not start");
        return;
    }
    zarn::Matrix4 world;
    zarn::Matrix4::MakeTranslationXYZ(world, 1, 2, 3);
    const float params[4] = {0.5f, 0.5f, 0.5f, 1};
    for (auto _ : state)
    {
        scene.BeginFrame();
        scene.Renderer().PushShaderConstant(8, 4, params);
        for (int i = 0; i < kDrawsPerFrame; ++i)
            scene.Renderer().Draw(world, 0, PrimitiveType_TriangleStrip);
        scene.Renderer().PopShaderConstant(8);
        state.PauseTiming();
        scene.EndFrame();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDrawsPerFrame);
    // Target: under 1.5 us a draw (items per second above 667k).
}
BENCHMARK(BM_DrawWithSixUniforms)->Unit(benchmark::kMicrosecond);

void BM_ShaderConstantPushAndPop(benchmark::State& state)
{
    ShaderConstantSet constants;
    const float value[4] = {1, 2, 3, 4};
    const uint32_t named = HashString("tint_mult");
    uint32_t serial = 0;
    int64_t allocations = 0;
    for (auto _ : state)
    {
        // One frame's worth, so the reset is in the count as well.
        state.PauseTiming();
        const int64_t before = GetAllocationCount();
        constants.Reset();
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i)
        {
            constants.Push(8, 4, value, ++serial);
            constants.PushNamed(named, 4, value, ++serial);
            constants.PopNamed(named);
            constants.Pop(8);
        }
        state.PauseTiming();
        allocations += GetAllocationCount() - before;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 2000);
    state.counters["allocations_per_frame"] = double(allocations) / double(state.iterations());
    // Target: under 30 ns a push and pop (items per second above 33M), no allocation.
}
BENCHMARK(BM_ShaderConstantPushAndPop);

} // namespace
