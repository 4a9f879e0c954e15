/*
 * Checks how Frustum takes its six planes from a view-projection matrix and how it tests spheres
 * and boxes against them. Two volumes serve throughout: the identity matrix, whose volume is the
 * cube from -1 to 1, and a camera built by CameraFrustum. Normals point outwards, so a point is
 * inside when Dot(n, p) + d is not positive for any plane. The last test reads the captured log,
 * since a degenerate matrix is reported there.
 */
#include "mathlib/frustum.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace zarn;

namespace
{

void ExpectPlane(const Plane& plane, float nx, float ny, float nz, float d)
{
    EXPECT_NEAR(plane.n.x, nx, 1e-6);
    EXPECT_NEAR(plane.n.y, ny, 1e-6);
    EXPECT_NEAR(plane.n.z, nz, 1e-6);
    EXPECT_NEAR(plane.d, d, 1e-6);
}

// A perspective camera at the origin looking down -z: 90 degrees, square, depth 1 to 100.
Frustum CameraFrustum()
{
    // The depth convention is a setting shared with other tests and is read when a projection is
    // built, so it is fixed before MakePerspective.
    SetHomogeneousDepth(false);
    Matrix4 projection;
    Matrix4::MakePerspective(projection, 90, 1, 1, 100);
    Vector3 direction{0, 0, -1};
    Vector3 up{0, 1, 0};
    Matrix4 view;
    Matrix4::MakeView(view, {0, 0, 0}, direction, up);
    Matrix4 viewProjection;
    Matrix4::Multiply(viewProjection, projection, view);
    return Frustum(viewProjection);
}

} // namespace

TEST(Frustum, PlanesOfTheIdentityBoundTheUnitCube)
{
    const Frustum f{Matrix4{}};
    // Reads as -x - 1 <= 0, that is x >= -1.
    ExpectPlane(f.mPlanes[Frustum::Left], -1, 0, 0, -1);
    ExpectPlane(f.mPlanes[Frustum::Right], 1, 0, 0, -1);
    ExpectPlane(f.mPlanes[Frustum::Near], 0, 0, -1, -1);
    ExpectPlane(f.mPlanes[Frustum::Far], 0, 0, 1, -1);
    ExpectPlane(f.mPlanes[Frustum::Top], 0, 1, 0, -1);
    ExpectPlane(f.mPlanes[Frustum::Bottom], 0, -1, 0, -1);
}

TEST(Frustum, PlanesOfACameraAreUnitLengthAndFaceOutwards)
{
    const Frustum f = CameraFrustum();
    for (const Plane& plane : f.mPlanes)
        EXPECT_NEAR(Length(plane.n), 1.0f, 1e-6);
    // The side planes of a 90 degree view lean at 45 degrees.
    EXPECT_NEAR(std::fabs(f.mPlanes[Frustum::Left].n.x), 0.70710678f, 1e-6);
    // The check above ignores the sign of n.x because MakeView's first row is up x direction,
    // which is -x for this camera, so left and right are mirrored in world space.
    EXPECT_NEAR(f.mPlanes[Frustum::Left].n.z, 0.70710678f, 1e-6);
    EXPECT_NEAR(f.mPlanes[Frustum::Left].d, 0.0f, 1e-6);
    const Vector3 ahead{0, 0, -50};
    for (const Plane& plane : f.mPlanes)
        EXPECT_LT(Dot(plane.n, ahead) + plane.d, 0.0f);
}

TEST(Frustum, SpheresAgainstKnownVolumes)
{
    const Frustum cube{Matrix4{}};
    const Frustum camera = CameraFrustum();
    const struct
    {
        const char* name;
        const Frustum& frustum;
        Vector3 centre;
        float radius;
        bool expected;
    } cases[] = {
        {"centre of the cube", cube, {0, 0, 0}, 0, true},
        {"touching a face from outside at its radius", cube, {2, 0, 0}, 1, true},
        {"just beyond a face", cube, {2.5f, 0, 0}, 1, false},
        {"in front of the near face", cube, {0, 0, -3}, 1.5f, false},
        {"far outside but huge", cube, {10, 10, 10}, 20, true},
        {"ahead of the camera", camera, {0, 0, -50}, 1, true},
        {"behind the camera", camera, {0, 0, 50}, 1, false},
        {"beyond the far plane", camera, {0, 0, -200}, 1, false},
        {"beside the view", camera, {60, 0, -50}, 1, false},
        {"overlapping the side plane", camera, {50.5f, 0, -50}, 1, true},
    };
    // A sphere is rejected once its centre lies further outside some plane than its radius;
    // equality still counts as touching. At depth 50 the side plane is at x = 50, so x = 60 lies
    // 10 x 0.7071 = 7.07 outside and misses, while x = 50.5 lies 0.35 outside and overlaps.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.frustum.IntersectsSphere(c.centre.x, c.centre.y, c.centre.z, c.radius), c.expected);
    }
}

TEST(Frustum, BoxesAgainstKnownVolumes)
{
    const Frustum cube{Matrix4{}};
    const Frustum camera = CameraFrustum();
    const struct
    {
        const char* name;
        const Frustum& frustum;
        AABB box;
        bool expected;
    } cases[] = {
        {"overlapping a face", cube, {{0.5f, 0, 0}, {3, 0, 0}}, true},
        {"touching a face", cube, {{1, -1, -1}, {2, 1, 1}}, true},
        {"beside a face", cube, {{1.5f, 0, 0}, {3, 0, 0}}, false},
        {"enclosing the volume", cube, {{-10, -10, -10}, {10, 10, 10}}, true},
        {"zero-size box inside", camera, {{0, 0, -10}, {0, 0, -10}}, true},
        {"zero-size box behind", camera, {{0, 0, 10}, {0, 0, 10}}, false},
        {"ground cell crossing the view", camera, {{-500, -10, -60}, {500, 10, -40}}, true},
    };
    // The enclosing box and the ground cell have no corner inside the volume and must still
    // intersect, so testing whether a corner is contained would not be enough.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.frustum.IntersectsAABB(c.box), c.expected);
    }
}

TEST(Frustum, OppositePlanesWithOneNormalAreReported)
{
    // No x row: the left and right planes coincide.
    const Matrix4 degenerate{{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1}};
    // The captured text accumulates, so it is cleared before each construction that is judged by
    // it.
    zarntest::ClearCapturedLog();
    const Frustum f(degenerate);
    const std::string log = zarntest::CapturedLogText();
    EXPECT_THAT(log, testing::HasSubstr("Assert failure 'mPlanes[Left].n != mPlanes[Right].n'"));
    EXPECT_THAT(log, testing::Not(testing::HasSubstr("mPlanes[Top].n != mPlanes[Bottom].n")));

    zarntest::ClearCapturedLog();
    // A well-formed matrix must log nothing at all, not just lack the message above.
    const Frustum sound{Matrix4{}};
    EXPECT_EQ(zarntest::CapturedLogText(), "");
}
