// The game hooks the engine resolves at link time, for test programs that do not link the game: engine
// output is captured for the test to inspect and echoed to standard error. The input, video-mode and screenshot
// hooks are reached by engine code linked for the simulation's window and controller rows; they are weak, so a
// test program with its own definitions (or the game's) takes theirs. So are the profiler hooks, which the
// network code opens zones through.

#include "support/test_support.h"
#include "zarn/game_callbacks.h"
#include "zarn/input_event.h"
#include "zarn/window_rect.h"
#include "zarn_sys/log_print.h"

#include <cstdio>

namespace zarn
{
void CB_LogOutput(const char* text)
{
    zarntest::AppendCapturedLog(text);
    std::fputs(text, stderr);
}

__attribute__((weak)) void CB_InputEvent(const InputEvent& /*event*/) {}
__attribute__((weak)) void CB_VideoModeChanged(const WindowRect& /*geometry*/) {}
// Programs without the engine's textures link this too, so the texture is left registered; the JPEG goes.
__attribute__((weak)) void CB_ScreenshotTaken(TextureID /*texture*/, StreamPtr /*jpeg*/) {}
__attribute__((weak)) void CB_ProfilePush(const char* /*name*/, uint32_t /*colour*/, const char* /*file*/, uint32_t /*line*/) {}
__attribute__((weak)) void CB_ProfilePop() {}
} // namespace zarn
