#pragma once
// The simulation: the Lua state in which the game rules run, the entity manager, and the clock that turns
// frame times into fixed ticks of 1/60 s. Each frame calls the scripts' wall update once with the real
// frame time and then runs as many ticks as the time accumulator holds (a tick runs once it holds 95 % of a
// tick at time scale 1). Every call from the engine into Lua goes through CallLua, which reports script
// errors: the first error of a run is shown through the scripts' "DisplayError" and, a tenth of a second
// later, stops the clock (time scale 0) while wall updates and rendering go on.
//
// One simulation exists at a time; the game makes it, calls Reset once, drives it with Update every frame
// and replaces it for a restart. Main thread only, except the two event queues.

#include "game/render/camera_controller.h"
#include "mathlib/vector.h"
#include "simlib/entity_host.h"
#include "simlib/lua_allocator.h"
#include "simlib/lua_block_pool.h"
#include "simlib/lua_global_names.h"
#include "simlib/scene_look.h"
#include "zarn/system_event_dispatcher.h"

#include <lua.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class cEntity;
class cEntityManager;
class cNetworkEntityManager;
class cNetworkManager;
class NetworkEventManager;
class NetworkSoleOccupants;
struct NetEvent;
class cSimulationGame;
class GraphRenderer;
class PhysicsWorld;
class SystemEvent;
struct InputEvent;

class cSimulation : public IEntityHost
{
public:
    // One tick of simulated time (the float nearest 1/60).
    static constexpr float kTickSeconds = 1.0f / 60.0f;
    // A tick may start this share of a tick early (times the time scale); the shortfall stays owed.
    static constexpr float kTickTolerance = 0.05f;
    // Time between the first script error and the stop of the clock.
    static constexpr float kErrorFreezeSeconds = 0.1f;
    // Game states in which the game is debug-paused.
    static constexpr uint32_t kStateDebugPaused = 1;
    static constexpr uint32_t kStatePaused = 2;

    // The entry points taken from the scripts by Reset, in the order they are taken.
    enum EntryPoint : int
    {
        kEntryTraceback,             // "_TRACEBACK", message handler of every protected call
        kEntryUpdate,                // "Updaters".Update(1/60), each tick
        kEntryRender,                // "Render"(1/60)
        kEntryPostUpdate,            // "PostUpdate"(), each tick
        kEntryPostPhysicsWallUpdate, // "PostPhysicsWallUpdate"(1/60), each tick
        kEntryOnPhysicsCollision,    // "OnPhysicsCollision"(guidA, guidB)
        kEntryWallUpdate,            // "Updaters".WallUpdate(frame time), each frame
        kEntryNetworkSerialize,      // "NetworkSerialize"()
        kEntryNetworkDeserialize,    // "NetworkDeserialize"()
        kEntryCameraUpdate,          // "CameraUpdate"(ticks x 1/60), after the ticks of a frame
        kEntryPushEntityEvent,       // "PushEntityEvent"(guid, name, data)
        kEntryRemoveEntity,          // "RemoveEntity"(guid)
        kEntryOnInputKey,            // cached only
        kEntryOnInputText,           // cached only
        kEntryOnMouseButton,         // cached only
        kEntryOnGesture,             // "OnGesture"(payload), each queued game event
        kEntryOnFocusLost,           // "OnFocusLost"()
        kEntryOnFocusGained,         // "OnFocusGained"()
        kEntryCount
    };

    // The scripts' input callbacks, set through TheSim; LUA_NOREF (-2) while not set.
    enum InputCallback : int
    {
        kInputKeyDown,
        kInputKeyRepeat,
        kInputKeyUp,
        kInputTextInput,
        kInputTextEdit,
        kInputMouseMove,
        kInputMouseWheel,
        kInputMouseButtonDown,
        kInputMouseButtonUp,
        kInputTouchBegan,
        kInputTouchMoved,
        kInputTouchEnded,
        kInputGamepadConnected,
        kInputGamepadDisconnected,
        kInputGamepadButtonDown,
        kInputGamepadButtonRepeat,
        kInputGamepadButtonUp,
        kInputGamepadAnalog,
        kInputDroppedFile,
        kInputCallbackCount
    };

