/*
 * Turns SDL's window events into stored geometry and into codes for the game. HandleWindowEvent
 * drops events of other windows, lets HandleMoved and HandleResized update the rectangle of the
 * mode the window is in now, then passes a code to CB_WindowEvent; resizes send none. The video
 * mode is not changed here, only marked through videoDirty. KeepAspect may set a new window size,
 * which can bring a further resize event back through the same path.
 */
#include "zarn/window_events.h"

#include "zarn/game_callbacks.h"
#include "zarn/window_state.h"
#include "zarn_sys/log_print.h"

#include <SDL.h>

#include <algorithm>

namespace
{

void HandleMoved(int32_t x, int32_t y)
{
    const bool borderless = zarninternal::IsMainWindowFullscreen();
    WindowRect& rect = zarninternal::GetCurrentRect();
    if (x != rect.x || y != rect.y)
    {
        rect.x = x;
        rect.y = y;
        if (borderless)
            zarn::LogPrint("Borderless Window Moved to %dx%d\n", x, y);
        else
            zarn::LogPrint("Window Moved to %d,%d\n", x, y);
    }
    zarninternal::GetWindowState().videoDirty = true;
}

void KeepAspect(SDL_Window* window)
{
    zarninternal::WindowState& state = zarninternal::GetWindowState();
    int32_t width = 0;
    int32_t height = 0;
    int32_t x = 0;
    int32_t y = 0;
    SDL_GetWindowSize(window, &width, &height);
    SDL_GetWindowPosition(window, &x, &y);
    // The size the system chose for a maximised window is its own business.
    if (width == state.maximisedWidth && height == state.maximisedHeight && x == state.maximisedX &&
        y == state.maximisedY)
        return;

    int32_t newWidth = width;
    int32_t newHeight = height;
    if (zarninternal::CorrectWindowAspect(width, height, state.lastSeenWidth, state.lastSeenHeight, state.minAspect,
                                          state.maxAspect, newWidth, newHeight))
    {
        // Whole pixels can miss the limit again. With both limits at 16/9 a width of 1000 gives a
        // height of 562, still a little too wide, so the event that follows is corrected once
        // more; finding its size equal to the last one set ends the loop.
        if (width != state.lastSetWidth || height != state.lastSetHeight)
        {
            state.lastSetWidth = newWidth;
            state.lastSetHeight = newHeight;
            SDL_SetWindowSize(window, newWidth, newHeight);
        }
    }
    state.lastSeenWidth = newWidth;
    state.lastSeenHeight = newHeight;
}

void HandleResized(SDL_Window* window)
{
    zarninternal::WindowState& state = zarninternal::GetWindowState();
    const uint32_t flags = SDL_GetWindowFlags(window);
    if ((flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) != 0)
    {
        // Zero matches no real size, so the first resize back in a plain window is judged by its
        // aspect alone, not by a dragged side.
        state.lastSeenWidth = 0;
        state.lastSeenHeight = 0;
    }
    else
    {
        KeepAspect(window);
    }

    // Asked after KeepAspect, which may just have changed the size. These are pixels, not window
    // units: at scale 2 a 1280x720 window is stored as 2560x1440.
    int32_t drawableWidth = 0;
    int32_t drawableHeight = 0;
    SDL_GL_GetDrawableSize(window, &drawableWidth, &drawableHeight);
    const bool borderless = zarninternal::IsMainWindowFullscreen();
    WindowRect& rect = zarninternal::GetCurrentRect();
    // A minimised window reports no drawable area: the rect keeps its last size.
    if (drawableWidth >= 1 && drawableWidth <= 32767 && drawableHeight >= 1 && drawableHeight <= 65535 &&
        (drawableWidth != rect.width || drawableHeight != rect.height))
    {
        rect.width = drawableWidth;
        rect.height = drawableHeight;
        zarn::LogPrint(borderless ? "Borderless Resolution changed to %d x %d\n"
                                  : "Windowed Resolution changed to %d x %d\n",
                       drawableWidth, drawableHeight);
    }
    state.videoDirty = true;
}

} // namespace

