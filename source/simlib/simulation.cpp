/*
 * Runs the game around one Lua state, which Reset builds, Update drives frame by frame and the
 * destructor closes. Update first does the work that follows real time, then turns the frame time
 * into zero or more fixed ticks, and Tick takes physics, the Lua entry points and the entities
 * through one set order. Reset has to succeed before the scripts can take part. Events from the
 * Queue methods wait behind locks until a tick hands them to Lua. The launch count and the debug
 * unlock are file-level, so they outlast a single simulation.
 */
#include "simlib/simulation.h"

#include "game/components/physics_component.h"
#include "game/components/physics_world.h"
#include "mureonline/mod_workshop.h"
#include "simlib/entity_manager.h"
#include "simlib/lua_error_state.h"
#include "simlib/lua_script_loading.h"
#include "simlib/sim_log.h"
#include "simlib/simulation_game.h"
#include "systemlib/clock.h"
#include "systemlib/profiler.h"
#include "util/logger.h"

#include <algorithm>
#include <cmath>

namespace
{

// The system event that the screenshot queue carries, and what its callback is given.
constexpr int32_t kScreenshotReadyEvent = 17;
constexpr int32_t kScreenshotReadyArgument = 100;
// Paused updates run at the tick rate, with the same 95 % start.
constexpr float kPausedTickThreshold = 0.015833335f;
constexpr const char* kMainScript = "scripts/main.lua";
constexpr const char* kProfilerStoppedText = "Profiler stopped - profile located at LOGGING:quorlan.prf";

cSimulationGame sDefaultGame;
bool sInSimUpdate = false;
int32_t sLaunchCount = 0;
// RequestDebugUnlock sets the pending flag, and the first Update that has a Lua state uses it up
// and sets the sticky one. The sticky flag is not cleared again, so later Resets enable the debug
// facilities in their new states too.
bool sDebugUnlockPending = false;
bool sDebugUnlockSticky = false;

} // namespace

cSimulation::cSimulation(cSimulationGame* game) : mGame(game != nullptr ? game : &sDefaultGame)
{
    mGame->LogAllocationSummary();
    LuaErrorState& errors = GetLuaErrorState();
    // The error state is global. A negative freeze timer left by an earlier simulation would make
    // Update hold this one's time scale at 0 from the first frame.
    errors.lastError.clear();
    errors.firstError = false;
    errors.secondErrorLogged = false;
    errors.freezeTimer = 0.0f;

    std::fill(std::begin(mEntryPoints), std::end(mEntryPoints), LUA_NOREF);
    std::fill(std::begin(mInputCallbacks), std::end(mInputCallbacks), LUA_NOREF);
    std::fill(std::begin(mHookNames), std::end(mHookNames), LUA_NOREF);
    mTimeScale = 1.0f;
    // Frames no longer than a tick leave room to run time at up to double speed; with longer
    // frames the scale may not exceed 1.
    mMaxTimeScale = mGame->GetFrameInterval() <= kTickSeconds ? 2.0f : 1.0f;

    mEntityManager = new cEntityManager(this, this);
    ++sLaunchCount;
    StartNetwork();

    if (SystemEventDispatcher* games = mGame->GetGameEventDispatcher())
        games->RegisterListener(&mGameEventListener, GameEvent_Gesture);
    if (SystemEventDispatcher* system = mGame->GetSystemEventDispatcher())
    {
        system->RegisterListener(&mSystemEventListener, SystemEvent_FocusLost);
        system->RegisterListener(&mSystemEventListener, SystemEvent_FocusGained);
        system->RegisterListener(&mSystemEventListener, SystemEvent_ScreenCaptureReady);
        system->RegisterListener(&mSystemEventListener, SystemEvent_NetworkGameError);
    }
    mPhysicsWorld = std::make_unique<PhysicsWorld>(this);
    cProfiler::SetMetaDataCallback(&cSimulation::ProfilerMetaDataCallback, this);
}

