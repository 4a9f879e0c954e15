#pragma once
// The one game window and the geometry of its two video modes. Main thread only.

#include "zarn/window_rect.h"

#include <cstdint>
#include <string>

struct SDL_Window;

namespace zarninternal
{

// What the graphics layer was last reset with.
struct AppliedReset
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t flags = -1;
    int32_t mode = -1;
    bool operator==(const AppliedReset&) const = default;
};

struct WindowState
{
    WindowRect windowed{WindowRect::kUnset, WindowRect::kUnset, 1600, 900, 0};
    WindowRect borderless{WindowRect::kUnset, WindowRect::kUnset, 1600, 900, 1};
    bool vsync = true;
    int32_t requestedMaxYResolution = -1;
    int32_t effectiveMaxYResolution = 2160;
    double scale = 1.0; // drawable width / window width
    float minAspect = 0.0f;
    float maxAspect = 1000.0f;
    // The maximised probe window of the start-up: a window at this geometry is never aspect-corrected.
    int32_t maximisedX = 0;
    int32_t maximisedY = 0;
    int32_t maximisedWidth = 0;
    int32_t maximisedHeight = 0;
    // Window size seen by the last resize handling; 0, 0 is none.
    int32_t lastSeenWidth = 0;
    int32_t lastSeenHeight = 0;
    // Size last asked of SDL by the aspect correction.
    int32_t lastSetWidth = 0;
    int32_t lastSetHeight = 0;
    // Pending while its width and height are not both unset.
    WindowRect pendingRequest{WindowRect::kUnset, WindowRect::kUnset, WindowRect::kUnset, WindowRect::kUnset, 0};
    // Render size, mode or reset flags must be looked at again.
    bool videoDirty = false;
    AppliedReset lastReset;
    int32_t mouseConstrainMode = 0; // MouseConstrainMode
    bool grabbed = false;           // the grab state last given to SDL
};

WindowState& GetWindowState();

SDL_Window* GetMainWindow();
void SetMainWindow(SDL_Window* window);
// True in desktop or exclusive fullscreen, where the borderless rect is the current one.
bool IsMainWindowFullscreen();
// The borderless rect while the window is fullscreen, else the windowed rect.
WindowRect& GetCurrentRect();
bool HasVideoModeRequest();

// Keeps the high-DPI factor in step with the window.
void SetScaling();

// The render size of a mode's geometry: its size, scaled down to the maximum vertical resolution. A
// geometry without a height (a minimised window reports none) keeps its own size.
void ComputeRenderSize(const WindowRect& rect, int32_t maxYResolution, int32_t& width, int32_t& height);

// An error box: always logged as "BOX <title>: <text>"; shown for real only when ZARN_SHOW_MESSAGE_BOXES=1.
void ShowMessageBox(const char* title, const char* text, SDL_Window* parent);

} // namespace zarninternal

namespace zarn
{

// The render size: the current mode's size, scaled down to the maximum vertical resolution.
void GetWindowSize(int32_t& width, int32_t& height);
// The borderless rect for mode 1, the windowed rect for any other value.
WindowRect GetWindowRect(int32_t mode);
// Asks for a mode change (0 windowed, 1 borderless), applied by the next video-mode update; returns the
// rect's mode. Any other mode is refused and returns 0.
int32_t RequestVideoMode(int32_t mode);

// An error box without a parent window (see zarninternal::ShowMessageBox).
void ShowErrorBox(const char* title, const char* text);
// False, with a log line, when the directory cannot be entered.
bool SetWorkingDirectory(const char* path);

} // namespace zarn