namespace zarninternal
{

bool CorrectWindowAspect(int32_t width, int32_t height, int32_t lastSeenWidth, int32_t lastSeenHeight, float minAspect,
                         float maxAspect, int32_t& correctedWidth, int32_t& correctedHeight)
{
    // Filled in first, so that a false return hands back the size as given; KeepAspect stores the
    // result either way.
    correctedWidth = width;
    correctedHeight = height;
    if (width < 1 || height < 1)
        return false;
    // In single precision, so that a size of exactly 16:9 matches limits of 16/9.
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    if (aspect >= minAspect && aspect <= maxAspect)
        return false;
    // The nearer limit: 2000x500 has aspect 4, which limits of 1 to 2 bring to 2.
    const float target = std::min(maxAspect, std::max(aspect, minAspect));
    if (target <= 0.0f)
        return false;
    if (height == lastSeenHeight && width != lastSeenWidth)
    {
        // Only the width moved, so it is kept and the height follows: 1600x600 with a maximum of 2
        // becomes 1600x800.
        correctedHeight = static_cast<int32_t>(static_cast<float>(width) / target);
    }
    else if (height != lastSeenHeight && width == lastSeenWidth)
    {
        // Only the height moved: 800x300 with a maximum of 2 becomes 600x300.
        correctedWidth = static_cast<int32_t>(static_cast<float>(height) * target);
    }
    else if (aspect < minAspect)
    {
        // Both sides moved, or neither: the side that is too long is cut, so the window does not
        // grow. 500x1000 with a minimum of 1.25 becomes 500x400.
        correctedHeight = static_cast<int32_t>(static_cast<float>(width) / minAspect);
    }
    else
    {
        correctedWidth = static_cast<int32_t>(static_cast<float>(height) * maxAspect);
    }
    return true;
}

void HandleWindowEvent(const SDL_Event& event)
{
    SDL_Window* window = GetMainWindow();
    // Events still queued for the start-up's probe window, destroyed by now, say nothing about the game's.
    if (window == nullptr || event.window.windowID != SDL_GetWindowID(window))
        return;
    int32_t notification = 0;
    switch (event.window.event)
    {
    case SDL_WINDOWEVENT_SHOWN:
        notification = WindowNotification_Shown;
        break;
    case SDL_WINDOWEVENT_HIDDEN:
        notification = WindowNotification_Hidden;
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        notification = WindowNotification_Exposed;
        break;
    case SDL_WINDOWEVENT_MOVED:
        HandleMoved(event.window.data1, event.window.data2);
        notification = WindowNotification_Moved;
        break;
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        // SDL may send both events for one resize. HandleResized reads the live size and ignores
        // the event's data, so a repeat with the size unchanged leaves the rect as it is.
        HandleResized(window);
        return;
    case SDL_WINDOWEVENT_MINIMIZED:
        GetWindowState().videoDirty = true;
        notification = WindowNotification_Minimized;
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        GetWindowState().videoDirty = true;
        notification = WindowNotification_Maximized;
        break;
    case SDL_WINDOWEVENT_RESTORED:
        GetWindowState().videoDirty = true;
        notification = WindowNotification_Restored;
        break;
    case SDL_WINDOWEVENT_ENTER:
        notification = WindowNotification_MouseEntered;
        break;
    case SDL_WINDOWEVENT_LEAVE:
        notification = WindowNotification_MouseLeft;
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        GetWindowState().videoDirty = true;
        notification = WindowNotification_FocusGained;
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        notification = WindowNotification_FocusLost;
        break;
    case SDL_WINDOWEVENT_CLOSE:
        notification = WindowNotification_Close;
        break;
    default:
        // Leaves before the callback, so a notification of 0 never reaches the game.
        return;
    }
    // Comes last, so that the game finds a move already stored in the rect.
    zarn::CB_WindowEvent(notification);
}

} // namespace zarninternal
