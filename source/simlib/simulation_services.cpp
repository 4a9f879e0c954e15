// What the game's dispatchers and its debug controls ask of the simulation between frames.

#include "simlib/simulation.h"

#include "mathlib/intersections.h"
#include "simlib/entity_manager.h"
#include "simlib/sim_log.h"
#include "simlib/simulation_game.h"
#include "systemlib/profiler.h"
#include "zarn_sys/file_system.h"
#include "zarn/system_event.h"

bool cSimulation::OnSystemEvent(const SystemEvent& event)
{
    // The game can end from inside one of the managers' calls (a script ending it from a handler), so they are
    // only marked here.
    if (event.mType == SystemEvent_NetworkGameError)
    {
        mNetworkGameEnded = mNetworkManagersMade;
        return true;
    }
    // Before the first tick the scripts have not started to run.
    if (mTicksSinceReset == 0)
        return true;
    switch (event.mType)
    {
    case SystemEvent_FocusLost:
        if (HasEntryPoint(kEntryOnFocusLost))
        {
            PushEntryPoint(kEntryOnFocusLost);
            CallLua(0, 0);
        }
        break;
    case SystemEvent_FocusGained:
        if (HasEntryPoint(kEntryOnFocusGained))
        {
            PushEntryPoint(kEntryOnFocusGained);
            CallLua(0, 0);
        }
        break;
    case SystemEvent_ScreenCaptureReady:
        QueueScreenshotReady();
        break;
    default:
        break;
    }
    return true;
}

bool cSimulation::OnGameEvent(const SystemEvent& event)
{
    // Only the event kind that carries a payload is queued; anything else sent with its number is ignored.
    const GameEvent* gameEvent = dynamic_cast<const GameEvent*>(&event);
    if (event.mType == GameEvent_Gesture && gameEvent != nullptr)
        QueueGameEvent(gameEvent->mPayload);
    return false;
}

void cSimulation::ReloadAssets()
{
    SimLogText(LogLevel_Normal, LogChannel_General, "Reload Assets");
    zarn::ClearSourceCaches();
    mEntityManager->NotifyPreReloadAssets();
    mGame->HotReloadAssets();
    mEntityManager->NotifyPostReloadAssets();
    SimLogText(LogLevel_Normal, LogChannel_General, "Done");
}

void cSimulation::ProcessSingleStep()
{
    if (!TakeSingleStepRequest())
        return;
    mGame->SetDebugPause(false, true);
    Update(kTickSeconds, true, false);
    mGame->SetDebugPause(true, true);
}

cCameraController* cSimulation::GetActiveCameraController() const
{
    if (mGame->IsDebugCameraEnabled() && mDebugCamera)
        return mDebugCamera.get();
    return mGameCamera.get();
}

cCamera* cSimulation::GetActiveCamera()
{
    cCameraController* controller = GetActiveCameraController();
    return controller != nullptr ? &controller->GetCamera() : nullptr;
}

bool cSimulation::ScreenToWorldXZ(const zarn::Vector2& screenPoint, zarn::Vector3& out, float height)
{
    cCamera* camera = GetActiveCamera();
    if (camera == nullptr)
        return false;
    zarn::Vector3 origin;
    zarn::Vector3 direction;
    // Scripts count rows from the top, as the pixels of "WorldToScreenXY" do; the ray counts them from the bottom.
    camera->ScreenToWorldRay({screenPoint.x, camera->GetViewportHeight() - screenPoint.y}, origin, direction);
    float distance = 0.0f;
    if (!zarn::RayIntersectsPlane(origin, direction, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, height, distance, true))
        return false;
    out = origin + direction * distance;
    return true;
}

void cSimulation::luaRender()
{
    ZARN_PROFILE_SCOPE("Simulation::luaRender");
    CallEntryPoint(kEntryRender, kTickSeconds);
}

void cSimulation::OnScreenSizeChanged(float width, float height)
{
    if (mLuaState == nullptr || mScreenSizeCallback == LUA_NOREF)
        return;
    lua_rawgeti(mLuaState, LUA_REGISTRYINDEX, mScreenSizeCallback);
    lua_pushnumber(mLuaState, width);
    lua_pushnumber(mLuaState, height);
    CallLua(2, 0);
}

void cSimulation::OnDropFile(const char* path)
{
    const int32_t callback = mInputCallbacks[kInputDroppedFile];
    if (mLuaState == nullptr || callback == LUA_NOREF)
        return;
    lua_rawgeti(mLuaState, LUA_REGISTRYINDEX, callback);
    lua_pushstring(mLuaState, path != nullptr ? path : "");
    CallLua(1, 0);
}

void cSimulation::ProcessJsonMessage(const char* text)
{
    if (mLuaState == nullptr)
        return;
    lua_pushstring(mLuaState, text != nullptr ? text : "");
    CallGlobal("ProcessJsonMessage", 1);
}

void cSimulation::OnSubmitFeedbackResult(int32_t code, const char* message)
{
    if (mLuaState == nullptr)
        return;
    lua_pushinteger(mLuaState, code);
    lua_pushstring(mLuaState, message != nullptr ? message : "");
    CallGlobal("SubmitFeedbackResult", 2);
}

bool cSimulation::CallEventHandler(const char* name, int nargs)
{
    if (mLuaState == nullptr)
        return false;
    return CallOptionalGlobal(name, nargs, 0);
}
