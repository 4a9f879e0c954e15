/*
 * Runs one frame around the game's own update, carrying out a requested restart and turning the
 * result into keep running or quit.
 */
#include "gamelib/application.h"

#include "gamelib/system_awake.h"
#include "systemlib/memory_report.h"
#include "systemlib/profiler.h"

bool cApplication::Update(float dt)
{
    ZARN_PROFILE_SCOPE("cApplication::Update");
    UpdateMemoryReport();
    mSkipRender = false;

    int32_t result = UpdateGame(dt);
    if (result == GameUpdate_Restart)
        result = RestartGame() ? GameUpdate_Continue : GameUpdate_Quit;
    // Read after a possible restart, so it describes the simulation that the next render would
    // draw.
    mSkipRender = IsSimulationResetting();

    // The update that re-arms the timer does not also count its own time.
    if (mPowerSaveTimer <= 0.0f)
    {
        RequestSystemAwake();
        mPowerSaveTimer = kPowerSaveInterval;
    }
    else
        mPowerSaveTimer -= dt;
    return result != GameUpdate_Quit;
}
