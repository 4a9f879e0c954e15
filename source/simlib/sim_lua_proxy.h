/*
 * Declares the native side of TheSim: one class whose member functions are the script calls,
 * together with the function that installs it in a Lua state. Calls come in from Lua through the
 * table sMethods and go on to the simulation given to the constructor. Answers that come later
 * take another path: static completion functions receive a context pointer, and references to the
 * waiting Lua functions are kept in the members at the end of the class. Those references and the
 * pending work behind them tie the proxy to its Lua state, which is why it cannot be copied and
 * why its destructor cancels.
 */
#pragma once
// The object behind the scripts' global TheSim (Lua class "Sim"): one per Lua state of a simulation, owned
// by its userdata. Scripts call its methods as TheSim:Name(...); the class cannot be constructed from Lua.

#include "simlib/lunar.h"

#include <cstdint>
#include <map>

// Forward declarations are enough here, as this header uses these types only through pointers and
// references. Code that looks inside one of them has to include its header itself.
class cSimulation;
struct ModVersionPair;
class IPrefabOwner;

// The int methods that take a lua_State share one signature because sMethods stores them as
// pointers to members: arguments are on the stack, and the return value is the number of results
// pushed. Adding a script call takes three steps: a declaration here, a definition, and a row in
// sMethods. Without the row the code compiles but scripts cannot find the name. The groups below
// follow the groups of rows in the table, which makes the two easy to compare.
class SimLuaProxy
{
public:
    // Both arrays are declared without a size, which is fixed only where they are defined. Code
    // that walks sMethods therefore has to stop at the row of nulls and cannot use sizeof.
    static const char sClassName[];
    static const Lunar<SimLuaProxy>::RegType sMethods[];

    // Explicit, so that a cSimulation pointer does not turn into a proxy by accident; even a
    // short-lived temporary would cancel running downloads and file checks when destroyed.
    explicit SimLuaProxy(cSimulation* simulation);
    // Cancels what the scripts left pending with the process-wide services.
    ~SimLuaProxy();
    // A copy would hold the same registry references as the original, and its destructor would
    // cancel work that the original still waits for. Deleting the copy operations also leaves the
    // class without a move, so a proxy is handled by pointer.
    SimLuaProxy(const SimLuaProxy&) = delete;
    SimLuaProxy& operator=(const SimLuaProxy&) = delete;

    // Lends the pointer without passing ownership. It is the one given to the constructor.
    cSimulation* GetSimulation() const { return mSimulation; }

