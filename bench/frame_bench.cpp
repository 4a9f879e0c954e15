// The game's whole frame: an empty world with 1,000 interface quads, each an interface node adding one quad to
// the batcher, drawn by the game's own render step. On the recording back end the game's processor time for the
// frame is measured apart from the back end's execution of it; on the OpenGL back end (SDL's offscreen driver,
// Mesa) the frame with its execution is timed.

#include "bench_game.h"
#include "game/render/batcher.h"
#include "game/render/scene_graph_node.h"
#include "game/render/ui_render_asset_manager.h"
#include "gamelib/game_renderer.h"
#include "platform/gfx/bgfx.h"
#include "platform/gfx/draw_log.h"
#include "thread_clock.h"
#include "zarn/engine.h"
#include "zarn/views.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

constexpr int kQuads = 1000;
constexpr uint16_t kWidth = 1280;
constexpr uint16_t kHeight = 720;
constexpr const char* kScript = "function Render() end function Start() end Updaters = {} "
                                "function PostUpdate() end function PostPhysicsWallUpdate() end "
                                "function CameraUpdate() end";

class QuadNode final : public SceneGraphNode
{
public:
    explicit QuadNode(int i)
    {
        mRenderStage = kUIRenderStage;
        zarn::Matrix4::MakeScaleTranslation(mLocalTransform, zarn::Vector3{8.0f, 8.0f, 1.0f},
                                            zarn::Vector3{float(i % 40) * 8.0f, float(i / 40) * 8.0f, 0.0f});
    }
    bool IsTransparent() const override { return true; }
    void Render(GameRenderer* renderer, const zarn::Matrix4& world, const SceneRenderView&, const SceneScissorRect*,
                uint8_t, int32_t, bool) override
    {
        UIRenderAssetManager* assets = renderer->GetUIRenderAssetManager();
        assets->GetBatcher()->SetEffect(assets->GetUIEffect());
        const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        assets->GetBatcher()->AddQuad(world, 0xFFFFFFFFu, uv);
    }
};

// A started game over a scratch install whose script does nothing, with the interface nodes under its root.
class FrameScene
{
public:
    explicit FrameScene(bool openGl)
        : mGame(openGl ? "frame_bench_gl" : "frame_bench", openGl, kWidth, kHeight, kScript)
    {
        if (!mGame.Started())
            return;
        for (int i = 0; i < kQuads; ++i)
        {
            mNodes.push_back(std::make_unique<QuadNode>(i));
            mGame.Game().GetUISceneGraph()->AddChild(mNodes.back().get(), -1);
        }
        mStarted = true;
    }
    ~FrameScene() { mNodes.clear(); }
    bool Started() const { return mStarted; }
    // One render step as the main loop makes it: the event pump sets the back buffer's rectangle first.
    void Render()
    {
        zarn::SetViewRect(0, 0, kWidth, kHeight);
        mGame.Game().Render(1.0f / 60.0f);
    }

private:
    // Made first and gone last: the nodes hang under its interface root.
    benchsupport::BenchGame mGame;
    bool mStarted = false;
    std::vector<std::unique_ptr<QuadNode>> mNodes;
};

// The game's render step on the recording back end, timed in processor time without the back end's execution
// of the frame (done outside the timing, as the engine frame does after the game's update).
void BM_FrameWith1000InterfaceQuadsRecording(benchmark::State& state)
{
    FrameScene scene(false);
    if (!scene.Started())
    {
        state.SkipWithError("the game did not start");
        return;
    }
    double processor = 0.0;
    for (auto _ : state)
    {
        const double start = ThreadSeconds();
        scene.Render();
        processor += ThreadSeconds() - start;
        state.PauseTiming();
        zarninternal::Frame();
        state.ResumeTiming();
    }
    state.counters["cpu_ms_per_frame"] = processor * 1000.0 / double(state.iterations());
    // What the last frame drew, to show that the interface's quads were drawn: their vertices, six a quad.
    uint32_t vertices = 0;
    for (const bgfx::DrawRecord& draw : bgfx::getDrawLog().draws)
        vertices += draw.numVertices;
    state.counters["vertices_drawn"] = double(vertices);
}
BENCHMARK(BM_FrameWith1000InterfaceQuadsRecording)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame on OpenGL, with the back end's execution of it.
void BM_FrameWith1000InterfaceQuadsOpenGL(benchmark::State& state)
{
    FrameScene scene(true);
    if (!scene.Started())
    {
        state.SkipWithError("no OpenGL here");
        return;
    }
    for (auto _ : state)
    {
        scene.Render();
        zarninternal::Frame();
    }
}
BENCHMARK(BM_FrameWith1000InterfaceQuadsOpenGL)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
