// The game's start-up: the log, Steam, the mounts and the window settings before the window exists, then the
// renderer defaults and the game object once the engine runs.

#include "duskhollow/game_logging.h"
#include "duskhollow/game_mounts.h"
#include "duskhollow/init_error.h"
#include "duskhollow/steam_platform.h"
#include "duskhollow/window_geometry.h"
#include "gamelib/dusk_hollow_game.h"
#include "gamelib/game_memory_log.h"
#include "gamelib/game_settings.h"
#include "gamelib/input_state.h"
#include "mureonline/system_info.h"
#include "platform/gfx/bgfx.h"
#include "renderlib/default_uniforms.h"
#include "systemlib/build_info.h"
#include "systemlib/clock.h"
#include "systemlib/profiler.h"
#include "systemlib/settings.h"
#include "systemlib/standard_paths.h"
#include "systemlib/steam_util.h"
#include "util/logger.h"
#include "util/string_hash.h"
#include "zarn/command_line_options.h"
#include "zarn/controller_mappings.h"
#include "zarn/crash_handlers.h"
#include "zarn/game_callbacks.h"
#include "zarn/views.h"
#include "zarn/window_state.h"
#include "zarn_sys/log_print.h"

#include <SDL_error.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

namespace
{

// Used as both the lower and the upper limit in AppPreInit, which leaves a single aspect ratio.
constexpr float kWindowAspect = 16.0f / 9.0f;

// The Lua stack dump the crash report points at; its address is logged for the debugger.
void DumpLuaStack() {}

void LogUtcTime()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Taken from the same instant as the seconds, because strftime has no field for fractions. A
    // count ending in 5007 gives 7, which "%03d" prints as "007".
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::strftime(text, sizeof(text), "%Y-%m-%d %X", &utc);
    gLogger->Printf(LogLevel_Normal, LogChannel_General, "[UTC Time] %s.%03d", text, static_cast<int>(milliseconds));
}

void LogCommandLine(int argc, char** argv)
{
    // Argument 0 is the program itself, so it is left out of both the count and the loop.
    // ArgumentForLog is given the parsed options, so ParseCommandLine has to run before this.
    gLogger->Printf(LogLevel_Normal, LogChannel_General, "%s started with the following %i command line arguments:\n",
                    BuildInfo::GetProductName(), argc - 1);
    for (int i = 1; i < argc; ++i)
        gLogger->Printf(LogLevel_Normal, LogChannel_General, "\targ %d: %s\n", i,
                        ArgumentForLog(gCommandLineOptions, argc, argv, i).c_str());
}

void LogBuildToolchain()
{
    // One number for all three parts: 13.2.0 gives 130000 + 200 + 0 = 130200.
    gLogger->Printf(LogLevel_Normal, LogChannel_General, "Compiler version: %d",
                    __GNUC__ * 10000 + __GNUC_MINOR__ * 100 + __GNUC_PATCHLEVEL__);
    gLogger->Printf(LogLevel_Normal, LogChannel_General, "C++ standard: %ld", static_cast<long>(__cplusplus));
}

void OpenMainLog()
{
    // Needs the parsed options and the "LOGGING" mount. Rotation comes before SetLogFile, while
    // client_log.txt is still the file of the previous run. A count of 3 is passed on as 3, and -1
    // becomes UINT32_MAX.
    const int32_t backups = gCommandLineOptions.mBackupLogCount;
    // Below 0 the old copies are all kept; 0 keeps no copy at all.
    if (backups != 0)
        cLogger::RotateLogFiles("LOGGING:", "client_log.txt",
                                backups > 0 ? static_cast<uint32_t>(backups) : UINT32_MAX);
    gLogger->SetLogFile("LOGGING:client_log.txt");
    gLogger->mChannelMask = kMainLoggerChannelMask;
    gLogger->mFileThreshold = LogLevel_Normal;
}

// The game-settings save, which only the scripts can read, holds these; until it is read the defaults hold.
// The game-settings script (read-only, its own Lua state) decides fullscreen and the vertical resolution cap.
GameWindowPreferences ReadGameWindowPreferences()
{
    GameWindowPreferences preferences;
    GameSettings gameSettings;
    // Both values are read between Load and Close, while the settings are open.
    gameSettings.Load();
    preferences.fullscreen = gameSettings.GetBool("graphics.fullscreen");
    preferences.maxVerticalResolution = gameSettings.GetInt("graphics.max_y_resolution");
    gameSettings.Close();
    return preferences;
}

// Without its per-user folder the game would put saves, settings and logs into the data folder (or wherever
// it was started), and a mount over an empty folder name holds no path inside anything: it does not start.
bool HaveUserFolders(const std::string& storageRoot)
{
    // Either folder missing is enough to stop the start.
    if (!StandardPaths::GetUserDataPath().empty() && !storageRoot.empty())
        return true;
    char text[1024];
    std::snprintf(text, sizeof(text),
                  "%s cannot create its folder for saves and settings (%s). Check that the home folder exists and "
                  "can be written.",
                  BuildInfo::GetProductName(), SDL_GetError());
    // The log file is not open yet at this point, so the box is what tells the player. Noting it
    // afterwards lets WasInitErrorShown report that a message was given.
    zarn::LogPrint("%s\n", text);
    zarn::ShowErrorBox("Fatal Error", text);
    NoteInitErrorShown();
    return false;
}

} // namespace

