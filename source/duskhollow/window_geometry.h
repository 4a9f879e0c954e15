#pragma once
// The window's geometry between runs and during one: read from the "graphics" section of the settings at
// start-up, reported to the game after every video reset, and written back at exit.

#include "zarn/window_rect.h"
#include "zarn/window_settings.h"

#include <cstdint>

class cSettings;

// The game-settings values the window needs before the game exists.
struct GameWindowPreferences
{
    bool fullscreen = false;
    int32_t maxVerticalResolution = 0; // 0: the largest display height
};

// Fills the record from the settings (null: defaults only) and the game-settings values.
void ReadWindowSettings(const cSettings* settings, const GameWindowPreferences& preferences, bool bigPicture,
                        WindowSettings& out);

// Hands "anim_optimization_level" of the "graphics" section (2 when absent or without settings) to the
// animation optimisation switches; start-up reads it with the window's keys.
void ApplyAnimOptimizationLevel(const cSettings* settings);

// The 16:9 size the game lays itself out for at a render size: the render size itself when it is within
// two pixels of 16:9, otherwise the largest 16:9 size inside it.
void AspectCorrectedSize(int32_t width, int32_t height, int32_t& outWidth, int32_t& outHeight);

// Handles a video reset: sends the resize and move events to the game and keeps the new geometry in the
// settings. Nothing happens without a game, or when the geometry did not change.
void OnVideoModeChanged(const WindowRect& geometry);
// Forgets the geometry reported last (a new run of the game).
void ResetReportedGeometry();

// True for a coordinate that is a real desktop position, not unset or one of SDL's placement codes.
bool IsDesktopCoordinate(int32_t value);
// Writes both rects into the "graphics" section; positions that are no desktop coordinates are left out.
void WriteWindowGeometry(cSettings& settings, const WindowRect& windowed, const WindowRect& borderless);
// The windowed rect as it is on screen now: a rect still carrying a placement code takes the window's real
// position while the window is windowed.
WindowRect GetCurrentWindowedRect();