cSimulation::~cSimulation()
{
    if (gModWorkshop != nullptr)
        gModWorkshop->Reset();
    // A capture started with a duration is ended here, while the Lua state still exists: the
    // closing message needs it, and so does ProfilerMetaDataCallback when it asks the scripts for
    // their pairs.
    if (mProfilerCountdown > 0.0f)
    {
        mProfilerCountdown = 0.0f;
        cProfiler* profiler = gProfiler.load(std::memory_order_acquire);
        if (profiler != nullptr && profiler->IsCapturing())
        {
            profiler->ToggleCapture();
            if (mLuaState != nullptr)
            {
                lua_pushstring(mLuaState, kProfilerStoppedText);
                CallGlobal("print", 1);
            }
        }
    }
    mEntityManager->Clear();
    delete mEntityManager;
    mEntityManager = nullptr;
    DeleteNetworkManagers();

    if (mLuaState != nullptr)
    {
        SimLogText(LogLevel_Normal, LogChannel_General, "Collecting garbage...");
        MicrosecondTimer timer;
        mAllocatorContext.state = nullptr;
        lua_gc(mLuaState, LUA_GCCOLLECT, 0);
        SimLog(LogLevel_Normal, LogChannel_General, "lua_gc took %2.2f seconds", timer.Lap());
        lua_close(mLuaState);
        mLuaState = nullptr;
        SimLog(LogLevel_Normal, LogChannel_General, "lua_close took %2.2f seconds", timer.Lap());
    }
    mGame->LogGpuMemoryStatistics("sim");
    SimLog(LogLevel_Normal, LogChannel_General, "Lua allocs: %dMB %dMB", int(GetLuaBytesInUse() / 1048576),
           int(GetLuaAllocReportThreshold() / 1048576));
    mPhysicsWorld.reset();
    // A capture written after this simulation is gone must not ask it for its pairs.
    cProfiler::ClearMetaDataCallback(this);
}

int32_t cSimulation::GetNumLaunches()
{
    return sLaunchCount;
}

void cSimulation::RequestDebugUnlock()
{
    sDebugUnlockPending = true;
}

bool cSimulation::IsDebugUnlockSticky()
{
    return sDebugUnlockSticky;
}

// Keeps the scale between 0 and the maximum: with a maximum of 2, a request for 3 gives 2 and a
// request for -1 gives 0.
void cSimulation::SetTimeScale(float scale)
{
    // Written so that a NaN scale takes the maximum.
    const float limited = mMaxTimeScale > scale ? scale : mMaxTimeScale;
    mTimeScale = limited > 0.0f ? limited : 0.0f;
}

// UpdateProfilerCapture ends the capture when the countdown runs out, and it ignores a countdown
// that is not above zero, so seconds has to be positive. The capture is toggled, so a call while
// one is running stops it.
void cSimulation::StartProfilerCapture(int32_t seconds)
{
    if (mLuaState != nullptr)
    {
        lua_pushstring(mLuaState, "Profiler started.");
        CallGlobal("print", 1);
    }
    mProfilerCountdown = float(seconds);
    if (cProfiler* profiler = gProfiler.load(std::memory_order_acquire))
        profiler->ToggleCapture();
}

void cSimulation::UpdateProfilerCapture(float frameTime)
{
    if (mProfilerCountdown <= 0.0f)
        return;
    mProfilerCountdown -= frameTime;
    if (mProfilerCountdown > 0.0f)
        return;
    // Cleared before any script runs: print or ProfilingDone may start a new capture, whose
    // countdown must not be overwritten afterwards.
    mProfilerCountdown = 0.0f;
    // A capture stopped before its time (toggled by the scripts, or by a second Profile) has been written
    // already: toggling now would start a capture that nothing ends.
    cProfiler* profiler = gProfiler.load(std::memory_order_acquire);
    if (profiler != nullptr && profiler->IsCapturing())
        profiler->ToggleCapture();
    if (mLuaState != nullptr)
    {
        lua_pushstring(mLuaState, kProfilerStoppedText);
        CallGlobal("print", 1);
        CallGlobal("ProfilingDone", 0);
    }
}

