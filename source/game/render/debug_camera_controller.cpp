/*
 * Drives an orbit camera from polled input. Update eases distance and pitch first, then applies
 * zoom and panning to the targets, and finally UpdateCamera turns the orbit values into position,
 * direction and up. Picking the ground therefore uses the camera as the previous update left it.
 * Angles are held in radians here, while cCamera and the rotation matrix take degrees.
 */
#include "game/render/debug_camera_controller.h"

#include "mathlib/intersections.h"
#include "mathlib/matrix4.h"

#include <cmath>

void SmoothedValue::Update(float dt)
{
    if (dt > 0.0f)
    {
        const float diff = mTarget - mCurrent;
        // The step shrinks with the remaining difference, so the value would only creep up on its
        // target without this snap. With rate 10 and dt 0.016, going from 40 to 45 first adds 5 *
        // 10 * 0.016 = 0.8.
        if (std::fabs(diff) < mThreshold)
            mCurrent = mTarget;
        else
            mCurrent += diff * mRate * dt;
    }
    mCurrent = Limited(mCurrent);
}

float SmoothedValue::Limited(float value) const
{
    if (!mClamp)
        return value;
    if (value > mMax)
        return mMax;
    if (value < mMin)
        return mMin;
    return value;
}

cDebugCameraController::cDebugCameraController(cSimulation* owner, cCameraHost* host)
    : cCameraController(host), mOwner(owner)
{
    mDistance = SmoothedValue{40.0f, 40.0f, 10.0f, kNearPlane, kFarPlane, 0.1f, true};
    // In degrees the pitch starts at 40, is kept within 5 to 85 and snaps when less than half a
    // degree away.
    mPitch = SmoothedValue{0.6981317f, 0.6981317f, 2.0f, mMinPitch, mMaxPitch, 0.00872665f, true};
    mHeading.mCurrent = mInitialHeading;
    mHeading.mTarget = mInitialHeading;
    mCamera.SetFOV(20.0f);
    UpdateCamera();
}

void cDebugCameraController::SetHeading(float degrees)
{
    mHeading.mCurrent = degrees * 0.017453292f;
    mHeading.mTarget = mHeading.mCurrent;
}

bool cDebugCameraController::GroundUnderMouse(zarn::Vector3& point) const
{
    if (mHost == nullptr)
        return false;
    // ScreenToWorldRay may rebuild the cached matrices, which this const method cannot do on
    // mCamera, so it works on a copy.
    cCamera scratch = mCamera;
    zarn::Vector3 origin;
    zarn::Vector3 direction;
    scratch.ScreenToWorldRay(mHost->GetMousePosition(), origin, direction);
    float distance = 0.0f;
    if (!zarn::RayIntersectsPlane(origin, direction, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0.0f, distance, true))
        return false;
    point = origin + direction * distance;
    return true;
}

void cDebugCameraController::Update(float dt)
{
    mDistance.Update(dt);
    mPitch.Update(dt);
    if (mHost != nullptr)
    {
        // The step grows with the distance: from a target of 40, one press moves out to 40 + 1 + 4
        // = 45 or in to 40 - 1 - 4 = 35. Limiting the target as well keeps presses from piling up
        // beyond the range.
        if (mHost->WasButtonPressed(27))
            mDistance.mTarget = mDistance.Limited(mDistance.mTarget + 1.0f + mDistance.mTarget * 0.1f);
        if (mHost->WasButtonPressed(28))
            mDistance.mTarget = mDistance.Limited(mDistance.mTarget - 1.0f - mDistance.mTarget * 0.1f);

        const bool panHeld = mHost->IsButtonDown(kPanButton) && mHost->IsKeyDown(kPanKey);
        // The anchor is taken under the mouse when the drag starts, so the first update of a drag does not move
        // the target; while the drag goes on it stays where it was taken.
        zarn::Vector3 ground;
        const bool found = GroundUnderMouse(ground);
        // If the ray misses the ground when the pan begins, no drag starts and the next update
        // tries again. The anchor button pressed during a pan takes a new anchor.
        if ((mHost->WasButtonPressed(kAnchorButton) || (panHeld && !mDragging)) && found)
        {
            mDragAnchor = ground;
            mDragging = true;
        }
        if (!panHeld)
            mDragging = false;
        if (mDragging && found)
        {
            // Moves the target against the mouse so that the grabbed ground point returns under
            // it: with the anchor at x = 10 and the mouse now over x = 12, the target moves by -2.
            // The height is left alone.
            mTarget.x -= ground.x - mDragAnchor.x;
            mTarget.z -= ground.z - mDragAnchor.z;
        }
    }
    UpdateCamera();
}

void cDebugCameraController::UpdateCamera()
{
    zarn::Matrix4 rotation;
    zarn::Matrix4::MakeRotationY(rotation, mHeading.mCurrent / 0.017453292f);
    const float pitch = mPitch.mCurrent;
    // Unit length by construction, and tilted downwards for a positive pitch: 40 degrees at
    // heading 0 gives about (0, -0.64, 0.77).
    const zarn::Vector3 direction =
        zarn::Matrix4::TransformPoint(rotation, {0.0f, -std::sin(pitch), std::cos(pitch)});
    const zarn::Vector3 right = zarn::Matrix4::TransformPoint(rotation, {1.0f, 0.0f, 0.0f});
    // The right vector is horizontal and square to the direction, so this is already a unit
    // vector; at heading 0 it is (0, cos, sin) of the pitch.
    const zarn::Vector3 up = zarn::Cross(direction, right);
    // Placed along the direction the camera had before this update, as the orbit has always done.
    const zarn::Vector3 position = mTarget - mCamera.GetDirection() * mDistance.mCurrent;
    mCamera.Set(position, direction, up, kNearPlane, kFarPlane);
    CopyWindowSize();
}
