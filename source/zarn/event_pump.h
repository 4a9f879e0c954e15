#pragma once
// The per-frame event pump: drains SDL's queue on the main thread before the game's update and hands every
// input event to the game at once, in SDL's order; the controllers' events of a frame follow. Then it
// tracks foreground and background, applies video-mode work, keeps the mouse grab and sets view 0 to the
// render size.

#include <cstdint>

enum ForegroundState : int32_t
{
    ForegroundState_Unknown = 0, // until the first pump
    ForegroundState_Foreground = 1,
    ForegroundState_Background = 2, // hidden or minimised
};

void PumpEvents();

namespace zarn
{

// A window position in render-target coordinates.
void WindowToRenderCoords(int32_t& x, int32_t& y);

} // namespace zarn

namespace zarninternal
{

int32_t GetForegroundState();
// True while an input-method composition is open: editing keys then belong to the composition.
bool IsTextEditing();
// Back to the state before the first pump (tests run the pump in more than one window).
void ResetEventPump();
// Scales one coordinate from a window extent to a render extent; a window without that extent (a minimised
// one reports none) leaves it as it is.
int32_t ScaleWindowCoordinate(int32_t value, int32_t renderExtent, int32_t windowExtent);

} // namespace zarninternal