    // A null game runs as a freshly started game with default settings (tests and tools).
    explicit cSimulation(cSimulationGame* game);
    ~cSimulation() override;
    cSimulation(const cSimulation&) = delete;
    cSimulation& operator=(const cSimulation&) = delete;

    // A fresh Lua state, "scripts/main.lua" run, its entry points cached and "Start" called. False when the
    // script cannot be loaded or run, or the subclass fails its reset.
    bool Reset();
    // One frame. False once a tick stopped because the scripts asked to quit.
    bool Update(float frameTime, bool ignoreTimeScale, bool forceOneTick);
    // Calls the function below the nargs arguments on the stack top with the traceback handler; leaves
    // nresults results on success, nothing on failure (the error is reported here).
    // The main thread's stack keeps the traceback handler in its first slot from Reset on, so that calls
    // from the engine's own level need not move it under each function; code at that level leaves the
    // slot alone (a call that finds it gone puts the handler in for itself).
    bool CallLua(int nargs, int nresults);

    // Operations a game subclass fills in.
    virtual void RegisterLua() {}
    virtual void SetDebugCameraTarget(const zarn::Vector3& position) { (void)position; }
    virtual void SetDebugCameraRotation(float degrees) { (void)degrees; }
    virtual bool ResetSubclass() { return true; }
    virtual void PreUpdate(float dt) { (void)dt; }
    virtual void DoPostUpdate() {}
    // Just before a reset closes the Lua state: whatever holds references into it lets them go.
    virtual void OnLuaStateClosing() {}

    // The process-wide script error state: the first error's text (null when there was none since the last
    // clear) and its clearing, which does not bring the time scale back.
    static const char* GetLastLuaError();
    static void ClearLuaError();
    // The error text for the log (displayMode false) or for the player (true): lines marked '#' are for the
    // player, lines marked '@' are details (indented for the player), other lines only go to the log.
    static std::string FormatLuaError(const char* text, bool displayMode);
    void ReportLuaCrash(const char* displayText, const char* logText);
    // Calls the scripts' "StackTraceToLog".
    void LuaStackTraceToLog();
    // Simulations constructed in this process.
    static int32_t GetNumLaunches();
    // The next frame calls the scripts' "EnableDebugFacilities", and every later reset does too.
    static void RequestDebugUnlock();
    // True once an unlock went through; later resets unlock again by themselves.
    static bool IsDebugUnlockSticky();

    // Input from the game's routing: the scripts' callback for the event's type, if they set one.
    void OnInputEvent(const InputEvent& event);
    // Collects the Ctrl+digit key-ups of the unlock code; any other key starts it over.
    static void CheckDebugUnlockKey(const InputEvent& event);
    // Today's six-digit unlock code.
    static std::string GetDebugUnlockCode();
    static void ClearDebugUnlockKeys();

    // Counted requests of the engine's text input: it runs while the count is positive.
    void RequestTextInput();
    void ReleaseTextInput();
    int32_t GetTextInputRequests() const { return mWantsTextInput; }

    // Focus changes and screen captures from the system-event dispatcher, once a tick has run since the last
    // reset: focus goes to "OnFocusLost" / "OnFocusGained" at once, a capture waits for the next tick. Always
    // answers handled.
    bool OnSystemEvent(const SystemEvent& event);
    // Game events of type 0, once a tick has run since the last reset: the payload waits for the next tick's
    // "OnGesture". Never answers consumed.
    bool OnGameEvent(const SystemEvent& event);
    // A single step asked for (RequestSingleStep) and not yet run.
    bool IsSingleStepRequested() const { return mSingleStepRequested; }
    // Called by the game after every frame's Update.
    void ProcessSingleStep();

