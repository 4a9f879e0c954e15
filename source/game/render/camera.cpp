/*
 * Keeps a camera's inputs and derives its view and projection matrices on demand. The setters
 * store a changed value and raise the dirty bit of the matrix that depends on it; the two matrix
 * getters rebuild when their bit is up and then lower it. The frustum and both screen conversions
 * go through those getters, so they see the latest inputs, and for the same reason they cannot be
 * const.
 */
#include "game/render/camera.h"

#include <cmath>

namespace
{

// Exact comparison without a tolerance: even the smallest change counts and leads to a rebuild.
bool Same(float a, float b)
{
    return a == b;
}

bool Same(const zarn::Vector3& a, const zarn::Vector3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Before the window's first resize a side can be 0: it counts as 1, so nothing divides by it.
float Side(float pixels)
{
    return pixels == 0.0f ? 1.0f : pixels;
}

} // namespace

void cCamera::UpdateHeading()
{
    // atan2 gives -180..180 degrees once divided by radians per degree, and the added 180 moves
    // that to 0..360. Direction (1, 0, 0) gives 180 and (0, 0, 1) gives 90 + 180 = 270.
    mHeading = std::atan2(mDirection.z, mDirection.x) / 0.017453292f + 180.0f;
}

void cCamera::SetPosition(const zarn::Vector3& position)
{
    if (Same(position, mPosition))
        return;
    mPosition = position;
    mDirty |= kViewDirty;
}

void cCamera::SetDirection(const zarn::Vector3& direction)
{
    if (Same(direction, mDirection))
        return;
    mDirection = direction;
    mDirty |= kViewDirty;
    // The heading has no dirty bit, so it must be refreshed wherever the direction is stored.
    UpdateHeading();
}

void cCamera::SetUp(const zarn::Vector3& up)
{
    if (Same(up, mUp))
        return;
    mUp = up;
    mDirty |= kViewDirty;
}

void cCamera::SetFOV(float degrees)
{
    if (Same(degrees, mFieldOfView))
        return;
    mFieldOfView = degrees;
    mDirty |= kProjectionDirty;
}

void cCamera::SetViewportSize(float width, float height)
{
    if (Same(width, mViewportWidth) && Same(height, mViewportHeight))
        return;
    mViewportWidth = width;
    mViewportHeight = height;
    mDirty |= kProjectionDirty;
}

void cCamera::Set(const zarn::Vector3& position, const zarn::Vector3& direction, const zarn::Vector3& up,
                  float nearPlane, float farPlane)
{
    mPosition = position;
    mDirection = direction;
    mUp = up;
    mNear = nearPlane;
    mFar = farPlane;
    UpdateHeading();
    // The field of view and viewport keep their values, but the projection is stale too because
    // the clip distances may have changed.
    mDirty = kViewDirty | kProjectionDirty;
}

const zarn::Matrix4& cCamera::GetViewMatrix()
{
    if ((mDirty & kViewDirty) != 0)
    {
        // MakeView normalises what it is given: the camera keeps its own vectors.
        zarn::Vector3 direction = mDirection;
        zarn::Vector3 up = mUp;
        zarn::Matrix4::MakeView(mView, mPosition, direction, up);
        // Lowers the view bit alone: with both raised, 3 becomes 2 and the projection is still due
        // for a rebuild. The cast narrows the int that ~ produces.
        mDirty &= uint8_t(~kViewDirty);
    }
    return mView;
}

const zarn::Matrix4& cCamera::GetProjectionMatrix()
{
    if ((mDirty & kProjectionDirty) != 0)
    {
        zarn::Matrix4::MakePerspective(mProjection, mFieldOfView, Side(mViewportWidth) / Side(mViewportHeight), mNear,
                                        mFar);
        mDirty &= uint8_t(~kProjectionDirty);
    }
    return mProjection;
}

zarn::Frustum cCamera::GetFrustum()
{
    zarn::Matrix4 viewProjection;
    // The getters may run in either order, since each touches its own matrix and its own dirty
    // bit.
    zarn::Matrix4::Multiply(viewProjection, GetProjectionMatrix(), GetViewMatrix());
    return zarn::Frustum(viewProjection);
}

zarn::Vector2 cCamera::WorldToScreen(const zarn::Vector3& point)
{
    zarn::Matrix4 viewProjection;
    zarn::Matrix4::Multiply(viewProjection, GetProjectionMatrix(), GetViewMatrix());
    const zarn::Vector3 p = zarn::Matrix4::TransformPoint(viewProjection, point);
    return {p.x, p.y};
}

float cCamera::ScreenToWorldRay(const zarn::Vector2& screen, zarn::Vector3& origin, zarn::Vector3& direction)
{
    zarn::Matrix4 viewProjection;
    zarn::Matrix4::Multiply(viewProjection, GetProjectionMatrix(), GetViewMatrix());
    zarn::Matrix4 inverse;
    zarn::Matrix4::Inverse(inverse, viewProjection);
    // Maps pixels to -1..1: with a width of 1280, x = 0 gives -1, 640 gives 0 and 1280 gives 1.
    const float nx = 2.0f * screen.x / Side(mViewportWidth) - 1.0f;
    const float ny = 2.0f * screen.y / Side(mViewportHeight) - 1.0f;
    // Depth -1 is the near plane in OpenGL's depth range and a point in front of the camera, short of the near
    // plane, in Direct3D's: the direction is the same.
    const zarn::Vector3 nearPoint = zarn::Matrix4::TransformPoint(inverse, {nx, ny, -1.0f});
    origin = mPosition;
    // The unnormalised vector is kept long enough to measure it, as its length is the return
    // value.
    const zarn::Vector3 d = nearPoint - mPosition;
    const float length = std::sqrt(zarn::Dot(d, d));
    direction = d * (1.0f / length);
    return length;
}