// Returns one flat list in which keys and values alternate, so entries have to be added two at a
// time. The profiler's own two pairs come first; the scripts' table follows if GetProfilerMetaData
// exists and returns one.
std::vector<std::string> cSimulation::ProfilerMetaDataCallback(void* context)
{
    std::vector<std::string> pairs;
    char number[64];
    cProfiler* profiler = gProfiler.load(std::memory_order_acquire);
    snprintf(number, sizeof(number), "%.2f", profiler != nullptr ? double(profiler->Calibrate()) : 0.0);
    pairs.emplace_back("Profiler_CurIndex");
    pairs.emplace_back(number);
    snprintf(number, sizeof(number), "%.2f", profiler != nullptr ? double(profiler->GetCalibration()) : 0.0);
    pairs.emplace_back("Profiler_StartIndex");
    pairs.emplace_back(number);

    cSimulation* simulation = static_cast<cSimulation*>(context);
    lua_State* L = simulation != nullptr ? simulation->mLuaState : nullptr;
    if (L == nullptr || !simulation->CallOptionalGlobal("GetProfilerMetaData", 0, 1))
        return pairs;
    if (lua_istable(L, -1))
    {
        // Keys and values that are neither strings nor numbers give empty texts. Copies are converted, so
        // that a number key is not turned into a string under lua_next.
        const auto text = [L](int index) -> std::string
        {
            if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER)
                return std::string();
            lua_pushvalue(L, index);
            size_t length = 0;
            const char* value = lua_tolstring(L, -1, &length);
            std::string result(value, length);
            lua_pop(L, 1);
            return result;
        };
        lua_pushnil(L);
        // At this point the key is on top and the table just below it. In the loop the value is on
        // top of the key; popping only the value leaves the key for the next lua_next. The text
        // helper must leave the stack as it found it.
        while (lua_next(L, -2) != 0)
        {
            pairs.push_back(text(-2));
            pairs.push_back(text(-1));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return pairs;
}

// Before the first tick after a Reset the event is dropped, not kept for later. Otherwise it waits
// in the queue until DrainEventQueues runs at the start of a tick.
void cSimulation::QueueScreenshotReady()
{
    if (mTicksSinceReset == 0)
        return;
    std::lock_guard<std::mutex> lock(mScreenshotQueueLock);
    mScreenshotQueue.push_back(kScreenshotReadyEvent);
}

void cSimulation::QueueGameEvent(int32_t payload)
{
    if (mTicksSinceReset == 0)
        return;
    std::lock_guard<std::mutex> lock(mGameEventQueueLock);
    mGameEventQueue.push_back(payload);
}

// Stores the number only. The reference it replaces is not released here, so that stays with the
// caller; LUA_NOREF marks the slot as empty.
void cSimulation::SetInputCallback(InputCallback which, int32_t reference)
{
    mInputCallbacks[which] = reference;
}

void cSimulation::SetScreenSizeCallback(int32_t reference)
{
    mScreenSizeCallback = reference;
}

void cSimulation::SetScreenshotReadyCallback(int32_t reference)
{
    mScreenshotReadyCallback = reference;
}

uint32_t cSimulation::GetGameState() const
{
    return mGame->GetState();
}

// Builds a new Lua state, runs the main script, looks up the entry points it defined and then
// calls Start. It returns false when the state, the main script or ResetSubclass fails, and Start
// is not called then.
bool cSimulation::Reset()
{
    ZARN_PROFILE_SCOPE("cSimulation::Reset");
    CreateLuaState();
    if (mLuaState == nullptr)
        return false;
    lua_State* L = mLuaState;
    mLuaMemoryWindowStartKB = -1;
    mLuaMemorySampleSeconds = 0.0f;

    mTimeScale = 1.0f;
    mTicksSinceReset = 0;
    mClockTick = 0;
    mClockTimeBase = 0.0f;
    mTickAccumulator = 0.0f;
    mPausedAccumulator = 0.0f;
    mGameplayPaused = false;
    mEntityManager->Clear();

    // No script has run yet, so the global table has no metamethods to fear.
    lua_getglobal(L, "_TRACEBACK");
    mEntryPoints[kEntryTraceback] = luaL_ref(L, LUA_REGISTRYINDEX);
    PlaceTracebackHandler();

    SimLogText(LogLevel_Error, LogChannel_General, "LOADING LUA");
    lua_pushlstring(L, mInstanceParameters.data(), mInstanceParameters.size());
    lua_setglobal(L, "json_instance_params");

    // The stack top is restored after the load, so whatever DoLuaFile leaves behind on success or
    // failure does not stay under later calls.
    const int top = lua_gettop(L);
    const bool loaded = DoLuaFile(L, kMainScript, mEntryPoints[kEntryTraceback]);
    lua_settop(L, top);
    if (!loaded)
    {
        SimLogText(LogLevel_Error, LogChannel_General, "Error loading main.lua");
        return false;
    }
    // The parameters are visible only while the main script loads. That script may have given the
    // global table metamethods, which could raise an error, so the protected setter is used this
    // time.
    lua_pushnil(L);
    SetGlobalProtected("json_instance_params");
    SimLogText(LogLevel_Error, LogChannel_General, "LOADING LUA SUCCESS");
    CacheEntryPoints();
    PlaceTracebackHandler();

    if (!ResetSubclass())
    {
        SimLogText(LogLevel_Error, LogChannel_General, "Failed to reset subclass");
        return false;
    }
    mEntityManager->PostUpdate();
    RegisterModNamespaces();
    CallGlobal("Start", 0);
    if (sDebugUnlockSticky)
        CallGlobal("EnableDebugFacilities", 0);
    mEntityManager->PostUpdate();

    if (mInputCallbacks[kInputGamepadConnected] != LUA_NOREF)
    {
        // Gamepads connected before the scripts set their callback are announced now, one call for
        // each, with the id and the name.
        for (const auto& [id, name] : mGame->GetGamepadNames())
        {
            // The scripts may have dropped the callback in an earlier call.
            if (mInputCallbacks[kInputGamepadConnected] == LUA_NOREF)
                break;
            lua_rawgeti(L, LUA_REGISTRYINDEX, mInputCallbacks[kInputGamepadConnected]);
            lua_pushinteger(L, id);
            lua_pushlstring(L, name.data(), name.size());
            CallLua(2, 0);
        }
    }
    int32_t width = 0;
    int32_t height = 0;
    if (mScreenSizeCallback != LUA_NOREF && mGame->GetRenderSize(width, height))
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, mScreenSizeCallback);
        lua_pushinteger(L, width);
        lua_pushinteger(L, height);
        CallLua(2, 0);
    }
    SimLogText(LogLevel_Error, LogChannel_General, "cSimulation::Reset() returning");
    return true;
}

