#pragma once
#include "mathlib/aabb.h"
#include "mathlib/matrix4.h"
#include "mathlib/vector.h"

namespace zarn
{

// Signed distance of a point p is n . p + d; positive is outside.
struct Plane
{
    Vector3 n;
    float d = 0.0f;
};

// The view volume of a projection x view matrix: six planes with unit outward normals.
class Frustum
{
public:
    enum PlaneIndex
    {
        Left = 0,
        Right = 1,
        Near = 2,
        Far = 3,
        Top = 4,
        Bottom = 5,
    };

    // All planes zero: every test passes until a real frustum is assigned.
    Frustum() = default;
    explicit Frustum(const Matrix4& viewProjection);

    // A sphere that touches a plane from outside at exactly its radius still intersects.
    bool IntersectsSphere(float x, float y, float z, float radius) const;
    bool IntersectsAABB(const AABB& box) const;

    Plane mPlanes[6];
};

} // namespace zarn
