/*
 * Gathers changes to the window mode, the vertical resolution limit and vsync in the shared window
 * state and carries them out in UpdateVideoMode. A pending request changes the SDL window first;
 * then SetScaling runs, and if the state is marked dirty, bgfx is reset where size, flags or mode
 * differ and the game is told. The setters only store values, so nothing changes on screen before
 * the next update. UpdateMouseGrab works from the same state but is a separate step.
 */
#include "zarn/video_mode.h"

#include "platform/gfx/bgfx.h"
#include "zarn/game_callbacks.h"
#include "zarn/window_fit.h"
#include "zarn/window_state.h"
#include "zarn_sys/assert.h"
#include "zarn_sys/log_print.h"

#include <SDL.h>

#include <algorithm>

namespace
{

constexpr int32_t kMinMaxYResolution = 720;
constexpr int32_t kDefaultWindowedWidth = 1600;
constexpr int32_t kDefaultWindowedHeight = 900;
constexpr int32_t kCentredOnDisplay0 = 0x2FFF0000;
constexpr int32_t kTitleStripHeight = 10;
constexpr uint32_t kBaseResetFlags = BGFX_RESET_HIDPI | BGFX_RESET_FLIP_AFTER_RENDER | BGFX_RESET_FLUSH_AFTER_RENDER;

// A missing window does not count as hidden, so it does not suspend rendering.
bool IsHiddenOrMinimised(SDL_Window* window)
{
    return window != nullptr && (SDL_GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
}

// The title bar must land on some display, or the player could not drag the window back.
bool TopStripIsOnSomeDisplay(int32_t x, int32_t y, int32_t width)
{
    const SDL_Rect strip{x, y, width, kTitleStripHeight};
    const int displays = SDL_GetNumVideoDisplays();
    for (int i = 0; i < displays; ++i)
    {
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(i, &usable) == 0 && SDL_HasIntersection(&usable, &strip))
            return true;
    }
    return false;
}

void ApplyWindowedRequest(SDL_Window* window, const WindowRect& request)
{
    zarninternal::WindowState& state = zarninternal::GetWindowState();
    // A request with a zero width or height keeps the remembered windowed rectangle, and with it
    // the earlier size and place.
    if (request.width != 0 && request.height != 0)
        state.windowed = WindowRect{request.x, request.y, request.width, request.height, 0};

    // Noted before the switch, since the off-screen check below applies only on the way out of
    // fullscreen.
    const bool wasFullscreen = zarninternal::IsMainWindowFullscreen();
    if (wasFullscreen)
    {
        SDL_SetWindowFullscreen(window, 0);
        SDL_RestoreWindow(window);
    }

    zarninternal::SetScaling();
    const WindowRect& rect = zarninternal::GetCurrentRect();
    // The rectangle is divided by the scale to get SDL's window size: 1920 at a scale of 1.5 gives
    // 1280. The log line multiplies back.
    int32_t width = static_cast<int32_t>(rect.width / state.scale);
    int32_t height = static_cast<int32_t>(rect.height / state.scale);
    if (width == 0)
        width = kDefaultWindowedWidth;
    if (height == 0)
        height = kDefaultWindowedHeight;

    int32_t currentX = 0;
    int32_t currentY = 0;
    SDL_GetWindowPosition(window, &currentX, &currentY);
    int32_t x = currentX;
    int32_t y = currentY;
    if (state.windowed.HasPosition())
    {
        x = state.windowed.x;
        y = state.windowed.y;
    }

    // A remembered position may lie on a display that is no longer there. The window is then
    // centred on display 0 and fitted to its usable area.
    if (wasFullscreen && !TopStripIsOnSomeDisplay(x, y, width))
    {
        // Prefilled with the window's own size, so the fit has limits even if SDL gives no bounds.
        SDL_Rect usable{0, 0, width, height};
        SDL_GetDisplayUsableBounds(0, &usable);
        x = kCentredOnDisplay0;
        y = kCentredOnDisplay0;
        zarninternal::FitWindowToDisplay(width, height, usable.w, usable.h, state.minAspect, state.maxAspect);
    }

    // Size before position: SDL centres with the size the window has at that moment.
    SDL_SetWindowSize(window, width, height);
    if (x != currentX || y != currentY)
        SDL_SetWindowPosition(window, x, y);
    // Read back from SDL, because after centring x and y hold only the marker value and no real
    // coordinates.
    SDL_GetWindowPosition(window, &state.windowed.x, &state.windowed.y);
    zarn::LogPrint("Setting Video Mode Windowed: %dx%d\n", static_cast<int32_t>(width * state.scale),
                   static_cast<int32_t>(height * state.scale));
}

void ApplyPendingRequest(SDL_Window* window)
{
    zarninternal::WindowState& state = zarninternal::GetWindowState();
    const WindowRect request = state.pendingRequest;
    if (request.mode == 1)
    {
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        zarn::LogPrint("Setting Video Mode Borderless.\n");
    }
    else
    {
        ApplyWindowedRequest(window, request);
    }
    SDL_SetWindowInputFocus(window);
    state.pendingRequest =
        WindowRect{WindowRect::kUnset, WindowRect::kUnset, WindowRect::kUnset, WindowRect::kUnset, 0};
    // Makes UpdateVideoMode go on to ResetIfChanged in the same call.
    state.videoDirty = true;
}

// Compares size, flags and mode with the last reset and calls bgfx::reset only if one of them
// differs; the game callback runs either way.
void ResetIfChanged()
{
    zarninternal::WindowState& state = zarninternal::GetWindowState();
    int32_t renderWidth = 0;
    int32_t renderHeight = 0;
    zarn::GetWindowSize(renderWidth, renderHeight);
    const WindowRect& rect = zarninternal::GetCurrentRect();
    const zarninternal::AppliedReset wanted{renderWidth, renderHeight,
                                            static_cast<int32_t>(zarninternal::CurrentResetFlags()), rect.mode};
    if (!(wanted == state.lastReset))
    {
        state.lastReset = wanted;
        zarn::LogPrint("Resetting Window Mode to %s, %dx%d\n", rect.mode == 1 ? "Borderless" : "Windowed", renderWidth,
                       renderHeight);
        bgfx::reset(static_cast<uint32_t>(std::max(renderWidth, 0)), static_cast<uint32_t>(std::max(renderHeight, 0)),
                    static_cast<uint32_t>(wanted.flags));
    }
    WindowRect reported{rect.x, rect.y, renderWidth, renderHeight, rect.mode};
    // With both sizes unset, the callback gets the unset markers rather than the render size.
    if (rect.width == WindowRect::kUnset && rect.height == WindowRect::kUnset)
    {
        reported.width = rect.width;
        reported.height = rect.height;
    }
    zarn::CB_VideoModeChanged(reported);
}

} // namespace

