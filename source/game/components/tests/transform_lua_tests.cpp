// The scripts' "Transform" class through the Lua host: its methods, the refused non-finite numbers and the
// stale proxy.

#include "component_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace
{

using componenttest::ComponentTest;
using testing::HasSubstr;
using testing::MatchesRegex;

// Each test runs Lua snippets through Run and compares the returned values, joined by "|", with
// text, or reads the C++ component to see what the script call changed. NewScriptEntity comes
// first: it leaves the globals e and t behind, and later snippets in the same test build on them.
// Because Lua state lasts between Run calls, many expectations depend on the calls before them.
class TransformLuaTest : public ComponentTest
{
protected:
    // A new entity "e" with its Transform "t".
    void NewScriptEntity() { ASSERT_EQ(Run("e = TheSim:CreateEntity() t = e:AddTransform() return e:GetGUID()"), "0"); }
    // Looks the component up afresh by GUID 0, which NewScriptEntity asserts. FindEntity gives
    // null once the entity is removed, so call this only while it lives.
    cTransformComponent* Transform() { return Manager().FindEntity(0)->GetTransformComponent(); }
};

TEST_F(TransformLuaTest, TheAdderGivesAProxyWithoutConstructor)
{
    NewScriptEntity();
    // The address differs between runs, so only its shape is matched.
    EXPECT_THAT(Run("return tostring(t)"), MatchesRegex("Transform \\(0x[0-9a-f]+\\)"));
    // rawequal bypasses any __eq metamethod, so this proves that Ents holds the very same proxy
    // and not an equal one.
    EXPECT_EQ(Run("return rawequal(Ents[0].Transform, t), Transform.new, Transform.SetPosition ~= nil"),
              "true|nil|true");
    ASSERT_NE(Transform(), nullptr);
}

TEST_F(TransformLuaTest, PositionRotationAndScaleReadBack)
{
    NewScriptEntity();
    // The rows share one entity and run in order: the last row reads 4, 5, 6 because
    // SetWorldPosition put it there. Rotations land in -180 up to but not including 180, so -270 +
    // 360 gives 90.
    ExpectResults({
        {"t:SetPosition(1, 2, 3) return t:GetLocalPosition()", "1.0|2.0|3.0"},
        {"return t:GetWorldPosition()", "1.0|2.0|3.0"},
        {"return t:GetWorldXZ()", "1.0|3.0"},
        {"t:SetWorldPosition(4, 5, 6) return t:GetWorldPosition()", "4.0|5.0|6.0"},
        // Half a turn wraps to the negative side.
        {"t:SetRotation(180) return string.format('%.3f', t:GetRotation())", "-180.000"},
        {"t:SetRotation(-270) return string.format('%.3f', t:GetRotation())", "90.000"},
        {"t:SetScale(2, 3, 4) return t:GetScale()", "2.0|3.0|4.0"},
        {"t:UpdateTransform() t:SetIsOnPlatform(true) return t:GetLocalPosition()", "4.0|5.0|6.0"},
    });
}

TEST_F(TransformLuaTest, SetHeightWithoutABodyKeepsTheWorldGroundPosition)
{
    NewScriptEntity();
    EXPECT_EQ(Run("t:SetPosition(1, 2, 3) t:SetHeight(7) return t:GetWorldPosition()"), "1.0|7.0|3.0");
}

TEST_F(TransformLuaTest, FacingModesAndFacingsAreTheComponents)
{
    NewScriptEntity();
    // The facing is a plain number; the facing rotation an integer.
    EXPECT_EQ(Run("t:SetRotation(90) return t:GetFacing()"), "0.0");
    const struct
    {
        const char* setter;
        FacingMode mode;
    } modes[] = {{"SetTwoFaced", TwoFaced},   {"SetFourFaced", FourFaced}, {"SetDiagonalFaced", DiagonalFaced},
                 {"SetSixFaced", SixFaced},   {"SetEightFaced", EightFaced}, {"SetNoFaced", NoFaced}};
    for (const auto& m : modes)
    {
        Run(std::string("t:") + m.setter + "()");
        EXPECT_EQ(Transform()->GetFacingMode(), m.mode) << m.setter;
    }
    // The rotation of 90 set at the start survives the mode changes; two-faced, it now gives
    // facing 2 where the fresh transform gave 0.
    EXPECT_EQ(Run("t:SetTwoFaced() return t:GetFacing(), math.type(t:GetFacingRotation()), t:GetFacingRotation()"),
              "2.0|integer|90");
    // FlipFacing turns facing 2 into 0 and leaves the rotation alone. The next call starts from
    // that 0 and also negates the 90.
    EXPECT_EQ(Run("t:FlipFacing() return t:GetFacing(), string.format('%.1f', t:GetRotation())"), "0.0|90.0");
    EXPECT_EQ(Run("t:FlipFacingAndRotation() return t:GetFacing(), string.format('%.1f', t:GetRotation())"),
              "2.0|-90.0");
}

TEST_F(TransformLuaTest, HistoryDataAndIgnoreFlags)
{
    NewScriptEntity();
    Run("t:SetPosition(1, 2, 3) t:SetScale(4, 5, 6) t:SetFourFaced()");
    // The nine values are x and z, the full position, the scale and a final integer 0.
    EXPECT_EQ(Run("return select('#', t:GetHistoryData()), t:GetHistoryData()"), "9|1.0|3.0|1.0|2.0|3.0|4.0|5.0|6.0|0");
    Run("t:SetNetworkHistoryIgnoreFlags(7)");
    EXPECT_EQ(Transform()->GetNetworkHistoryIgnoreFlags(), 7);
}

TEST_F(TransformLuaTest, PositionsOfAnEntityWithABodyGoThroughIt)
{
    NewScriptEntity();
    Add<cPhysicsComponent>(Manager().FindEntity(0));
    Run("t:SetPosition(1, 0, 1)");
    EXPECT_EQ(Transform()->GetTeleportCounter(), 1);
    // The fourth argument, false, moves the body without counting a teleport, so the counter stays
    // at 1.
    EXPECT_EQ(Run("t:SetPosition(2, 0, 2, false) return t:GetWorldPosition()"), "2.0|0.0|2.0");
    EXPECT_EQ(Transform()->GetTeleportCounter(), 1);
    Run("t:SetWorldPosition(3, 0, 3)");
    EXPECT_EQ(Transform()->GetTeleportCounter(), 2);

    // Under a parent the script's position is taken relative to where the entity stands now.
    Run("p = TheSim:CreateEntity() p:AddTransform():SetPosition(10, 0, 0) e:SetParent(p)");
    // The entity stood at (3, 0, 3) when it was parented, and that becomes its offset from the
    // parent: 10 + 3 = 13.
    EXPECT_EQ(Run("return t:GetWorldPosition()"), "13.0|0.0|3.0");
    // The 1 is added to the current 13, giving 14 with z still 3; an offset from the parent would
    // have given 11 and 0.
    EXPECT_EQ(Run("t:SetPosition(1, 0, 0, false) return t:GetWorldPosition()"), "14.0|0.0|3.0");
}

TEST_F(TransformLuaTest, NonFiniteNumbersAreReportedAndNotApplied)
{
    NewScriptEntity();
    Run("t:SetPosition(1, 2, 3) t:SetScale(2, 2, 2) t:SetRotation(30)");
    const struct
    {
        const char* call;
        const char* message;
    } cases[] = {
        {"t:SetPosition(0/0, 0, 0)", "SetPosition contains NAN! "},
        {"t:SetPosition(0, math.huge, 0, false)", "SetPosition contains NAN! "},
        {"t:SetHeight(0/0)", "SetHeight contains NAN! "},
        {"t:SetWorldPosition(0, 0, -math.huge)", "SetWorldPosition contains NAN! "},
        {"t:SetScale(1, 0/0, 1)", "SetScale contains NAN! "},
        {"t:SetRotation(math.huge)", "SetRotation contains NAN! "},
    };
    // The script's traces count is not reset between cases, so each refused call must raise it by
    // exactly one.
    int traces = 0;
    for (const auto& c : cases)
    {
        // Two cases share the SetPosition message, so the log is emptied to count this call's line
        // alone.
        zarntest::ClearCapturedLog();
        EXPECT_EQ(Run(c.call), "") << c.call;
        EXPECT_EQ(luatest::CountLogged(c.message), 1u) << c.call;
        EXPECT_EQ(Run("return traces"), std::to_string(++traces)) << c.call;
    }
    EXPECT_EQ(Run("return t:GetLocalPosition()"), "1.0|2.0|3.0");
    EXPECT_EQ(Run("return t:GetScale()"), "2.0|2.0|2.0");
    EXPECT_EQ(Run("return string.format('%.1f', t:GetRotation())"), "30.0");
    // Checks the derived world matrix too, since the getters alone would not show a NaN there.
    EXPECT_FALSE(zarn::Matrix4::HasNaN(Transform()->GetWorld()));
}

TEST_F(TransformLuaTest, MissingNumbersRaiseTheArgumentError)
{
    NewScriptEntity();
    EXPECT_THAT(luatest::FirstLine(Run("t:SetPosition(1, 2)")), HasSubstr("number expected"));
    EXPECT_THAT(luatest::FirstLine(Run("t:SetNetworkHistoryIgnoreFlags('x')")), HasSubstr("number expected"));
    // Called with a dot, so 42 takes the place of the proxy.
    EXPECT_THAT(luatest::FirstLine(Run("Transform.GetScale(42)")), HasSubstr("Transform expected"));
}

TEST_F(TransformLuaTest, AProxyOfARemovedEntityReportsAndReturnsNothing)
{
    NewScriptEntity();
    Run("e:Retire()");
    // Retire is followed by a tick before the entity is expected to be gone from the manager.
    mSimulation->Update(cSimulation::kTickSeconds, true, true);
    ASSERT_EQ(Manager().FindEntity(0), nullptr);
    zarntest::ClearCapturedLog();
    // Counting with select tells no values at all from a single nil.
    EXPECT_EQ(Run("return select('#', t:GetWorldPosition())"), "0");
    // The check comes first: a stale proxy is reported even when the arguments are missing.
    EXPECT_EQ(Run("t:SetPosition()"), "");
    EXPECT_EQ(luatest::CountLogged("Stale Component Reference: GUID 0, test:1"), 2u);
}

} // namespace
