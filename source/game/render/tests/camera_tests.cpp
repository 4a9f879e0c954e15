// The scene camera's lazily rebuilt matrices, its heading, and the conversions between screen and world; the
// debug orbit camera's easing, wheel zoom and drag.

#include "game/render/camera.h"
#include "game/render/debug_camera_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{

TEST(CameraTest, TheHeadingFollowsTheDirection)
{
    struct Case
    {
        zarn::Vector3 direction;
        float heading;
    };
    // One camera turned through them: a direction equal to the one it has changes nothing, the heading included.
    cCamera camera;
    for (const Case& c : {Case{{1, 0, 0}, 180.0f}, Case{{-1, 0, 0}, 360.0f}, Case{{0, 0, 1}, 270.0f},
                          Case{{0, -5, -3}, 90.0f}})
    {
        camera.SetDirection(c.direction);
        EXPECT_NEAR(camera.GetHeading(), c.heading, 1e-4) << c.direction.x << "," << c.direction.z;
    }
}

TEST(CameraTest, MatricesAreRebuiltOnlyAfterAChange)
{
    cCamera camera;
    EXPECT_EQ(camera.GetDirtyFlags(), 3);
    camera.GetViewMatrix();
    camera.GetProjectionMatrix();
    EXPECT_EQ(camera.GetDirtyFlags(), 0);
    camera.SetPosition({0, 0, -10});
    camera.SetFOV(90.0f);
    camera.SetViewportSize(1280.0f, 720.0f);
    EXPECT_EQ(camera.GetDirtyFlags(), 0) << "the same values change nothing";
    camera.SetPosition({0, NAN, -10});
    EXPECT_EQ(camera.GetDirtyFlags(), cCamera::kViewDirty);
    camera.GetViewMatrix();
    camera.SetPosition({0, NAN, -10});
    EXPECT_EQ(camera.GetDirtyFlags(), cCamera::kViewDirty) << "a NaN is never equal";
    camera.SetViewportSize(640.0f, 720.0f);
    EXPECT_EQ(camera.GetDirtyFlags(), 3);

    // Before the first resize a side of 0 counts as 1.
    cCamera unsized;
    unsized.SetViewportSize(0.0f, 0.0f);
    EXPECT_FALSE(zarn::Matrix4::HasNaN(unsized.GetProjectionMatrix()));
    zarn::Vector3 rayOrigin;
    zarn::Vector3 rayDirection;
    unsized.ScreenToWorldRay({0.0f, 0.0f}, rayOrigin, rayDirection);
    EXPECT_FALSE(std::isnan(rayDirection.x));

    cCamera set;
    set.GetViewMatrix();
    set.GetProjectionMatrix();
    set.Set(set.GetPosition(), set.GetDirection(), set.GetUp(), 1.0f, 200.0f);
    EXPECT_EQ(set.GetDirtyFlags(), 3) << "Set marks both even when nothing changed";

    // The view maps the eye to the origin and the direction to -z; the camera keeps its own vectors.
    cCamera moved;
    moved.SetPosition({3, 4, 5});
    moved.SetDirection({0, 0, 2});
    const zarn::Vector3 eye = zarn::Matrix4::TransformPoint(moved.GetViewMatrix(), {3, 4, 5});
    EXPECT_NEAR(eye.z, 0.0f, 1e-6);
    const zarn::Vector3 ahead = zarn::Matrix4::TransformPoint(moved.GetViewMatrix(), {3, 4, 15});
    EXPECT_NEAR(ahead.z, -10.0f, 1e-5);
    EXPECT_EQ(moved.GetDirection(), zarn::Vector3(0, 0, 2));
}

TEST(CameraTest, ScreenAndWorldMeetOnTheAxis)
{
    cCamera camera;
    zarn::Vector3 origin;
    zarn::Vector3 direction;
    const float length = camera.ScreenToWorldRay({640, 360}, origin, direction);
    EXPECT_EQ(origin, zarn::Vector3(0, 0, -10));
    EXPECT_NEAR(direction.x, 0.0f, 1e-5);
    EXPECT_NEAR(direction.y, 0.0f, 1e-5);
    EXPECT_NEAR(direction.z, 1.0f, 1e-5);
    EXPECT_GT(length, 0.0f);
    const zarn::Vector2 centre = camera.WorldToScreen({0, 0, 30});
    EXPECT_NEAR(centre.x, 0.0f, 1e-6);
    EXPECT_NEAR(centre.y, 0.0f, 1e-6);

    // Rows count from the bottom: the top row looks up, and a point above the axis shows in the top half.
    camera.ScreenToWorldRay({640, 720}, origin, direction);
    EXPECT_GT(direction.y, 0.0f);
    EXPECT_GT(camera.WorldToScreen({0, 5, 30}).y, 0.0f);
    // A ray through a pixel comes back to that pixel.
    camera.ScreenToWorldRay({200, 100}, origin, direction);
    const zarn::Vector2 back = camera.WorldToScreen(origin + direction * 50.0f);
    EXPECT_NEAR((back.x * 0.5f + 0.5f) * 1280.0f, 200.0f, 0.01f);
    EXPECT_NEAR((back.y * 0.5f + 0.5f) * 720.0f, 100.0f, 0.01f);
}

