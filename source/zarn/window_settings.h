#pragma once
#include "zarn/window_rect.h"

#include <cstdint>
#include <string>

// What the game's pre-initialisation hands the application shell to open its window with. The shell fills
// the defaults (the current engine values where there are any) before the game sees the record.
struct WindowSettings
{
    WindowRect windowed;
    WindowRect borderless;
    bool fullscreen = false;
    bool vsync = true;
    int32_t maxVerticalResolution = 4320; // below 1: the largest display height
    std::string logoPath;                 // virtual path of the start-up logo texture
    float minAspect = 0.0f;
    float maxAspect = 1000.0f;
    int32_t frameRateCap = 0;
    bool preciseFramePacing = false;
};
