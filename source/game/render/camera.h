#pragma once
// Perspective camera, in the form the simulation's picking uses it: position, direction and up, the viewport
// in pixels, the vertical field of view and the clip planes, with view and projection matrices rebuilt when
// their inputs change. The heading (degrees, 0 to 360) follows each new direction; facings are chosen
// relative to it.

#include "mathlib/frustum.h"
#include "mathlib/matrix4.h"
#include "mathlib/vector.h"

#include <cmath>

class cCamera
{
public:
    void SetPosition(float x, float y, float z)
    {
        mPosition = {x, y, z};
        mViewDirty = true;
    }
    void SetDirection(float x, float y, float z)
    {
        mDirection = {x, y, z};
        mHeading = std::atan2(z, x) / 0.017453292f + 180.0f;
        mViewDirty = true;
    }
    void SetUp(float x, float y, float z)
    {
        mUp = {x, y, z};
        mViewDirty = true;
    }
    void SetFOV(float degrees)
    {
        mFieldOfView = degrees;
        mProjectionDirty = true;
    }
    void SetViewport(float width, float height)
    {
        mViewportWidth = width;
        mViewportHeight = height;
        mProjectionDirty = true;
    }

    const zarn::Matrix4& GetViewMatrix()
    {
        if (mViewDirty)
        {
            zarn::Vector3 direction = mDirection;
            zarn::Vector3 up = mUp;
            zarn::Matrix4::MakeView(mView, mPosition, direction, up);
            mViewDirty = false;
        }
        return mView;
    }

    const zarn::Matrix4& GetProjectionMatrix()
    {
        if (mProjectionDirty)
        {
            const float aspect = mViewportHeight > 0.0f ? mViewportWidth / mViewportHeight : 1.0f;
            zarn::Matrix4::MakePerspective(mProjection, mFieldOfView, aspect, mNear, mFar);
            mProjectionDirty = false;
        }
        return mProjection;
    }

    void GetFrustum(zarn::Frustum& out)
    {
        zarn::Matrix4 viewProjection;
        zarn::Matrix4::Multiply(viewProjection, GetProjectionMatrix(), GetViewMatrix());
        out = zarn::Frustum(viewProjection);
    }

    // The ray from the camera through a pixel of the viewport (origin top left, y down).
    void ScreenToWorldRay(const zarn::Vector2& screen, zarn::Vector3& origin, zarn::Vector3& direction) const
    {
        const zarn::Vector3 forward = zarn::Normalized(mDirection);
        const zarn::Vector3 right = zarn::Normalized(zarn::Cross(mUp, mDirection));
        const zarn::Vector3 up = zarn::Cross(forward, right);
        const float tanHalf = std::tan(zarn::DegreesToRadians(mFieldOfView) * 0.5f);
        const float aspect = mViewportHeight > 0.0f ? mViewportWidth / mViewportHeight : 1.0f;
        const float nx = mViewportWidth > 0.0f ? 2.0f * screen.x / mViewportWidth - 1.0f : 0.0f;
        const float ny = mViewportHeight > 0.0f ? 1.0f - 2.0f * screen.y / mViewportHeight : 0.0f;
        origin = mPosition;
        direction = zarn::Normalized(forward + right * (nx * tanHalf * aspect) + up * (ny * tanHalf));
    }

    // The point's place on the viewport through projection x view, normalised to -1..1 with y up. A point
    // level with the camera (w = 0) has no place and gives NaN.
    zarn::Vector2 WorldToScreen(const zarn::Vector3& point)
    {
        zarn::Matrix4 viewProjection;
        zarn::Matrix4::Multiply(viewProjection, GetProjectionMatrix(), GetViewMatrix());
        const zarn::Matrix4& m = viewProjection;
        const float x = m[0] * point.x + m[1] * point.y + m[2] * point.z + m[3];
        const float y = m[4] * point.x + m[5] * point.y + m[6] * point.z + m[7];
        const float w = m[12] * point.x + m[13] * point.y + m[14] * point.z + m[15];
        if (w == 0.0f)
            return zarn::Vector2{NAN, NAN};
        return zarn::Vector2{x / w, y / w};
    }

    const zarn::Vector3& GetPosition() const { return mPosition; }
    const zarn::Vector3& GetDirection() const { return mDirection; }
    const zarn::Vector3& GetUp() const { return mUp; }
    float GetFOV() const { return mFieldOfView; }
    float GetHeading() const { return mHeading; }
    float GetViewportWidth() const { return mViewportWidth; }
    float GetViewportHeight() const { return mViewportHeight; }

private:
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
    bool mViewDirty = true;
    bool mProjectionDirty = true;
};
