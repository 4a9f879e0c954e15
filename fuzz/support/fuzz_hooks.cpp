// Fuzz targets do not link the game: engine output is dropped. The input, video-mode and screenshot hooks
// are reached by engine code that targets over the simulation link; they are weak, as the tests' are. So are
// the profiler hooks, which the network code opens zones through.
#include "zarn/game_callbacks.h"
#include "zarn/input_event.h"
#include "zarn/window_rect.h"
#include "zarn_sys/log_print.h"

namespace zarn
{
void CB_LogOutput(const char*) {}

__attribute__((weak)) void CB_InputEvent(const InputEvent& /*event*/) {}
__attribute__((weak)) void CB_VideoModeChanged(const WindowRect& /*geometry*/) {}
__attribute__((weak)) void CB_ScreenshotTaken(TextureID /*texture*/, StreamPtr /*jpeg*/) {}
__attribute__((weak)) void CB_ProfilePush(const char* /*name*/, uint32_t /*colour*/, const char* /*file*/, uint32_t /*line*/) {}
__attribute__((weak)) void CB_ProfilePop() {}
} // namespace zarn
