// The bundled sample scene's whole frame on the recording back end: input, the simulation's ticks (its
// scripts, physics, animation and particles) and the game's render step, with the character walking back and
// forth so that the camera, the interface and the world all change. Timed in the main thread's processor time,
// without the back end's execution of the frame, which the engine does after the game's update.

#include "gamelib/dusk_hollow_game.h"
#include "platform/gfx/bgfx.h"
#include "platform/gfx/draw_log.h"
#include "renderlib/default_uniforms.h"
#include "renderlib/draw_state_staging.h"
#include "simlib/entity_manager.h"
#include "simlib/simulation.h"
#include "thread_clock.h"
#include "util/logger.h"
#include "zarn/engine.h"
#include "zarn/input_event.h"
#include "zarn/views.h"
#include "zarn/window_state.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace
{

constexpr uint16_t kWidth = 1280;
constexpr uint16_t kHeight = 720;
constexpr float kFrameSeconds = 1.0f / 60.0f;
// The engine's codes of the keys that walk the character left and right.
constexpr int32_t kKeyA = 60;
constexpr int32_t kKeyD = 63;
// Frames of each walk before the character turns round.
constexpr int kWalkFrames = 120;

// A started game over a scratch install that runs the sample data's scripts and assets.
class SampleScene
{
public:
    SampleScene()
    {
        mFolder = std::filesystem::temp_directory_path() / "sample_scene_bench";
        std::filesystem::create_directories(mFolder / "bin");
        std::filesystem::create_directories(mFolder / "data");
        std::filesystem::create_directories(mFolder / "log");
        mPrevious = std::filesystem::current_path();
        std::filesystem::current_path(mFolder / "bin");

        char program[] = "bench";
        char* argv[] = {program};
        zarn::PreInitialize(1, argv);
        bgfx::Init init;
        init.type = bgfx::RendererType::Direct3D11;
        if (!bgfx::init(init) || !zarn::Initialize())
            return;
        mGpuStarted = true;
        zarn::InitSys();
        // The sample data with the build's shaders and assets; the scratch data folder, mounted last, takes what
        // the game writes.
        zarn::MountDirectory(ZARN_SOURCE_DIR "/data", nullptr, false);
        zarn::MountDirectory((mFolder / "data").c_str(), nullptr, false);
        zarn::MountDirectory((mFolder / "log").c_str(), "LOGGING", false);
        mLogger = std::make_unique<cLogger>();
        mLogger->mConsoleThreshold = 3;
        gLogger = mLogger.get();
        DrawStateStaging::ResetStaging();
        DefaultUniforms::InitSamplers();
        zarninternal::GetWindowState().windowed.width = kWidth;
        zarninternal::GetWindowState().windowed.height = kHeight;
        mGame = std::make_unique<cDuskHollowGame>(1, argv);
        gGame = mGame.get();
        if (!mGame->Initialize(0, kWidth, kHeight) || !mGame->StartPlaying())
            return;
        // The scripts' Start runs on the first frames of play; a few seconds' worth bounds the wait.
        for (int i = 0; i < 300 && mGame->GetSimulation()->GetEntityManager()->GetEntities().size() < 4; ++i)
            if (!Frame())
                return;
        mStarted = mGame->GetSimulation()->GetEntityManager()->GetEntities().size() >= 4;
    }
    ~SampleScene()
    {
        mGame.reset();
        gGame = nullptr;
        if (mGpuStarted)
        {
            DefaultUniforms::ReleaseDefaultUniforms();
            zarn::Shutdown();
            bgfx::shutdown();
        }
        gLogger = nullptr;
        zarninternal::GetWindowState() = zarninternal::WindowState{};
        zarn::UnmountAll();
        std::filesystem::current_path(mPrevious);
        std::filesystem::remove_all(mFolder);
    }
    SampleScene(const SampleScene&) = delete;
    SampleScene& operator=(const SampleScene&) = delete;

    bool Started() const { return mStarted; }
    size_t Entities() const { return mGame->GetSimulation()->GetEntityManager()->GetEntities().size(); }

    // One main-loop iteration as the engine's update makes it, the walking key changed first when its time has
    // come; false once the game asked to quit.
    bool Frame()
    {
        if (mFrames % kWalkFrames == 0)
        {
            const bool right = (mFrames / kWalkFrames) % 2 == 0;
            mGame->QueueInputEvent(InputEvent::MakeKey(InputEventType::KeyboardKeyUp, right ? kKeyA : kKeyD, 0));
            mGame->QueueInputEvent(InputEvent::MakeKey(InputEventType::KeyboardKeyDown, right ? kKeyD : kKeyA, 0));
        }
        ++mFrames;
        zarn::SetViewRect(0, 0, kWidth, kHeight);
        mGame->ProcessInput(kFrameSeconds);
        if (!mGame->cApplication::Update(kFrameSeconds))
            return false;
        mGame->Render(kFrameSeconds);
        return true;
    }

private:
    std::filesystem::path mFolder;
    std::filesystem::path mPrevious;
    bool mGpuStarted = false;
    bool mStarted = false;
    long mFrames = 0;
    std::unique_ptr<cLogger> mLogger;
    std::unique_ptr<cDuskHollowGame> mGame;
};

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

} // namespace
