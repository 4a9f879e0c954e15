#include "gamelib/game_renderer.h"

#include "systemlib/clock.h"
#include "util/logger.h"
#include "zarn/window_state.h"

GameRenderer::GameRenderer(int32_t commandBufferCapacity, cGame* game)
    : FrameRenderer(static_cast<uint32_t>(commandBufferCapacity > 0 ? commandBufferCapacity : 0)), mGame(game), mWorldDebugGraph(std::make_unique<GraphRenderer>()),
      mScreenTextGraph(std::make_unique<GraphRenderer>())
{
    cTimer::InitFrequency();
}

int32_t GameRenderer::ReportError(const char* caption, const char* text)
{
    LogPrintf(LogLevel_Error, LogChannel_General, "%s", text);
    zarninternal::ShowMessageBox(caption, text, nullptr);
    return 1;
}

bool GameRenderer::InitializeOffMainThread()
{
    if (!InitializeOffMainThreadWithoutTextures())
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "GameRenderer::InitializeOffMainThread failed");
        return false;
    }
    if (!mFontManager)
        mFontManager = std::make_unique<BitmapFontManager>(this);
    return true;
}

void GameRenderer::SetRenderPassDefaultEffect(int32_t pass, ResourceHandle effect)
{
    if (pass < 0 || pass >= kRenderPassTypeCount)
    {
        LogPrintf(LogLevel_Warning, LogChannel_General, "SetRenderPassDefaultEffect: no render pass %d",
                            pass);
        return;
    }
    mPassDefaultEffects[pass] = effect;
}

ResourceHandle GameRenderer::GetRenderPassDefaultEffect(int32_t pass) const
{
    return pass >= 0 && pass < kRenderPassTypeCount ? mPassDefaultEffects[pass] : INVALID_RESOURCE_HANDLE;
}

void GameRenderer::GetWindowInset(int32_t inset[4]) const
{
    for (int i = 0; i < 4; ++i)
        inset[i] = mWindowInset[i];
}

void GameRenderer::SetWindowInset(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    mWindowInset[0] = left;
    mWindowInset[1] = top;
    mWindowInset[2] = right;
    mWindowInset[3] = bottom;
}

GraphRenderer* GameRenderer::GetGraphRenderer(int32_t slot) const
{
    if (slot == kWorldDebugSlot)
        return mWorldDebugGraph.get();
    if (slot == kScreenTextSlot)
        return mScreenTextGraph.get();
    return nullptr;
}

void GameRenderer::EndFrame()
{
    FrameRenderer::EndFrame();
    mWorldDebugGraph->EndFrame();
    mScreenTextGraph->EndFrame();
}
