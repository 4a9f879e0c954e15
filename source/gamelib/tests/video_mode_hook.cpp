// The engine's video-mode hook, which the game's start-up callbacks supply in the program. The video-mode
// code linked for the simulation's window rows reaches for it; these tests never change the mode. Weak, so a
// shared definition of the hook takes its place.

#include "zarn/game_callbacks.h"
#include "zarn/window_rect.h"

namespace zarn
{
__attribute__((weak)) void CB_VideoModeChanged(const WindowRect& /*geometry*/) {}
} // namespace zarn