    // The scripts' "Render"(1/60), from the game's draw of a frame.
    void luaRender();
    // The scripts' screen-size callback (w, h) after a resize, and their dropped-file callback (path).
    void OnScreenSizeChanged(float width, float height);
    void OnDropFile(const char* path);
    // Messages for the scripts' globals "ProcessJsonMessage"(text) and "SubmitFeedbackResult"(code, message).
    void ProcessJsonMessage(const char* text);
    void OnSubmitFeedbackResult(int32_t code, const char* message);
    // A platform event for the scripts' global of that name, with its arguments on the stack top and no
    // results; a global the scripts leave undefined is not called.
    bool CallEventHandler(const char* name, int nargs);
    // Where the mods folders live, relative to the working folder.
    static const char* GetModsRoot() { return "../mods/"; }
    // Whether data under the statistic name must stay on this machine. It may be sent only while the player
    // allows data collection and either the name is "is_only_local_users_data" or a network game runs.
    bool IsDataCollectionDisabled(const char* name) const;

    // Cameras: the simulation owns its two controllers; installing one deletes the one before. The active
    // camera is the debug one while the game has its debug camera on. Null without a controller.
    void SetGameCamera(cCameraController* controller) { mGameCamera.reset(controller); }
    void SetDebugCamera(cCameraController* controller) { mDebugCamera.reset(controller); }
    cCameraController* GetGameCameraController() const { return mGameCamera.get(); }
    cCameraController* GetDebugCameraController() const { return mDebugCamera.get(); }
    cCameraController* GetActiveCameraController() const;
    cCamera* GetGameCamera() const { return mGameCamera ? &mGameCamera->GetCamera() : nullptr; }
    cCamera* GetActiveCamera() override;
    // Where the active camera's ray through the screen point meets the level plane y = height, from either
    // side; false when the ray runs along the plane, the plane lies behind the camera or there is no camera.
    bool ScreenToWorldXZ(const zarn::Vector2& screenPoint, zarn::Vector3& out, float height);
    // The water's edge ramp: the renderer's texture of that name, or none (-1) when it is not loaded.
    void SetWaterEdgeRampTexture(const char* name);
    // The process-wide switch of animation batching (on at start), read by the animation renderer.
    static void SetAnimBatchingEnabled(bool enabled);
    static bool IsAnimBatchingEnabled();

    // The Box2D world, stepped once by every normal tick (unless a reset is pending).
    PhysicsWorld* GetPhysicsWorld() const { return mPhysicsWorld.get(); }
    // The game renderer's debug graph renderers: world lines (stage 6) and screen text (stage 8); null without a
    // renderer.
    GraphRenderer* GetDebugDraw() const;
    GraphRenderer* GetMetricsGraphRenderer() const;
    // Every frame while the game draws debug information: the selected entities draw themselves.
    void DrawDebug();
    // Files changed under the running game: the file sources forget what they cached, the entities hear of it
    // before and after, and the game reloads its assets in between.
    void ReloadAssets();
    // The tick in which the post-update runs one more physics step, for the moves Physics components were asked
    // for; -1 for none.
    void SetExtraPhysicsStepTick(int32_t tick) { mExtraPhysicsStepTick = tick; }
    int32_t GetExtraPhysicsStepTick() const { return mExtraPhysicsStepTick; }
    // That step: every awake Physics component of a live entity sets its move up, the world steps once without
    // reporting contacts (the tick's own step reported them), and each component takes its velocity back.
    void RunExtraPhysicsStep();
    // Physics contacts reach "OnPhysicsCollision" only while enabled.
    void OnPhysicsCollision(uint32_t guidA, uint32_t guidB);
    void SetCollisionCallbacksEnabled(bool enabled) { mCollisionCallbacksEnabled = enabled; }
    bool AreCollisionCallbacksEnabled() const { return mCollisionCallbacksEnabled; }

