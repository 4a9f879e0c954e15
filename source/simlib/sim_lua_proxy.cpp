/*
 * Connects a Lua state to one cSimulation through the global TheSim. RegisterTheSimLua has to run
 * before any script: it registers the class from the method table, creates the proxy and publishes
 * it. From then on a script call is looked up by name in the table and lands in a member function,
 * which reads its arguments from the Lua stack, asks the simulation, pushes its answers and
 * returns how many it pushed. The proxy holds almost no state of its own, so results come from the
 * simulation at the time of the call. Its destructor is the other end of that life and stops work
 * still pending in process-wide services.
 */
#include "simlib/sim_lua_proxy.h"

#include "mureonline/mod_workshop.h"
#include "simlib/entity_lua_proxy.h"
#include "simlib/entity_manager.h"
#include "simlib/evaluate_curve.h"
#include "simlib/lua_args.h"
#include "simlib/lua_query_callback_registry.h"
#include "simlib/sim_log.h"
#include "simlib/simulation.h"
#include "systemlib/clock.h"
#include "systemlib/file_exists_checker.h"
#include "util/logger.h"

// The name of the Lua class, which differs from the name of the global: scripts reach the object
// as TheSim, and that name is set separately in RegisterTheSimLua.
const char SimLuaProxy::sClassName[] = "Sim";

