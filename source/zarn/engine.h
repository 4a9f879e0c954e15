#pragma once
// The engine's lifecycle: pre-initialisation before SDL and the graphics layer start, initialisation once
// the graphics layer runs, one frame step per main-loop iteration, and shutdown before the graphics layer
// goes.

#include <cstdint>

namespace zarn
{

// Records the init thread, keeps the command line for launch-option queries, switches the verbose loading
// options and starts the loading thread.
void PreInitialize(int argc, char** argv);
// Creates the DEFAULT texture (id 0) and resets the camera matrices; false when the texture cannot be made.
bool Initialize();
// Drops pending texture saves and screenshots, the DEFAULT texture's graphics resource and the launch options,
// and stops the loading thread.
void Shutdown();
// The frame number the graphics layer returned at the latest frame step.
uint32_t GetFrameNumber();

} // namespace zarn

namespace zarninternal
{

// One engine frame after the game has submitted its drawing: pacing, view upkeep, submission, screenshots,
// texture saves and finished preloads.
void Frame();

} // namespace zarninternal