bool cSimulation::Update(float frameTime, bool ignoreTimeScale, bool forceOneTick)
{
    // A frame started from inside a frame (a script's RenderOneFrame during a tick) would run the entity
    // passes inside themselves; it is refused.
    if (!ZARN_ASSERT(!sInSimUpdate))
        return !mQuitRequested;
    UpdateProfilerCapture(frameTime);

    MicrosecondTimer frameTimer;
    mLuaSecondsThisFrame = 0.0;
    DropEndedNetworkManagers();
    sInSimUpdate = true;
    if (mLuaState != nullptr)
        mLuaMemoryKB = lua_gc(mLuaState, LUA_GCCOUNT, 0);

    LuaErrorState& errors = GetLuaErrorState();
    // Zero means no freeze, a positive value counts down and a negative one means frozen. With 1.0
    // left and frames of 0.25 s, three frames count down and the fourth freezes. The scale is set
    // to 0 again on each frozen frame, so a script cannot raise it for long.
    if (errors.freezeTimer != 0.0f)
    {
        if (errors.freezeTimer < 0.0f || frameTime >= errors.freezeTimer)
        {
            errors.freezeTimer = -1.0f;
            mTimeScale = 0.0f;
            ignoreTimeScale = false;
        }
        else
        {
            errors.freezeTimer -= frameTime;
        }
    }
    const float scale = ignoreTimeScale ? 1.0f : mTimeScale;
    const uint32_t state = mGame->GetState();
    const bool special = state == kStateDebugPaused || state == kStatePaused;

    NetworkDeserializeAtFrameStart();
    if (sDebugUnlockPending && mLuaState != nullptr)
    {
        sDebugUnlockPending = false;
        CallGlobal("EnableDebugFacilities", 0);
        sDebugUnlockSticky = true;
    }
    {
        ZARN_PROFILE_SCOPE("Lua Wall Update");
        CallEntryPoint(kEntryWallUpdate, frameTime);
    }
    mEntityManager->WallUpdate(frameTime);

    int32_t ticks = 0;
    bool running = true;
    if (special)
    {
        ticks = 1;
        running = Tick(true);
    }
    else if (forceOneTick)
    {
        ++mClockTick;
        // Leftover time is thrown away, so the forced tick is not followed by an extra one in the
        // next frame.
        mTickAccumulator = 0.0f;
        ticks = 1;
        running = Tick(false);
    }
    else if (mGameplayPaused)
    {
        // Paused time has its own accumulator, which leaves the remainder in mTickAccumulator
        // untouched until play resumes. While a reset is pending the time is still used up, so it
        // does not pile up, but the entities are not updated.
        mPausedAccumulator += std::max(0.0f, frameTime);
        while (mPausedAccumulator >= kPausedTickThreshold)
        {
            mPausedAccumulator -= kTickSeconds;
            if (!mResetPending)
                mEntityManager->PausedUpdate(kTickSeconds);
        }
    }
    else
    {
        mTickAccumulator += std::max(0.0f, frameTime * scale);
        // A tick may start slightly early, by a margin that grows with the scale. With a tolerance
        // of 0.05 and a scale of 1, 0.96 of a tick is enough; subtracting a whole tick leaves
        // -0.04, which later frames pay back, so the average rate holds. At scale 0 a full tick is
        // needed.
        const float threshold = kTickSeconds - scale * kTickSeconds * kTickTolerance;
        while (running && mTickAccumulator >= threshold)
        {
            ++mClockTick;
            mTickAccumulator -= kTickSeconds;
            ++ticks;
            running = Tick(false);
        }
    }
    if (running)
        NetworkSerializeAfterTicks(ticks);
    sInSimUpdate = false;
    if (!running)
        return false;

    {
        ZARN_PROFILE_SCOPE("CameraUpdate");
        // The cameras advance by the time that was simulated, not by the frame time: after two
        // ticks they get one update of two tick lengths, and a frame without ticks leaves them
        // still.
        if (ticks > 0)
        {
            {
                ZARN_PROFILE_SCOPE("luaCameraUpdate");
                CallEntryPoint(kEntryCameraUpdate, float(ticks) * kTickSeconds);
            }
            if (mGameCamera)
                mGameCamera->Update(float(ticks) * kTickSeconds);
        }
    }

    mLastFrameSeconds = float(frameTimer.GetElapsedSeconds());
    mLastLuaSeconds = float(mLuaSecondsThisFrame);
    DrawDebugOverlay();

    // The rate is the growth over the whole window, not over the frame that ends it.
    if (mLuaMemoryWindowStartKB < 0)
        mLuaMemoryWindowStartKB = mLuaMemoryKB;
    // The window closes on the frame that brings it to half a second. Two frames of 0.3 s make 0.6
    // s, so a growth of 120 KB is reported as 200 KB per second.
    if (mLuaMemorySampleSeconds < 0.5f)
        mLuaMemorySampleSeconds += frameTime;
    if (mLuaMemorySampleSeconds >= 0.5f)
    {
        const int32_t current = mLuaState != nullptr ? lua_gc(mLuaState, LUA_GCCOUNT, 0) : 0;
        mLuaMemoryRateKB = int32_t(float(current - mLuaMemoryWindowStartKB) / mLuaMemorySampleSeconds);
        mLuaMemoryKB = current;
        mLuaMemoryWindowStartKB = current;
        mLuaMemorySampleSeconds = 0.0f;
    }
    return !mQuitRequested;
}

