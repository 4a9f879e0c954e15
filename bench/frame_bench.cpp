// The game's whole frame: an empty world with 1,000 interface quads, each an interface node adding one quad to
// the batcher, drawn by the game's own render step. On the recording back end the game's processor time for the
// frame is measured apart from the back end's execution of it; on the OpenGL back end (SDL's offscreen driver,
// Mesa) the frame with its execution is timed.

#include "game/render/batcher.h"
#include "game/render/scene_graph_node.h"
#include "game/render/ui_render_asset_manager.h"
#include "gamelib/dusk_hollow_game.h"
#include "gamelib/game_renderer.h"
#include "platform/gfx/bgfx.h"
#include "platform/gfx/draw_log.h"
#include "platform/gfx/tests/offscreen_gl.h"
#include "renderlib/default_uniforms.h"
#include "renderlib/draw_state_staging.h"
#include "thread_clock.h"
#include "util/logger.h"
#include "zarn/engine.h"
#include "zarn/views.h"
#include "zarn/window_state.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>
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
    {
        mFolder = std::filesystem::temp_directory_path() / (openGl ? "frame_bench_gl" : "frame_bench");
        std::filesystem::create_directories(mFolder / "bin");
        std::filesystem::create_directories(mFolder / "data" / "scripts");
        std::filesystem::create_directories(mFolder / "log");
        std::ofstream(mFolder / "data" / "scripts" / "main.lua") << kScript;
        mPrevious = std::filesystem::current_path();
        std::filesystem::current_path(mFolder / "bin");

        char program[] = "bench";
        char* argv[] = {program};
        zarn::PreInitialize(1, argv);
        bool started = false;
        if (openGl)
        {
            const gfxtest::OffscreenGl gl = gfxtest::StartOffscreenGl("frame bench", kWidth, kHeight, nullptr);
            mWindow = gl.window;
            started = gl.started;
        }
        else
        {
            bgfx::Init init;
            init.type = bgfx::RendererType::Direct3D11;
            started = bgfx::init(init);
        }
        if (!started || !zarn::Initialize())
            return;
        mGpuStarted = true;
        zarn::InitSys();
        // The build's shaders under the scratch install, which is mounted last so that its script is the one
        // read and what the game writes stays in it.
        zarn::MountDirectory(ZARN_SOURCE_DIR "/data", nullptr, false);
        zarn::MountDirectory((mFolder / "data").c_str(), nullptr, false);
        zarn::MountDirectory((mFolder / "log").c_str(), "LOGGING", false);
        mLogger = std::make_unique<cLogger>();
        mLogger->mConsoleThreshold = 3;
        gLogger = mLogger.get();
        DrawStateStaging::ResetStaging();
        DefaultUniforms::InitSamplers();
        // The window's size as the start-up records it: the world's viewport is centred in it.
        zarninternal::GetWindowState().windowed.width = kWidth;
        zarninternal::GetWindowState().windowed.height = kHeight;
        mGame = std::make_unique<cDuskHollowGame>(1, argv);
        gGame = mGame.get();
        if (!mGame->Initialize(0, kWidth, kHeight) || !mGame->StartPlaying())
            return;
        for (int i = 0; i < kQuads; ++i)
        {
            mNodes.push_back(std::make_unique<QuadNode>(i));
            mGame->GetUISceneGraph()->AddChild(mNodes.back().get(), -1);
        }
        mStarted = true;
    }
    ~FrameScene()
    {
        mNodes.clear();
        mGame.reset();
        gGame = nullptr;
        if (mGpuStarted)
        {
            DefaultUniforms::ReleaseDefaultUniforms();
            zarn::Shutdown();
            bgfx::shutdown();
        }
        if (mWindow != nullptr)
            SDL_DestroyWindow(mWindow);
        gLogger = nullptr;
        zarninternal::GetWindowState() = zarninternal::WindowState{};
        zarn::UnmountAll();
        std::filesystem::current_path(mPrevious);
        std::filesystem::remove_all(mFolder);
    }
    bool Started() const { return mStarted; }
    // One render step as the main loop makes it: the event pump sets the back buffer's rectangle first.
    void Render()
    {
        zarn::SetViewRect(0, 0, kWidth, kHeight);
        mGame->Render(1.0f / 60.0f);
    }

private:
    std::filesystem::path mFolder;
    std::filesystem::path mPrevious;
    SDL_Window* mWindow = nullptr;
    bool mGpuStarted = false;
    bool mStarted = false;
    std::unique_ptr<cLogger> mLogger;
    std::unique_ptr<cDuskHollowGame> mGame;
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
