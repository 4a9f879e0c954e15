#pragma once
// The per-frame event pump: drains SDL's queue on the main thread before the game's update.

#include <cstdint>

enum ForegroundState : int32_t
{
    ForegroundState_Unknown = 0, // until the first pump
    ForegroundState_Foreground = 1,
    ForegroundState_Background = 2, // hidden or minimised
};

void PumpEvents();

namespace zarninternal
{
int32_t GetForegroundState();
}