    // Simulation control and time.
    int GetTick(lua_State* L);
    // Among the time and control methods the getters push one number, while SetTimeScale, Quit and
    // RenderOneFrame push nothing. GetTickTime and GetRealTime do not depend on the state of the
    // simulation.
    int GetSimTime(lua_State* L);
    int GetTickTime(lua_State* L);
    int GetRealTime(lua_State* L);
    int SetTimeScale(lua_State* L);
    int GetTimeScale(lua_State* L);
    int Quit(lua_State* L);
    int RenderOneFrame(lua_State* L);
    int EvaluateCurve(lua_State* L);
    // Script errors.
    int GetLuaError(lua_State* L);
    // Acts on an error record that all simulations share, the same one GetLuaError reads.
    int ResetError(lua_State* L);
    // Entities.
    int CreateEntity(lua_State* L);
    // -- entity and prefab rows (sim_lua_proxy_entities.cpp) --
    int GetNumberOfEntities(lua_State* L);
    int FindEntities(lua_State* L);
    int FindEntitiesXZ(lua_State* L);
    int FindFirstEntityWithTag(lua_State* L);
    int ShowAnimOnEntitiesWithTag(lua_State* L);
    int HideAnimOnEntitiesWithTag(lua_State* L);
    int RegisterPrefab(lua_State* L);
    int LoadPrefabs(lua_State* L);
    int UnloadPrefabs(lua_State* L);
    int UnregisterPrefabs(lua_State* L);
    int UnregisterAllPrefabs(lua_State* L);
    int UnloadAllPrefabs(lua_State* L);
    int HandleEntitySetup(lua_State* L);
    int SetUIRoot(lua_State* L);
    int GetEntityAtScreenPoint(lua_State* L);
    int GetEntitiesAtScreenPoint(lua_State* L);
    int CircleCollision(lua_State* L);
    int SetActiveAreaCenterpoint(lua_State* L);
    // Spawning and skins (sim_lua_proxy_skins.cpp).
    int SpawnPrefab(lua_State* L);
    int ReskinEntity(lua_State* L);
    // The game's prefab registry; null without one.
    IPrefabOwner* GetPrefabOwner() const;
    // -- end entity and prefab rows --
    // -- persistent storage, files and settings rows (sim_lua_proxy_storage.cpp) --
    // Completions of persistent-storage requests; the context is the request's pending callback.
    static void OnPersistentResult(void* context, bool success, const char* path, const void* data, int32_t length,
                                   int32_t tag, uint64_t tag64);
    // The three persistent-storage completions are static, as a plain function pointer cannot
    // carry an object, and they have the same parameters so that they fit the same kind of
    // request. Whatever a completion needs has to be reachable from the context. That is the
    // pending callback here and not the proxy, unlike in the workshop completions further down, so
    // the two kinds of context must not be cast alike.
    static void OnPersistentWriteResult(void* context, bool success, const char* path, const void* data, int32_t length,
                                        int32_t tag, uint64_t tag64);
    static void OnPersistentStringLoaded(void* context, bool success, const char* path, const void* data,
                                         int32_t length, int32_t tag, uint64_t tag64);
    int SetPersistentString(lua_State* L);
    int GetPersistentString(lua_State* L);
    int CheckPersistentStringExists(lua_State* L);
    int ErasePersistentString(lua_State* L);
    int SaveEditorFile(lua_State* L);
    int DecodeMureData(lua_State* L);
    int EmptyPersistentDirectory(lua_State* L);
    int CanWriteConfigurationDirectory(lua_State* L);
    int CanReadConfigurationDirectory(lua_State* L);
    int HasEnoughFreeDiskSpace(lua_State* L);
    int GetFreeDiskSpace(lua_State* L);
    int MountSave(lua_State* L);
    int SetSaveGameDirectory(lua_State* L);
    int OpenGameSaveFolder(lua_State* L);
    int OpenGameLogFolder(lua_State* L);
    int LoadUserFile(lua_State* L);
    int UserChooseDirectory(lua_State* L);
    int GetModDirectoryNames(lua_State* L);
    int ListFiles(lua_State* L);
    int FileExists(lua_State* L);
    int GetFileModificationTime(lua_State* L);
    int VerifyFileExistsAsync(lua_State* L);
    int AddBatchVerifyFileExists(lua_State* L);
    int StartFileExistsAsync(lua_State* L);
    int AbortFileExistsAsync(lua_State* L);
    int PauseFileExistsAsync(lua_State* L);
    int SetSetting(lua_State* L);
    int GetSetting(lua_State* L);
    int GetLocalSetting(lua_State* L);
    int ShouldPlayIntroMovie(lua_State* L);
    // -- end persistent storage rows --
    // -- simulation control and diagnostics rows (sim_lua_proxy_control.cpp) --
    int IsPlaying(lua_State* L);
    int IsDebugPaused(lua_State* L);
    int DebugPause(lua_State* L);
    int ToggleDebugPause(lua_State* L);
    int Step(lua_State* L);
    int SetGameplayPause(lua_State* L);
    int Reset(lua_State* L);
    int ForceAbort(lua_State* L);
    int ReloadAssets(lua_State* L);
    int LuaPrint(lua_State* L);
    int Hook(lua_State* L);
    int ValidateHeap(lua_State* L);
    int Crash(lua_State* L);
    int DebugPushJsonMessage(lua_State* L);
    int SetInstanceParameters(lua_State* L);
    int ToggleFrameProfiler(lua_State* L);
    int LaunchProfiler(lua_State* L);
    int Profile(lua_State* L);
    int IsProfiling(lua_State* L);
    int ProfilerPush(lua_State* L);
    int ProfilerPop(lua_State* L);
    int StartTimer(lua_State* L);
    int StopTimer(lua_State* L);
    int SetMemoryTracking(lua_State* L);
    int DumpMemoryStats(lua_State* L);
    int DumpMemInfo(lua_State* L);
    int SetMemInfoTrackingInterval(lua_State* L);
    int EnableLoggingOption(lua_State* L);
    int DisableLoggingOption(lua_State* L);
    int IsLoggingOptionEnabled(lua_State* L);
    int ShouldInitDebugger(lua_State* L);
    int UseDebuggerNextRestart(lua_State* L);
    int GetBuildDate(lua_State* L);
    int GetNumLaunches(lua_State* L);
    int TogglePerfGraph(lua_State* L);
    int GetFPS(lua_State* L);
    int SavePerfStats(lua_State* L);
    int SendProfileStats(lua_State* L);
    int HasPlayerSkeletons(lua_State* L);
    // Ten rows of sMethods lead here, from SendHardwareStats to MemTrackerPop. The signature does
    // not tell which name was called, so a name that is to get behaviour of its own needs a
    // separate method and a changed row.
    int DoNothing(lua_State* L);
    // Shared by the rows LogBulkMetric and SendUITrigger, so a change here affects both.
    int IgnoreText(lua_State* L);
    // -- end simulation control rows --
    // -- input, window and platform rows (sim_lua_proxy_platform.cpp) --
    int SetKeyDownFn(lua_State* L);
    int SetKeyRepeatFn(lua_State* L);
    int SetKeyUpFn(lua_State* L);
    int SetTextInputFn(lua_State* L);
    int SetMouseMoveFn(lua_State* L);
    int SetMouseWheelFn(lua_State* L);
    int SetMouseButtonDownFn(lua_State* L);
    int SetMouseButtonUpFn(lua_State* L);
    int SetTouchBeganFn(lua_State* L);
    int SetTouchMoveFn(lua_State* L);
    int SetTouchEndedFn(lua_State* L);
    int SetGamepadConnectedFn(lua_State* L);
    int SetGamepadDisconnectedFn(lua_State* L);
    int SetGamepadButtonDownFn(lua_State* L);
    int SetGamepadButtonRepeatFn(lua_State* L);
    int SetGamepadButtonUpFn(lua_State* L);
    int SetGamepadAnalogInputFn(lua_State* L);
    int SetDropFileFn(lua_State* L);
    int SetScreenSizeChangeFn(lua_State* L);
    int SetScreenshotReadyFn(lua_State* L);
    int SetCursor(lua_State* L);
    int CreateCursor(lua_State* L);
    int GetCursorVisibility(lua_State* L);
    int SetCursorVisibility(lua_State* L);
    int SetMouseConstrainMode(lua_State* L);
    int StartTextInput(lua_State* L);
    int StopTextInput(lua_State* L);
    int GetClipboardData(lua_State* L);
    int IsNumLockOn(lua_State* L);
    int GamepadRumble(lua_State* L);
    int GetGamepadAppearance(lua_State* L);
    int GetWindowSize(lua_State* L);
    int GetScreenSize(lua_State* L);
    int ShouldShowMaxYOption(lua_State* L);
    int GetMaxYResolution(lua_State* L);
    int SetMaxYResolution(lua_State* L);
    int GetGameID(lua_State* L);
    int GetUserLocaleName(lua_State* L);
    int GetOnlineEnabled(lua_State* L);
    int IsGameDataModified(lua_State* L);
    int GetSteamIDNumber(lua_State* L);
    int GetSteamAppID(lua_State* L);
    int GetStashedPlayInstance(lua_State* L);
    int StashPlayInstance(lua_State* L);
    int HasWindowFocus(lua_State* L);
    int IsNetbookMode(lua_State* L);
    int SetNetbookMode(lua_State* L);
    int GetUsersName(lua_State* L);
    int GetCurrentBetaName(lua_State* L);
    int GetPreferredLanguage(lua_State* L);
    int SetOnlineEnabled(lua_State* L);
    int GetDataCollectionSetting(lua_State* L);
    int SetDataCollectionSetting(lua_State* L);
    int IsDataCollectionDisabled(lua_State* L);
    int SendGameStat(lua_State* L);
    int BeginMetricsSession(lua_State* L);
    int EndMetricsSession(lua_State* L);
    int SendMetricsData(lua_State* L);
    int CreateFeedback(lua_State* L);
    int CancelFeedback(lua_State* L);
    // -- end input, window and platform rows --
    // -- rendering, camera and asset rows (sim_lua_proxy_render.cpp) --
    int SetAmbientColor(lua_State* L);
    int SetSceneFade(lua_State* L);
    int SetRimLightColor(lua_State* L);
    int SetRimLightPosition(lua_State* L);
    int SetCliffLightColor(lua_State* L);
    int SetCliffLightDirection(lua_State* L);
    int SetCliffLightWeight(lua_State* L);
    int SetPropFadeColor(lua_State* L);
    int SetShadowSkew(lua_State* L);
    int GetShadowSkew(lua_State* L);
    int SetShadowSquish(lua_State* L);
    int GetShadowSquish(lua_State* L);
    int SetShadowBlends(lua_State* L);
    int SetGroundShadowStrength(lua_State* L);
    int SetWaterParam(lua_State* L);
    int GetDebugPhysicsRenderEnabled(lua_State* L);
    int SetDebugPhysicsRenderEnabled(lua_State* L);
    int GetDebugNetworkRenderEnabled(lua_State* L);
    int SetDebugNetworkRenderEnabled(lua_State* L);
    int RequestScreenshot(lua_State* L);
    int SaveLastScreenshotAsFile(lua_State* L);
    int SetWaterEdgeRampTexture(lua_State* L);
    int SetSkyGradient(lua_State* L);
    int SetLightmapExpansion(lua_State* L);
    int SetRenderPassDefaultEffect(lua_State* L);
    int SetRenderLayerVisible(lua_State* L);
    int GetRenderLayerVisible(lua_State* L);
    int GetWindowInset(lua_State* L);
    int LockFPS(lua_State* L);
    int EnableAnimBatching(lua_State* L);
    int GetDebugRenderEnabled(lua_State* L);
    int SetDebugRenderEnabled(lua_State* L);
    int ConfigDebugRender(lua_State* L);
    int DebugStringScreen(lua_State* L);
    int ToggleBGFXStatsDisplay(lua_State* L);
    // Cameras (sim_lua_proxy_camera.cpp).
    int SetCameraPos(lua_State* L);
    int SetCameraDir(lua_State* L);
    int SetCameraUp(lua_State* L);
    int SetCameraFOV(lua_State* L);
    int GetGroundViewDirection(lua_State* L);
    int ScreenToWorldXZ(lua_State* L);
    int WorldToScreenXY(lua_State* L);
    int WorldToScreenXYNormalized(lua_State* L);
    int ToggleDebugCamera(lua_State* L);
    int SetDebugCameraTarget(lua_State* L);
    int SetDebugCameraRotation(lua_State* L);
    // Fonts, atlases, textures and animation events (sim_lua_proxy_assets.cpp).
    int LoadFont(lua_State* L);
    int UnloadFont(lua_State* L);
    int SetupFontFallbacks(lua_State* L);
    int AdjustFontAdvance(lua_State* L);
    int LoadAtlas(lua_State* L);
    int GetAtlasRegions(lua_State* L);
    int GetAtlasRegionUVs(lua_State* L);
    int AtlasContains(lua_State* L);
    int GetTextureSize(lua_State* L);
    int PrintTextureInfo(lua_State* L);
    int PrintLoadedTextureInfo(lua_State* L);
    int RegisterAnimationEvent(lua_State* L);
    int ClearRegisteredAnimEvents(lua_State* L);
    int ApplyRegisteredAnimEvents(lua_State* L);
    // -- end rendering rows --
    // -- mods and workshop rows (sim_lua_proxy_mods.cpp) --
    // Completions of the workshop's requests and its name provider; the context is the proxy.
    static void OnDownloadTempModsComplete(void* context, bool ok, const char* message, bool cancelled);
    // The context is a SimLuaProxy passed as a void pointer, so the proxy must still exist when
    // one of these completions runs. The destructor therefore has to stop the requests before the
    // object goes.
    static void OnQueryTopModsComplete(void* context, bool ok, const char* text);
    // The item id has the same type as the key of mModNameQueryCallbacks, so an answer can be
    // matched to the script function that waits for it even when several name queries are open and
    // finish in another order.
    static void OnQueryWorkshopModNameComplete(void* context, bool ok, uint64_t itemId, const char* name);
    static void GetModFancyName(void* context, bool mismatch, const ModVersionPair& pair);
    int ShouldWarnModsLoaded(lua_State* L);
    int StartWorkshopQuery(lua_State* L);
    int GetWorkshopVersion(lua_State* L);
    int UpdateWorkshopMod(lua_State* L);
    int SubscribeToMod(lua_State* L);
    int CleanAllMods(lua_State* L);
    int GetClientModsDownloading(lua_State* L);
    int GetServerModsDownloading(lua_State* L);
    int TryLockModDir(lua_State* L);
    int LockModDir(lua_State* L);
    int UnlockModDir(lua_State* L);
    int QueueDownloadTempMod(lua_State* L);
    int StartDownloadTempMods(lua_State* L);
    int VerifyModVersions(lua_State* L);
    int QueryTopMods(lua_State* L);
    int QueryWorkshopModName(lua_State* L);
    // -- end mods rows --
    // -- game simulation and services rows (sim_lua_proxy_services.cpp) --
    // -- end game simulation rows --

    // Registry references of pending workshop callbacks (LUA_NOREF for none).
    int32_t mDownloadTempModsCompleteIdx;
    // A single slot, so it can remember one callback at a time. The number has meaning only in the
    // registry of the Lua state that issued it. A reference that is no longer needed has to be
    // released with luaL_unref, otherwise the registry keeps the function alive, and the slot then
    // goes back to LUA_NOREF.
    int32_t mQueryTopModsCompleteIdx;
    // Name queries get a map and not a slot because several can wait at once, one for each id. An
    // id without an entry has no callback waiting, so LUA_NOREF is not needed as a marker. Test
    // with find, since operator[] would insert 0 for an unknown id.
    std::map<uint64_t, int32_t> mModNameQueryCallbacks;

private:
    // Not owned: the destructor passes the pointer on but does not delete it. It is declared last
    // and so initialised last, and the constructor's list keeps the same order as these members.
    cSimulation* mSimulation;
};

// Registers the classes "Sim" and "Entity" and sets the global TheSim to a new proxy of the simulation.
void RegisterTheSimLua(lua_State* L, cSimulation* simulation);
