// One frame of the game object: pending pauses, a requested restart, the managers and the simulation in
// their fixed order, and the draw; and its answers to the system events it registered for.

#include "gamelib/game.h"

#include "game/render/partitioned_scene_graph_node.h"
#include "game/render/scene_graph_node.h"
#include "gamelib/game_renderer.h"
#include "gamelib/imgui_glue.h"
#include "gamelib/post_processor.h"
#include "gamelib/window_manager.h"
#include "gameservicelib/account_manager.h"
#include "gameservicelib/game_service.h"
#include "gameservicelib/twitch_manager.h"
#include "networklib/network_manager.h"
#include "soundlib/sound_system.h"
#include "systemlib/clock.h"
#include "systemlib/profiler.h"
#include "util/logger.h"
#include "zarn/window_state.h"

// Drives the game one step at a time and tells the caller whether to go on, quit or restart.
// Setters and system events mostly just leave flags behind; Update consumes them at the start of a
// frame, so a pause or an abort does not cut into a running tick. Update reports a restart without
// performing it: RestartGame does the work and clears the request. Render draws separately,
// through DrawCacheRender, between the renderer's begin and end. The stencil methods keep a copy
// of the last state asked for, which the item drawing relies on.
bool cGame::sRenderInProgress = false;

// The early returns skip everything below them, managers included. A failed simulation step
// instead only stores the quit in the result, so the game service, sound and online updates still
// run in that last frame.
int32_t cGame::Update(float dt)
{
    if (mPendingGameplayPause)
    {
        // Cleared before the call, so a pause requested while this one is being applied stays
        // pending for the next frame.
        mPendingGameplayPause = false;
        SetSimulationGameplayPaused(mPendingGameplayPauseValue);
    }
    if (mPendingDebugPause)
    {
        mPendingDebugPause = false;
        // Relies on the order of the state enum: from GameState_Paused upwards the state is left
        // alone, and the request is dropped because its flag is already cleared.
        if (mState < GameState_Paused)
            mState = mPendingDebugPauseValue ? GameState_DebugPaused : GameState_Running;
    }

    ZARN_PROFILE_SCOPE("Update");
    // The flag is not cleared here. Until RestartGame runs, further calls return at this point and
    // nothing is simulated.
    if (mResetRequested)
    {
        // The scripts asked to quit after they asked for the restart (the player's Escape while a game ends,
        // say): the restart would drop that request with its simulation, so the quit goes first.
        if (IsSimulationQuitRequested())
        {
            RequestShutdown();
            return GameUpdate_Quit;
        }
        return GameUpdate_Restart;
    }

    if (gAccountManager != nullptr)
        gAccountManager->Update(dt);
    if (gNetworkManager != nullptr)
        gNetworkManager->Update();

    int32_t result = GameUpdate_Continue;
    if (mSimulation != nullptr)
    {
        // Checked before the tick, so a quit left over from the previous frame does not simulate
        // once more.
        if (IsSimulationQuitRequested() || mQuitRequested)
        {
            // An abort is a failure; the scripts asking to quit is not.
            if (mQuitRequested)
                SetQuitOnFailure();
            RequestShutdown();
            return GameUpdate_Quit;
        }
        if (!UpdateSimulation(dt))
        {
            // A frame also stops when the scripts quit during a tick; only a frame that stopped for any other
            // reason failed.
            if (!IsSimulationQuitRequested())
                SetQuitOnFailure();
            result = GameUpdate_Quit;
        }
        RunSimulationDebugStep();
        // Both kinds of pause hold back the game-specific update, while the debug step above still
        // runs.
        if (mState != GameState_DebugPaused && mState != GameState_Paused)
            UpdateGameSpecific();
        if (mDebugDraw)
            RunSimulationDebugDraw();
    }
    else if (mQuitRequested)
    {
        // With no simulation there are no scripts to ask for a quit, so an abort is the one way
        // out here and counts as a failure.
        SetQuitOnFailure();
        RequestShutdown();
        return GameUpdate_Quit;
    }

    if (mGameService != nullptr)
    {
        ZARN_PROFILE_SCOPE("mGameService");
        mGameService->Update();
    }
    if (mSoundSystem != nullptr)
    {
        ZARN_PROFILE_SCOPE("mSoundSystem");
        mSoundSystem->Update();
    }
    if (mMureOnline != nullptr)
        UpdateOnline(dt);
    if (gTwitchManager != nullptr)
        gTwitchManager->Update();
    return result;
}

