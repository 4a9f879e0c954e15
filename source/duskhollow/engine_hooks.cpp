// The hooks through which the engine reaches the game. The engine names them; they are resolved when the
// program is linked.

#include "duskhollow/init_error.h"
#include "duskhollow/window_geometry.h"
#include "gamelib/game.h"
#include "gamelib/input_state.h"
#include "systemlib/build_info.h"
#include "systemlib/profiler.h"
#include "systemlib/standard_paths.h"
#include "zarn/game_callbacks.h"
#include "zarn/input_event.h"
#include "zarn/render_device.h"
#include "zarn/system_event_dispatcher.h"
#include "zarn/textures.h"
#include "zarn/window_events.h"
#include "zarn/window_state.h"
#include "zarn_sys/log_print.h"

namespace zarn
{

bool CB_CheckCaps()
{
    return zarninternal::SupportsBc7In2D();
}

bool CB_ShowInitError(int32_t code)
{
    // A start-up step that explained itself needs no second box.
    if (code != 3)
        return WasInitErrorShown();
    if (zarninternal::IsNullRenderer())
    {
        LogPrint("Initialization failed! The game requires DirectX 11 to run.\n");
        ShowErrorBox("Error", "The game requires DirectX 11 to run.");
        return true;
    }
    if (!CB_CheckCaps())
    {
        LogPrint("Initialization failed! BC7 not supported, the game requires DirectX 11 hardware support to run.\n");
        ShowErrorBox("Error", "BC7 not supported, the game requires DirectX 11 hardware support to run.");
        return true;
    }
    // The game's own initialisation already showed why.
    return WasInitErrorShown();
}

const char* CB_GetAppName()
{
    return BuildInfo::GetProductName();
}

std::string CB_GetUserDataPath()
{
    return StandardPaths::GetUserDataPath();
}

bool CB_QuitRequested()
{
    // Without a game nothing can object.
    return gGame == nullptr || gGame->RequestShutdown();
}

void CB_InputEvent(const InputEvent& event)
{
    InputState::Update(event);
    if (gGame != nullptr)
        gGame->QueueInputEvent(event);
}

void CB_WindowEvent(int32_t notification)
{
    if (gGame == nullptr)
        return;
    if (notification == WindowNotification_FocusGained)
        gGame->OnFocusGained();
    else if (notification == WindowNotification_FocusLost)
        gGame->OnFocusLost();
}

void CB_FocusChanged() {}

void CB_FileDropped(const char* path)
{
    if (gGame == nullptr || path == nullptr)
        return;
    if (SystemEventDispatcher* dispatcher = gGame->GetSystemEventDispatcher())
        dispatcher->Dispatch(PathSystemEvent(SystemEvent_FileDropped, path));
}

void CB_VideoModeChanged(const WindowRect& geometry)
{
    OnVideoModeChanged(geometry);
}

void CB_ScreenshotTaken(TextureID texture, StreamPtr jpeg)
{
    // A failed screenshot reaches the game too (without an image), so that it stops waiting for one. The game
    // takes over the texture's reference; without a game it goes back at once.
    if (gGame != nullptr)
        gGame->OnScreenCapture(texture, std::move(jpeg));
    else if (texture != INVALID_ID)
        DestroyTexture(texture);
}

void CB_ProfilePush(const char* name, uint32_t /*colour*/, const char* file, uint32_t line)
{
    cProfiler* profiler = gProfiler.load(std::memory_order_acquire);
    if (profiler != nullptr && profiler->IsCapturing())
        profiler->BeginZone(name, file, static_cast<int32_t>(line));
}

void CB_ProfilePop()
{
    cProfiler* profiler = gProfiler.load(std::memory_order_acquire);
    if (profiler != nullptr && profiler->IsCapturing())
        profiler->EndZone();
}

} // namespace zarn
