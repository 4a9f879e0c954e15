#pragma once
// What the start-up and the game ask of the running graphics device.

namespace zarninternal
{

// Set while the graphics layer runs (between a successful init and its shutdown).
void SetRenderDeviceRunning(bool running);
bool IsRenderDeviceRunning();
// The null renderer draws nothing; the game refuses to start on it.
bool IsNullRenderer();
// BC7 textures can be used in 2D, natively, as sRGB or emulated. True while no device runs, so that a
// failed start-up is not put down to the texture formats.
bool SupportsBc7In2D();

} // namespace zarninternal
