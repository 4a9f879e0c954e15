// The application's own start-up inside the game object: the log header, the metrics logger and the
// process-wide services that the rest of the game reaches through globals.

#include "gamelib/game.h"

#include "gamelib/process_objects.h"
#include "gameservicelib/game_service.h"
#include "gameservicelib/system_service.h"
#include "mureonline/distribution_platform.h"
#include "simlib/lua_host_environment.h"
#include "simlib/lua_query_callback_registry.h"
#include "soundlib/sound_system.h"
#include "systemlib/build_info.h"
#include "systemlib/clock.h"
#include "systemlib/profiler.h"
#include "systemlib/settings_registry.h"
#include "systemlib/steam_util.h"
#include "util/logger.h"
#include "util/string_hash.h"
#include "zarn/command_line_options.h"
#include "zarn/launch_options.h"
#include "zarn/window_state.h"
#include "mureonline/mod_workshop.h"
#include "systemlib/steam/steam_mod_workshop.h"

#include <jansson.h>

#include <ctime>
#include <new>

// Null until RunAppMain makes it. A logger that exists by then is kept as it is, with its file,
// mask and thresholds.
cLogger* gMetricsLogger = nullptr;

namespace
{

// JSON allocations are counted with every other object allocation.
void* JsonAllocate(size_t size)
{
    // jansson expects a null pointer when memory runs out and handles that itself; a throwing new
    // would send an exception through C code.
    return ::operator new(size, std::nothrow);
}

// Pairs with JsonAllocate: memory from operator new must go back through operator delete, so the
// two are installed together. Null is accepted, as with free.
void JsonFree(void* pointer)
{
    ::operator delete(pointer);
}

// As an unsigned 32-bit value -19 is 0xFFFFFFED: 0xFFFFFFFF less 2 and less 16, so the bits are
// all set except bit 1 and bit 4.
constexpr uint32_t kAllButUnusedAndResourceChannels = static_cast<uint32_t>(-19);

// What every simulation's scripts are told about the process: the distribution platform, the command line's
// console and custom-command switches, the Steam environment and the "simreset" launch option. The Steam
// layer has no overlay, so pages always open in the browser.
void PublishLuaHostEnvironment(const std::string& distributionPlatform)
{
    LuaHostEnvironment environment;
    environment.distributionPlatform = distributionPlatform;
    environment.enableDebugConsole = gCommandLineOptions.mEnableDebugConsole;
    environment.enableCustomCommands = gCommandLineOptions.mEnableCustomCommands;
    environment.steamDeck = SteamUtil::IsSteamDeck();
    environment.bigPictureMode = SteamUtil::IsBigPictureMode();
    environment.simResetBetweenRooms = zarn::HasLaunchOption("simreset");
    SetLuaHostEnvironment(environment);
}

} // namespace

// Expects gCommandLineOptions to be filled already: argc and argv serve only the log line here,
// and the switches are read from the options.
void cGame::RunAppMain(int argc, char** argv)
{
    // Must come before jansson allocates anything, or a block from malloc could later be released
    // through JsonFree and mix the two allocators.
    json_set_alloc_funcs(&JsonAllocate, &JsonFree);
    if (zarn::HasLaunchOption("audiodebug"))
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "FMOD Studio: Live audio editing enabled.");
        cSoundSystem::sLiveEditing = true;
    }

    cTimer::InitFrequency();
    const std::time_t now = std::time(nullptr);
    // For a four-digit year ctime_r writes 26 bytes, the last two being a newline and the
    // terminator, so 64 is ample and the logged time brings its own line break.
    char timeText[64] = "";
    ctime_r(&now, timeText);
    if (gLogger != nullptr)
    {
        gLogger->Printf(LogLevel_Normal, LogChannel_General, "PersistRootStorage is now %s ", "LOGGING:");
        gLogger->Printf(LogLevel_Normal, LogChannel_General, "Starting Up");
        gLogger->Printf(LogLevel_Normal, LogChannel_General, "Version: %i", BuildInfo::GetAppVersion());
        gLogger->Printf(LogLevel_Normal, LogChannel_General, "Current time: %s", timeText);
        // The mask and threshold apply from the next message on; the four above went out under the
        // logger's earlier settings.
        gLogger->mChannelMask = kAllButUnusedAndResourceChannels;
        gLogger->mFileThreshold = LogLevel_Normal;
    }

    if (gMetricsLogger == nullptr)
    {
        gMetricsLogger = new cLogger();
        // Only version -1 gets a metrics file. For other versions the logger still exists, but its
        // mask has no channel set.
        if (BuildInfo::GetAppVersion() == -1)
        {
            gMetricsLogger->SetLogFile("LOGGING:metrics_log");
            gMetricsLogger->mConsoleThreshold = 3;
            gMetricsLogger->mFileThreshold = 0;
        }
        else
            gMetricsLogger->mChannelMask = 0;
    }

    if (gLogger != nullptr)
    {
        gLogger->Printf(LogLevel_Error, LogChannel_General, "%s: %s %s", BuildInfo::GetProductName(),
                        BuildInfo::GetAppVersionString(), BuildInfo::GetPlatform());
        gLogger->Printf(LogLevel_Error, LogChannel_General, "Build Date: %s", BuildInfo::GetBuildDateString());
        gLogger->Printf(LogLevel_Error, LogChannel_General, "Mode: %d-bit", 64);
        gLogger->Printf(LogLevel_Normal, LogChannel_General, "Parsing command line");
        if (argc > 0)
        {
            gLogger->Printf(LogLevel_Normal, LogChannel_General, "Command Line Arguments: %s",
                            JoinArgumentsForLog(gCommandLineOptions, argc, argv).c_str());
            if (!gCommandLineOptions.mMessages.empty())
                gLogger->Printf(LogLevel_Normal, LogChannel_General, "%s", gCommandLineOptions.mMessages.c_str());
        }
    }

    // Stored before it is published, since the next call passes this very string on. Without a
    // platform object the name is "STUB".
    gCommandLineOptions.mDistributionPlatformName =
        mDistributionPlatform != nullptr ? mDistributionPlatform->GetName() : "STUB";
    PublishLuaHostEnvironment(gCommandLineOptions.mDistributionPlatformName);

    // The game's start-up callbacks may have made some of these already; those stay theirs to delete.
    if (gSettingsRegistry == nullptr)
        gSettingsRegistry = new cSettingsRegistry();
    if (gLuaQueryCallbackRegistry == nullptr)
        gLuaQueryCallbackRegistry = new LuaQueryCallbackRegistry();
    // The ownership flag is raised only for a lookup made here; one that was already present
    // leaves the flag untouched.
    if (gHashStringLookup == nullptr)
    {
        gHashStringLookup = new HashStringLookup();
        mOwnsHashStringLookup = true;
    }
    HashedString random;
    random.SetRegistered("random");
    zarn::SetWorkingDirectory("../data");
    // The release store pairs with an acquire load: a thread that loads the pointer that way and
    // finds it set also sees the finished cProfiler behind it.
    if (gProfiler.load(std::memory_order_acquire) == nullptr)
        gProfiler.store(new cProfiler(), std::memory_order_release);
    mSystemService = new DuskHollowSystemService();
    // The game service is constructed with the system service, so that one has to exist first.
    mGameService = new DuskHollowGameService(mSystemService);
    if (gModWorkshop == nullptr)
    {
        ModWorkshop* workshop = new ModWorkshop(std::make_unique<SteamModWorkshop>());
        gModWorkshop = workshop;
    }
}
