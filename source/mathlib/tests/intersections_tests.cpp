/*
 * Checks the geometric queries on rays, segments, moving circles and boxes against cases small
 * enough to work out by hand. Most tests walk a table of named cases, seed the outputs with values
 * no hit would give, call the function once and compare the outputs only where the case defines
 * them. The AABB tests at the end cover corner order and matrix transforms, and the last one
 * compares two ways of computing the same box over many random matrices.
 */
#include "mathlib/aabb.h"
#include "mathlib/intersections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace zarn;

namespace
{

void ExpectNear(const Vector3& actual, const Vector3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5);
    EXPECT_NEAR(actual.y, expected.y, 1e-5);
    EXPECT_NEAR(actual.z, expected.z, 1e-5);
}

} // namespace

// The slanted case needs 3 steps to fall from z = 4 to z = 1 and so drifts to x = 0.5 + 3 x 0.05 =
// 0.65. The slow climber is only at y = -0.6 when it leaves the box's x range, so it misses.
TEST(RayIntersectsAABB, UnitBoxFromAllSides)
{
    const AABB box{{0, 0, 0}, {1, 1, 1}};
    const struct
    {
        const char* name;
        Vector3 origin;
        Vector3 direction;
        bool hit;
        Vector3 point;
    } cases[] = {
        {"origin inside is its own hit point", {0.5f, 0.5f, 0.5f}, {1, 0, 0}, true, {0.5f, 0.5f, 0.5f}},
        {"from -x", {-1, 0.5f, 0.5f}, {1, 0, 0}, true, {0, 0.5f, 0.5f}},
        {"from above", {0.25f, 3, 0.75f}, {0, -1, 0}, true, {0.25f, 1, 0.75f}},
        {"diagonal onto a corner", {-1, -1, -1}, {1, 1, 1}, true, {0, 0, 0}},
        {"slanted onto the far face", {0.5f, 0.5f, 4}, {0.05f, 0, -1}, true, {0.65f, 0.5f, 1}},
        {"pointing away", {-1, 0.5f, 0.5f}, {-1, 0, 0}, false, {}},
        {"passing beside", {-1, 2, 0.5f}, {1, 0, 0}, false, {}},
        {"climbing too slowly", {-1, -1, 0.5f}, {1, 0.2f, 0}, false, {}},
        {"no direction", {-1, 0.5f, 0.5f}, {0, 0, 0}, false, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The seed lies outside the box, so a hit that failed to write the point would be noticed.
        // On a miss the point is not checked.
        Vector3 point{9, 9, 9};
        EXPECT_EQ(RayIntersectsAABB(c.origin, c.direction, box, point), c.hit);
        if (c.hit)
            ExpectNear(point, c.point);
    }
}

// The 2.0f in the call raises the plane along its normal: from y = 10 straight down the distance
// is 10 - 2 = 8, and the slanted ray needs (6 - 2) / 0.8 = 5. A one-sided test accepts only rays
// that run against the normal.
TEST(RayIntersectsPlane, OneAndTwoSided)
{
    const Vector3 point{0, 0, 0};
    const Vector3 normal{0, 1, 0};
    const struct
    {
        const char* name;
        Vector3 origin;
        Vector3 direction;
        bool twoSided;
        bool hit;
        float distance;
    } cases[] = {
        {"down onto the raised plane", {0, 10, 0}, {0, -1, 0}, false, true, 8},
        {"slanted", {0, 6, 0}, {0.6f, -0.8f, 0}, false, true, 5},
        {"parallel", {0, 10, 0}, {1, 0, 0}, true, false, 0},
        {"nearly parallel", {0, 10, 0}, {1, 1e-8f, 0}, true, false, 0},
        {"leaving through the back", {0, -5, 0}, {0, 1, 0}, false, false, 0},
        {"leaving through the back, two-sided", {0, -5, 0}, {0, 1, 0}, true, true, 7},
        {"plane behind the origin", {0, 10, 0}, {0, 1, 0}, true, false, -8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The distance is compared on misses too. Parallel and one-sided rejections leave 0, while
        // a plane behind the origin returns false with the negative distance -8.
        float distance = 0;
        EXPECT_EQ(RayIntersectsPlane(c.origin, c.direction, point, normal, 2.0f, distance, c.twoSided), c.hit);
        EXPECT_NEAR(distance, c.distance, 1e-5);
    }
}

// Seen from +z the corners a, b, c run counter-clockwise, and that side is the front. The distance
// counts multiples of the direction, which need not be unit length: from z = 1 along (0, 0, -2) it
// is 0.5. u and v are the weights of b and c, so a point with u + v = 1.6 or u = -0.1 lies
// outside.
TEST(RayIntersectsTriangle, FrontFacesOnly)
{
    const Vector3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
    const struct
    {
        const char* name;
        Vector3 origin;
        Vector3 direction;
        bool hit;
        TriangleHit expected;
    } cases[] = {
        {"front face", {0.25f, 0.25f, 5}, {0, 0, -1}, true, {5, 0.25f, 0.25f}},
        {"at a vertex", {0, 0, 2}, {0, 0, -1}, true, {2, 0, 0}},
        {"near c", {0.1f, 0.8f, 1}, {0, 0, -2}, true, {0.5f, 0.1f, 0.8f}},
        {"back face", {0.25f, 0.25f, -5}, {0, 0, 1}, false, {}},
        {"outside the edges", {0.8f, 0.8f, 5}, {0, 0, -1}, false, {}},
        {"outside beyond a", {-0.1f, 0.5f, 5}, {0, 0, -1}, false, {}},
        {"in the triangle's plane", {-1, 0.25f, 0}, {1, 0, 0}, false, {}},
    };
    for (const auto& t : cases)
    {
        SCOPED_TRACE(t.name);
        TriangleHit result;
        EXPECT_EQ(RayIntersectsTriangle(t.origin, t.direction, a, b, c, result), t.hit);
        if (!t.hit)
            continue;
        EXPECT_NEAR(result.distance, t.expected.distance, 1e-6);
        EXPECT_NEAR(result.u, t.expected.u, 1e-6);
        EXPECT_NEAR(result.v, t.expected.v, 1e-6);
    }
}

// s is the fraction along a and t the fraction along b, both within 0 and 1 on a hit. Segments on
// one line count as meeting only where two of their ends coincide; a mere overlap has no single
// crossing point and is reported as a miss.
TEST(SegmentsIntersect2D, CrossingsAndSharedEnds)
{
    const struct
    {
        const char* name;
        Vector2 a0, a1, b0, b1;
        bool hit;
        float s, t;
    } cases[] = {
        {"crossing", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true, 0.5f, 0.5f},
        {"crossing off-centre", {0, 0}, {4, 0}, {1, -1}, {1, 3}, true, 0.25f, 0.25f},
        {"touching an end", {0, 0}, {1, 0}, {1, -1}, {1, 1}, true, 1, 0.5f},
        {"too short", {0, 0}, {1, 0}, {2, -1}, {2, 1}, false, 0, 0},
        {"parallel apart", {0, 0}, {1, 0}, {0, 1}, {1, 1}, false, 0, 0},
        {"collinear, sharing an end", {0, 0}, {1, 0}, {1, 0}, {2, 0}, true, 1, 0},
        {"collinear, same start", {0, 0}, {1, 0}, {0, 0}, {-1, 0}, true, 0, 0},
        {"collinear, a0 on b1", {0, 0}, {1, 0}, {-1, 0}, {0, 0}, true, 0, 1},
        {"collinear overlap without a shared end", {0, 0}, {2, 0}, {1, 0}, {3, 0}, false, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Seeded outside 0 to 1, so that a hit must write both fractions.
        float s = -9, t = -9;
        EXPECT_EQ(SegmentsIntersect2D(c.a0, c.a1, c.b0, c.b1, s, t), c.hit);
        if (!c.hit)
            continue;
        EXPECT_NEAR(s, c.s, 1e-6);
        EXPECT_NEAR(t, c.t, 1e-6);
    }
}

// The last case is a segment of zero length: its squared distance is 3 x 3 + 4 x 4 = 25 and t is
// 0, so no division by the length may happen there. For (12, 1) the nearest point is the end (10,
// 0), giving 4 + 1 = 5.
TEST(ClosestPointOnSegment2D, ClampsToTheEnds)
{
    const struct
    {
        Vector2 a, b, p;
        float distanceSquared;
        float t;
    } cases[] = {
        {{0, 0}, {10, 0}, {5, 3}, 9, 0.5f},
        {{0, 0}, {10, 0}, {-2, 0}, 4, 0},
        {{0, 0}, {10, 0}, {12, 1}, 5, 1},
        {{1, 1}, {1, 1}, {4, 5}, 25, 0},
    };
    for (const auto& c : cases)
    {
        float t = -1;
        EXPECT_NEAR(ClosestPointOnSegment2D(c.a, c.b, c.p, t), c.distanceSquared, 1e-5);
        EXPECT_NEAR(t, c.t, 1e-6);
    }
}

// Time is the fraction of the movement done at first contact. For the resting circle the gap is 5
// - 1 - 1 = 3 and the movement 10, hence 0.3. When both move, only the relative movement counts, 3
// / 4 = 0.75, and the expected contact is given with B at its starting place: 5 - 1 = 4. The
// glancing pair is 1 apart sideways with radii adding up to 2, so contact comes sqrt(4 - 1) before
// the nearest approach. Without relative movement there is no contact, even for circles that
// overlap.
TEST(SweptCircleCollision, ContactTimeAndPoint)
{
    const struct
    {
        const char* name;
        Vector2 positionA, movementA;
        float radiusA;
        Vector2 positionB, movementB;
        float radiusB;
        bool hit;
        float time;
        Vector2 contact;
    } cases[] = {
        {"onto a resting circle", {0, 0}, {10, 0}, 1, {5, 0}, {0, 0}, 1, true, 0.3f, {4, 0}},
        {"towards each other", {0, 0}, {2, 0}, 1, {5, 0}, {-2, 0}, 1, true, 0.75f, {4, 0}},
        {"unequal radii", {0, 0}, {0, 10}, 1, {0, 6}, {0, 0}, 3, true, 0.2f, {0, 3}},
        {"glancing", {0, 0}, {10, 0}, 1, {5, 1}, {0, 0}, 1, true, (5 - std::sqrt(3.0f)) / 10, {}},
        {"stopping short", {0, 0}, {2, 0}, 1, {5, 0}, {0, 0}, 1, false, 0, {}},
        {"passing beside", {0, 0}, {10, 0}, 1, {5, 3}, {0, 0}, 1, false, 0, {}},
        {"moving apart", {0, 0}, {-10, 0}, 1, {5, 0}, {0, 0}, 1, false, 0, {}},
        {"both at rest, apart", {0, 0}, {0, 0}, 1, {5, 0}, {0, 0}, 1, false, 0, {}},
        {"both at rest, overlapping", {0, 0}, {0, 0}, 1, {1, 0}, {0, 0}, 1, false, 0, {}},
        {"moving together", {0, 0}, {3, 4}, 1, {1, 0}, {3, 4}, 1, false, 0, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Vector2 contact;
        float time = -1;
        EXPECT_EQ(SweptCircleCollision(c.positionA, c.movementA, c.radiusA, c.positionB, c.movementB, c.radiusB,
                                       contact, time),
                  c.hit);
        if (!c.hit)
        {
            // A miss must overwrite the seed: the time and both coordinates become kNoContact.
            EXPECT_EQ(time, kNoContact);
            EXPECT_EQ(contact, (Vector2{kNoContact, kNoContact}));
            continue;
        }
        EXPECT_NEAR(time, c.time, 1e-6);
        // A hit whose contact is left as {} in the table has only its time checked.
        if (c.contact != Vector2{})
        {
            EXPECT_NEAR(contact.x, c.contact.x, 1e-5);
            EXPECT_NEAR(contact.y, c.contact.y, 1e-5);
        }
    }
}

TEST(AABB, CornersAndTransform)
{
    const AABB box{{1, 2, 3}, {4, 5, 6}};
    Vector3 corners[8];
    AABB::GetCorners(box, corners);
    // The order is fixed: the minimum, then one axis at its maximum (z, y, x), then two (yz, xz,
    // xy), then the maximum.
    const Vector3 expected[8] = {{1, 2, 3}, {1, 2, 6}, {1, 5, 3}, {4, 2, 3},
                                 {1, 5, 6}, {4, 2, 6}, {4, 5, 3}, {4, 5, 6}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(corners[i], expected[i]) << i;

    Matrix4 rotate;
    Matrix4::MakeRotationZ(rotate, 90);
    Matrix4 move;
    Matrix4::MakeTranslationXYZ(move, 10, 0, 0);
    Matrix4 m;
    // The right operand acts first, so the box is turned and then moved.
    Matrix4::Multiply(m, move, rotate);
    AABB moved;
    TransformAABB(moved, m, box);
    // (x, y) -> (y, -x), then +10 in x.
    ExpectNear(moved.min, {12, -4, 3});
    ExpectNear(moved.max, {15, -1, 6});

    // Each corner is divided by its own w.
    Matrix4 halve;
    // Element 15 alone makes w = 2 for every point, which halves the box.
    halve[15] = 2;
    AABB halved;
    TransformAABB(halved, halve, box);
    ExpectNear(halved.min, {0.5f, 1, 1.5f});
    ExpectNear(halved.max, {2, 2.5f, 3});
}

// A matrix without projection gives, to the bit, the box its corners give one by one: the same matrix with
// every element doubled divides each corner by a w of 2, which is exact, so it is the reference. Boxes given
// inside out and with infinite or NaN corners are among the cases.
TEST(AABB, AnAffineTransformGivesExactlyTheBoxOfItsCorners)
{
    // The fixed seed repeats the same sequence of draws on each run of a given standard library.
    std::mt19937 random(91);
    std::uniform_real_distribution<float> value(-50.0f, 50.0f);
    // NaN never equals itself, so two NaNs are accepted explicitly; without that the NaN box could
    // not match its reference. Zeros of either sign compare equal.
    const auto same = [](const AABB& a, const AABB& b)
    {
        const float x[6] = {a.min.x, a.min.y, a.min.z, a.max.x, a.max.y, a.max.z};
        const float y[6] = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z};
        for (int i = 0; i < 6; ++i)
            if (!(x[i] == y[i] || (std::isnan(x[i]) && std::isnan(y[i]))))
                return false;
        return true;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const AABB special[] = {
        {{1, 2, 3}, {-4, -5, -6}},
        {{-inf, 0, 0}, {1, 1, 1}},
        {{0, std::nanf(""), 0}, {1, 1, 1}},
    };
    for (int round = 0; round < 2000; ++round)
    {
        Matrix4 m;
        // Only the first three rows are filled, so the last stays 0, 0, 0, 1 and the matrix is
        // affine. Every fifth round keeps just the diagonal, a pure scale full of zero terms.
        for (int i = 0; i < 12; ++i)
            m[i] = round % 5 == 0 && i % 5 != 0 ? 0.0f : value(random);
        // The first three rounds take the special boxes. Later boxes draw both corners
        // independently, so many are inside out.
        const AABB box = round < 3 ? special[round]
                                   : AABB{{value(random), value(random), value(random)},
                                          {value(random), value(random), value(random)}};
        Matrix4 doubled;
        for (int i = 0; i < 16; ++i)
            doubled[i] = m[i] * 2.0f;
        AABB fast;
        AABB reference;
        TransformAABB(fast, m, box);
        TransformAABB(reference, doubled, box);
        // Stops at the first differing round, whose number is enough to find the case again.
        ASSERT_TRUE(same(fast, reference)) << round;
    }
}
