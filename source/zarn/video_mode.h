#pragma once
// Video-mode changes: the pending windowed or borderless request, the render size, and the graphics
// layer's reset whenever the render size, the mode or the reset flags change. Main thread only.

#include <cstdint>

enum MouseConstrainMode : int32_t
{
    MouseConstrainMode_Never = 0,
    MouseConstrainMode_Fullscreen = 1,
    MouseConstrainMode_Always = 2,
};

namespace zarn
{

void SetVSync(bool enabled);
// Raised to 720 at least; returns what is stored. Takes effect at the next video-mode update.
int32_t SetMaxYResolution(int32_t maxRes);
// The maximum in effect.
int32_t GetMaxYResolution();
// OpenGL renders at the window's size whatever the maximum says, so the option means nothing there.
bool ShouldShowMaxYOption();
// A MouseConstrainMode; the event pump applies it.
void SetMouseConstrainMode(int32_t mode);

} // namespace zarn

namespace zarninternal
{

// Once per event pump, after the controllers: applies a pending request and resets the graphics layer when
// the render size, the mode or the flags changed, then reports the geometry to the game.
void UpdateVideoMode();
// Grabs or releases the mouse as the constrain mode wants it; SDL is told only about changes.
void UpdateMouseGrab();
// The graphics layer's reset flags for the window as it is now.
uint32_t CurrentResetFlags();

} // namespace zarninternal
