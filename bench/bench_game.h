#pragma once
// A started game for benchmarks, over a scratch install: the source tree's data (the build's shaders and
// assets) with the scratch data folder mounted last, so that a script written there is the one read and what
// the game writes stays in it. On OpenGL it draws into a window of SDL's offscreen driver.

#include "gamelib/dusk_hollow_game.h"
#include "platform/gfx/bgfx.h"
#include "platform/gfx/tests/offscreen_gl.h"
#include "renderlib/default_uniforms.h"
#include "renderlib/draw_state_staging.h"
#include "util/logger.h"
#include "zarn/engine.h"
#include "zarn/window_state.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace benchsupport
{

class BenchGame
{
public:
    // script: the text of the install's own "scripts/main.lua", or null to run the source tree's.
    BenchGame(const std::string& name, bool openGl, uint16_t width, uint16_t height, const char* script)
    {
        mFolder = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(mFolder / "bin");
        std::filesystem::create_directories(mFolder / "data");
        std::filesystem::create_directories(mFolder / "log");
        if (script != nullptr)
        {
            std::filesystem::create_directories(mFolder / "data" / "scripts");
            std::ofstream(mFolder / "data" / "scripts" / "main.lua") << script;
        }
        mPrevious = std::filesystem::current_path();
        std::filesystem::current_path(mFolder / "bin");

        char program[] = "bench";
        char* argv[] = {program};
        zarn::PreInitialize(1, argv);
        bool started = false;
        if (openGl)
        {
            const gfxtest::OffscreenGl gl = gfxtest::StartOffscreenGl(name.c_str(), width, height, nullptr);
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
        zarn::MountDirectory(ZARN_SOURCE_DIR "/data", nullptr, false);
        zarn::MountDirectory((mFolder / "data").c_str(), nullptr, false);
        zarn::MountDirectory((mFolder / "log").c_str(), "LOGGING", false);
        mLogger = std::make_unique<cLogger>();
        mLogger->mConsoleThreshold = 3;
        gLogger = mLogger.get();
        DrawStateStaging::ResetStaging();
        DefaultUniforms::InitSamplers();
        // The window's size as the start-up records it: the world's viewport is centred in it.
        zarninternal::GetWindowState().windowed.width = width;
        zarninternal::GetWindowState().windowed.height = height;
        mGame = std::make_unique<cDuskHollowGame>(1, argv);
        gGame = mGame.get();
        mStarted = mGame->Initialize(0, width, height) && mGame->StartPlaying();
    }
    ~BenchGame()
    {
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
    BenchGame(const BenchGame&) = delete;
    BenchGame& operator=(const BenchGame&) = delete;

    // The game started and plays.
    bool Started() const { return mStarted; }
    cDuskHollowGame& Game() { return *mGame; }
    const cDuskHollowGame& Game() const { return *mGame; }

private:
    std::filesystem::path mFolder;
    std::filesystem::path mPrevious;
    SDL_Window* mWindow = nullptr;
    bool mGpuStarted = false;
    bool mStarted = false;
    std::unique_ptr<cLogger> mLogger;
    std::unique_ptr<cDuskHollowGame> mGame;
};

} // namespace benchsupport
