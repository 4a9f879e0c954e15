/*
 * Brings the application from process start to the game's own initialisation. The game first
 * adjusts a set of window settings; these are turned into limits and rectangles in the shared
 * window state, from which the main window is made and measured. The graphics layer is then
 * started on that window, followed by the engine, a few logo frames, the system cursors and
 * finally CB_Init. The order matters: the window limits must be stored before the windowed
 * rectangle is fitted, and the window must exist before the borderless size and the graphics
 * resolution are known. A failing step ends the start-up with a non-zero code.
 */
#include "zarn/app_main.h"

#include "platform/gfx/bgfx.h"
#include "zarn/bgfx_callback.h"
#include "zarn/controller_inputs.h"
#include "zarn/cursors.h"
#include "zarn/engine.h"
#include "zarn/frame_pacing.h"
#include "zarn/game_callbacks.h"
#include "zarn/launch_options.h"
#include "zarn/render_device.h"
#include "zarn/startup_logo.h"
#include "zarn/views.h"
#include "zarn/window_fit.h"
#include "zarn/window_state.h"
#include "zarn_sys/log_print.h"

#include <SDL.h>

#include <algorithm>

namespace
{

constexpr uint32_t kSdlInitFlags = 0x7221; // timer, video, joystick, haptic, game controller, events
constexpr int32_t kMinWindowWidth = 64;
constexpr int32_t kMinWindowHeight = 36;
constexpr int32_t kMaxWindowSide = 50000;
// SDL's window position value for "centred on display 0"; it is passed as x and y in place of
// coordinates.
constexpr int32_t kCentredOnDisplay0 = 0x2FFF0000;
constexpr int32_t kStartupLogoFrames = 5;
constexpr uint32_t kResetFlags = BGFX_RESET_HIDPI | BGFX_RESET_FLIP_AFTER_RENDER | BGFX_RESET_FLUSH_AFTER_RENDER;

// Called before SDL_Init, because SDL reads some hints only while its subsystems start.
void SetHints()
{
    // The click that gives the window focus is also delivered as a normal mouse click.
    SDL_SetHint("SDL_MOUSE_FOCUS_CLICKTHROUGH", "1");
    SDL_SetHint("SDL_VIDEO_MINIMIZE_ON_FOCUS_LOSS", "0");
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    SDL_SetHint("SDL_HINT_FORCE_RAISEWINDOW", "1");
    if (zarn::HasLaunchOption("no_xinput"))
        SDL_SetHint("SDL_XINPUT_ENABLED", "0");
    SDL_SetHint("SDL_IOS_ORIENTATIONS", "LandscapeLeft LandscapeRight");
}

// Displays whose mode cannot be read are skipped; the result is 0 when none can be.
int32_t LargestDisplayHeight()
{
    int32_t largest = 0;
    const int displays = SDL_GetNumVideoDisplays();
    for (int i = 0; i < displays; ++i)
    {
        SDL_DisplayMode mode;
        if (SDL_GetCurrentDisplayMode(i, &mode) == 0)
            largest = std::max(largest, static_cast<int32_t>(mode.h));
    }
    return largest;
}

// Copies the game's limits into the shared window state, where PlaceWindowedRect reads the aspect
// range.
void StoreWindowLimits(const WindowSettings& settings)
{
    zarninternal::WindowState& state = zarninternal::GetWindowState();
    // The two aspects are accepted in either order: 2.4 and 1.6 are stored as minimum 1.6 and
    // maximum 2.4.
    state.minAspect = std::min(settings.minAspect, settings.maxAspect);
    state.maxAspect = std::max(settings.minAspect, settings.maxAspect);
    state.vsync = settings.vsync;
    // A limit below 1 means the game set none, and the tallest display's height is used instead.
    state.requestedMaxYResolution =
        settings.maxVerticalResolution >= 1 ? settings.maxVerticalResolution : LargestDisplayHeight();
}

// The first display whose usable bounds the windowed rect meets, or -1. An unset position lies on no display.
int WindowedRectDisplay(const WindowRect& rect, SDL_Rect& usable)
{
    if (!rect.HasPosition())
        return -1;
    const SDL_Rect window{rect.x, rect.y, rect.width, rect.height};
    const int displays = SDL_GetNumVideoDisplays();
    // The query writes to usable for each display tried, so after a result of -1 it may hold the
    // bounds of a display that the window does not meet.
    for (int i = 0; i < displays; ++i)
        if (SDL_GetDisplayUsableBounds(i, &usable) == 0 && SDL_HasIntersection(&usable, &window))
            return i;
    return -1;
}

// The window comes up within the usable bounds of its display, at a size that keeping its aspect does not
// widen past them.
void PlaceWindowedRect(WindowRect& rect)
{
    const zarninternal::WindowState& state = zarninternal::GetWindowState();
    // The size is clamped before the search, since SDL treats a rectangle without area as meeting
    // nothing.
    rect.width = std::clamp(rect.width, kMinWindowWidth, kMaxWindowSide);
    rect.height = std::clamp(rect.height, kMinWindowHeight, kMaxWindowSide);
    SDL_Rect usable{0, 0, rect.width, rect.height};
    if (WindowedRectDisplay(rect, usable) < 0)
    {
        // Discards whatever the failed search left behind. If display 0 cannot be queried either,
        // the window's own size serves as the bounds.
        usable = SDL_Rect{0, 0, rect.width, rect.height};
        SDL_GetDisplayUsableBounds(0, &usable);
        rect.x = kCentredOnDisplay0;
        rect.y = kCentredOnDisplay0;
    }
    zarninternal::FitWindowToDisplay(rect.width, rect.height, usable.w, usable.h, state.minAspect, state.maxAspect);
}

// Learns the size and position of a maximised window by creating a hidden one, reading its
// geometry into the window state and destroying it. False means that no window could be created,
// which ends the start-up.
bool ProbeMaximisedGeometry(const WindowRect& windowed)
{
    SDL_Window* probe =
        SDL_CreateWindow("test", windowed.x, windowed.y, 1280, 720,
                         SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_ALLOW_HIGHDPI);
    if (probe == nullptr)
        return false;
    zarninternal::WindowState& state = zarninternal::GetWindowState();
    SDL_GetWindowSize(probe, &state.maximisedWidth, &state.maximisedHeight);
    SDL_GetWindowPosition(probe, &state.maximisedX, &state.maximisedY);
    SDL_MinimizeWindow(probe);
    SDL_DestroyWindow(probe);
    return true;
}

// An OpenGL window where a GL context can be had (the graphics layer then renders with OpenGL), otherwise a
// plain one (the layer then records).
SDL_Window* CreateMainWindow(const WindowRect& selected)
{
    const uint32_t flags = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    // With a depth and a stencil plane of the frame buffers' own sizes, the GL back end can draw the world
    // straight into the window.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    // SDL applies these attributes when it creates an OpenGL window, so both must be set before
    // the call below.
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* window =
        SDL_CreateWindow(zarn::CB_GetAppName(), selected.x, selected.y, 1280, 720, flags | SDL_WINDOW_OPENGL);
    if (window != nullptr)
        return window;
    zarn::LogPrint("No OpenGL window (%s); drawing without a GPU\n", SDL_GetError());
    // The failure has been logged and handled; left in place, it would turn up again in the
    // pending error check of InitApplication.
    SDL_ClearError();
    return SDL_CreateWindow(zarn::CB_GetAppName(), selected.x, selected.y, 1280, 720, flags);
}

// Switches the window to desktop fullscreen to read its drawable size, which is in pixels and can
// differ from the window size on high-DPI displays. The window goes back to windowed unless
// fullscreen was asked for.
void MeasureBorderlessSize(SDL_Window* window, bool fullscreen)
{
    zarninternal::WindowState& state = zarninternal::GetWindowState();
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_GL_GetDrawableSize(window, &state.borderless.width, &state.borderless.height);
    if (!fullscreen)
        SDL_SetWindowFullscreen(window, 0);
}

// Options that bgfx needs at start-up are written into init, while the debug flags are returned,
// since the caller can apply them only once bgfx is running. The logging options read here take
// effect at once.
uint32_t ApplyGraphicsLaunchOptions(bgfx::Init& init)
{
    uint32_t debugFlags = BGFX_DEBUG_NONE;
    if (zarn::HasLaunchOption("bgfxdebug"))
    {
        zarn::EnableLoggingOption(zarn::LoggingOption_VerboseBGFX);
        init.debug = true;
        debugFlags |= BGFX_DEBUG_TEXT;
    }
    if (zarn::HasLaunchOption("bgfxwireframe"))
        debugFlags |= BGFX_DEBUG_WIREFRAME;
    // IFH is bgfx's "infinitely fast hardware" test: draw calls are not submitted to the driver,
    // which leaves the CPU cost to be measured.
    if (zarn::HasLaunchOption("bgfxifh"))
        debugFlags |= BGFX_DEBUG_IFH;
    if (zarn::HasLaunchOption("verbosefileio"))
        zarn::EnableLoggingOption(zarn::LoggingOption_VerboseFileIO);
    if (zarn::HasLaunchOption("verbosenetwork"))
        zarn::EnableLoggingOption(zarn::LoggingOption_VerboseNetwork);
    if (zarn::HasLaunchOption("superverbosenetwork"))
        zarn::EnableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork);
    if (zarn::HasLaunchOption("bgfxprofile"))
    {
        init.profile = true;
        debugFlags |= BGFX_DEBUG_PROFILER;
    }
    return debugFlags;
}