// The old simulation and scene roots must be gone before the renderer releases everything, and
// StartPlaying then builds on an empty renderer. On failure the game is marked as failed and false
// is returned, with the old simulation already destroyed.
bool cGame::RestartGame()
{
    // Both lists of the renderer's deferred releases drain before the old scene goes.
    for (int i = 0; i < 2; ++i)
    {
        mRenderer->BeginFrame();
        mRenderer->EndFrame();
    }
    DestroySimulation();
    DestroySceneRoots();
    mRenderer->ReleaseAll();
    // Reset before StartPlaying, so the old scene's colour does not carry over and the new start
    // can still set its own.
    mClearColour = 0xFF000000u;
    const bool started = StartPlaying();
    // Cleared after the start, so a reset requested during StartPlaying is dropped too, and a
    // failed start is not retried.
    mResetRequested = false;
    if (!started)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Error during game restart!");
        zarninternal::ShowMessageBox("Error", "An error occurred while starting the game. Check your log for details.",
                                     nullptr);
        SetQuitOnFailure();
    }
    return started;
}

void cGame::Render(float dt)
{
    mRenderer->BeginFrame();
    {
        ZARN_PROFILE_SCOPE("CacheRender");
        sRenderInProgress = true;
        // Skipping the draw still has to close the ImGui frame, and the renderer's frame and the
        // swap go ahead either way.
        if (!mSkipRender)
        {
            DrawCacheRender(dt);
            // Must come before ImGui_Render, which ends the frame and expects every begun window
            // to have been closed.
            if (SimulationNeedsImGuiRecovery())
                ImGui_RecoverFromScriptError();
            ImGui_Render();
        }
        else
            ImGui_EndFrameWithoutDrawing();
        sRenderInProgress = false;
    }
    // What the debug graphs collected this frame was drawn or skipped with it.
    mRenderer->ClearDebugGraphs();
    {
        ZARN_PROFILE_SCOPE("EndFrame");
        mRenderer->EndFrame();
    }
    {
        ZARN_PROFILE_SCOPE("Swap");
        // Times the swap alone; EndFrame is outside it.
        cTimer timer;
        mWindowManager->Swap();
        mLastSwapTime = static_cast<float>(timer.GetElapsedSecondsDouble());
    }
}

bool cGame::RequestShutdown()
{
    // The scripts decide, and quit through the simulation when they agree.
    return !CallSimulationLua("RequestShutdown");
}

void cGame::OnFocusGained()
{
    // Set before the dispatch, so listeners that read the flag see the new value.
    mHasWindowFocus = true;
    if (mSystemEventDispatcher != nullptr)
        mSystemEventDispatcher->Dispatch(SystemEvent(SystemEvent_FocusGained));
}

void cGame::OnFocusLost()
{
    mHasWindowFocus = false;
    if (mSystemEventDispatcher != nullptr)
        mSystemEventDispatcher->Dispatch(SystemEvent(SystemEvent_FocusLost));
}