    // Clock.
    uint32_t GetTick() const { return mClockTick; }
    float GetSimTime() const { return float(mClockTick) * kTickSeconds + mClockTimeBase; }
    float GetTimeScale() const { return mTimeScale; }
    float GetMaxTimeScale() const { return mMaxTimeScale; }
    // Clamped to [0, maximum]; NaN gives the maximum.
    void SetTimeScale(float scale);
    void SetMaxTimeScale(float maximum) { mMaxTimeScale = maximum; }
    void SetGameplayPaused(bool paused) { mGameplayPaused = paused; }
    bool IsGameplayPaused() const { return mGameplayPaused; }
    void RequestQuit() { mQuitRequested = true; }
    // While debug-paused, the game's next update runs one frame of one tick; it takes the request.
    void RequestSingleStep() { mSingleStepRequested = true; }
    bool TakeSingleStepRequest()
    {
        const bool requested = mSingleStepRequested;
        mSingleStepRequested = false;
        return requested;
    }
    bool IsQuitRequested() const { return mQuitRequested; }
    void SetResetPending() { mResetPending = true; }
    bool IsResetPending() const { return mResetPending; }
    uint32_t GetTicksSinceReset() const { return mTicksSinceReset; }

    // Profiler capture of a number of seconds, stopped by a later frame.
    void StartProfilerCapture(int32_t seconds);
    float GetProfilerCountdown() const { return mProfilerCountdown; }
    // The pairs written at the head of a capture: the profiler's calibrations and the scripts'
    // "GetProfilerMetaData" table. The context is the simulation.
    static std::vector<std::string> ProfilerMetaDataCallback(void* context);

    // Events from other threads, handed to Lua at the start of the next tick.
    void QueueScreenshotReady();
    void QueueGameEvent(int32_t payload);

    // Registry references held for the scripts (LUA_NOREF for none).
    int32_t GetInputCallback(InputCallback which) const { return mInputCallbacks[which]; }
    void SetInputCallback(InputCallback which, int32_t reference);
    int32_t GetScreenSizeCallback() const { return mScreenSizeCallback; }
    void SetScreenSizeCallback(int32_t reference);
    int32_t GetScreenshotReadyCallback() const { return mScreenshotReadyCallback; }
    void SetScreenshotReadyCallback(int32_t reference);
    int32_t GetEntryPoint(EntryPoint which) const { return mEntryPoints[which]; }

    lua_State* GetLuaState() const { return mLuaState; }
    cEntityManager* GetEntityManager() const { return mEntityManager; }
    cSimulationGame* GetSimulationGame() const { return mGame; }
    // The game's view in whole pixels, never negative, which the interface anchors against and screen points
    // are counted in; false without a game or its window, when both stay 0.
    bool GetViewSize(int32_t& width, int32_t& height) const;
    void SetInstanceParameters(const std::string& text) { mInstanceParameters = text; }
    void SetAllocationHotspotTracking(bool enabled) { mAllocatorContext.trackHotspots = enabled; }
    // The scene's lighting, shadow, water and debug-overlay values, set by the scripts, read by the renderer.
    SceneLook& GetSceneLook() { return mSceneLook; }
    const SceneLook& GetSceneLook() const { return mSceneLook; }
    const zarn::Vector3& GetActiveAreaCentre() const { return mActiveAreaCentre; }
    void SetActiveAreaCentre(const zarn::Vector3& centre) { mActiveAreaCentre = centre; }

    // Timings of the last frame, in seconds, and the Lua heap for the overlay.
    float GetLastFrameSeconds() const { return mLastFrameSeconds; }
    float GetLastPhysicsSeconds() const { return mLastPhysicsSeconds; }
    float GetLastLuaSeconds() const { return mLastLuaSeconds; }
    int32_t GetLuaMemoryKB() const { return mLuaMemoryKB; }
    int32_t GetLuaMemoryRateKB() const { return mLuaMemoryRateKB; }

