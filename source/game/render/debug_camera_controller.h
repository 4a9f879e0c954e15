#pragma once
// The developers' free orbit camera: while the simulation's debug camera is on it replaces the game camera,
// orbiting a target on the ground at an eased distance and pitch, zoomed with the wheel and panned by dragging
// the ground with the left button and key 4 held.

#include "game/render/camera_controller.h"
#include "mathlib/vector.h"

#include <cstdint>

class cSimulation;

// A value easing exponentially towards its target and snapping to it when close.
struct SmoothedValue
{
    // Eases only when dt > 0; the clamp applies in any case.
    void Update(float dt);
    // The value within [min, max] when the clamp flag is set.
    float Limited(float value) const;

    float mCurrent = 0.0f;
    float mTarget = 0.0f;
    float mRate = 1.0f; // per second
    float mMin = 0.0f;
    float mMax = 1.0f;
    float mThreshold = 0.01f;
    bool mClamp = false;
};

class cDebugCameraController : public cCameraController
{
public:
    static constexpr float kNearPlane = 2.0f;
    static constexpr float kFarPlane = 3500.0f;
    static constexpr int32_t kPanButton = 0;
    static constexpr int32_t kAnchorButton = 2;
    static constexpr int32_t kPanKey = 4;

    cDebugCameraController(cSimulation* owner, cCameraHost* host);

    void Update(float dt) override;
    void SetTarget(const zarn::Vector3& target) override { mTarget = target; }
    // Turns the view at once: the heading is never eased.
    void SetHeading(float degrees) override;

    cSimulation* GetOwner() const { return mOwner; }
    const zarn::Vector3& GetTarget() const { return mTarget; }
    const SmoothedValue& GetDistance() const { return mDistance; }
    const SmoothedValue& GetPitch() const { return mPitch; }
    const SmoothedValue& GetHeading() const { return mHeading; }
    bool IsDragging() const { return mDragging; }

private:
    void UpdateCamera();
    // Where the ray under the mouse meets the ground plane y = 0, seen from either side.
    bool GroundUnderMouse(zarn::Vector3& point) const;

    cSimulation* mOwner;
    float mMinPitch = 0.0872665f;
    float mMaxPitch = 1.4835298f;
    float mInitialHeading = 0.7853982f;
    zarn::Vector3 mTarget;
    SmoothedValue mDistance;
    SmoothedValue mPitch;
    SmoothedValue mHeading;
    zarn::Vector3 mDragAnchor;
    bool mDragging = false;
};
