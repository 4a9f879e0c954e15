#pragma once
// Logging for the simulation and the Lua host: the main logger when it exists, else the engine print, so
// that a script error is never lost when the simulation runs before (or without) the game's logger.

#include <cstdint>

void SimLog(int32_t level, uint32_t channel, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The text as it stands, without formatting.
void SimLogText(int32_t level, uint32_t channel, const char* text);