// Steps the physics world once outside the normal tick, with collision callbacks switched off for
// the step itself. The awake bodies still get their calls before and after it, both with the same
// tick number. Without an update list the world steps all the same.
void cSimulation::RunExtraPhysicsStep()
{
    ZARN_PROFILE_SCOPE("Physics");
    const UpdateList* list =
        mEntityManager != nullptr ? mEntityManager->FindUpdateList(cPhysicsComponent::ComponentID()) : nullptr;
    // A copy: the bodies' callbacks must not see the awake list change under them.
    std::vector<cPhysicsComponent*> bodies;
    if (list != nullptr)
    {
        for (cComponent* component : list->mAwake)
            if (!component->IsEntityRetired())
                bodies.push_back(static_cast<cPhysicsComponent*>(component));
    }
    const uint32_t tick = GetTick();
    for (cPhysicsComponent* body : bodies)
        body->PreWorldStep(tick);
    SetCollisionCallbacksEnabled(false);
    mPhysicsWorld->Step(1);
    SetCollisionCallbacksEnabled(true);
    for (cPhysicsComponent* body : bodies)
        body->PostWorldStep(tick);
}

// A special tick updates the debug camera and the entities but steps no physics and skips the Lua
// update entry points. Only a normal tick can return false, and it does so when a quit has been
// requested.
bool cSimulation::Tick(bool special)
{
    DrainEventQueues();
    if (special)
    {
        PreUpdate(kTickSeconds);
        if (mDebugCamera)
            mDebugCamera->Update(kTickSeconds);
        mEntityManager->Update(kTickSeconds);
        DoPostUpdate();
    }
    else
    {
        mEntityManager->PrePhysicsUpdate();
        // The reset flag is read again before each guarded stage, because code that ran earlier in
        // the same tick may have set it.
        if (!mResetPending)
        {
            ZARN_PROFILE_SCOPE("Physics");
            MicrosecondTimer physicsTimer;
            mPhysicsWorld->Step(1);
            mLastPhysicsSeconds = float(physicsTimer.GetElapsedSeconds());
        }
        {
            ZARN_PROFILE_SCOPE("luaPostPhysicsWallUpdate");
            CallEntryPoint(kEntryPostPhysicsWallUpdate, kTickSeconds);
        }
        if (!mResetPending)
        {
            ZARN_PROFILE_SCOPE("Simulation::luaUpdate");
            CallEntryPoint(kEntryUpdate, kTickSeconds);
        }
        // On a quit the rest of the tick is skipped, but the entity manager still gets its
        // PostUpdate. The tick is not counted and the network is not updated.
        if (mQuitRequested)
        {
            mEntityManager->PostUpdate();
            return false;
        }
        PreUpdate(kTickSeconds);
        if (!mResetPending)
            mEntityManager->Update(kTickSeconds);
        {
            ZARN_PROFILE_SCOPE("Simulation::luaPostUpdate");
            CallEntryPoint(kEntryPostUpdate);
        }
        DoPostUpdate();
    }
    mEntityManager->PostUpdate();
    ++mTicksSinceReset;
    NetworkTickUpdate();
    return true;
}

