#pragma once
// A started game for benchmarks, over a scratch install: the source tree's data (the build's shaders and
// assets) with the scratch data folder mounted last, so that a script written there is the one read and what
// the game writes stays in it. On OpenGL it draws into a hidden window of SDL's offscreen driver, or into a
// shown window on the display, as the client does (SDL's display driver, X11 under Xvfb; the offscreen driver
// when there is no display).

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

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace benchsupport
{

enum class Backend
{
    Recording,
    OffscreenGl,
    DisplayGl,
};

// SDL's video on the display when there is one, else on the offscreen driver; once for the process, as the GL
// driver keeps its memory until it is unloaded.
inline bool StartDisplayVideo()
{
    static const bool sVideo = []
    {
        if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
            ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }();
    return sVideo;
}

// The GPU layer on OpenGL in a shown window of the display's size, without waiting for the display's refresh.
inline bool StartDisplayGl(const char* title, uint16_t width, uint16_t height, SDL_Window*& window)
{
    if (!StartDisplayVideo())
        return false;
    // As the game makes its window: with depth and stencil, the world can be drawn straight into it.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    window = SDL_CreateWindow(title, 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (window == nullptr)
        return false;
    bgfx::Init init;
    init.type = bgfx::RendererType::OpenGL;
    init.platformData.nwh = window;
    init.resolution.width = width;
    init.resolution.height = height;
    init.resolution.reset = BGFX_RESET_NONE;
    return bgfx::init(init);
}

class BenchGame
{
public:
    // script: the text of the install's own "scripts/main.lua", or null to run the source tree's.
    BenchGame(const std::string& name, bool openGl, uint16_t width, uint16_t height, const char* script)
        : BenchGame(name, openGl ? Backend::OffscreenGl : Backend::Recording, width, height, script)
    {
    }
    BenchGame(const std::string& name, Backend backend, uint16_t width, uint16_t height, const char* script)
    {
        // A folder of this process's own, and HOME and the Steam user pointed away from the machine's: benchmarks
        // of other processes (or another run of this one) write their own main scripts and options under their
        // names, and a game that read those, or joined another's lobby, would measure someone else's scene.
        std::string folder = (std::filesystem::temp_directory_path() / (name + ".XXXXXX")).string();
        if (::mkdtemp(folder.data()) == nullptr)
            return;
        mFolder = folder;
        ::setenv("HOME", (mFolder / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (mFolder / "home" / "data").c_str(), 1);
        ::unsetenv("XDG_DOCUMENTS_DIR");
        ::unsetenv("ZARN_STEAM_BROKER");
        ::setenv("ZARN_STEAM_USER_ID", "76561197960500001", 1);
        std::filesystem::create_directories(mFolder / "home");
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
        if (backend == Backend::OffscreenGl)
        {
            const gfxtest::OffscreenGl gl = gfxtest::StartOffscreenGl(name.c_str(), width, height, nullptr);
            mWindow = gl.window;
            started = gl.started;
        }
        else if (backend == Backend::DisplayGl)
        {
            started = StartDisplayGl(name.c_str(), width, height, mWindow);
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
        if (mFolder.empty())
            return;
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