// Each row ties the name that scripts use to the member function that serves it, and the row of
// nulls marks the end, so new rows go above it. A method declared in the class but absent here
// cannot be called through TheSim. The string is the contract with the scripts: a C++ method can
// be renamed freely if its row follows, while a changed string breaks the scripts that use it.
// Twelve names share two handlers, ten of them DoNothing and two IgnoreText, so that scripts
// calling those names still find a method instead of failing on a nil value.
const Lunar<SimLuaProxy>::RegType SimLuaProxy::sMethods[] = {
    {"GetTick", &SimLuaProxy::GetTick, nullptr},
    {"GetSimTime", &SimLuaProxy::GetSimTime, nullptr},
    {"GetTickTime", &SimLuaProxy::GetTickTime, nullptr},
    {"GetRealTime", &SimLuaProxy::GetRealTime, nullptr},
    {"SetTimeScale", &SimLuaProxy::SetTimeScale, nullptr},
    {"GetTimeScale", &SimLuaProxy::GetTimeScale, nullptr},
    {"Quit", &SimLuaProxy::Quit, nullptr},
    {"RenderOneFrame", &SimLuaProxy::RenderOneFrame, nullptr},
    {"EvaluateCurve", &SimLuaProxy::EvaluateCurve, nullptr},
    {"GetLuaError", &SimLuaProxy::GetLuaError, nullptr},
    {"ResetError", &SimLuaProxy::ResetError, nullptr},
    {"CreateEntity", &SimLuaProxy::CreateEntity, nullptr},
    // -- entity and prefab rows --
    {"GetNumberOfEntities", &SimLuaProxy::GetNumberOfEntities, nullptr},
    {"FindEntities", &SimLuaProxy::FindEntities, nullptr},
    {"FindEntitiesXZ", &SimLuaProxy::FindEntitiesXZ, nullptr},
    {"FindFirstEntityWithTag", &SimLuaProxy::FindFirstEntityWithTag, nullptr},
    {"ShowAnimOnEntitiesWithTag", &SimLuaProxy::ShowAnimOnEntitiesWithTag, nullptr},
    {"HideAnimOnEntitiesWithTag", &SimLuaProxy::HideAnimOnEntitiesWithTag, nullptr},
    {"RegisterPrefab", &SimLuaProxy::RegisterPrefab, nullptr},
    {"LoadPrefabs", &SimLuaProxy::LoadPrefabs, nullptr},
    {"UnloadPrefabs", &SimLuaProxy::UnloadPrefabs, nullptr},
    {"UnregisterPrefabs", &SimLuaProxy::UnregisterPrefabs, nullptr},
    {"UnregisterAllPrefabs", &SimLuaProxy::UnregisterAllPrefabs, nullptr},
    {"UnloadAllPrefabs", &SimLuaProxy::UnloadAllPrefabs, nullptr},
    {"HandleEntitySetup", &SimLuaProxy::HandleEntitySetup, nullptr},
    {"SetUIRoot", &SimLuaProxy::SetUIRoot, nullptr},
    {"GetEntityAtScreenPoint", &SimLuaProxy::GetEntityAtScreenPoint, nullptr},
    {"GetEntitiesAtScreenPoint", &SimLuaProxy::GetEntitiesAtScreenPoint, nullptr},
    {"CircleCollision", &SimLuaProxy::CircleCollision, nullptr},
    {"SetActiveAreaCenterpoint", &SimLuaProxy::SetActiveAreaCenterpoint, nullptr},
    {"SpawnPrefab", &SimLuaProxy::SpawnPrefab, nullptr},
    {"ReskinEntity", &SimLuaProxy::ReskinEntity, nullptr},
    // -- end entity and prefab rows --
    // -- persistent storage, files and settings rows --
    {"SetPersistentString", &SimLuaProxy::SetPersistentString, nullptr},
    {"GetPersistentString", &SimLuaProxy::GetPersistentString, nullptr},
    {"CheckPersistentStringExists", &SimLuaProxy::CheckPersistentStringExists, nullptr},
    {"ErasePersistentString", &SimLuaProxy::ErasePersistentString, nullptr},
    {"SaveEditorFile", &SimLuaProxy::SaveEditorFile, nullptr},
    {"DecodeMureData", &SimLuaProxy::DecodeMureData, nullptr},
    {"EmptyPersistentDirectory", &SimLuaProxy::EmptyPersistentDirectory, nullptr},
    {"CanWriteConfigurationDirectory", &SimLuaProxy::CanWriteConfigurationDirectory, nullptr},
    {"CanReadConfigurationDirectory", &SimLuaProxy::CanReadConfigurationDirectory, nullptr},
    {"HasEnoughFreeDiskSpace", &SimLuaProxy::HasEnoughFreeDiskSpace, nullptr},
    {"GetFreeDiskSpace", &SimLuaProxy::GetFreeDiskSpace, nullptr},
    {"MountSave", &SimLuaProxy::MountSave, nullptr},
    {"SetSaveGameDirectory", &SimLuaProxy::SetSaveGameDirectory, nullptr},
    {"OpenGameSaveFolder", &SimLuaProxy::OpenGameSaveFolder, nullptr},
    {"OpenGameLogFolder", &SimLuaProxy::OpenGameLogFolder, nullptr},
    {"LoadUserFile", &SimLuaProxy::LoadUserFile, nullptr},
    {"UserChooseDirectory", &SimLuaProxy::UserChooseDirectory, nullptr},
    {"GetModDirectoryNames", &SimLuaProxy::GetModDirectoryNames, nullptr},
    {"ListFiles", &SimLuaProxy::ListFiles, nullptr},
    {"FileExists", &SimLuaProxy::FileExists, nullptr},
    {"GetFileModificationTime", &SimLuaProxy::GetFileModificationTime, nullptr},
    {"VerifyFileExistsAsync", &SimLuaProxy::VerifyFileExistsAsync, nullptr},
    {"AddBatchVerifyFileExists", &SimLuaProxy::AddBatchVerifyFileExists, nullptr},
    {"StartFileExistsAsync", &SimLuaProxy::StartFileExistsAsync, nullptr},
    {"AbortFileExistsAsync", &SimLuaProxy::AbortFileExistsAsync, nullptr},
    {"PauseFileExistsAsync", &SimLuaProxy::PauseFileExistsAsync, nullptr},
    {"SetSetting", &SimLuaProxy::SetSetting, nullptr},
    {"GetSetting", &SimLuaProxy::GetSetting, nullptr},
    {"GetLocalSetting", &SimLuaProxy::GetLocalSetting, nullptr},
    {"ShouldPlayIntroMovie", &SimLuaProxy::ShouldPlayIntroMovie, nullptr},
    // -- end persistent storage rows --
    // -- simulation control and diagnostics rows --
    {"IsPlaying", &SimLuaProxy::IsPlaying, nullptr},
    {"IsDebugPaused", &SimLuaProxy::IsDebugPaused, nullptr},
    {"DebugPause", &SimLuaProxy::DebugPause, nullptr},
    {"ToggleDebugPause", &SimLuaProxy::ToggleDebugPause, nullptr},
    {"Step", &SimLuaProxy::Step, nullptr},
    {"SetGameplayPause", &SimLuaProxy::SetGameplayPause, nullptr},
    {"Reset", &SimLuaProxy::Reset, nullptr},
    {"ForceAbort", &SimLuaProxy::ForceAbort, nullptr},
    {"ReloadAssets", &SimLuaProxy::ReloadAssets, nullptr},
    {"LuaPrint", &SimLuaProxy::LuaPrint, nullptr},
    {"Hook", &SimLuaProxy::Hook, nullptr},
    {"ValidateHeap", &SimLuaProxy::ValidateHeap, nullptr},
    {"Crash", &SimLuaProxy::Crash, nullptr},
    {"DebugPushJsonMessage", &SimLuaProxy::DebugPushJsonMessage, nullptr},
    {"SetInstanceParameters", &SimLuaProxy::SetInstanceParameters, nullptr},
    {"ToggleFrameProfiler", &SimLuaProxy::ToggleFrameProfiler, nullptr},
    {"LaunchProfiler", &SimLuaProxy::LaunchProfiler, nullptr},
    {"Profile", &SimLuaProxy::Profile, nullptr},
    {"IsProfiling", &SimLuaProxy::IsProfiling, nullptr},
    {"ProfilerPush", &SimLuaProxy::ProfilerPush, nullptr},
    {"ProfilerPop", &SimLuaProxy::ProfilerPop, nullptr},
    {"StartTimer", &SimLuaProxy::StartTimer, nullptr},
    {"StopTimer", &SimLuaProxy::StopTimer, nullptr},
    {"SetMemoryTracking", &SimLuaProxy::SetMemoryTracking, nullptr},
    {"DumpMemoryStats", &SimLuaProxy::DumpMemoryStats, nullptr},
    {"DumpMemInfo", &SimLuaProxy::DumpMemInfo, nullptr},
    {"SetMemInfoTrackingInterval", &SimLuaProxy::SetMemInfoTrackingInterval, nullptr},
    {"EnableLoggingOption", &SimLuaProxy::EnableLoggingOption, nullptr},
    {"DisableLoggingOption", &SimLuaProxy::DisableLoggingOption, nullptr},
    {"IsLoggingOptionEnabled", &SimLuaProxy::IsLoggingOptionEnabled, nullptr},
    {"ShouldInitDebugger", &SimLuaProxy::ShouldInitDebugger, nullptr},
    {"UseDebuggerNextRestart", &SimLuaProxy::UseDebuggerNextRestart, nullptr},
    {"GetBuildDate", &SimLuaProxy::GetBuildDate, nullptr},
    {"GetNumLaunches", &SimLuaProxy::GetNumLaunches, nullptr},
    {"TogglePerfGraph", &SimLuaProxy::TogglePerfGraph, nullptr},
    {"GetFPS", &SimLuaProxy::GetFPS, nullptr},
    {"SavePerfStats", &SimLuaProxy::SavePerfStats, nullptr},
    {"SendProfileStats", &SimLuaProxy::SendProfileStats, nullptr},
    {"HasPlayerSkeletons", &SimLuaProxy::HasPlayerSkeletons, nullptr},
    {"SendHardwareStats", &SimLuaProxy::DoNothing, nullptr},
    {"SendJSMessage", &SimLuaProxy::DoNothing, nullptr},
    {"StartMemProfiler", &SimLuaProxy::DoNothing, nullptr},
    {"EndMemProfiler", &SimLuaProxy::DoNothing, nullptr},
    {"DrawMemProfiler", &SimLuaProxy::DoNothing, nullptr},
    {"ToggleDebugTexture", &SimLuaProxy::DoNothing, nullptr},
    {"UpdateDebugTexture", &SimLuaProxy::DoNothing, nullptr},
    {"RequestPlayerID", &SimLuaProxy::DoNothing, nullptr},
    {"MemTrackerPush", &SimLuaProxy::DoNothing, nullptr},
    {"MemTrackerPop", &SimLuaProxy::DoNothing, nullptr},
    {"LogBulkMetric", &SimLuaProxy::IgnoreText, nullptr},
    {"SendUITrigger", &SimLuaProxy::IgnoreText, nullptr},
    // -- end simulation control rows --
    // -- input, window and platform rows --
    {"SetKeyDownFn", &SimLuaProxy::SetKeyDownFn, nullptr},
    {"SetKeyRepeatFn", &SimLuaProxy::SetKeyRepeatFn, nullptr},
    {"SetKeyUpFn", &SimLuaProxy::SetKeyUpFn, nullptr},
    {"SetTextInputFn", &SimLuaProxy::SetTextInputFn, nullptr},
    {"SetMouseMoveFn", &SimLuaProxy::SetMouseMoveFn, nullptr},
    {"SetMouseWheelFn", &SimLuaProxy::SetMouseWheelFn, nullptr},
    {"SetMouseButtonDownFn", &SimLuaProxy::SetMouseButtonDownFn, nullptr},
    {"SetMouseButtonUpFn", &SimLuaProxy::SetMouseButtonUpFn, nullptr},
    {"SetTouchBeganFn", &SimLuaProxy::SetTouchBeganFn, nullptr},
    {"SetTouchMoveFn", &SimLuaProxy::SetTouchMoveFn, nullptr},
    {"SetTouchEndedFn", &SimLuaProxy::SetTouchEndedFn, nullptr},
    {"SetGamepadConnectedFn", &SimLuaProxy::SetGamepadConnectedFn, nullptr},
    {"SetGamepadDisconnectedFn", &SimLuaProxy::SetGamepadDisconnectedFn, nullptr},
    {"SetGamepadButtonDownFn", &SimLuaProxy::SetGamepadButtonDownFn, nullptr},
    {"SetGamepadButtonRepeatFn", &SimLuaProxy::SetGamepadButtonRepeatFn, nullptr},
    {"SetGamepadButtonUpFn", &SimLuaProxy::SetGamepadButtonUpFn, nullptr},
    {"SetGamepadAnalogInputFn", &SimLuaProxy::SetGamepadAnalogInputFn, nullptr},
    {"SetDropFileFn", &SimLuaProxy::SetDropFileFn, nullptr},
    {"SetScreenSizeChangeFn", &SimLuaProxy::SetScreenSizeChangeFn, nullptr},
    {"SetScreenshotReadyFn", &SimLuaProxy::SetScreenshotReadyFn, nullptr},
    {"SetCursor", &SimLuaProxy::SetCursor, nullptr},
    {"CreateCursor", &SimLuaProxy::CreateCursor, nullptr},
    {"GetCursorVisibility", &SimLuaProxy::GetCursorVisibility, nullptr},
    {"SetCursorVisibility", &SimLuaProxy::SetCursorVisibility, nullptr},
    {"SetMouseConstrainMode", &SimLuaProxy::SetMouseConstrainMode, nullptr},
    {"StartTextInput", &SimLuaProxy::StartTextInput, nullptr},
    {"StopTextInput", &SimLuaProxy::StopTextInput, nullptr},
    {"GetClipboardData", &SimLuaProxy::GetClipboardData, nullptr},
    {"IsNumLockOn", &SimLuaProxy::IsNumLockOn, nullptr},
    {"GamepadRumble", &SimLuaProxy::GamepadRumble, nullptr},
    {"GetGamepadAppearance", &SimLuaProxy::GetGamepadAppearance, nullptr},
    {"GetWindowSize", &SimLuaProxy::GetWindowSize, nullptr},
    {"GetScreenSize", &SimLuaProxy::GetScreenSize, nullptr},
    {"ShouldShowMaxYOption", &SimLuaProxy::ShouldShowMaxYOption, nullptr},
    {"GetMaxYResolution", &SimLuaProxy::GetMaxYResolution, nullptr},
    {"SetMaxYResolution", &SimLuaProxy::SetMaxYResolution, nullptr},
    {"GetGameID", &SimLuaProxy::GetGameID, nullptr},
    {"GetUserLocaleName", &SimLuaProxy::GetUserLocaleName, nullptr},
    {"GetOnlineEnabled", &SimLuaProxy::GetOnlineEnabled, nullptr},
    {"IsGameDataModified", &SimLuaProxy::IsGameDataModified, nullptr},
    {"GetSteamIDNumber", &SimLuaProxy::GetSteamIDNumber, nullptr},
    {"GetSteamAppID", &SimLuaProxy::GetSteamAppID, nullptr},
    {"GetStashedPlayInstance", &SimLuaProxy::GetStashedPlayInstance, nullptr},
    {"StashPlayInstance", &SimLuaProxy::StashPlayInstance, nullptr},
    {"HasWindowFocus", &SimLuaProxy::HasWindowFocus, nullptr},
    {"IsNetbookMode", &SimLuaProxy::IsNetbookMode, nullptr},
    {"SetNetbookMode", &SimLuaProxy::SetNetbookMode, nullptr},
    {"GetUsersName", &SimLuaProxy::GetUsersName, nullptr},
    {"GetCurrentBetaName", &SimLuaProxy::GetCurrentBetaName, nullptr},
    {"GetPreferredLanguage", &SimLuaProxy::GetPreferredLanguage, nullptr},
    {"SetOnlineEnabled", &SimLuaProxy::SetOnlineEnabled, nullptr},
    {"GetDataCollectionSetting", &SimLuaProxy::GetDataCollectionSetting, nullptr},
    {"SetDataCollectionSetting", &SimLuaProxy::SetDataCollectionSetting, nullptr},
    {"IsDataCollectionDisabled", &SimLuaProxy::IsDataCollectionDisabled, nullptr},
    {"SendGameStat", &SimLuaProxy::SendGameStat, nullptr},
    {"BeginMetricsSession", &SimLuaProxy::BeginMetricsSession, nullptr},
    {"EndMetricsSession", &SimLuaProxy::EndMetricsSession, nullptr},
    {"SendMetricsData", &SimLuaProxy::SendMetricsData, nullptr},
    {"CreateFeedback", &SimLuaProxy::CreateFeedback, nullptr},
    {"CancelFeedback", &SimLuaProxy::CancelFeedback, nullptr},
    // -- end input, window and platform rows --
    // -- rendering, camera and asset rows --
    {"SetAmbientColor", &SimLuaProxy::SetAmbientColor, nullptr},
    {"SetSceneFade", &SimLuaProxy::SetSceneFade, nullptr},
    {"SetRimLightColor", &SimLuaProxy::SetRimLightColor, nullptr},
    {"SetRimLightPosition", &SimLuaProxy::SetRimLightPosition, nullptr},
    {"SetCliffLightColor", &SimLuaProxy::SetCliffLightColor, nullptr},
    {"SetCliffLightDirection", &SimLuaProxy::SetCliffLightDirection, nullptr},
    {"SetCliffLightWeight", &SimLuaProxy::SetCliffLightWeight, nullptr},
    {"SetPropFadeColor", &SimLuaProxy::SetPropFadeColor, nullptr},
    {"SetShadowSkew", &SimLuaProxy::SetShadowSkew, nullptr},
    {"GetShadowSkew", &SimLuaProxy::GetShadowSkew, nullptr},
    {"SetShadowSquish", &SimLuaProxy::SetShadowSquish, nullptr},
    {"GetShadowSquish", &SimLuaProxy::GetShadowSquish, nullptr},
    {"SetShadowBlends", &SimLuaProxy::SetShadowBlends, nullptr},
    {"SetGroundShadowStrength", &SimLuaProxy::SetGroundShadowStrength, nullptr},
    {"SetWaterParam", &SimLuaProxy::SetWaterParam, nullptr},
    {"GetDebugPhysicsRenderEnabled", &SimLuaProxy::GetDebugPhysicsRenderEnabled, nullptr},
    {"SetDebugPhysicsRenderEnabled", &SimLuaProxy::SetDebugPhysicsRenderEnabled, nullptr},
    {"GetDebugNetworkRenderEnabled", &SimLuaProxy::GetDebugNetworkRenderEnabled, nullptr},
    {"SetDebugNetworkRenderEnabled", &SimLuaProxy::SetDebugNetworkRenderEnabled, nullptr},
    {"RequestScreenshot", &SimLuaProxy::RequestScreenshot, nullptr},
    {"SaveLastScreenshotAsFile", &SimLuaProxy::SaveLastScreenshotAsFile, nullptr},
    {"SetCameraPos", &SimLuaProxy::SetCameraPos, nullptr},
    {"SetCameraDir", &SimLuaProxy::SetCameraDir, nullptr},
    {"SetCameraUp", &SimLuaProxy::SetCameraUp, nullptr},
    {"SetCameraFOV", &SimLuaProxy::SetCameraFOV, nullptr},
    {"GetGroundViewDirection", &SimLuaProxy::GetGroundViewDirection, nullptr},
    {"ScreenToWorldXZ", &SimLuaProxy::ScreenToWorldXZ, nullptr},
    {"WorldToScreenXY", &SimLuaProxy::WorldToScreenXY, nullptr},
    {"WorldToScreenXYNormalized", &SimLuaProxy::WorldToScreenXYNormalized, nullptr},
    {"ToggleDebugCamera", &SimLuaProxy::ToggleDebugCamera, nullptr},
    {"SetDebugCameraTarget", &SimLuaProxy::SetDebugCameraTarget, nullptr},
    {"SetDebugCameraRotation", &SimLuaProxy::SetDebugCameraRotation, nullptr},
    {"SetWaterEdgeRampTexture", &SimLuaProxy::SetWaterEdgeRampTexture, nullptr},
    {"SetSkyGradient", &SimLuaProxy::SetSkyGradient, nullptr},
    {"SetLightmapExpansion", &SimLuaProxy::SetLightmapExpansion, nullptr},
    {"SetRenderPassDefaultEffect", &SimLuaProxy::SetRenderPassDefaultEffect, nullptr},
    {"SetRenderLayerVisible", &SimLuaProxy::SetRenderLayerVisible, nullptr},
    {"GetRenderLayerVisible", &SimLuaProxy::GetRenderLayerVisible, nullptr},
    {"GetWindowInset", &SimLuaProxy::GetWindowInset, nullptr},
    {"LockFPS", &SimLuaProxy::LockFPS, nullptr},
    {"EnableAnimBatching", &SimLuaProxy::EnableAnimBatching, nullptr},
    {"GetDebugRenderEnabled", &SimLuaProxy::GetDebugRenderEnabled, nullptr},
    {"SetDebugRenderEnabled", &SimLuaProxy::SetDebugRenderEnabled, nullptr},
    {"ConfigDebugRender", &SimLuaProxy::ConfigDebugRender, nullptr},
    {"DebugStringScreen", &SimLuaProxy::DebugStringScreen, nullptr},
    {"ToggleBGFXStatsDisplay", &SimLuaProxy::ToggleBGFXStatsDisplay, nullptr},
    {"LoadFont", &SimLuaProxy::LoadFont, nullptr},
    {"UnloadFont", &SimLuaProxy::UnloadFont, nullptr},
    {"SetupFontFallbacks", &SimLuaProxy::SetupFontFallbacks, nullptr},
    {"AdjustFontAdvance", &SimLuaProxy::AdjustFontAdvance, nullptr},
    {"LoadAtlas", &SimLuaProxy::LoadAtlas, nullptr},
    {"GetAtlasRegions", &SimLuaProxy::GetAtlasRegions, nullptr},
    {"GetAtlasRegionUVs", &SimLuaProxy::GetAtlasRegionUVs, nullptr},
    {"AtlasContains", &SimLuaProxy::AtlasContains, nullptr},
    {"GetTextureSize", &SimLuaProxy::GetTextureSize, nullptr},
    {"PrintTextureInfo", &SimLuaProxy::PrintTextureInfo, nullptr},
    {"PrintLoadedTextureInfo", &SimLuaProxy::PrintLoadedTextureInfo, nullptr},
    {"RegisterAnimationEvent", &SimLuaProxy::RegisterAnimationEvent, nullptr},
    {"ClearRegisteredAnimEvents", &SimLuaProxy::ClearRegisteredAnimEvents, nullptr},
    {"ApplyRegisteredAnimEvents", &SimLuaProxy::ApplyRegisteredAnimEvents, nullptr},
    // -- end rendering rows --
    // -- mods and workshop rows --
    {"ShouldWarnModsLoaded", &SimLuaProxy::ShouldWarnModsLoaded, nullptr},
    {"StartWorkshopQuery", &SimLuaProxy::StartWorkshopQuery, nullptr},
    {"GetWorkshopVersion", &SimLuaProxy::GetWorkshopVersion, nullptr},
    {"UpdateWorkshopMod", &SimLuaProxy::UpdateWorkshopMod, nullptr},
    {"SubscribeToMod", &SimLuaProxy::SubscribeToMod, nullptr},
    {"CleanAllMods", &SimLuaProxy::CleanAllMods, nullptr},
    {"GetClientModsDownloading", &SimLuaProxy::GetClientModsDownloading, nullptr},
    {"GetServerModsDownloading", &SimLuaProxy::GetServerModsDownloading, nullptr},
    {"TryLockModDir", &SimLuaProxy::TryLockModDir, nullptr},
    {"LockModDir", &SimLuaProxy::LockModDir, nullptr},
    {"UnlockModDir", &SimLuaProxy::UnlockModDir, nullptr},
    {"QueueDownloadTempMod", &SimLuaProxy::QueueDownloadTempMod, nullptr},
    {"StartDownloadTempMods", &SimLuaProxy::StartDownloadTempMods, nullptr},
    {"VerifyModVersions", &SimLuaProxy::VerifyModVersions, nullptr},
    {"QueryTopMods", &SimLuaProxy::QueryTopMods, nullptr},
    {"QueryWorkshopModName", &SimLuaProxy::QueryWorkshopModName, nullptr},
    // -- end mods rows --
    // -- game simulation and services rows --
    // -- end game simulation rows --
    {nullptr, nullptr, nullptr},
};