void cSimulation::DrainEventQueues()
{
    if (mLuaState == nullptr)
        return;
    std::vector<int32_t> events;
    {
        std::lock_guard<std::mutex> lock(mScreenshotQueueLock);
        events.swap(mScreenshotQueue);
    }
    // Lua runs after the lock is released: a callback that raises a new event waits for the next tick.
    for (const int32_t type : events)
    {
        if (type != kScreenshotReadyEvent || mScreenshotReadyCallback == LUA_NOREF)
            continue;
        lua_rawgeti(mLuaState, LUA_REGISTRYINDEX, mScreenshotReadyCallback);
        lua_pushinteger(mLuaState, kScreenshotReadyArgument);
        CallLua(1, 0);
    }
    // The vector has to be empty before the second swap, or the screenshot events would land in
    // the gesture queue.
    events.clear();
    {
        std::lock_guard<std::mutex> lock(mGameEventQueueLock);
        events.swap(mGameEventQueue);
    }
    for (const int32_t payload : events)
    {
        PushEntryPoint(kEntryOnGesture);
        lua_pushinteger(mLuaState, payload);
        CallLua(1, 0);
    }
}

void cSimulation::PushEntityEvent(const char* name, uint32_t guid)
{
    if (!HasEntryPoint(kEntryPushEntityEvent))
        return;
    PushEntryPoint(kEntryPushEntityEvent);
    lua_pushinteger(mLuaState, lua_Integer(guid));
    lua_pushstring(mLuaState, name);
    lua_pushnil(mLuaState);
    CallLua(3, 0);
}

// The writer has to push exactly one value, since the call passes three arguments. It is emptied
// on both paths, before the script runs, so what it captured is released even when no handler
// exists and the caller cannot use it again.
void cSimulation::PushEntityEventWithData(const char* name, uint32_t guid, EntityEventDataWriter& writer)
{
    if (!HasEntryPoint(kEntryPushEntityEvent))
    {
        writer = nullptr;
        return;
    }
    PushEntryPoint(kEntryPushEntityEvent);
    lua_pushinteger(mLuaState, lua_Integer(guid));
    lua_pushstring(mLuaState, name);
    if (writer)
        writer(mLuaState);
    else
        lua_pushnil(mLuaState);
    writer = nullptr;
    CallLua(3, 0);
}

// Asks the scripts to remove the entity and does not touch the entity manager itself; without the
// entry point nothing happens.
void cSimulation::RemoveEntity(uint32_t guid)
{
    if (!HasEntryPoint(kEntryRemoveEntity))
        return;
    PushEntryPoint(kEntryRemoveEntity);
    lua_pushinteger(mLuaState, lua_Integer(guid));
    CallLua(1, 0);
}

// Both sizes are set to 0 first, so a caller that ignores a false result reads zeros. A negative
// view size is also returned as 0.
bool cSimulation::GetViewSize(int32_t& width, int32_t& height) const
{
    width = 0;
    height = 0;
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    if (mGame == nullptr || !mGame->GetWindowAndViewSize(windowWidth, windowHeight, viewWidth, viewHeight))
        return false;
    width = std::max(viewWidth, 0);
    height = std::max(viewHeight, 0);
    return true;
}

