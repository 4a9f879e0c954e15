#pragma once
// Screenshots of the back buffer: the game asks, the graphics layer captures the frame and hands the pixels
// to the engine's callback (possibly on its own thread), and the next frame step turns the newest capture
// into a JPEG in memory and a texture for the game's zarn::CB_ScreenshotTaken. A request that gets no
// capture within one second is reported as failed (-1).

#include <cstdint>

namespace zarn
{

// Asks for a capture of the back buffer, to be encoded at the JPEG quality.
void RequestScreenshot(int32_t quality);

} // namespace zarn

namespace zarninternal
{

// The quality of the next delivered screenshot (90 until one is requested).
int32_t GetScreenshotQuality();
// A request is waiting for its capture.
bool IsScreenshotRequested();
// Keeps a copy of a captured frame (32-bit BGRA) for the next frame step, replacing one not yet delivered.
// Any thread.
void StoreCapturedScreenshot(uint32_t width, uint32_t height, uint32_t pitch, const void* data, uint32_t size,
                             bool yFlip);
// Hands a finished (or timed-out) screenshot to the game.
void UpdateScreenshot();
// Forgets a waiting request and a capture not yet delivered.
void ReleaseScreenshots();

} // namespace zarninternal