// Input as a test sets it.
class TestHost : public cCameraHost
{
public:
    bool GetWindowSize(float& width, float& height) const override
    {
        width = 1280.0f;
        height = 720.0f;
        return true;
    }
    bool WasButtonPressed(int32_t button) const override { return pressed.count(button) != 0; }
    bool IsButtonDown(int32_t button) const override { return down.count(button) != 0; }
    bool IsKeyDown(int32_t key) const override { return keys.count(key) != 0; }
    zarn::Vector2 GetMousePosition() const override { return mouse; }

    std::set<int32_t> pressed;
    std::set<int32_t> down;
    std::set<int32_t> keys;
    zarn::Vector2 mouse{640.0f, 360.0f};
};

TEST(DebugCameraTest, StartsBehindTheOriginAndOrbitsItsTargetAtTheEasedDistance)
{
    TestHost host;
    cDebugCameraController debug(nullptr, &host);
    cCamera& camera = debug.GetCamera();
    // Placed along the default direction first.
    EXPECT_EQ(camera.GetPosition(), zarn::Vector3(0, 0, -40));
    EXPECT_FLOAT_EQ(camera.GetFOV(), 20.0f);
    EXPECT_FLOAT_EQ(camera.GetNear(), 2.0f);
    EXPECT_FLOAT_EQ(camera.GetFar(), 3500.0f);
    const zarn::Vector3 d = camera.GetDirection();
    EXPECT_NEAR(d.y, -std::sin(0.6981317f), 1e-6);
    EXPECT_NEAR(std::sqrt(d.x * d.x + d.z * d.z), std::cos(0.6981317f), 1e-6);

    debug.SetTarget({10, 0, 10});
    debug.Update(1.0f / 60.0f);
    const zarn::Vector3 p = camera.GetPosition();
    EXPECT_NEAR(p.x, 10.0f - 40.0f * d.x, 1e-4);
    EXPECT_NEAR(p.y, -40.0f * d.y, 1e-4);
    EXPECT_NEAR(p.z, 10.0f - 40.0f * d.z, 1e-4);

    // The heading turns at once.
    debug.SetHeading(90.0f);
    debug.Update(0.0f);
    debug.Update(0.0f);
    // A turn of 90 degrees about y looks along +x: heading 180.
    EXPECT_NEAR(camera.GetHeading(), 180.0f, 1e-3);
    EXPECT_FLOAT_EQ(debug.GetHeading().mCurrent, debug.GetHeading().mTarget);
}

TEST(DebugCameraTest, TheWheelMovesTheDistanceTargetWithinItsLimitsAndTheDistanceEases)
{
    TestHost host;
    cDebugCameraController debug(nullptr, &host);
    host.pressed = {27};
    debug.Update(0.0f);
    EXPECT_FLOAT_EQ(debug.GetDistance().mTarget, 45.0f);
    host.pressed = {28};
    debug.Update(0.0f);
    EXPECT_FLOAT_EQ(debug.GetDistance().mTarget, 39.5f);
    host.pressed.clear();

    cDebugCameraController fresh(nullptr, &host);
    host.pressed = {28};
    fresh.Update(0.0f);
    EXPECT_FLOAT_EQ(fresh.GetDistance().mTarget, 35.0f);
    for (int i = 0; i < 60; ++i)
        fresh.Update(0.0f);
    EXPECT_FLOAT_EQ(fresh.GetDistance().mTarget, 2.0f) << "clamped at the near plane";
    EXPECT_FLOAT_EQ(fresh.GetDistance().mCurrent, 40.0f) << "no easing without time";
    host.pressed.clear();
    fresh.Update(0.5f);
    EXPECT_FLOAT_EQ(fresh.GetDistance().mCurrent, 2.0f) << "an overshoot is clamped";

    SmoothedValue value{1.95f, 2.0f, 10.0f, 0.0f, 1.0f, 0.1f, false};
    value.Update(1.0f);
    EXPECT_FLOAT_EQ(value.mCurrent, 2.0f) << "close enough snaps";
    value.mClamp = true;
    value.Update(0.0f);
    EXPECT_FLOAT_EQ(value.mCurrent, 1.0f) << "the clamp applies without time";
}

TEST(DebugCameraTest, ADragWithTheButtonAndKeyHeldPansTheTargetWithTheGround)
{
    TestHost host;
    cDebugCameraController debug(nullptr, &host);
    debug.Update(1.0f / 60.0f);
    const zarn::Vector3 start = debug.GetTarget();

    // The update that starts the drag anchors it under the mouse: nothing moves yet.
    host.down = {0};
    host.keys = {4};
    debug.Update(1.0f / 60.0f);
    EXPECT_TRUE(debug.IsDragging());
    EXPECT_EQ(debug.GetTarget(), start);

    // The mouse moves right: the ground follows it, so the target moves the other way.
    host.mouse = {740.0f, 360.0f};
    debug.Update(1.0f / 60.0f);
    const zarn::Vector3 panned = debug.GetTarget();
    EXPECT_NE(panned, start);
    EXPECT_EQ(panned.y, start.y);
    debug.Update(1.0f / 60.0f);
    EXPECT_NEAR(debug.GetTarget().x, panned.x, 0.05f) << "the anchor stays under the mouse";

    // Letting go of the key ends it.
    host.keys.clear();
    host.mouse = {100.0f, 100.0f};
    debug.Update(1.0f / 60.0f);
    EXPECT_FALSE(debug.IsDragging());
    EXPECT_NEAR(debug.GetTarget().x, panned.x, 0.05f);
}

} // namespace
