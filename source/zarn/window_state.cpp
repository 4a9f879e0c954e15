/*
 * Keeps the main window's pointer and the shared window state, and answers questions about both.
 * Which stored rectangle counts as current follows the live SDL flags, not a saved mode. A mode
 * change is only noted in pendingRequest here. Until SetMainWindow has supplied a window, the code
 * answers as windowed and leaves the scale alone.
 */
#include "zarn/window_state.h"

#include "zarn_sys/assert.h"
#include "zarn_sys/log_print.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{

zarninternal::WindowState sWindowState;
SDL_Window* sWindow = nullptr;

} // namespace

namespace zarninternal
{

WindowState& GetWindowState()
{
    return sWindowState;
}

SDL_Window* GetMainWindow()
{
    return sWindow;
}

void SetMainWindow(SDL_Window* window)
{
    sWindow = window;
}

bool IsMainWindowFullscreen()
{
    // SDL's desktop fullscreen value contains the SDL_WINDOW_FULLSCREEN bit, so this test catches
    // both kinds.
    return sWindow != nullptr && (SDL_GetWindowFlags(sWindow) & SDL_WINDOW_FULLSCREEN) != 0;
}

WindowRect& GetCurrentRect()
{
    // A reference into the shared state: one held across a mode switch still points at the
    // rectangle of the mode before.
    return IsMainWindowFullscreen() ? sWindowState.borderless : sWindowState.windowed;
}

bool HasVideoModeRequest()
{
    const WindowRect& request = sWindowState.pendingRequest;
    return request.width != WindowRect::kUnset || request.height != WindowRect::kUnset;
}

void ComputeRenderSize(const WindowRect& rect, int32_t maxYResolution, int32_t& width, int32_t& height)
{
    if (rect.height > 0 && maxYResolution < rect.height)
    {
        // 3840x2160 with a maximum of 1440 gives 1440 * 3840 / 2160 = 2560. The product is taken
        // in 64 bits, as large sizes can pass the 32-bit range.
        width = static_cast<int32_t>(static_cast<int64_t>(maxYResolution) * rect.width / rect.height);
        height = maxYResolution;
        return;
    }
    width = rect.width;
    height = rect.height;
}

void SetScaling()
{
    if (sWindow == nullptr)
        return;
    int drawableWidth = 0;
    int drawableHeight = 0;
    int windowWidth = 0;
    int windowHeight = 0;
    SDL_GL_GetDrawableSize(sWindow, &drawableWidth, &drawableHeight);
    SDL_GetWindowSize(sWindow, &windowWidth, &windowHeight);
    // Sizes out of range, a zero divisor among them, keep the last scale.
    if (drawableWidth < 1 || windowWidth < 1 || drawableWidth > 32767 || windowWidth > 32767)
        return;
    const double scale = static_cast<double>(drawableWidth) / static_cast<double>(windowWidth);
    if (scale != sWindowState.scale)
    {
        zarn::LogPrint("Changing Scaling to %f\n", scale);
        sWindowState.scale = scale;
    }
}

} // namespace zarninternal

namespace zarn
{

void GetWindowSize(int32_t& width, int32_t& height)
{
    zarninternal::ComputeRenderSize(zarninternal::GetCurrentRect(), sWindowState.effectiveMaxYResolution, width,
                                    height);
}

WindowRect GetWindowRect(int32_t mode)
{
    return mode == 1 ? sWindowState.borderless : sWindowState.windowed;
}

int32_t RequestVideoMode(int32_t mode)
{
    if (mode != 0 && mode != 1)
    {
        ZARN_CHECK(false);
        return 0;
    }
    // A copy, so later moves or resizes of the stored rectangle do not alter the request. A
    // rectangle with neither side set leaves HasVideoModeRequest false.
    sWindowState.pendingRequest = mode == 1 ? sWindowState.borderless : sWindowState.windowed;
    return sWindowState.pendingRequest.mode;
}

void ShowErrorBox(const char* title, const char* text)
{
    zarninternal::ShowMessageBox(title, text, nullptr);
}

bool SetWorkingDirectory(const char* path)
{
    if (path == nullptr || chdir(path) != 0)
    {
        LogPrint("Cannot change the working directory to '%s'\n", path != nullptr ? path : "(null)");
        return false;
    }
    return true;
}

} // namespace zarn

namespace zarninternal
{

void ShowMessageBox(const char* title, const char* text, SDL_Window* parent)
{
    // Logged first, so the text is on record even when no box is shown.
    zarn::LogPrint("BOX %s: %s\n", title, text);
    // Boxes block until someone clicks them, which no test run or headless machine can do.
    const char* wanted = std::getenv("ZARN_SHOW_MESSAGE_BOXES");
    if (wanted != nullptr && std::strcmp(wanted, "1") == 0)
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, parent);
}

} // namespace zarninternal