// Both callback slots start as LUA_NOREF, which luaL_ref does not hand out, so "no callback"
// cannot be confused with a real reference; zero would not make that distinction as clearly. The
// map of name queries starts empty. The simulation pointer is only stored, not owned, and has to
// stay valid for as long as scripts can reach the proxy, because the methods use it without a null
// test.
SimLuaProxy::SimLuaProxy(cSimulation* simulation)
    : mDownloadTempModsCompleteIdx(LUA_NOREF), mQueryTopModsCompleteIdx(LUA_NOREF), mSimulation(simulation)
{
}

// Runs when the proxy's userdata goes, at the latest when the Lua state is closed. The registry,
// the workshop and the file check thread belong to the process and outlive this object, so each is
// told to stop here, while mSimulation and the members that callbacks may look at still exist. A
// new service that keeps a callback into the scripts or a pointer to the proxy needs its own
// cancel call in this place.
SimLuaProxy::~SimLuaProxy()
{
    // SimLogText copes with a null gLogger by using the engine print, so this line still comes out
    // when the teardown happens after the logger has gone.
    SimLogText(LogLevel_Normal, LogChannel_Network, "~SimLuaProxy()");
    // Queries, downloads and checks the scripts started would otherwise answer into a state that is going
    // away.
    if (gLuaQueryCallbackRegistry != nullptr)
        gLuaQueryCallbackRegistry->CancelForSimulation(mSimulation);
    // The workshop is reached through a pointer that may be null, as the registry above is, so a
    // process that runs without it can still destroy the proxy.
    if (gModWorkshop != nullptr)
        gModWorkshop->CancelDownloads();
    // The checker is an object and not a pointer, so there is no null case to test, and Abort is
    // called even if no script has started a check.
    gFilesExistAsyncThread.Abort();
}

