#pragma once
// Perspective camera, in the form the simulation's picking uses it: position, direction and up, the viewport
// in pixels, the vertical field of view and the clip planes, with view and projection matrices rebuilt when
// their inputs change.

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

    const zarn::Vector3& GetPosition() const { return mPosition; }
    float GetViewportWidth() const { return mViewportWidth; }
    float GetViewportHeight() const { return mViewportHeight; }

private:
    zarn::Vector3 mPosition{0.0f, 0.0f, -10.0f};
    zarn::Vector3 mDirection{0.0f, 0.0f, 1.0f};
    zarn::Vector3 mUp{0.0f, 1.0f, 0.0f};
    float mViewportWidth = 1280.0f;
    float mViewportHeight = 720.0f;
    float mFieldOfView = 90.0f;
    float mNear = 1.0f;
    float mFar = 200.0f;
    zarn::Matrix4 mView;
    zarn::Matrix4 mProjection;
    bool mViewDirty = true;
    bool mProjectionDirty = true;
};
