// The game's two shutdown steps: its services first, the profiler and the main logger last. Both also run
// after a failed start-up, where whatever was not created yet is skipped.

#include "duskhollow/game_logging.h"
#include "duskhollow/steam_platform.h"
#include "duskhollow/window_geometry.h"
#include "gamelib/game.h"
#include "renderlib/default_uniforms.h"
#include "systemlib/profiler.h"
#include "systemlib/settings.h"
#include "util/base64.h"
#include "util/logger.h"
#include "util/string_hash.h"
#include "zarn/game_callbacks.h"
#include "zarn/textures.h"
#include "zarn/window_state.h"

void AppShutdown()
{
    delete gGame;
    gGame = nullptr;
    zarn::ReleaseTextureGroup();

    if (gSettings != nullptr)
    {
        WriteWindowGeometry(*gSettings, GetCurrentWindowedRect(), zarn::GetWindowRect(1));
        gSettings->Save("SETTINGS:settings.ini");
    }

    DefaultUniforms::ReleaseGameDefaults();

    delete gHashStringLookup;
    gHashStringLookup = nullptr;
    Base64Shutdown();
    delete gHardwareDescription;
    gHardwareDescription = nullptr;

    if (gSteamPlatform != nullptr)
    {
        gSteamPlatform->ShutdownSteam();
        delete gSteamPlatform;
        gSteamPlatform = nullptr;
    }
}

void AppShutdownLogging()
{
    delete gProfiler.exchange(nullptr);
    cLogger* logger = gLogger;
    // Lines printed while the logger goes down take the debugger output instead.
    gLogger = nullptr;
    delete logger;
}