// Passes the Lua stack on untouched, so argument checks, the result and the count of results are
// all those of LuaEvaluateCurve. The simulation plays no part in it.
int SimLuaProxy::EvaluateCurve(lua_State* L)
{
    return LuaEvaluateCurve(L);
}

// The tick counter is converted to lua_Number because that is the type scripts count with. With
// Lua's usual double, whole numbers stay exact up to 2^53.
int SimLuaProxy::GetTick(lua_State* L)
{
    lua_pushnumber(L, lua_Number(mSimulation->GetTick()));
    // The return value of these methods is the number of results, taken from the top of the stack.
    // It has to match what was pushed: with 0 the script would get nothing although a value is
    // there.
    return 1;
}

// Time as the simulation keeps it. Scripts that need the running time of the process instead have
// GetRealTime, and the two should not be mixed in one calculation.
int SimLuaProxy::GetSimTime(lua_State* L)
{
    lua_pushnumber(L, lua_Number(mSimulation->GetSimTime()));
    return 1;
}

// The length of a tick is read from the class and not from mSimulation, so it is the same for
// every simulation and does not follow the value given to SetTimeScale.
int SimLuaProxy::GetTickTime(lua_State* L)
{
    lua_pushnumber(L, lua_Number(cSimulation::kTickSeconds));
    return 1;
}

