#include "mathlib/frustum.h"

#include "util/logger.h"

#include <cmath>

namespace zarn
{

namespace
{

struct Row
{
    float x, y, z, w;
};

Row GetRow(const Matrix4& m, int row)
{
    return {m[row * 4], m[row * 4 + 1], m[row * 4 + 2], m[row * 4 + 3]};
}

// -(a + sign * b), divided by the length of its normal.
Plane MakePlane(const Row& a, float sign, const Row& b)
{
    Plane plane{{-(a.x + sign * b.x), -(a.y + sign * b.y), -(a.z + sign * b.z)}, -(a.w + sign * b.w)};
    const float length = Length(plane.n);
    plane.n = {plane.n.x / length, plane.n.y / length, plane.n.z / length};
    plane.d /= length;
    return plane;
}

} // namespace

Frustum::Frustum(const Matrix4& viewProjection)
{
    const Row r0 = GetRow(viewProjection, 0);
    const Row r1 = GetRow(viewProjection, 1);
    const Row r2 = GetRow(viewProjection, 2);
    const Row r3 = GetRow(viewProjection, 3);
    mPlanes[Left] = MakePlane(r3, 1.0f, r0);
    mPlanes[Right] = MakePlane(r3, -1.0f, r0);
    mPlanes[Near] = MakePlane(r3, 1.0f, r2);
    mPlanes[Far] = MakePlane(r3, -1.0f, r2);
    mPlanes[Top] = MakePlane(r3, -1.0f, r1);
    mPlanes[Bottom] = MakePlane(r3, 1.0f, r1);
    // Opposite planes with the same normal mean a degenerate matrix (a zero row, or a broken camera).
    ZARN_ASSERT(mPlanes[Left].n != mPlanes[Right].n);
    ZARN_ASSERT(mPlanes[Near].n != mPlanes[Far].n);
    ZARN_ASSERT(mPlanes[Top].n != mPlanes[Bottom].n);
}

bool Frustum::IntersectsSphere(float x, float y, float z, float radius) const
{
    const Vector3 centre{x, y, z};
    for (const Plane& plane : mPlanes)
        if (Dot(plane.n, centre) + plane.d > radius)
            return false;
    return true;
}

bool Frustum::IntersectsAABB(const AABB& box) const
{
    const Vector3 centre = (box.min + box.max) * 0.5f;
    const Vector3 extent = (box.max - box.min) * 0.5f;
    for (const Plane& plane : mPlanes)
    {
        const float reach =
            std::fabs(extent.x * plane.n.x) + std::fabs(extent.y * plane.n.y) + std::fabs(extent.z * plane.n.z);
        if (Dot(plane.n, centre) + plane.d > reach)
            return false;
    }
    return true;
}

} // namespace zarn
