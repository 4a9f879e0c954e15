#include "gamelib/game_renderer.h"

#include "systemlib/clock.h"
#include "util/logger.h"
#include "zarn/window_state.h"

GameRenderer::GameRenderer(int32_t commandBufferCapacity, cGame* game)
    : mCommandBufferCapacity(commandBufferCapacity), mGame(game)
{
    cTimer::InitFrequency();
}

int32_t GameRenderer::ReportError(const char* caption, const char* text)
{
    if (gLogger != nullptr)
        gLogger->Printf(LogLevel_Error, LogChannel_General, "%s", text);
    zarninternal::ShowMessageBox(caption, text, nullptr);
    return 1;
}

bool GameRenderer::InitializeOffMainThread()
{
    if (!InitializeOffMainThreadWithoutTextures())
    {
        if (gLogger != nullptr)
            gLogger->Printf(LogLevel_Error, LogChannel_General, "GameRenderer::InitializeOffMainThread failed");
        return false;
    }
    return true;
}