// Reads the process clock and not the simulation, so neither the tick count nor the time scale
// enters into the result. Calls within the same second return the same number, which makes this
// fit for coarse intervals and not for measuring short ones.
int SimLuaProxy::GetRealTime(lua_State* L)
{
    // Whole seconds of the process's running time, in milliseconds.
    const float milliseconds = float(zarn::GetTimeSinceStartMicroseconds() / 1000);
    // The cast drops the fraction and does not round. For example, 12,345,678 microseconds give
    // 12,345 milliseconds, then 12.345 seconds, then 12, and the script receives 12000. Anything
    // below one second gives 0.
    const int64_t seconds = int64_t(milliseconds / 1000.0f);
    // Multiplying after the cut keeps the unit in milliseconds, so successive results differ by
    // multiples of 1000.
    lua_pushnumber(L, lua_Number(seconds * 1000));
    return 1;
}

// Hands the script's value to the simulation as it is given, zero and negative numbers included;
// any limit on the range has to come from the simulation.
int SimLuaProxy::SetTimeScale(lua_State* L)
{
    // Index 1 is the first argument after the colon call, since the proxy itself has been taken
    // off the stack by then. luaL_checknumber accepts numbers and strings that convert to one; for
    // anything else it raises a Lua error and does not return, so the scale is left as it was. The
    // value is narrowed to float, so a script's 0.1 arrives as about 0.1000000015.
    mSimulation->SetTimeScale(float(luaL_checknumber(L, 1)));
    return 0;
}

