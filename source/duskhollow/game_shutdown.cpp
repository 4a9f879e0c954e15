// The game's two shutdown steps: its services first, the profiler and the main logger last.

#include "systemlib/profiler.h"
#include "util/logger.h"
#include "zarn/game_callbacks.h"
#include "zarn/textures.h"

void AppShutdown()
{
    zarn::ReleaseTextureGroup();
}

void AppShutdownLogging()
{
    delete gProfiler.exchange(nullptr);
    cLogger* logger = gLogger;
    // Lines printed while the logger goes down take the debugger output instead.
    gLogger = nullptr;
    delete logger;
}
