#pragma once
// The physics world as the simulation steps it. Bodies, contacts and the contact listener belong to the
// physics proper; here a step only counts, so that the steps a tick runs can be checked.

#include <cstdint>

class PhysicsWorld
{
public:
    void Step(int32_t steps)
    {
        if (steps > 0)
            mStepCount += uint64_t(steps);
    }
    uint64_t GetStepCount() const { return mStepCount; }

private:
    uint64_t mStepCount = 0;
};
