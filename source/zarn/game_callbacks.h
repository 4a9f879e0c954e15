#pragma once
// The game's side of the application shell: functions the game module defines and the engine calls at fixed
// moments. They are resolved when the program is linked; there is no registration at run time.

#include "zarn/engine_ids.h"
#include "zarn/input_event.h"
#include "zarn/window_rect.h"
#include "zarn/window_settings.h"
#include "zarn_sys/stream.h"

#include <cstdint>
#include <string>

// Opens the log, mounts the data and returns the window settings; 0, or the start-up error code to report.
int32_t AppPreInit(int argc, char** argv, WindowSettings& settings);
// Runs once the engine is up; 0, or 3 when the game cannot start.
int32_t CB_Init(int argc, char** argv);
// One frame of the game.
void CB_Update();
// Saves what the game keeps and destroys the game and its services; also runs after a failed start-up.
void AppShutdown();
// The very last step: the profiler, then the main logger go.
void AppShutdownLogging();
// Called by the crash filter on the crashing thread: starts the external crash reporter with the call
// stack text and the dump path (empty when no dump was written).
void LaunchCrashReporter(const char* callstack, const char* minidumpPath);

namespace zarn
{

// True when the graphics device can run the game.
bool CB_CheckCaps();
// Explains a start-up failure to the user; true when it showed something, so the engine shows nothing more.
bool CB_ShowInitError(int32_t code);
const char* CB_GetAppName();
std::string CB_GetUserDataPath();
// True when a quit request (window close, the system's quit event) may end the program.
bool CB_QuitRequested();
// Every input event, in the order it happened: keys, text, mouse and the game controllers' events.
void CB_InputEvent(const InputEvent& event);
// A WindowNotification code (zarn/window_events.h).
void CB_WindowEvent(int32_t notification);
// The window entered the background or the foreground.
void CB_FocusChanged();
void CB_FileDropped(const char* path);
// The window's position, render size and mode after a video reset.
void CB_VideoModeChanged(const WindowRect& geometry);
// A finished screenshot: a new texture of the captured frame, whose one reference the game now owns, and the
// frame as a JPEG file in memory; -1 and no stream when the screenshot failed.
void CB_ScreenshotTaken(TextureID texture, StreamPtr jpeg);
// Profiler zones of the engine and of the graphics layer's threads.
void CB_ProfilePush(const char* name, uint32_t colour, const char* file, uint32_t line);
void CB_ProfilePop();

} // namespace zarn