    // Network session (simulation_network.cpp). The three network managers exist only while a network game
    // runs: StartNetwork makes them once the network manager knows the room, unless they were made for this
    // room's simulation sequence number already; those of an earlier room go first.
    void StartNetwork();
    // A network event for the replicated entities, then the network events, then the sole occupants.
    void OnNetEvent(const NetEvent& event);
    // Whether remote data may be applied, for the same three in the same order.
    void SetNetworkBlobsEnabled(bool enabled);
    // The scripts' "SpawnPrefabFromSim"(name, isHost, flag), on the calling script's thread (null: the main
    // state); the entity of its Entity result, or null. A new local networked entity is registered with the
    // replicated-entity manager. SpawnNetworkPrefab makes the same call for an entity a peer made and
    // registers nothing.
    cEntity* SpawnPrefab(const char* name, bool flag, lua_State* caller = nullptr);
    cEntity* SpawnNetworkPrefab(const char* name, bool isHost, bool flag);
    cNetworkEntityManager* GetNetworkEntityManager() const { return mNetworkEntityManager; }
    NetworkEventManager* GetNetworkEventManager() const { return mNetworkEventManager; }
    NetworkSoleOccupants* GetNetworkSoleOccupants() const { return mNetworkSoleOccupants; }

    // IEntityHost.
    uint32_t GetGameState() const override;
    void PushEntityEvent(const char* name, uint32_t guid) override;
    void PushEntityEventWithData(const char* name, uint32_t guid, EntityEventDataWriter& writer) override;
    void RemoveEntity(uint32_t guid) override;
    void ReleaseLocalNetworkEntity(uint32_t entityID) override;
    void CallEntityFunction(EntityHook hook, uint32_t guid, const int64_t* arguments, int count) override;
    GraphRenderer* GetWorldDebugDrawer() override { return GetDebugDraw(); }
    GraphRenderer* GetUIDebugDrawer() override { return GetMetricsGraphRenderer(); }
    // The game's network manager's registries, null without one.
    NetworkTagRegistry* GetTagRegistry() override;
    NetworkComponentRegistry* GetNetworkComponentRegistry() override;

protected:
    // Closes any state first; opens the host libraries and globals, TheSim and the subclass's classes.
    void CreateLuaState();

private:
    // The simulation listens to two dispatchers, with one listener for each.
    class EventListener final : public SystemEventListener
    {
    public:
        EventListener(cSimulation* owner, bool gameEvents) : mOwner(owner), mGameEvents(gameEvents) {}
        bool OnSystemEvent(const SystemEvent& event) override
        {
            return mGameEvents ? mOwner->OnGameEvent(event) : mOwner->OnSystemEvent(event);
        }

    private:
        cSimulation* mOwner;
        bool mGameEvents;
    };

    bool Tick(bool special);
    // Network session: the game's network manager (null without one), the scripts' network passes of a frame
    // and of a tick, and the end of the managers.
    cNetworkManager* GetNetworkManager() const;
    void NetworkDeserializeAtFrameStart();
    void NetworkSerializeAfterTicks(int32_t ticks);
    void NetworkTickUpdate();
    void DeleteNetworkManagers();
    // The managers of a game that ended with an error go at the start of the next frame, outside any of their calls.
    void DropEndedNetworkManagers();
    // The frame's debug texts, through the game's screen-text graph renderer.
    void DrawDebugOverlay();
    void UpdateProfilerCapture(float frameTime);
    void CloseLuaState();
    // The first error of a run: logged, reported, shown; later ones: logged once. Pops the error.
    void HandleLuaError();
    void CallDisplayError(const std::string& text);
    // Calls the script global protected: a function found raw is called at once; anything else is looked up
    // inside the protected call, so a global table with metamethods cannot break out. The arguments are on the
    // stack top; nresults results are left on success. Nothing is made on the Lua heap for a global function.
    bool CallGlobal(const char* name, int nargs, int nresults = 0);
    // The same for a global the scripts need not define: when it is not a function, the results are nils.
    bool CallOptionalGlobal(const char* name, int nargs, int nresults);
    // Pushes the globals table and above it the global, when that is a function found without a metamethod,
    // without touching the Lua heap; otherwise pushes nothing and returns false. The caller pops the table.
    bool PushGlobalFunction(const char* name) { return PushGlobalFunction(mGlobalNames.Find(mLuaState, name)); }
    // The same for the global named by the string at that registry reference.
    bool PushGlobalFunction(int32_t key);
    // "SpawnPrefabFromSim"(name, isHost, flag) on the given state; the entity of its Entity result, or null.
    cEntity* CallSpawnPrefabFromSim(lua_State* L, const char* name, bool isHost, bool flag);
    // Sets the script global to the value on the stack top (popped), protected in the same way.
    bool SetGlobalProtected(const char* name);
    bool HasEntryPoint(EntryPoint which) const;
    // Pushes the entry point's function.
    void PushEntryPoint(EntryPoint which);
    // Calls the entry point with no argument or one number, adding its time to this frame's Lua time.
    bool CallEntryPoint(EntryPoint which);
    bool CallEntryPoint(EntryPoint which, float argument);
    void CacheEntryPoints();
    // Puts the current traceback handler into the first stack slot (or refreshes it there).
    void PlaceTracebackHandler();
    void RegisterModNamespaces();
    void DrainEventQueues();

