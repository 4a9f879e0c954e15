// The simulation's operations on what the renderer draws with: the water's edge ramp texture and the
// animation batching switch.

#include "animlib/fast_anims.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"

void cSimulation::SetWaterEdgeRampTexture(const char* name)
{
    mSceneLook.waterEdgeRampTexture = mGame->FindTextureHandle(name);
}

void cSimulation::SetAnimBatchingEnabled(bool enabled)
{
    FastAnims::SetBatchingEnabled(enabled);
}

bool cSimulation::IsAnimBatchingEnabled()
{
    return FastAnims::IsBatchingEnabled();
}
