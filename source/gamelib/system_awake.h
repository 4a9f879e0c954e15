#pragma once
// Keeps the machine from sleeping or dimming the display while the game runs, asked for once at start-up
// and again every few minutes by the frame. This platform has no per-process keep-awake request the game
// may make without a session service, so a request is only counted.

#include <cstdint>

void RequestSystemAwake();
// Requests made in this process.
uint64_t GetSystemAwakeRequestCount();