    cSimulationGame* mGame;
    lua_State* mLuaState = nullptr;
    // The handler function in the first stack slot, or null when it is not there.
    const void* mHandlerInSlot = nullptr;
    // The state's small blocks; kept from one state to the next.
    LuaBlockPool mLuaBlocks;
    LuaAllocatorContext mAllocatorContext;
    // The names of the globals called through CallGlobal, as strings the state keeps.
    LuaGlobalNames mGlobalNames;
    // The entity hooks' names, as references to strings the state keeps.
    int32_t mHookNames[kEntityHookCount];
    cEntityManager* mEntityManager = nullptr;

    uint32_t mClockTick = 0;
    float mClockTimeBase = 0.0f;
    // Read by the event queues on other threads.
    std::atomic<uint32_t> mTicksSinceReset{0};
    float mTimeScale = 1.0f;
    float mMaxTimeScale = 2.0f;
    float mTickAccumulator = 0.0f;
    float mPausedAccumulator = 0.0f;
    bool mGameplayPaused = false;
    bool mQuitRequested = false;
    bool mSingleStepRequested = false;
    bool mResetPending = false;

    float mLastFrameSeconds = 0.0f;
    float mLastPhysicsSeconds = 0.0f;
    float mLastLuaSeconds = 0.0f;
    double mLuaSecondsThisFrame = 0.0;
    // The heap size of this frame, shown by the overlay.
    int32_t mLuaMemoryKB = 0;
    int32_t mLuaMemoryRateKB = 0;
    // The heap size when the rate's current 0.5 s window began; negative until the first window of a state.
    int32_t mLuaMemoryWindowStartKB = -1;
    float mLuaMemorySampleSeconds = 0.0f;
    float mProfilerCountdown = 0.0f;

    std::string mInstanceParameters;
    zarn::Vector3 mActiveAreaCentre;
    SceneLook mSceneLook;

    int32_t mEntryPoints[kEntryCount];
    int32_t mInputCallbacks[kInputCallbackCount];
    int32_t mScreenSizeCallback = LUA_NOREF;
    int32_t mScreenshotReadyCallback = LUA_NOREF;
    int32_t mWantsTextInput = 0;
    std::unique_ptr<cCameraController> mGameCamera;
    std::unique_ptr<cCameraController> mDebugCamera;
    bool mCollisionCallbacksEnabled = true;

    // Network session: owned, null outside a network game; made for the room of mNetworkSimSeqNr.
    cNetworkEntityManager* mNetworkEntityManager = nullptr;
    NetworkEventManager* mNetworkEventManager = nullptr;
    NetworkSoleOccupants* mNetworkSoleOccupants = nullptr;
    bool mNetworkManagersMade = false;
    bool mNetworkGameEnded = false;
    uint16_t mNetworkSimSeqNr = 0;

    std::mutex mScreenshotQueueLock;
    std::vector<int32_t> mScreenshotQueue;
    std::mutex mGameEventQueueLock;
    std::vector<int32_t> mGameEventQueue;

    std::unique_ptr<PhysicsWorld> mPhysicsWorld;
    int32_t mExtraPhysicsStepTick = -1;
    // Last, so that they leave their dispatchers before anything they reach goes.
    EventListener mGameEventListener{this, true};
    EventListener mSystemEventListener{this, false};
};