namespace zarn
{

void SetVSync(bool enabled)
{
    zarninternal::WindowState& state = zarninternal::GetWindowState();
    if (state.vsync != enabled)
        state.videoDirty = true;
    state.vsync = enabled;
}

int32_t SetMaxYResolution(int32_t maxRes)
{
    ZARN_CHECK(maxRes > 0);
    zarninternal::WindowState& state = zarninternal::GetWindowState();
    // A request of 600 becomes 720, while 1080 stays. UpdateVideoMode takes the value over; until
    // then GetMaxYResolution returns the old one.
    state.requestedMaxYResolution = std::max(maxRes, kMinMaxYResolution);
    return state.requestedMaxYResolution;
}

int32_t GetMaxYResolution()
{
    return zarninternal::GetWindowState().effectiveMaxYResolution;
}

bool ShouldShowMaxYOption()
{
    return bgfx::getRendererType() != bgfx::RendererType::OpenGL;
}

void SetMouseConstrainMode(int32_t mode)
{
    zarninternal::GetWindowState().mouseConstrainMode = mode;
}

} // namespace zarn

namespace zarninternal
{

// ResetIfChanged compares these flags, so hiding or showing the window leads to a reset only once
// something marks the state dirty.
uint32_t CurrentResetFlags()
{
    uint32_t flags = kBaseResetFlags;
    if (GetWindowState().vsync)
        flags |= BGFX_RESET_VSYNC;
    if (IsHiddenOrMinimised(GetMainWindow()))
        flags |= BGFX_RESET_SUSPEND;
    return flags;
}

void UpdateVideoMode()
{
    WindowState& state = GetWindowState();
    SDL_Window* window = GetMainWindow();
    // Nothing below 1 is ever requested on purpose: the start-up turns that into the largest display height.
    if (state.requestedMaxYResolution >= 1 && state.requestedMaxYResolution != state.effectiveMaxYResolution)
    {
        state.effectiveMaxYResolution = state.requestedMaxYResolution;
        state.videoDirty = true;
    }
    // Without a window the request stays pending.
    if (window != nullptr && HasVideoModeRequest())
        ApplyPendingRequest(window);
    SetScaling();
    if (state.videoDirty)
    {
        // Cleared first, so that a change made from the callback, such as a SetVSync, stays marked
        // for the next update.
        state.videoDirty = false;
        ResetIfChanged();
    }
}

void UpdateMouseGrab()
{
    WindowState& state = GetWindowState();
    SDL_Window* window = GetMainWindow();
    if (window == nullptr)
        return;
    // Modes other than the two below leave the mouse free.
    bool wanted = false;
    if (state.mouseConstrainMode == MouseConstrainMode_Fullscreen)
        wanted = IsMainWindowFullscreen();
    else if (state.mouseConstrainMode == MouseConstrainMode_Always)
        wanted = true;
    // SDL is called only on a change, for instance when the window enters or leaves fullscreen in
    // the fullscreen mode.
    if (wanted != state.grabbed)
    {
        state.grabbed = wanted;
        SDL_SetWindowGrab(window, wanted ? SDL_TRUE : SDL_FALSE);
    }
}

} // namespace zarninternal
