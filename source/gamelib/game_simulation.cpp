// How the game object drives its simulation. Every script call goes through the simulation's protected call;
// globals are looked up raw, so a metatable a script put on the globals cannot raise an error outside it.

#include "gamelib/game.h"

#include "gamelib/dkh_sim.h"
#include "gamelib/game_memory_log.h"
#include "gamelib/window_manager.h"
#include "networklib/network_manager.h"
#include "simlib/simulation.h"
#include "zarn/input_event.h"
#include "zarn/text_input.h"
#include "zarn/window_state.h"

namespace
{

// Pushes the global (nil when absent) without running any metamethod.
void PushRawGlobal(lua_State* state, const char* name)
{
    lua_pushglobaltable(state);
    lua_pushstring(state, name);
    lua_rawget(state, -2);
    lua_remove(state, -2);
}

} // namespace

cNetworkManager* cGame::GetNetworkManager() const
{
    return gNetworkManager;
}

void cGame::CreateSimulation()
{
    mSimulation = new DKHSim(this);
    mSimulation->SetInstanceParameters(mInstanceParameters);
}

void cGame::DestroySimulation()
{
    delete mSimulation;
    mSimulation = nullptr;
}

bool cGame::ResetSimulation()
{
    return mSimulation != nullptr && mSimulation->Reset();
}

bool cGame::UpdateSimulation(float dt)
{
    return mSimulation->Update(dt, false, false);
}

bool cGame::IsSimulationQuitRequested() const
{
    return mSimulation != nullptr && mSimulation->IsQuitRequested();
}

bool cGame::IsSimulationResetting() const
{
    return mSimulation != nullptr && mSimulation->IsResetPending();
}

void cGame::SetSimulationGameplayPaused(bool paused)
{
    if (mSimulation != nullptr)
        mSimulation->SetGameplayPaused(paused);
}

void cGame::RunSimulationDebugStep()
{
    if (mSimulation != nullptr)
        mSimulation->ProcessSingleStep();
}

void cGame::RunSimulationDebugDraw()
{
    if (mSimulation != nullptr)
        mSimulation->DrawDebug();
}

bool cGame::SimulationNeedsImGuiRecovery()
{
    return mSimulation != nullptr && cSimulation::GetLastLuaError() != nullptr;
}

bool cGame::CallSimulationLua(const char* function)
{
    lua_State* state = mSimulation != nullptr ? mSimulation->GetLuaState() : nullptr;
    if (state == nullptr)
        return false;
    PushRawGlobal(state, function);
    mSimulation->CallLua(0, 0);
    return true;
}

void cGame::NotifySimulationAccountEvent(bool success)
{
    lua_State* state = mSimulation != nullptr ? mSimulation->GetLuaState() : nullptr;
    if (state == nullptr)
        return;
    // Scripts that do not follow the account leave the handler out; that is no error.
    lua_pushboolean(state, success ? 1 : 0);
    lua_pushinteger(state, 1);
    mSimulation->CallEventHandler("OnAccountEvent", 2);
}

void cGame::NotifySimulationScreenSize(float width, float height)
{
    if (mSimulation != nullptr)
        mSimulation->OnScreenSizeChanged(width, height);
}

void cGame::NotifySimulationFileDropped(const char* path)
{
    if (mSimulation != nullptr)
        mSimulation->OnDropFile(path);
}

void cGame::ProcessSimulationInput(const InputEvent& event)
{
    if (mSimulation != nullptr)
        mSimulation->OnInputEvent(event);
}

bool cGame::GetWindowAndViewSize(int32_t& windowWidth, int32_t& windowHeight, int32_t& viewWidth,
                                 int32_t& viewHeight) const
{
    windowWidth = windowHeight = viewWidth = viewHeight = 0;
    if (mWindowManager == nullptr)
        return false;
    // The window is the engine's; the view inside it is what the window manager was last resized to.
    zarn::GetWindowSize(windowWidth, windowHeight);
    viewWidth = int32_t(mWindowManager->GetWidth());
    viewHeight = int32_t(mWindowManager->GetHeight());
    return true;
}

void cGame::SetTextInputActive(bool active)
{
    if (active)
        zarn::StartTextInput();
    else
        zarn::StopTextInput();
}

void cGame::LogAllocationSummary()
{
    LogAllocInfo();
}

void cGame::LogGpuMemoryStatistics(const char* label)
{
    LogGpuMemStats(label);
}
