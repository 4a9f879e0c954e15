#pragma once
// The orbit camera of the debug view, in the form the simulation drives it: a target to orbit and a heading
// it turns toward. The orbiting itself belongs to the controller proper.

#include "game/render/camera_controller.h"
#include "mathlib/matrix4.h"
#include "mathlib/vector.h"

class cSimulation;

class cDebugCameraController : public cCameraController
{
public:
    explicit cDebugCameraController(cSimulation* simulation) : mSimulation(simulation) {}

    void SetTarget(const zarn::Vector3& position) { mTarget = position; }
    // Jumps there: the current heading and the one it turns toward are both set.
    void SetHeading(float degrees)
    {
        mHeading = zarn::DegreesToRadians(degrees);
        mTargetHeading = mHeading;
    }

    const zarn::Vector3& GetTarget() const { return mTarget; }
    float GetTargetHeading() const { return mTargetHeading; }
    cSimulation* GetSimulation() const { return mSimulation; }

private:
    cSimulation* mSimulation;
    zarn::Vector3 mTarget;
    float mTargetHeading = 0.0f;
};
