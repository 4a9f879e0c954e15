#include "zarn/event_pump.h"

#include "zarn/controller_inputs.h"
#include "zarn/game_callbacks.h"
#include "zarn/quit_request.h"
#include "zarn/views.h"
#include "zarn/window_state.h"
#include "zarn_sys/log_print.h"

#include <SDL.h>

namespace
{

int32_t sForegroundState = ForegroundState_Unknown;

void TrackForeground()
{
    SDL_Window* window = zarninternal::GetMainWindow();
    if (window == nullptr)
        return;
    const uint32_t flags = SDL_GetWindowFlags(window);
    const int32_t state = (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0 ? ForegroundState_Background
                                                                                    : ForegroundState_Foreground;
    if (state != sForegroundState)
    {
        if (sForegroundState == ForegroundState_Foreground)
        {
            zarn::LogPrint("Entering Background\n");
            zarn::CB_FocusChanged();
            zarninternal::GetWindowState().videoDirty = true;
        }
        else if (sForegroundState == ForegroundState_Background)
        {
            zarn::LogPrint("Entering Foreground\n");
            zarninternal::GetWindowState().videoDirty = true;
            zarn::CB_FocusChanged();
        }
    }
    sForegroundState = state;
}

} // namespace

void PumpEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event))
    {
        // Input, window notifications and dropped files join here with the input and window handling.
        if (event.type == SDL_QUIT && zarn::CB_QuitRequested())
            RequestQuit();
    }

    if (SdlControllerInputs* controllers = zarninternal::GetControllerInputs())
        controllers->Update();

    TrackForeground();

    int32_t renderWidth = 0;
    int32_t renderHeight = 0;
    zarn::GetWindowSize(renderWidth, renderHeight);
    zarn::SetViewRect(0, 0, static_cast<uint32_t>(renderWidth), static_cast<uint32_t>(renderHeight));
}

namespace zarninternal
{

int32_t GetForegroundState()
{
    return sForegroundState;
}

} // namespace zarninternal