// Returns true for the event types it handles and false for the rest. The casts are unchecked:
// mType must match the concrete event class.
bool cGame::OnSystemEvent(const SystemEvent& event)
{
    switch (event.mType)
    {
    case SystemEvent_LoginSucceeded:
        NotifySimulationAccountEvent(static_cast<const LoginSystemEvent&>(event).mSuccess);
        return true;
    case SystemEvent_WindowResized:
    {
        const auto& size = static_cast<const SizeSystemEvent&>(event);
        // Buffers and target are rebuilt before the simulation hears of the new size, so its
        // reaction finds them ready.
        CreateRenderBuffers();
        CreatePrimaryRenderTarget();
        NotifySimulationScreenSize(static_cast<float>(size.mWidth), static_cast<float>(size.mHeight));
        return true;
    }
    case SystemEvent_BloomChanged:
        if (mPostProcessor != nullptr)
            mPostProcessor->SetBloomEnabled(static_cast<const BoolSystemEvent&>(event).mValue);
        CreatePrimaryRenderTarget();
        return true;
    case SystemEvent_RimLightingChanged:
        if (mPostProcessor != nullptr)
            mPostProcessor->SetRimEnabled(static_cast<const BoolSystemEvent&>(event).mValue);
        return true;
    case SystemEvent_ShadowsChanged:
        if (mPostProcessor != nullptr)
            mPostProcessor->SetShadowsEnabled(static_cast<const BoolSystemEvent&>(event).mValue);
        return true;
    case SystemEvent_Abort:
        // Only noted here; Update turns it into a quit marked as a failure.
        mQuitRequested = true;
        return true;
    case SystemEvent_ScreenCaptureReady:
        return true;
    case SystemEvent_FileDropped:
        NotifySimulationFileDropped(static_cast<const PathSystemEvent&>(event).mPath.c_str());
        return true;
    default:
        return false;
    }
}

void cGame::RequestReset()
{
    mResetRequested = true;
}

void cGame::SetDebugPause(bool paused, bool immediate)
{
    // The last call before Update wins. An immediate call also cancels a waiting one: a deferred
    // true followed by an immediate false leaves the game running, with nothing pending.
    mPendingDebugPause = true;
    mPendingDebugPauseValue = paused;
    if (immediate)
    {
        mPendingDebugPause = false;
        if (mState < GameState_Paused)
            mState = paused ? GameState_DebugPaused : GameState_Running;
    }
}

void cGame::SetGameplayPause(bool paused)
{
    mPendingGameplayPause = true;
    mPendingGameplayPauseValue = paused;
}

// Writing with ref 3 puts 3 wherever the item draws; testing with ref 3 then lets pixels through
// only where the buffer holds 3.
void cGame::ChangeStencilState(uint8_t ref, int32_t writeMode, bool test)
{
    constexpr int32_t kAllBits = -1;
    if (test)
    {
        // A test and a write at once cannot be drawn; the test wins.
        ZARN_ASSERT_TEXT(!(test && (writeMode != int32_t(StencilWriteMode::Off))),
                         "!(test && (write != StencilWriteMode::Off))");
        // Replace cannot alter the buffer here, since a pixel that passes the equality test
        // already holds ref.
        mRenderer->SetStencilOp(StencilOp_Keep, StencilOp_Keep, StencilOp_Replace);
        mRenderer->SetStencilFunc(TestFunction_Equal, ref, kAllBits);
    }
    else if (writeMode == int32_t(StencilWriteMode::Write))
    {
        mRenderer->SetStencilOp(StencilOp_Replace, StencilOp_Replace, StencilOp_Replace);
        mRenderer->SetStencilFunc(TestFunction_Always, ref, kAllBits);
    }
    else if (writeMode == int32_t(StencilWriteMode::Clear))
    {
        mRenderer->SetStencilOp(StencilOp_Replace, StencilOp_Replace, StencilOp_Replace);
        // Clearing is a write of 0, whatever ref was passed.
        mRenderer->SetStencilFunc(TestFunction_Always, 0, kAllBits);
    }
    else
        mRenderer->SetStencilFunc(TestFunction_Off, 0, kAllBits);
    // Remembers what was asked, not what was sent: a clear with ref 3 sends 0 but stores 3.
    // ResetItemStencil skips its work when all three are zero or false, so they must follow each
    // change.
    mStencilRef = ref;
    mStencilWriteMode = writeMode;
    mStencilTest = test;
}

void cGame::GetStencilState(uint8_t& ref, int32_t& writeMode, bool& test) const
{
    ref = mStencilRef;
    writeMode = mStencilWriteMode;
    test = mStencilTest;
}
