/*
 * Runs the process from Main's entry to its exit code. Main installs the signal handlers and calls
 * InitApplication, whose result picks one of two paths: zero leads to the frame loop and the full
 * Shutdown, anything else to an error message and a reduced teardown. Both paths meet again at the
 * window and the log, with AppShutdownLogging after the last message is printed. The loop ends
 * only through the quit request, polled once per frame.
 */
#include "zarn/app_main.h"

#include "platform/gfx/bgfx.h"
#include "systemlib/profiler.h"
#include "util/debugger.h"
#include "zarn/broken_pipes.h"
#include "zarn/controller_inputs.h"
#include "zarn/crash_handlers.h"
#include "zarn/cursors.h"
#include "zarn/engine.h"
#include "zarn/event_pump.h"
#include "zarn/game_callbacks.h"
#include "zarn/loading_thread.h"
#include "zarn/quit_request.h"
#include "zarn/render_device.h"
#include "zarn/startup_logo.h"
#include "zarn/window_state.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/log_print.h"

#include <SDL.h>

#include <chrono>
#include <thread>

namespace
{

void ShowStartupError(int32_t code)
{
    // The two SDL cases show SDL's own error text without a parent window; a code with no case,
    // such as StartupError_Graphics, gets the general message.
    switch (code)
    {
    case StartupError_SdlInit:
        zarninternal::ShowMessageBox("SDL Init Error", SDL_GetError(), nullptr);
        break;
    case StartupError_CreateWindow:
        zarninternal::ShowMessageBox("SDL CreateWindow Error", SDL_GetError(), nullptr);
        break;
    case StartupError_Platform:
        zarninternal::ShowMessageBox("Error", "Steam needs to be running to be able to start this game.",
                                     zarninternal::GetMainWindow());
        break;
    default:
        zarninternal::ShowMessageBox("Error", "Unable to initialize the game. See logs.",
                                     zarninternal::GetMainWindow());
        break;
    }
}

void RunMainLoop()
{
    // The test comes after the body, so one frame runs even when quitting was requested during
    // start-up.
    do
    {
        PumpEvents();
        CB_Update();
        zarninternal::Frame();
        {
            ZARN_PROFILE_SCOPE("CB_ProfileFrameEnd");
        }
        // Out of the foreground each pass gives up at least 30 ms, which holds the loop to about
        // 33 frames a second.
        if (zarninternal::GetForegroundState() != ForegroundState_Foreground)
        {
            ZARN_PROFILE_SCOPE("sleep_for 30ms");
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    } while (!zarninternal::IsQuitRequested());
}

void Shutdown()
{
    AppShutdown();
    // Cleared right after the delete, so that no later step of the shutdown can fetch a dangling
    // pointer.
    delete zarninternal::GetControllerInputs();
    zarninternal::SetControllerInputs(nullptr);
    zarninternal::FreeAllCursors();
    zarn::LogPrint("Shutting down zarn...\n");
    zarn::Shutdown();
    zarn::LogPrint("Unmounting all mount points...\n");
    zarn::UnmountAll();
    zarn::LogPrint("Shutting down bgfx...\n");
    bgfx::shutdown();
    zarninternal::SetRenderDeviceRunning(false);
    SDL_Quit();
}

} // namespace

int Main(int argc, char** argv)
{
    // Before anything else, so that a terminate request during start-up still ends in an orderly shutdown.
    zarninternal::InstallQuitSignalHandlers();
    zarninternal::InstallBrokenPipeHandler();
    if (!zarn::IsDebuggerAttached())
        zarninternal::InstallCrashHandlers();

    const int32_t code = InitApplication(argc, argv);
    if (code != 0)
    {
        // A true result suppresses the built-in message box, which is only the fallback.
        if (!zarn::CB_ShowInitError(code))
            ShowStartupError(code);
        AppShutdown();
        // The rest of the engine stays as the failure left it, but no thread of it outlives Main.
        zarninternal::StopLoadingThread();
    }
    else
    {
        SDL_SetWindowTitle(zarninternal::GetMainWindow(), zarn::CB_GetAppName());
        zarninternal::WaitForStartupLogoDeadline();
        zarninternal::ReleaseStartupLogo();
        RunMainLoop();
        Shutdown();
    }

    if (SDL_Window* window = zarninternal::GetMainWindow())
    {
        zarn::LogPrint("Destroying window\n");
        SDL_DestroyWindow(window);
        zarninternal::SetMainWindow(nullptr);
    }
    AppShutdownLogging();
    // The || binds tighter than ?:, so a failed start-up and a quit flagged as a failure both give
    // 1.
    return code != 0 || zarninternal::IsQuitOnFailure() ? 1 : 0;
}
