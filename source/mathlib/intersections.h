#pragma once
// Ray, segment and swept-circle tests of picking, particle spawning, walkable areas and the scripts'
// circle collision.

#include "mathlib/aabb.h"
#include "mathlib/matrix4.h"
#include "mathlib/vector.h"

namespace zarn
{

// Tolerance of the parallel and coincidence tests: the float epsilon.
constexpr float kIntersectionEpsilon = 1.1920929e-7f;
// What a missed swept-circle test reports as contact and time: the largest finite float.
constexpr float kNoContact = 3.4028235e38f;

// An origin inside the box is its own hit point. hit is written only on a hit.
bool RayIntersectsAABB(const Vector3& origin, const Vector3& direction, const AABB& box, Vector3& hit);

// The same test against a box given in the space of world (a node's transform): the ray goes into that space and
// meets the box there, so that a turned or scaled box is hit where it is drawn. hit is in world space.
bool RayIntersectsTransformedAABB(const Vector3& origin, const Vector3& direction, const Matrix4& world,
                                  const AABB& box, Vector3& hit);

// The plane through planePoint raised by height along y. One-sided unless twoSided: a ray that meets the
// plane from behind (direction along the normal) misses. distance is written whenever the ray is not
// parallel; the result is whether it lies ahead of the origin.
bool RayIntersectsPlane(const Vector3& origin, const Vector3& direction, const Vector3& planePoint,
                        const Vector3& planeNormal, float height, float& distance, bool twoSided);

struct TriangleHit
{
    float distance = 0.0f;
    float u = 0.0f; // barycentric weights of b and c
    float v = 0.0f;
};

// Front faces only: the triangle a, b, c must wind so that the ray sees it as (b - a) x (c - a) facing it.
bool RayIntersectsTriangle(const Vector3& origin, const Vector3& direction, const Vector3& a, const Vector3& b,
                           const Vector3& c, TriangleHit& result);

// Segments a0-a1 and b0-b1; s and t are the parameters of the crossing along each. Parallel segments meet
// only at a shared end point.
bool SegmentsIntersect2D(const Vector2& a0, const Vector2& a1, const Vector2& b0, const Vector2& b1, float& s,
                         float& t);

// Squared distance from p to the segment a-b; t is the parameter of the closest point, in [0, 1].
float ClosestPointOnSegment2D(const Vector2& a, const Vector2& b, const Vector2& p, float& t);

// Circle A moving by movementA against circle B moving by movementB over one step. On a hit, time is the
// fraction of the step at first contact and contact the touching point; on a miss both are kNoContact.
// Circles that do not move relative to each other never come into contact.
bool SweptCircleCollision(const Vector2& positionA, const Vector2& movementA, float radiusA, const Vector2& positionB,
                          const Vector2& movementB, float radiusB, Vector2& contact, float& time);

} // namespace zarn