// Asks the simulation each time and keeps no copy in the proxy, so a scale that was changed from
// C++ shows up here too.
int SimLuaProxy::GetTimeScale(lua_State* L)
{
    lua_pushnumber(L, lua_Number(mSimulation->GetTimeScale()));
    return 1;
}

// Only passes on a request and then returns to the script with no results, so lines after
// TheSim:Quit() should still be written to work. The state parameter has no name because neither
// arguments nor results are used.
int SimLuaProxy::Quit(lua_State*)
{
    mSimulation->RequestQuit();
    return 0;
}

// Runs a full Update from inside a script call, and the script's next line waits until it is done.
// If that script was itself started by an update, this one is nested in it, so Update has to
// tolerate being entered a second time on the same stack. The first argument is zero because the
// call is meant to produce a frame, not to move time on.
int SimLuaProxy::RenderOneFrame(lua_State*)
{
    mSimulation->Update(0.0f, true, true);
    return 0;
}

// The error is kept by cSimulation as a whole and not by the instance behind this proxy. When
// there is none the method returns no value at all, not a nil: an assignment still yields nil, but
// a call such as tostring(TheSim:GetLuaError()) would complain about a missing argument.
int SimLuaProxy::GetLuaError(lua_State* L)
{
    const char* error = cSimulation::GetLastLuaError();
    if (error == nullptr)
        return 0;
    // Lua makes its own copy of the text, so the string a script holds stays valid after
    // ResetError has cleared the stored one.
    lua_pushstring(L, error);
    return 1;
}

