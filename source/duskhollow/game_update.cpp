// One frame of the game, called by the main loop between the event pump and the engine frame.

#include "gamelib/allocation_peak.h"
#include "duskhollow/steam_platform.h"
#include "gamelib/game.h"
#include "gamelib/input_state.h"
#include "platform/gfx/bgfx.h"
#include "systemlib/clock.h"
#include "systemlib/profiler.h"
#include "zarn/frame_pacing.h"
#include "zarn/game_callbacks.h"
#include "zarn/quit_request.h"
#include "zarn/views.h"
#include "zarn/window_state.h"

#include <algorithm>

namespace
{
constexpr double kMaxFrameTime = 0.2;
cTimer sFrameTimer;
} // namespace

void CB_Update()
{
    ZARN_PROFILE_SCOPE("zarn::CB_Update");
    StepAllocationPeak();
    if (gSteamPlatform != nullptr)
        gSteamPlatform->Update();

    const double frameTime = sFrameTimer.GetElapsedSecondsDouble();
    sFrameTimer.Reset();

    int32_t renderWidth = 0;
    int32_t renderHeight = 0;
    zarn::GetWindowSize(renderWidth, renderHeight);
    zarn::SetViewRect(0, 0, static_cast<uint32_t>(renderWidth), static_cast<uint32_t>(renderHeight));
    bgfx::setViewMode(0, bgfx::ViewMode::Sequential);
    zarn::SetFrameRateCap(zarn::FrameRateCap_None);

    // A long stall (a breakpoint, a dragged window) reaches the game as one bounded step.
    const float dt = static_cast<float>(std::min(kMaxFrameTime, frameTime));
    if (gGame != nullptr)
    {
        gGame->ProcessInput(dt);
        if (!gGame->cApplication::Update(dt))
        {
            if (gGame->QuitOnFailure())
                RequestQuitOnFailure();
            else
                RequestQuit();
        }
        else
            gGame->Render(dt);
    }
    InputState::ClearFrame();
}
