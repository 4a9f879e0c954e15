#pragma once
// Screenshots and texture saves that the frame step finishes. Capturing is not here yet: a screenshot
// request is kept (its quality and that one is waiting) and nothing answers it; the frame step and the
// shutdown already call their places.

#include <cstdint>

namespace zarn
{

// Asks for a capture of the back buffer, to be encoded at the JPEG quality (10..100).
void RequestScreenshot(int32_t quality);

} // namespace zarn

namespace zarninternal
{

// The quality of the next delivered screenshot (90 until one is requested).
int32_t GetScreenshotQuality();
// A request is waiting for its capture.
bool IsScreenshotRequested();
// Hands a finished (or timed-out) screenshot to the game.
void UpdateScreenshot();
// Writes the texture saves whose pixels have arrived.
void UpdateTexturesToSave();
// Drops every pending texture save without writing it.
void ReleaseTexturesToSave();

} // namespace zarninternal