// The counterpart of GetLuaError. It works on the same shared error, so clearing it through one
// proxy clears it for other simulations as well. A script that wants the text must fetch it first.
int SimLuaProxy::ResetError(lua_State*)
{
    cSimulation::ClearLuaError();
    return 0;
}

// Gives exactly one nil when the simulation has no entity manager, so a script can test the result
// instead of catching an error. Otherwise the manager does the creating and the new entity is
// wrapped for Lua.
int SimLuaProxy::CreateEntity(lua_State* L)
{
    // Looked up on each call and not stored in the constructor, so a manager that is created or
    // replaced after TheSim was registered is still found.
    cEntityManager* manager = mSimulation->GetEntityManager();
    if (manager == nullptr)
    {
        lua_pushnil(L);
        return 1;
    }
    // The manager is passed by reference, which is why the null test has to come before this line.
    // The count of results is the one PushNewEntity reports.
    return EntityLuaProxy::PushNewEntity(L, *manager);
}

// Meant to be called once for a state, before its scripts run. A second call would put a new proxy
// in the global, and when the first one was collected its destructor would cancel downloads and
// file checks that the scripts still wait for.
void RegisterTheSimLua(lua_State* L, cSimulation* simulation)
{
    // Registration has to come before Push, because the pushed object gets its methods from the
    // class set up here.
    Lunar<SimLuaProxy>::Register(L);
    // The new proxy belongs to the userdata that Push creates, so there is no delete here: Lua's
    // garbage collector ends its life. The simulation has to outlive the state for the same
    // reason, as the destructor still hands its pointer to the callback registry.
    Lunar<SimLuaProxy>::Push(L, new SimLuaProxy(simulation));
    // Takes the userdata off the stack again, leaving it as it was on entry, and the global is
    // what keeps the proxy from being collected. A script that sets TheSim to nil without holding
    // another reference gives the proxy up.
    lua_setglobal(L, "TheSim");
    // CreateEntity pushes objects of this class, so it has to be registered before the first
    // script can call it.
    EntityLuaProxy::RegisterLuaClass(L);
}
