// The game's start-up: the log, the mounts and the window settings before the window exists, then the
// game's own initialisation once the engine runs.

#include "systemlib/build_info.h"
#include "systemlib/clock.h"
#include "systemlib/profiler.h"
#include "systemlib/standard_paths.h"
#include "util/logger.h"
#include "zarn/frame_pacing.h"
#include "zarn/game_callbacks.h"
#include "zarn/window_state.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/log_print.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace
{

constexpr float kWindowAspect = 16.0f / 9.0f;
constexpr const char* kStartupLogoPath = "images/startup_logo.tex";

// Stands in for the Lua stack dump the crash report points at; the address is logged for the debugger.
void DumpLuaStack() {}

void LogUtcTime()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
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
    gLogger->Printf(LogLevel_Normal, LogChannel_General, "%s started with the following %i command line arguments:\n",
                    BuildInfo::GetProductName(), argc - 1);
    bool maskNext = false;
    for (int i = 1; i < argc; ++i)
    {
        // The password of a direct connection never reaches the log.
        const char* shown = maskNext ? "********" : argv[i];
        gLogger->Printf(LogLevel_Normal, LogChannel_General, "\targ %d: %s\n", i, shown);
        maskNext = std::strstr(argv[i], "+password") != nullptr;
    }
}

void OpenMainLog()
{
    zarn::MountDirectory(StandardPaths::GetUserDataPath().c_str(), "LOGGING", true);
    gLogger->SetLogFile("LOGGING:client_log.txt");
    gLogger->mChannelMask = kMainLoggerChannelMask;
    gLogger->mFileThreshold = LogLevel_Normal;
}

void MountGameData()
{
    zarn::SetWorkingDirectory("../data");
    zarn::MountDirectory(StandardPaths::GetWorkingDirectory().c_str(), nullptr, false);
    // Packages that are not there are skipped.
    zarn::MountZip("../data.zip", nullptr);
    zarn::MountZip("../data_scripts.zip", nullptr);
}

// The defaults of the "graphics" settings; the settings store and the game settings script override them
// once they exist.
void FillWindowSettings(WindowSettings& settings)
{
    settings.windowed = WindowRect{WindowRect::kUnset, WindowRect::kUnset, 1920, 1080, 0};
    settings.borderless = WindowRect{0, 0, settings.borderless.width, settings.borderless.height, 1};
    settings.vsync = true;
    settings.fullscreen = false;
    settings.maxVerticalResolution = 0;
    settings.logoPath = kStartupLogoPath;
    // "framelimiter_mode" defaults to 1, which asks for no cap.
    settings.frameRateCap = zarn::FrameRateCap_None;
}

} // namespace

int32_t AppPreInit(int argc, char** argv, WindowSettings& settings)
{
    settings.minAspect = kWindowAspect;
    settings.maxAspect = kWindowAspect;
    zarn::LogPrint("DumpLuaStack is at %p\n", reinterpret_cast<void*>(&DumpLuaStack));

    cProfiler* profiler = new cProfiler();
    gProfiler.store(profiler, std::memory_order_release);
    cTimer::InitFrequency();
    gLogger = new cLogger();
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    std::printf("APPNAME = %s\n", BuildInfo::GetProductName());
    std::fflush(stdout);
    // The per-account sub-folder comes with the signed-in platform user.
    StandardPaths::SetAppName(BuildInfo::GetProductName(), "");

    OpenMainLog();
    gLogger->Printf(LogLevel_Error, LogChannel_General, "%s\n", BuildInfo::GetVersionLine());
    LogUtcTime();
    LogCommandLine(argc, argv);
    gLogger->Printf(LogLevel_Normal, LogChannel_General, "Using %s\n", "lua54");

    MountGameData();
    FillWindowSettings(settings);
    return 0;
}

int32_t CB_Init(int /*argc*/, char** /*argv*/)
{
    ZARN_PROFILE_SCOPE("zarn::CB_Init");
    // The game object and the renderer defaults join here; until then the engine runs with nothing to draw.
    return 0;
}
