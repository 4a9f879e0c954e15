// The engine's input hook, which the game's start-up callbacks supply in the program. The controller code
// linked here reaches for it; these tests feed input to the game object directly. Weak, so a shared
// definition of the hook takes its place.

#include "zarn/game_callbacks.h"
#include "zarn/input_event.h"

namespace zarn
{
__attribute__((weak)) void CB_InputEvent(const InputEvent& /*event*/) {}
} // namespace zarn