// Returns 0 to go on and 6 when Steam or the user folders fail. A failed start leaves the objects
// made so far in their globals, where the shutdown steps find and delete them, so each global has
// to be either null or owning.
int32_t AppPreInit(int argc, char** argv, WindowSettings& settings)
{
    // Without an answer the pointer stays null and LogSystemInfo leaves the line out.
    if (std::optional<std::string> hardware = QueryWmiSystemInfo())
        gHardwareDescription = new std::string(std::move(*hardware));
    settings.minAspect = kWindowAspect;
    settings.maxAspect = kWindowAspect;
    zarn::LogPrint("DumpLuaStack is at %p\n", reinterpret_cast<void*>(&DumpLuaStack));
    InputState::Reset();

    // The release store publishes a fully built profiler to threads that load the pointer with
    // acquire.
    gProfiler.store(new cProfiler(), std::memory_order_release);
    cTimer::InitFrequency();
    // The helpers above use gLogger without a null check, so it has to exist before the first of
    // them is called. It gets its file later, in OpenMainLog.
    gLogger = new cLogger();
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    // Steam has to be up before SetAppName, because the user ID becomes part of what is passed
    // there: ID 123 gives "steam-123".
    gSteamPlatform = new cSteamPlatform();
    if (gSteamPlatform->InitSteam() != 0)
        return 6;

    std::printf("APPNAME = %s\n", BuildInfo::GetProductName());
    // Pushes the line out at once, even when stdout is a pipe and would be buffered.
    std::fflush(stdout);
    StandardPaths::SetAppName(BuildInfo::GetProductName(), std::string("steam-") + gSteamPlatform->GetUserIDString());
    zarninternal::UpdateCrashReportPaths();

    ParseCommandLine(argc, argv);
    // A reference into the global options, so it follows later changes to them. It is read only
    // after ParseCommandLine has filled them.
    const std::string& storageRoot = gCommandLineOptions.mPersistentStorageRoot;
    if (!HaveUserFolders(storageRoot))
        return 6;
    MountLoggingFolder(storageRoot);
    OpenMainLog();

    gLogger->Printf(LogLevel_Error, LogChannel_General, "%s\n", BuildInfo::GetVersionLine());
    LogUtcTime();
    LogCommandLine(argc, argv);
    gLogger->Printf(LogLevel_Normal, LogChannel_General, "Using %s\n", "lua54");
    LogSystemInfo();
    LogBuildToolchain();

    gHashStringLookup = new HashStringLookup();
    // The "SETTINGS:" prefix means nothing until this mount exists, so it comes before the load.
    MountSettingsFolders(storageRoot);
    gSettings = new cSettings();
    gSettings->Load("SETTINGS:settings.ini");

    MountGameData();
    MountUserFolders(storageRoot);

    ApplyAnimOptimizationLevel(gSettings);
    // Comes last because it combines the loaded gSettings, the game's own preferences and the
    // Steam mode, and fills the caller's settings.
    ReadWindowSettings(gSettings, ReadGameWindowPreferences(), SteamUtil::IsBigPictureMode(), settings);
    return 0;
}

// Returns 0 when the game is running and 3 when either of its two start steps fails. On failure
// gGame stays set, and AppShutdown deletes it.
int32_t CB_Init(int argc, char** argv)
{
    ZARN_PROFILE_SCOPE("zarn::CB_Init");
    LogGpuMemStats("startup");
    {
        ZARN_PROFILE_SCOPE("Init:gamecontrollerdb");
        LoadControllerMappings("gamecontrollerdb.txt");
        // The file in the settings folder is loaded second, after the one from the default mount.
        LoadControllerMappings("SETTINGS:gamecontrollerdb.txt");
    }
    // Made before the game object, so the defaults exist when its constructor and Initialize run.
    DefaultUniforms::CreateGameDefaults();
    {
        ZARN_PROFILE_SCOPE("Init:cGame");
        gGame = new cDuskHollowGame(argc, argv);
    }
    {
        ZARN_PROFILE_SCOPE("Init:Set");
        gGame->SetVersionLine(BuildInfo::GetVersionLine());
    }

    int32_t width = 0;
    int32_t height = 0;
    zarn::GetWindowSize(width, height);
    zarn::SetViewRect(0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    // Sequential mode keeps the draw calls of view 0 in the order they are submitted; bgfx would
    // otherwise sort them.
    bgfx::setViewMode(0, bgfx::ViewMode::Sequential);

    if (!gGame->Initialize(0, width, height))
    {
        zarninternal::ShowMessageBox("Error", "Error during initialization", zarninternal::GetMainWindow());
        NoteInitErrorShown();
        return 3;
    }
    // No box is shown here for this failure, so none is noted either.
    if (!gGame->StartPlaying())
        return 3;
    return 0;
}
