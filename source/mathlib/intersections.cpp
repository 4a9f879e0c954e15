#include "mathlib/intersections.h"

#include <cmath>

namespace zarn
{

namespace
{

float Component(const Vector3& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

void SetComponent(Vector3& v, int axis, float value)
{
    (axis == 0 ? v.x : (axis == 1 ? v.y : v.z)) = value;
}

} // namespace

bool RayIntersectsAABB(const Vector3& origin, const Vector3& direction, const AABB& box, Vector3& hit)
{
    enum Side
    {
        Below,
        Above,
        Between
    };
    Side side[3];
    float candidate[3] = {0.0f, 0.0f, 0.0f};
    bool inside = true;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float o = Component(origin, axis);
        if (o < Component(box.min, axis))
        {
            side[axis] = Below;
            candidate[axis] = Component(box.min, axis);
            inside = false;
        }
        else if (o > Component(box.max, axis))
        {
            side[axis] = Above;
            candidate[axis] = Component(box.max, axis);
            inside = false;
        }
        else
        {
            side[axis] = Between;
        }
    }
    if (inside)
    {
        hit = origin;
        return true;
    }

    float distance[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        const float d = Component(direction, axis);
        distance[axis] = (side[axis] != Between && d != 0.0f) ? (candidate[axis] - Component(origin, axis)) / d : -1.0f;
    }
    int plane = 0;
    for (int axis = 1; axis < 3; ++axis)
        if (distance[plane] < distance[axis])
            plane = axis;
    if (distance[plane] < 0.0f)
        return false;

    Vector3 point;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (axis == plane)
        {
            SetComponent(point, axis, candidate[axis]);
            continue;
        }
        const float value = Component(origin, axis) + distance[plane] * Component(direction, axis);
        if (value < Component(box.min, axis) || value > Component(box.max, axis))
            return false;
        SetComponent(point, axis, value);
    }
    hit = point;
    return true;
}

bool RayIntersectsTransformedAABB(const Vector3& origin, const Vector3& direction, const Matrix4& world,
                                  const AABB& box, Vector3& hit)
{
    Matrix4 inverse;
    Matrix4::Inverse(inverse, world);
    const Vector3 localOrigin = Matrix4::TransformPoint(inverse, origin);
    const Vector3 ahead =
        Matrix4::TransformPoint(inverse, Vector3(origin.x + direction.x, origin.y + direction.y, origin.z + direction.z));
    const Vector3 localDirection(ahead.x - localOrigin.x, ahead.y - localOrigin.y, ahead.z - localOrigin.z);
    Vector3 localHit;
    if (!RayIntersectsAABB(localOrigin, localDirection, box, localHit))
        return false;
    hit = Matrix4::TransformPoint(world, localHit);
    return true;
}

bool RayIntersectsPlane(const Vector3& origin, const Vector3& direction, const Vector3& planePoint,
                        const Vector3& planeNormal, float height, float& distance, bool twoSided)
{
    const float denominator = Dot(direction, planeNormal);
    if (std::fabs(denominator) <= kIntersectionEpsilon)
        return false;
    if (!twoSided && denominator > 0.0f)
        return false;
    const float t = Dot((planePoint + Vector3{0.0f, height, 0.0f}) - origin, planeNormal) / denominator;
    distance = t;
    return t >= 0.0f;
}

bool RayIntersectsTriangle(const Vector3& origin, const Vector3& direction, const Vector3& a, const Vector3& b,
                           const Vector3& c, TriangleHit& result)
{
    const Vector3 edge1 = b - a;
    const Vector3 edge2 = c - a;
    const Vector3 p = Cross(direction, edge2);
    const float determinant = Dot(edge1, p);
    // Back faces and rays in the triangle's plane.
    if (static_cast<double>(determinant) < 0.000001)
        return false;
    const Vector3 q = origin - a;
    const float u = Dot(q, p);
    result.u = u;
    if (u < 0.0f || u > determinant)
        return false;
    const Vector3 r = Cross(q, edge1);
    const float v = Dot(direction, r);
    result.v = v;
    if (v < 0.0f || u + v > determinant)
        return false;
    result.distance = Dot(edge2, r) / determinant;
    result.u = u / determinant;
    result.v = v / determinant;
    return true;
}

bool SegmentsIntersect2D(const Vector2& a0, const Vector2& a1, const Vector2& b0, const Vector2& b1, float& s, float& t)
{
    const Vector2 da = a1 - a0;
    const Vector2 db = b1 - b0;
    const float denominator = Cross(da, db);
    if (std::fabs(denominator) > kIntersectionEpsilon)
    {
        const Vector2 offset = b0 - a0;
        s = Cross(offset, db) / denominator;
        if (s < 0.0f || s > 1.0f)
            return false;
        t = Cross(offset, da) / denominator;
        if (t < 0.0f || t > 1.0f)
            return false;
        return true;
    }
    const struct
    {
        const Vector2& p;
        const Vector2& q;
        float s;
        float t;
    } kShared[] = {{a0, b0, 0.0f, 0.0f}, {a0, b1, 0.0f, 1.0f}, {a1, b0, 1.0f, 0.0f}, {a1, b1, 1.0f, 1.0f}};
    for (const auto& shared : kShared)
    {
        if (LengthSquared(shared.p - shared.q) <= kIntersectionEpsilon)
        {
            s = shared.s;
            t = shared.t;
            return true;
        }
    }
    return false;
}

float ClosestPointOnSegment2D(const Vector2& a, const Vector2& b, const Vector2& p, float& t)
{
    const Vector2 ab = b - a;
    const float lengthSquared = LengthSquared(ab);
    Vector2 closest = a;
    t = 0.0f;
    if (lengthSquared > 0.0f)
    {
        t = Dot(p - a, ab) / lengthSquared;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        closest = a + ab * t;
    }
    return LengthSquared(closest - p);
}

bool SweptCircleCollision(const Vector2& positionA, const Vector2& movementA, float radiusA, const Vector2& positionB,
                          const Vector2& movementB, float radiusB, Vector2& contact, float& time)
{
    contact = {kNoContact, kNoContact};
    time = kNoContact;

    const Vector2 movement = movementA - movementB;
    const float travel = std::sqrt(LengthSquared(movement));
    // Without relative movement there is no direction of approach, and the steps below would divide by zero.
    if (!(travel > 0.0f))
        return false;
    const Vector2 between = positionB - positionA;
    const float separation = std::sqrt(LengthSquared(between));
    const float reach = radiusA + radiusB;
    if (travel < separation - reach)
        return false;
    const Vector2 heading{movement.x / travel, movement.y / travel};
    const float along = Dot(heading, between);
    if (along <= 0.0f)
        return false;
    const float missSquared = separation * separation - along * along;
    const float reachSquared = reach * reach;
    if (missSquared >= reachSquared)
        return false;
    const float distance = along - std::sqrt(reachSquared - missSquared);
    if (travel < distance)
        return false;

    time = distance / travel;
    const Vector2 centreA = positionA + heading * distance;
    contact = centreA + (positionB - centreA) * (radiusA / reach);
    return true;
}

} // namespace zarn
