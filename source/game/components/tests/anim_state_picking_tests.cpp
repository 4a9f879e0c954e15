// Picking and bounds of animated entities: interface points through the frame's box and the shown elements'
// one-sided triangles, the layer picked while hidden, world picks through the box under the camera, and the
// symbol positions the Follower stands at.

#include "anim_state_test_support.h"

#include "game/render/camera.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using animstatetest::AnimStateTest;

class AnimStatePickingTest : public AnimStateTest
{
protected:
    // Interface points: the node's space is the window's with y flipped, so (x, -y) lands on build point (x, y).
    bool PickUI(cAnimStateComponent* anim, float x, float y, zarn::Vector3& hit)
    {
        return anim->GetEntity()->GetBoundsProvider()->HitTest(false, {x, y}, hit);
    }
};

TEST_F(AnimStatePickingTest, InterfacePointsHitTheFrameBoxAndTheShownElementsFrontFaces)
{
    const struct
    {
        const char* name;
        const char* setup;
        float x, y;
        bool hit;
    } cases[] = {
        {"inside the triangle", "a:PlayAnimation('front')", 1, -1, true},
        {"in the box beside the triangle", "a:PlayAnimation('front')", 3, -3, false},
        {"beside the triangle, box only", "a:PlayAnimation('front') a:SetRayTestOnBB(true)", 3, -3, true},
        {"outside the frame box", "a:PlayAnimation('front') a:SetRayTestOnBB(true)", 6, -1, false},
        {"the triangle wound the other way is not hit", "a:PlayAnimation('back')", 1, -1, false},
        {"a hidden layer is not hit", "a:PlayAnimation('front') a:HideLayer('skin')", 1, -1, false},
        {"a hidden symbol is not hit", "a:PlayAnimation('front') a:HideSymbol('tri')", 1, -1, false},
        {"the always-picked layer is hit while hidden", "a:PlayAnimation('always') a:HideSymbol('tri')", 1, -1, true},
        {"no animation", "", 1, -1, false},
        {"a scale of 0", "a:PlayAnimation('front') a:SetScale(0, 150)", 1, -1, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Run("if e then e:Retire() end");
        Tick();
        cAnimStateComponent* anim = NewScriptAnim(false);
        ASSERT_NE(anim, nullptr);
        Run(c.setup);
        zarn::Vector3 hit;
        ASSERT_EQ(PickUI(anim, c.x, c.y, hit), c.hit);
        if (c.hit)
        {
            EXPECT_FLOAT_EQ(hit.x, c.x) << "the box's entry point, back in window units";
            EXPECT_FLOAT_EQ(hit.y, c.y);
        }
        // An interface entity is never hit by the entity's ray test, which always asks for a world pick.
        EXPECT_FALSE(anim->GetEntity()->HitTest({c.x, c.y}, hit));
    }
    // The always-picked hash is a layer's here: hidden by that hash, it is hit all the same.
    cAnimStateComponent* anim = NewScriptAnim(false);
    anim->PlayAnimation(HashedString("always"), false);
    anim->GetNode()->HideLayer(HashedString::FromHash(cAnimStateComponent::kAlwaysPickedHash));
    zarn::Vector3 hit;
    EXPECT_TRUE(PickUI(anim, 1, -1, hit));
}

TEST_F(AnimStatePickingTest, WorldPicksGoThroughTheBoxUnderTheCamera)
{
    cAnimStateComponent* anim = NewScriptAnim(true);
    ASSERT_NE(anim, nullptr);
    Run("a:PlayAnimation('front')");
    cCamera* camera = mSimulation->GetActiveCamera();
    ASSERT_NE(camera, nullptr);
    zarn::Vector3 origin;
    zarn::Vector3 direction;
    camera->ScreenToWorldRay({640, 360}, origin, direction);
    const zarn::Vector3 at = origin + direction * 20.0f;
    anim->GetEntity()->GetTransformComponent()->SetLocalPosition(at.x, at.y, at.z);

    const std::string result = Run("return a:RayTestBBWorldPosition(640, 360)");
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(result.c_str(), "%f|%f|%f", &x, &y, &z), 3) << result;
    EXPECT_NEAR(x, at.x, 1e-3f);
    EXPECT_NEAR(y, at.y, 1e-3f);
    EXPECT_NEAR(z, at.z, 1e-3f);
    // A point far beside the box misses and returns nothing.
    EXPECT_EQ(Run("return select('#', a:RayTestBBWorldPosition(0, 0))"), "0");
    // A world matrix with a zero on its diagonal is never hit.
    anim->GetEntity()->GetTransformComponent()->SetScale(0, 1, 1);
    EXPECT_EQ(Run("return select('#', a:RayTestBBWorldPosition(640, 360))"), "0");
}

TEST_F(AnimStatePickingTest, BoundsAndSymbolPositionsComeFromTheShownFrame)
{
    cAnimStateComponent* anim = NewScriptAnim(false);
    ASSERT_NE(anim, nullptr);
    zarn::AABB box;
    anim->GetEntity()->GetBounds(box, 0, 0);
    EXPECT_GT(box.min.x, box.max.x) << "no animation: the empty box";
    anim->PlayAnimation(HashedString("front"), false);
    anim->GetEntity()->GetBounds(box, 0, 0);
    EXPECT_EQ(box.min, zarn::Vector3(-5, -5, 0));
    EXPECT_EQ(box.max, zarn::Vector3(5, 5, 0));

    // The frame draws "tri" where the element puts it; "hand" is not in it: the node origin moved by the offset.
    EXPECT_EQ(Run("return a:GetSymbolPosition('tri', 1, 2, 3)"), "1.0|2.0|3.0");
    zarn::Matrix4 m;
    EXPECT_TRUE(anim->GetSymbolPosition(HashedString("tri"), {}, m));
    EXPECT_FALSE(anim->GetSymbolPosition(HashedString("hand"), {4, 5, 6}, m));
    EXPECT_EQ(zarn::Vector3(m[3], m[7], m[11]), zarn::Vector3(4, 5, 6));
}

} // namespace
