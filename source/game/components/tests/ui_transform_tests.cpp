// The UITransform component through the scripts' "UITransform" class: its fresh state, scale modes against the
// window, anchors, inheritance and what stops it, rotation, scissors in window pixels and their clearing, the UI
// pick inside a scissor, stencil settings, point mapping, the NaN reports and the stale proxy.

#include "component_test_support.h"

#include "game/components/entity_bounds_provider.h"
#include "game/render/scene_graph_node.h"
#include "util/string_builder.h"
#include "zarn/system_event.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace
{

using componenttest::ComponentTest;
using testing::HasSubstr;
using testing::MatchesRegex;

// A box of the given size at the origin, hit anywhere inside it.
class Box : public IEntityBoundsProvider
{
public:
    Box(float width, float height) : mWidth(width), mHeight(height) {}
    bool HitTest(bool, const zarn::Vector2& point, zarn::Vector3& hit) override
    {
        hit = {point.x, point.y, 0.0f};
        return point.x >= 0 && point.x < mWidth && point.y >= 0 && point.y < mHeight;
    }
    void GetBounds(zarn::AABB& out, int32_t, int32_t) override { out = {{0, 0, 0}, {mWidth, mHeight, 0}}; }

private:
    float mWidth;
    float mHeight;
};

class UITransformTest : public ComponentTest
{
protected:
    void SetUp() override
    {
        ComponentTest::SetUp();
        // The simulation's list of the type, as the game's simulation registers it.
        Manager().CreateUpdateList(cUITransformComponent::ComponentID());
        SetWindow(1280, 720);
    }
    // The window the layout is made for; the resize event reaches every listening transform.
    void SetWindow(int32_t width, int32_t height)
    {
        mGame.viewWidth = width;
        mGame.viewHeight = height;
        mGame.dispatcher.Dispatch(SizeSystemEvent(width, height));
    }
    // The script global "name" holds an entity with a UITransform "name_t"; its component.
    cUITransformComponent* NewScriptTransform(const std::string& name)
    {
        const std::string guid =
            Run(name + " = TheSim:CreateEntity() " + name + "_t = " + name + ":AddUITransform() return " + name +
                ":GetGUID()");
        cEntity* entity = Manager().FindEntity(uint32_t(std::stoul(guid)));
        return entity != nullptr ? entity->GetComponent<cUITransformComponent>() : nullptr;
    }
    // Three numbers to two places, joined by "|" (rounded first, so that a tiny negative shows as 0.00).
    std::string Rounded(const std::string& call)
    {
        return Run("local function r(v) return string.format('%.2f', math.floor(v * 100 + 0.5) / 100) end "
                   "local x, y, z = " + call + " return r(x) .. '|' .. r(y) .. '|' .. r(z)");
    }
};

TEST_F(UITransformTest, AFreshTransformStandsUnanchoredAtScaleOneWithItsOwnUINode)
{
    cUITransformComponent* t = NewScriptTransform("e");
    ASSERT_NE(t, nullptr);
    EXPECT_THAT(Run("return tostring(e_t)"), MatchesRegex("UITransform \\(0x[0-9a-f]+\\)"));
    EXPECT_EQ(Run("return rawequal(Ents[e:GetGUID()].UITransform, e_t), UITransform.new"), "true|nil");
    EXPECT_EQ(t->GetHAnchor(), cUITransformComponent::kAnchorNone);
    EXPECT_EQ(t->GetVAnchor(), cUITransformComponent::kAnchorNone);
    EXPECT_EQ(t->GetScaleMode(), cUITransformComponent::ScaleMode_None);
    EXPECT_EQ(t->GetFacing(), 8);
    EXPECT_TRUE(t->GetInheritTransform());
    EXPECT_EQ(t->GetScissor(), nullptr);
    EXPECT_EQ(Run("return e_t:GetScale()"), "1.0|1.0");
    cEntity* entity = t->GetEntity();
    ASSERT_NE(entity->GetUINode(), nullptr);
    EXPECT_EQ(entity->GetTransform(), t);
    EXPECT_TRUE(t->IsUI());
    EXPECT_EQ(t->GetWorldMatrix(), t->GetLocalMatrix());

    EXPECT_EQ(Run("e_t:SetPosition(3, 4) e_t:SetScale(2, 5) e_t:SetRotation(90) return e_t:GetLocalPosition()"),
              "3.0|4.0|0.0");
    EXPECT_EQ(t->GetLargestScale(), 5.0f);
    // T x R x S: the point (1, 0) is scaled, turned and then moved.
    EXPECT_EQ(Rounded("e_t:LocalToWorld(1, 0, 0)"), "3.00|2.00|0.00");
    EXPECT_EQ(Rounded("e_t:WorldToLocal(3, 2, 0)"), "1.00|0.00|0.00");
    EXPECT_EQ(entity->GetUINode()->GetLocalTransform(), t->GetLocalMatrix()) << "the node carries the local matrix";
    StringBuilder debug(256);
    t->GetDebugString(debug);
    EXPECT_STREQ(debug.GetText(), "Pos=(3.00,4.00) Scale=(2.00,5.00) Rot=90.00");
}

TEST_F(UITransformTest, ScaleModesFollowTheWindowAgainstTheReferenceSize)
{
    cUITransformComponent* t = NewScriptTransform("e");
    ASSERT_NE(t, nullptr);
    Box bounds(640, 0);
    t->GetEntity()->SetBoundsProvider(&bounds);
    const struct
    {
        int32_t width;
        int32_t height;
        const char* setup;
        const char* scale;
    } cases[] = {
        {1920, 1080, "e_t:SetScaleMode(2)", "1.500|1.500"},
        {3840, 2160, "e_t:SetScaleMode(2)", "3.000|3.000"},
        {3840, 2160, "e_t:SetScaleMode(2) e_t:SetMaxPropUpscale(2)", "2.000|2.000"},
        // The ceiling holds only once the scale reaches 1.
        {640, 360, "e_t:SetScaleMode(2) e_t:SetMaxPropUpscale(0.25)", "0.500|0.500"},
        {1920, 720, "e_t:SetScaleMode(2) e_t:SetMaxPropUpscale(3)", "1.000|1.000"},
        {1000, 720, "e_t:SetScaleMode(4)", "0.781|1.000"},
        {1000, 720, "e_t:SetScaleMode(3)", "0.781|1.000"},
        // Fit to bounds: a zero height gives 1 on that axis.
        {1280, 720, "e_t:SetScaleMode(1)", "2.000|1.000"},
        // Any other mode leaves the scale as set.
        {1920, 1080, "e_t:SetScaleMode(7) e_t:SetScale(0.5, 4)", "0.500|4.000"},
        {1920, 1080, "e_t:SetScaleMode(0) e_t:SetScale(0.5, 4)", "0.500|4.000"},
    };
    for (const auto& c : cases)
    {
        SetWindow(c.width, c.height);
        Run(std::string("e_t:SetMaxPropUpscale(3) ") + c.setup);
        EXPECT_EQ(Run("local x, y = e_t:GetScale() return string.format('%.3f|%.3f', x, y)"), c.scale)
            << c.width << " x " << c.height << ": " << c.setup;
    }

    // A resize alone re-derives the scale.
    Run("e_t:SetScaleMode(4)");
    SetWindow(2560, 1440);
    EXPECT_EQ(Run("return e_t:GetScale()"), "2.0|2.0");
    t->GetEntity()->SetBoundsProvider(nullptr);
}

TEST_F(UITransformTest, AnchorsPlaceTheOriginOnTheWindowAndWorldPositionStaysUnanchored)
{
    const struct
    {
        const char* anchors;
        const char* origin;
    } cases[] = {
        {"e_t:SetHAnchor(2)", "1280.00|0.00|0.00"},
        {"e_t:SetVAnchor(1)", "0.00|720.00|0.00"},
        {"e_t:SetHAnchor(0) e_t:SetVAnchor(0)", "640.00|360.00|0.00"},
        {"e_t:SetHAnchor(1) e_t:SetVAnchor(2)", "0.00|0.00|0.00"},
        {"e_t:SetHAnchor(2) e_t:SetVAnchor(1)", "1280.00|720.00|0.00"},
        // Out of range: ignored.
        {"e_t:SetHAnchor(4) e_t:SetVAnchor(-1)", "0.00|0.00|0.00"},
    };
    for (const auto& c : cases)
    {
        cUITransformComponent* t = NewScriptTransform("e");
        ASSERT_NE(t, nullptr);
        Run(c.anchors);
        EXPECT_EQ(Rounded("e_t:LocalToWorld(0, 0, 0)"), c.origin) << c.anchors;
        EXPECT_EQ(Run("e_t:SetPosition(5, 6) return e_t:GetWorldPosition()"), "5.0|6.0|0.0") << c.anchors;
    }
}

// A script may chain interface parents as deep as a hierarchy may go: moving the root still places the deepest
// child, on a stack far smaller than a walk of one frame a level would need, and a scissor on the way is made
// from its placed matrix.
TEST_F(UITransformTest, AParentChainDeeperThanTheStackHoldsPlacesItsDeepestChild)
{
    cUITransformComponent* root = Add<cUITransformComponent>(NewEntity());
    cUITransformComponent* deepest = root;
    cUITransformComponent* scissored = nullptr;
    // The deepest hierarchy an entity may be in.
    for (int i = 1; i < cEntity::kMaxHierarchyDepth; ++i)
    {
        cUITransformComponent* child = Add<cUITransformComponent>(NewEntity());
        child->SetPosition(1, 0);
        child->GetEntity()->SetParent(deepest->GetEntity(), -1);
        deepest = child;
        if (i == 10)
            scissored = child;
    }
    scissored->SetScissor(0, 0, 20, 10);
    ASSERT_TRUE(componenttest::RunOnStackOf(128 * 1024, [&] { root->SetPosition(5, 7); }));
    EXPECT_EQ(deepest->GetWorldPosition(), zarn::Vector3(float(cEntity::kMaxHierarchyDepth + 4), 7, 0));
    ASSERT_NE(scissored->GetScreenScissor(), nullptr);
    EXPECT_EQ(scissored->GetScreenScissor()->x, 15);
    EXPECT_EQ(scissored->GetScreenScissor()->y, 7);
}

TEST_F(UITransformTest, AChildComposesWithItsParentUnlessAnchoredScaledByModeOrToldNotTo)
{
    cUITransformComponent* parent = NewScriptTransform("p");
    cUITransformComponent* child = NewScriptTransform("c");
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(child, nullptr);
    Run("c:SetParent(p) p_t:SetPosition(100, 50) p_t:SetScale(2, 2) c_t:SetPosition(10, 0)");
    EXPECT_EQ(Rounded("c_t:LocalToWorld(0, 0, 0)"), "120.00|50.00|0.00");
    EXPECT_EQ(Rounded("c_t:GetWorldPosition()"), "120.00|50.00|0.00");
    EXPECT_TRUE(child->GetEntity()->GetUINode()->mInheritTransform);
    // A parent's change reaches its children.
    Run("p_t:SetPosition(200, 50)");
    EXPECT_EQ(Rounded("c_t:LocalToWorld(0, 0, 0)"), "220.00|50.00|0.00");

    const char* stoppers[] = {"c_t:SetHAnchor(1)", "c_t:SetVAnchor(0)", "c_t:SetScaleMode(4)",
                              "c_t:InheritTransform(false)"};
    for (const char* stopper : stoppers)
    {
        Run(stopper);
        EXPECT_EQ(child->GetWorldMatrix(), child->GetLocalMatrix()) << stopper;
        EXPECT_FALSE(child->GetEntity()->GetUINode()->mInheritTransform) << stopper;
        Run("c_t:SetHAnchor(3) c_t:SetVAnchor(3) c_t:SetScaleMode(0) c_t:SetScale(1, 1) c_t:InheritTransform(true)");
        EXPECT_EQ(Rounded("c_t:LocalToWorld(0, 0, 0)"), "220.00|50.00|0.00") << "after " << stopper;
    }
    EXPECT_THAT(luatest::FirstLine(Run("c_t:InheritTransform(1)")), HasSubstr("Expected boolean"));

    // TransformPoint maps into the parent's space: through the local matrix while inheriting, else through
    // the parent's inverse world and this world.
    EXPECT_EQ(Rounded("c_t:TransformPoint(1, 2)"), "11.00|2.00|0.00");
    Run("c_t:InheritTransform(false)");
    EXPECT_EQ(Rounded("c_t:TransformPoint(1, 2)"), "-94.50|-24.00|0.00");
}

TEST_F(UITransformTest, RotationIsWrappedAndNaNsAreReportedWithTheStackAndApplied)
{
    ASSERT_NE(NewScriptTransform("e"), nullptr);
    EXPECT_EQ(Run("e_t:SetRotation(270) return string.format('%.3f', e_t:GetRotation())"), "-90.000");
    EXPECT_EQ(Run("e_t:SetRotation(-180) return string.format('%.3f', e_t:GetRotation())"), "-180.000");

    const struct
    {
        const char* call;
        const char* line;
    } cases[] = {
        {"e_t:SetPosition(0/0, 1)", "UITransform SetPosition contains NAN! "},
        {"e_t:SetRotation(0/0)", "UITransform SetRotation contains NAN! "},
        {"e_t:SetScale(1, 0/0)", "UITransform SetScale contains NAN! "},
        {"e_t:SetScissor(0, 0, 0/0, 4)", "UITransform SetScissor contains NAN! "},
        {"e_t:SetTransform(1, 2, 3, 1, 1, 1, 0, 0/0, 0)", "UITransform SetTransform contains NAN! "},
    };
    for (const auto& c : cases)
    {
        zarntest::ClearCapturedLog();
        Run("traces = 0 e_t:SetPosition(1, 1) e_t:SetScale(1, 1) e_t:SetRotation(0)");
        EXPECT_EQ(Run(std::string(c.call) + " return traces"), "1") << c.call;
        EXPECT_THAT(zarntest::CapturedLogText(), HasSubstr(c.line)) << c.call;
    }
    // Applied all the same: the position holds the NaN, and nothing else breaks.
    EXPECT_EQ(Run("e_t:SetPosition(0/0, 2) local x, y = e_t:GetLocalPosition() return x ~= x, y"), "true|2.0");
    // The depth, third scale and x/y turns of SetTransform mean nothing here.
    EXPECT_EQ(Run("e_t:SetTransform(1, 2, 9, 3, 4, 9, 45, 45, 0) return e_t:GetLocalPosition()"), "1.0|2.0|0.0");
    EXPECT_EQ(Run("return e_t:GetScale()"), "3.0|4.0");
}

TEST_F(UITransformTest, ScissorsAreKeptInWindowPixelsAndClearingReachesTheChildren)
{
    cUITransformComponent* parent = NewScriptTransform("p");
    cUITransformComponent* child = NewScriptTransform("c");
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(child, nullptr);
    Run("c:SetParent(p) p_t:SetPosition(5, 5) p_t:SetScissor(10, 20, 100, 50) c_t:SetScissor(1, 2, 3, 4)");
    ASSERT_NE(parent->GetScissor(), nullptr);
    EXPECT_EQ(*parent->GetScissor(), (cUITransformComponent::ScissorRect{10, 20, 100, 50}));
    // Window pixels from the bottom-left corner, where the world matrix puts the rectangle's corner.
    EXPECT_EQ(*parent->GetScreenScissor(), (cUITransformComponent::ScissorRect{15, 25, 100, 50}));
    SceneGraphNode* parentNode = parent->GetEntity()->GetUINode();
    SceneGraphNode* childNode = child->GetEntity()->GetUINode();
    ASSERT_NE(parentNode->GetScissorRect(), nullptr);
    EXPECT_EQ(*parentNode->GetScissorRect(), (SceneScissorRect{10, 20, 100, 50})) << "local units on the node";
    ASSERT_NE(childNode->GetScissorRect(), nullptr);

    // Moving the parent moves its window rectangle; anchored to the top-right corner, it follows the window.
    Run("p_t:SetPosition(-5, 5)");
    EXPECT_EQ(*parent->GetScreenScissor(), (cUITransformComponent::ScissorRect{5, 25, 100, 50}));
    SetWindow(640, 360);
    EXPECT_EQ(*parent->GetScreenScissor(), (cUITransformComponent::ScissorRect{5, 25, 100, 50})) << "unanchored";
    Run("p_t:SetHAnchor(2) p_t:SetVAnchor(1)");
    EXPECT_EQ(*parent->GetScreenScissor(), (cUITransformComponent::ScissorRect{645, 385, 100, 50}));
    SetWindow(1280, 720);
    EXPECT_EQ(*parent->GetScreenScissor(), (cUITransformComponent::ScissorRect{1285, 745, 100, 50}));
    Run("p_t:SetHAnchor(3) p_t:SetVAnchor(3)");

    Run("p_t:ClearScissor()");
    EXPECT_EQ(parentNode->GetScissorRect(), nullptr);
    EXPECT_EQ(childNode->GetScissorRect(), nullptr);
    EXPECT_TRUE(parent->IsScissorCleared());
    EXPECT_TRUE(child->IsScissorCleared());
    EXPECT_EQ(*parent->GetScissor(), (cUITransformComponent::ScissorRect{10, 20, 100, 50})) << "values kept";
    // Updates do not bring a cleared rectangle back; the child's own SetScissor does.
    Run("p_t:UpdateTransform() c_t:SetPosition(1, 1)");
    EXPECT_EQ(childNode->GetScissorRect(), nullptr);
    Run("c_t:SetScissor(0, 0, 8, 8)");
    ASSERT_NE(childNode->GetScissorRect(), nullptr);
    EXPECT_EQ(*childNode->GetScissorRect(), (SceneScissorRect{0, 0, 8, 8}));
    EXPECT_FALSE(child->IsScissorCleared());
    EXPECT_EQ(parentNode->GetScissorRect(), nullptr);

    // Values keep their low 16 bits; numbers beyond the integers saturate first.
    Run("c_t:SetScissor(65537, -65536, 1e30, -1e30)");
    EXPECT_EQ(*child->GetScissor(), (cUITransformComponent::ScissorRect{1, 0, -1, 0}));
}

TEST_F(UITransformTest, TheUIPickLimitsChildrenToTheWindowRectangleEvenWhenCleared)
{
    cUITransformComponent* panel = NewScriptTransform("p");
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(NewScriptTransform("c"), nullptr);
    Box whole(1000, 1000);
    Box inner(1000, 1000);
    cEntity* panelEntity = panel->GetEntity();
    cEntity* childEntity = Manager().FindEntity(uint32_t(std::stoul(Run("return c:GetGUID()"))));
    panelEntity->SetBoundsProvider(&whole);
    childEntity->SetBoundsProvider(&inner);
    Run("c:SetParent(p) p_t:SetScissor(10, 10, 20, 20)");
    // The window rectangle is (10, 10) to (30, 30).
    for (const bool cleared : {false, true})
    {
        if (cleared)
            Run("p_t:ClearScissor()");
        EXPECT_EQ(panelEntity->PickUI({20, 20}), childEntity) << cleared;
        EXPECT_EQ(panelEntity->PickUI({9, 20}), panelEntity) << cleared;
        EXPECT_EQ(panelEntity->PickUI({20, 31}), panelEntity) << cleared;
    }
    panelEntity->SetBoundsProvider(nullptr);
    childEntity->SetBoundsProvider(nullptr);
}

TEST_F(UITransformTest, StencilSettingsReachTheUINode)
{
    cUITransformComponent* t = NewScriptTransform("e");
    ASSERT_NE(t, nullptr);
    SceneGraphNode& node = *t->GetEntity()->GetUINode();
    const struct
    {
        const char* call;
        bool context;
        bool test;
        StencilWriteMode write;
    } cases[] = {
        {"e_t:SetStencilContext(true) e_t:SetStencilTest(true) e_t:SetStencilWrite(true)", true, true,
         StencilWriteMode::Write},
        {"e_t:SetStencilContext('yes') e_t:SetStencilTest(1) e_t:SetStencilWrite(2)", false, false,
         StencilWriteMode::Clear},
        {"e_t:SetStencilContext(true) e_t:SetStencilTest() e_t:SetStencilWrite(1)", true, false,
         StencilWriteMode::Write},
        {"e_t:SetStencilContext() e_t:SetStencilWrite(false)", false, false, StencilWriteMode::Off},
        {"e_t:SetStencilWrite(7)", false, false, StencilWriteMode::Off},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Run(c.call), "") << c.call;
        EXPECT_EQ(node.mStencilContext, c.context) << c.call;
        EXPECT_EQ(node.mStencilTest, c.test) << c.call;
        EXPECT_EQ(node.mStencilWriteMode, c.write) << c.call;
    }
    EXPECT_THAT(luatest::FirstLine(Run("e_t:SetStencilWrite(1.5)")), HasSubstr("number has no integer representation"));
}

TEST_F(UITransformTest, AStaleProxyReportsAndReturnsNothing)
{
    ASSERT_NE(NewScriptTransform("e"), nullptr);
    Run("old = e_t e_t = e:AddUITransform()");
    zarntest::ClearCapturedLog();
    EXPECT_EQ(Run("return old:GetLocalPosition()"), "");
    EXPECT_EQ(Run("old:SetPosition()"), "") << "no arguments read once stale";
    EXPECT_EQ(luatest::CountLogged("Stale Component Reference"), 2u);
    EXPECT_EQ(Run("return e_t:GetLocalPosition()"), "0.0|0.0|0.0");
}

} // namespace
