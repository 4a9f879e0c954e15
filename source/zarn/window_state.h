#pragma once
// The one game window and the geometry of its two video modes. Main thread only.

#include "zarn/window_rect.h"

#include <cstdint>
#include <string>

struct SDL_Window;

namespace zarninternal
{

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
    int32_t maximisedX = 0;
    int32_t maximisedY = 0;
    int32_t maximisedWidth = 0;
    int32_t maximisedHeight = 0;
    // Pending while its width and height are not both unset.
    WindowRect pendingRequest{WindowRect::kUnset, WindowRect::kUnset, WindowRect::kUnset, WindowRect::kUnset, 0};
    bool videoDirty = false;
};

WindowState& GetWindowState();

SDL_Window* GetMainWindow();
void SetMainWindow(SDL_Window* window);
bool IsMainWindowFullscreen();

// Keeps the high-DPI factor in step with the window.
void SetScaling();

// An error box: always logged as "BOX <title>: <text>"; shown for real only when ZARN_SHOW_MESSAGE_BOXES=1.
void ShowMessageBox(const char* title, const char* text, SDL_Window* parent);

} // namespace zarninternal

namespace zarn
{

// The render size: the current mode's size, scaled down to the maximum vertical resolution.
void GetWindowSize(int32_t& width, int32_t& height);
// Asks for a mode change, applied by the next video-mode update; returns the rect's mode.
int32_t RequestVideoMode(int32_t mode);

// An error box without a parent window (see zarninternal::ShowMessageBox).
void ShowErrorBox(const char* title, const char* text);
// False, with a log line, when the directory cannot be entered.
bool SetWorkingDirectory(const char* path);

} // namespace zarn
