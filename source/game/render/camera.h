#pragma once
// The perspective camera the world is drawn through and screen positions are turned into world positions
// with: position, direction and up, the viewport in pixels, the vertical field of view and the clip distances.
// The view and projection matrices are rebuilt only when read after one of their inputs changed. A plain record:
// callers that need a scratch camera copy it.

#include "mathlib/frustum.h"
#include "mathlib/matrix4.h"
#include "mathlib/vector.h"

#include <cstdint>

class cCamera
{
public:
    static constexpr uint8_t kViewDirty = 1;
    static constexpr uint8_t kProjectionDirty = 2;

    // Each setter does nothing when every component equals the stored one (a NaN never does).
    void SetPosition(const zarn::Vector3& position);
    // The heading follows: degrees 0..360 about the vertical axis.
    void SetDirection(const zarn::Vector3& direction);
    void SetUp(const zarn::Vector3& up);
    void SetFOV(float degrees);
    void SetViewportSize(float width, float height);
    // Stores all five without comparing and marks both matrices stale.
    void Set(const zarn::Vector3& position, const zarn::Vector3& direction, const zarn::Vector3& up, float nearPlane,
             float farPlane);

    const zarn::Matrix4& GetViewMatrix();
    const zarn::Matrix4& GetProjectionMatrix();
    zarn::Frustum GetFrustum();
    // Normalised device coordinates (-1..1, y up) of the point.
    zarn::Vector2 WorldToScreen(const zarn::Vector3& point);
    // The ray from the camera through the near plane at a pixel of the viewport, y counted from the bottom;
    // the distance from the camera to that point on the near plane.
    float ScreenToWorldRay(const zarn::Vector2& screen, zarn::Vector3& origin, zarn::Vector3& direction);

    const zarn::Vector3& GetPosition() const { return mPosition; }
    const zarn::Vector3& GetDirection() const { return mDirection; }
    const zarn::Vector3& GetUp() const { return mUp; }
    float GetFOV() const { return mFieldOfView; }
    float GetHeading() const { return mHeading; }
    float GetViewportWidth() const { return mViewportWidth; }
    float GetViewportHeight() const { return mViewportHeight; }
    float GetNear() const { return mNear; }
    float GetFar() const { return mFar; }
    uint8_t GetDirtyFlags() const { return mDirty; }

private:
    void UpdateHeading();

    zarn::Vector3 mPosition{0.0f, 0.0f, -10.0f};
    zarn::Vector3 mDirection{0.0f, 0.0f, 1.0f};
    zarn::Vector3 mUp{0.0f, 1.0f, 0.0f};
    float mViewportWidth = 1280.0f;
    float mViewportHeight = 720.0f;
    float mFieldOfView = 90.0f;
    float mHeading = 0.0f;
    float mNear = 1.0f;
    float mFar = 200.0f;
    zarn::Matrix4 mView;
    zarn::Matrix4 mProjection;
    uint8_t mDirty = kViewDirty | kProjectionDirty;
};
