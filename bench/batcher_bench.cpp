// The interface's quad batcher: 10,000 quads of one state added and flushed as one draw on the recording back
// end, against the same 10,000 AddQuad calls alone (a batcher without a renderer, whose flush only empties
// the list), and against a plain loop writing the same vertices without any state comparison.

#include "game/render/batcher.h"
#include "game/render/ui_render_asset_manager.h"
#include "gamelib/game_renderer.h"
#include "interface_scene.h"
#include "zarn/engine.h"

#include "mathlib/matrix4.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

constexpr int kQuads = 10000;
// Left u, top v, right u, bottom v: the plain loop takes entries 2 and 3 for corners on the
// positive side and 0 and 1 for the others.
const float kUv[4] = {0.0f, 0.0f, 1.0f, 1.0f};

zarn::Matrix4 QuadAt(int i)
{
    zarn::Matrix4 m;
    // Quads 8 units wide stand 8 apart, 100 to a row, so neighbours touch without overlapping. The
    // row comes from an integer division made before the conversion to float: quad 257 is in
    // column 57 of row 2, at (456, 16).
    zarn::Matrix4::MakeScaleTranslation(m, zarn::Vector3{8.0f, 8.0f, 1.0f},
                                        zarn::Vector3{float(i % 100) * 8.0f, float(i / 100) * 8.0f, 0.0f});
    return m;
}

const std::vector<zarn::Matrix4>& Transforms()
{
    // Built on the first call and shared by the three benchmarks, each of which fetches it before
    // its timed loop.
    static const std::vector<zarn::Matrix4> transforms = [] {
        std::vector<zarn::Matrix4> all;
        for (int i = 0; i < kQuads; ++i)
            all.push_back(QuadAt(i));
        return all;
    }();
    return transforms;
}

void BM_PlainQuadLoop(benchmark::State& state)
{
    const std::vector<zarn::Matrix4>& transforms = Transforms();
    std::vector<BatchVertex> vertices;
    // Room for all 60,000 vertices up front; clear() keeps the capacity, so no pass times a
    // reallocation.
    vertices.reserve(6 * kQuads);
    // Two triangles sharing the diagonal from (-0.5, -0.5) to (0.5, 0.5), six vertices without an
    // index list.
    const float corners[6][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    for (auto _ : state)
    {
        vertices.clear();
        for (const zarn::Matrix4& t : transforms)
        {
            const float* m = t.mElements;
            for (const auto& c : corners)
            {
                BatchVertex v;
                // The matrix is read row by row with the translation in elements 3, 7 and 11.
                // Corners have z = 0, so the third column is left out. For a scale and translation
                // w comes to 1, yet the divide is still paid for. Quad 1's right edge is 8 * 0.5 +
                // 8 = 12.
                const float w = m[12] * c[0] + m[13] * c[1] + m[15];
                v.x = (m[0] * c[0] + m[1] * c[1] + m[3]) / w;
                v.y = (m[4] * c[0] + m[5] * c[1] + m[7]) / w;
                v.z = (m[8] * c[0] + m[9] * c[1] + m[11]) / w;
                v.u0 = v.u1 = c[0] > 0 ? kUv[2] : kUv[0];
                v.v0 = v.v1 = c[1] > 0 ? kUv[3] : kUv[1];
                v.colour = 0xFFFFFFFFu;
                vertices.push_back(v);
            }
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    // Items are quads, not vertices, in all three benchmarks, so their rates can be set side by
    // side.
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_PlainQuadLoop)->Unit(benchmark::kMicrosecond);

void BM_AddQuadLoop(benchmark::State& state)
{
    const std::vector<zarn::Matrix4>& transforms = Transforms();
    // Without a renderer a flush only empties the list.
    Batcher batcher(nullptr, INVALID_RESOURCE_HANDLE);
    for (auto _ : state)
    {
        for (const zarn::Matrix4& t : transforms)
            benchmark::DoNotOptimize(batcher.AddQuad(t, 0xFFFFFFFFu, kUv));
        // The list has to be emptied before the next pass, or it would grow by 10,000 quads each
        // time; the pause keeps that out of the figure for AddQuad alone.
        state.PauseTiming();
        batcher.Flush();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_AddQuadLoop)->Unit(benchmark::kMicrosecond);

void BM_BatchedQuadsWithTheirDraw(benchmark::State& state)
{
    // Declared first so that it outlives the batcher reference below, which is reached through its
    // renderer.
    benchsupport::InterfaceScene scene("batcher_bench");
    if (!scene.Started())
    {
        state.SkipWithError("the recording back end did not start");
        return;
    }
    const std::vector<zarn::Matrix4>& transforms = Transforms();
    UIRenderAssetManager* assets = scene.Renderer().GetUIRenderAssetManager();
    Batcher& batcher = *assets->GetBatcher();
    // Set once for all passes: nothing changes state between the quads, which lets them go out as
    // one draw.
    batcher.SetEffect(assets->GetUIEffect());
    for (auto _ : state)
    {
        for (const zarn::Matrix4& t : transforms)
            benchmark::DoNotOptimize(batcher.AddQuad(t, 0xFFFFFFFFu, kUv));
        // Timed here, unlike in BM_AddQuadLoop, so the gap between the two results is mainly the
        // cost of submitting the draw. Only moving on to the next frame is left out.
        batcher.Flush();
        state.PauseTiming();
        scene.NextFrame();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_BatchedQuadsWithTheirDraw)->Unit(benchmark::kMicrosecond);

} // namespace
