#include "gameservicelib/game_service.h"

#include "simlib/simulation.h"
#include "util/logger.h"

void DuskHollowGameService::SetSimulation(cSimulation* simulation)
{
    if (!ZARN_ASSERT(NULL != simulation) || !ZARN_ASSERT(NULL != simulation->GetLuaState()))
        return;
    mSimulation = simulation;
    mLuaState = simulation->GetLuaState();
}