void LogDisplays()
{
    const int displays = SDL_GetNumVideoDisplays();
    for (int i = 0; i < displays; ++i)
    {
        // Zeroed so that a display whose bounds cannot be read is logged with zeros.
        SDL_Rect usable{};
        SDL_GetDisplayUsableBounds(i, &usable);
        zarn::LogPrint("Found display %d at (%d, %d) of size %dx%d\n", i, usable.x, usable.y, usable.w, usable.h);
    }
}

} // namespace

// Returns a StartupError code, the non-zero result of AppPreInit, or, when all steps succeed, the
// result of CB_Init.
int32_t InitApplication(int argc, char** argv)
{
    zarn::PreInitialize(argc, argv);
    SetHints();
    if (SDL_Init(kSdlInitFlags) != 0)
        return StartupError_SdlInit;
    zarninternal::SetControllerInputs(new SdlControllerInputs());

    // Filled with the current engine values first, so that whatever AppPreInit leaves alone keeps
    // its present setting.
    WindowSettings settings;
    settings.minAspect = zarninternal::GetWindowState().minAspect;
    settings.maxAspect = zarninternal::GetWindowState().maxAspect;
    settings.frameRateCap = zarn::GetFrameRateCap();
    settings.preciseFramePacing = zarn::GetPreciseFramePacing();
    // The game can stop the start-up here, before a window exists; its code is passed on
    // unchanged.
    const int32_t preInitResult = AppPreInit(argc, argv, settings);
    if (preInitResult != 0)
        return preInitResult;

    zarn::SetFrameRateCap(settings.frameRateCap);
    zarn::SetPreciseFramePacing(settings.preciseFramePacing);
    zarn::LogPrint("Platform: Windows\n");
    StoreWindowLimits(settings);

    zarninternal::WindowState& state = zarninternal::GetWindowState();
    state.windowed = settings.windowed;
    // The mode is forced after the copy, whatever the settings held: 0 marks the windowed
    // rectangle and 1 the borderless one. RequestVideoMode later receives the mode of the selected
    // one.
    state.windowed.mode = 0;
    state.borderless = settings.borderless;
    state.borderless.mode = 1;
    PlaceWindowedRect(state.windowed);

    if (!ProbeMaximisedGeometry(state.windowed))
        return StartupError_CreateWindow;
    // A reference: the borderless size is measured once the window exists.
    const WindowRect& selected = settings.fullscreen ? state.borderless : state.windowed;
    SDL_Window* window = CreateMainWindow(selected);
    if (window == nullptr)
        return StartupError_CreateWindow;
    zarninternal::SetMainWindow(window);

    MeasureBorderlessSize(window, settings.fullscreen);
    zarninternal::SetScaling();
    // The stored sizes are divided by the scale and truncated: a width of 1920 at a scale of 1.5
    // asks SDL for 1280.
    SDL_SetWindowSize(window, static_cast<int>(selected.width / state.scale),
                      static_cast<int>(selected.height / state.scale));
    if (settings.fullscreen)
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    // SDL keeps its last error until it is cleared, so this can pick up a failure from an earlier
    // call whose result was not tested. It is logged and does not stop the start-up.
    const char* pendingError = SDL_GetError();
    if (pendingError != nullptr && pendingError[0] != '\0')
    {
        zarn::LogPrint("SDL: %s (Line %d)\n", pendingError, 890);
        SDL_ClearError();
    }
    SDL_SetWindowMinimumSize(window, kMinWindowWidth, kMinWindowHeight);
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);

    bgfx::Init init;
    // Count is bgfx's way of asking it to choose the renderer itself.
    init.type = bgfx::RendererType::Count;
    init.resolution.width = static_cast<uint32_t>(selected.width);
    init.resolution.height = static_cast<uint32_t>(selected.height);
    init.resolution.reset = kResetFlags;
    if (state.vsync)
        init.resolution.reset |= BGFX_RESET_VSYNC;
    // A window that is hidden or minimised at this point starts with rendering suspended.
    if ((SDL_GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0)
        init.resolution.reset |= BGFX_RESET_SUSPEND;
    init.resolution.numBackBuffers = 1;
    init.platformData.nwh = window;
    init.callback = zarn::GetBgfxCallback();
    // Has to run before bgfx::init, because it may set init.debug and init.profile.
    const uint32_t debugFlags = ApplyGraphicsLaunchOptions(init);

    zarn::LogPrint("Initializing bgfx...\n");
    if (!bgfx::init(init))
    {
        zarn::LogPrint("FAILED graphics init!\n");
        return StartupError_Graphics;
    }
    zarninternal::SetRenderDeviceRunning(true);
    if (!zarn::CB_CheckCaps())
    {
        zarn::LogPrint("FAILED caps check!\n");
        return StartupError_Graphics;
    }
    bgfx::setDebug(debugFlags);
    // Initialisation can succeed with the renderer that draws nothing, so this case is tested
    // separately and treated as a failure.
    if (bgfx::getRendererType() == bgfx::RendererType::Noop)
    {
        zarn::LogPrint("FAILED! No compatible renderer found.\n");
        return StartupError_Graphics;
    }

    zarn::LogPrint("Initializing zarn...\n");
    if (!zarn::Initialize())
    {
        zarn::LogPrint("FAILED!\n");
        return StartupError_Graphics;
    }

    zarn::RequestVideoMode(selected.mode);
    bgfx::setViewClear(0, BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH | BGFX_CLEAR_STENCIL, 0, 1.0f, 0);
    zarn::SetViewRect(0, 0, static_cast<uint32_t>(selected.width), static_cast<uint32_t>(selected.height));
    // Makes bgfx process view 0, and so clear it, even when nothing is drawn to it.
    bgfx::touch(0);

    zarninternal::BuildStartupLogoLayout();
    zarninternal::LoadStartupLogo(settings.logoPath);
    // The logo is drawn anew for each of the five frames, before the game's own initialisation
    // runs.
    for (int32_t i = 0; i < kStartupLogoFrames; ++i)
    {
        DrawStartupLogo();
        zarninternal::Frame();
    }

    LogDisplays();
    zarninternal::AddSystemCursor("SYSTEM_ARROW", SDL_SYSTEM_CURSOR_ARROW);
    zarninternal::AddSystemCursor("SYSTEM_HAND", SDL_SYSTEM_CURSOR_HAND);
    SDL_HideWindow(window);
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);

    return CB_Init(argc, argv);
}
