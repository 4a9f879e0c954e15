// The Light component through the scripts' "Light" class: the calculated radius and its cookie form, the
// colour bytes, the layer, the debug text, the flags and the stale proxy.

#include "component_test_support.h"

#include "util/string_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

namespace
{

using componenttest::ComponentTest;
using testing::HasSubstr;
using testing::MatchesRegex;

// The Light component is driven from Lua, and its state is then checked from both the script side
// and the C++ side. SetUp leaves the globals e and l in the script state, so later Run calls
// within a test go on using the same entity and light. Run gives a script's results as text joined
// by '|', or an empty string when there are none. Light and DebugText reach the same component
// through GUID 0, the entity SetUp creates, and so work only while that entity exists.
class LightLuaTest : public ComponentTest
{
protected:
    // A new entity "e" with its Light "l".
    void SetUp() override
    {
        ComponentTest::SetUp();
        ASSERT_EQ(Run("e = TheSim:CreateEntity() l = e:AddLight() return e:GetGUID()"), "0");
    }
    cLightEmitterComponent* Light() { return Manager().FindEntity(0)->GetComponent<cLightEmitterComponent>(); }
    std::string DebugText()
    {
        StringBuilder builder(64);
        Light()->GetDebugString(builder);
        return builder.GetText();
    }
};

TEST_F(LightLuaTest, TheAdderGivesAProxyWithoutConstructor)
{
    EXPECT_THAT(Run("return tostring(l)"), MatchesRegex("Light \\(0x[0-9a-f]+\\)"));
    // The adder also stores its proxy in the entity's table: Ents[0].Light is the very object it
    // returned.
    EXPECT_EQ(Run("return rawequal(Ents[0].Light, l), Light.new, l:IsEnabled()"), "true|nil|true");
    ASSERT_NE(Light(), nullptr);
    EXPECT_EQ(std::string(Light()->GetTypeName()), "Light");
    EXPECT_EQ(cLightEmitterComponent::ComponentID(), 0xB7134338u);
}

TEST_F(LightLuaTest, TheCalculatedRadiusFollowsIntensityRadiusAndFalloff)
{
    struct Case
    {
        const char* script;
        const char* expected;
    };
    // Intensity 0.5 stretches the radius by 3.71585 at falloff 1: 2 becomes 7.4317. At falloff 2
    // the stretch is the square root of that, 1.92766, which gives 3.85531. For the cookies, a
    // scale of 3 means 3 both ways, and the square root of 9 + 9 is 4.24264; with 3 and 4 it is 5.
    const Case cases[] = {
        // Intensity 1 fades nowhere inside the radius: the radius itself.
        {"l:SetRadius(5)", "5.00000"},
        {"l:SetIntensity(0.5) l:SetRadius(2)", "7.43170"},
        // A steeper falloff keeps the light closer to its radius.
        {"l:SetIntensity(0.5) l:SetRadius(2) l:SetFalloff(2)", "3.85531"},
        // Set again to the same values: nothing to recalculate, the same answer.
        {"l:SetIntensity(0.5) l:SetRadius(2) l:SetIntensity(0.5) l:SetRadius(2)", "7.43170"},
        // Above 1 the light never fades to a hundredth: not a number, as described.
        {"l:SetRadius(3) l:SetIntensity(2)", "nan"},
        // A cookie sizes the light by the half diagonal of its scale.
        {"l:SetCookie('cookie') l:SetScale(3)", "4.24264"},
        {"l:SetCookie('cookie') l:SetScale(3, 4)", "5.00000"},
        // A name no texture is loaded under is no cookie.
        {"l:SetCookie('nothing') l:SetScale(3) l:SetRadius(5)", "5.00000"},
    };
    // Only this name has a texture; 'nothing' in the last case has none and falls back to the
    // radius.
    mGame.textures["cookie"] = 7;
    for (const Case& c : cases)
    {
        // Each case makes its own entity and light, so no setting carries over from the case
        // before. The local l hides the fixture's global one.
        const std::string result = Run("local e = TheSim:CreateEntity() local l = e:AddLight() " + std::string(c.script) +
                                       " return string.format('%.5f', l:GetCalculatedRadius())");
        // The sign is optional because a value that is not a number may be printed as "nan" or
        // "-nan".
        EXPECT_THAT(result, MatchesRegex(std::string("-?") + c.expected)) << c.script;
    }
}

TEST_F(LightLuaTest, ColoursAreRoundedClampedBytes)
{
    EXPECT_EQ(Run("return l:GetColor()"), "0.0|0.0|0.0") << "opaque black until set";
    // 0.5 * 255 = 127.5 rounds to 128, which reads back as 128 / 255 = 0.50196; -1 is clamped to
    // 0.
    EXPECT_EQ(Run("l:SetColor(1, 0.5, -1) local r, g, b = l:GetColor() "
                  "return string.format('%.5f %.5f %.5f', r, g, b)"),
              "1.00000 0.50196 0.00000");
    // Red is in the lowest byte, then green, blue and alpha: 0xFF red, 0x80 green, 0x00 blue and
    // an opaque 0xFF on top.
    EXPECT_EQ(Light()->GetColor(), 0xFF0080FFu);
    // A component above 1 is clamped to 1, and one that is not a number becomes 0.
    EXPECT_EQ(Run("l:SetColor(2, 0/0, 0.2) local r, g, b = l:GetColor() return string.format('%.4f %.4f', r, g)"),
              "1.0000 0.0000");
    // Blue is in bits 16 to 23, and 0.2 * 255 = 51.
    EXPECT_EQ(Light()->GetColor() >> 16 & 0xFFu, 51u);
}

TEST_F(LightLuaTest, SettersReturnNothingAndGettersTheirValue)
{
    // select('#', ...) counts returned values, so a sum of 0 means none of the four setters
    // returns even a nil.
    EXPECT_EQ(Run("return select('#', l:SetRadius(4)) + select('#', l:SetIsShadow(true)) + "
                  "select('#', l:SetAmbientDisplace(1, 2)) + select('#', l:SetColor(1, 1, 1))"),
              "0");
    EXPECT_EQ(Run("return l:GetRadius(), l:GetFalloff(), l:GetIntensity(), l:GetIsShadow()"), "4.0|1.0|1.0|true");
    EXPECT_EQ(Run("return l:GetDisableOnSceneRemoval(), string.format('%.2f', l:GetCanopyStrength())"), "true|0.80");
    EXPECT_EQ(Run("l:Enable(false) l:SetDisableOnSceneRemoval(false) l:EnableClientModulation(true) "
                  "l:SetCanopyStrength(0.25) return l:IsEnabled(), l:GetDisableOnSceneRemoval(), l:GetCanopyStrength()"),
              "false|false|0.25");
    EXPECT_TRUE(Light()->IsClientModulated());
    EXPECT_EQ(Light()->GetAmbientDisplace().x, 1.0f);
    // The script's two numbers are x and z; y stays 0.
    EXPECT_EQ(Light()->GetAmbientDisplace().y, 0.0f);
    EXPECT_EQ(Light()->GetAmbientDisplace().z, 2.0f);
    Run("l:SetRotation(45) l:SetScale(2, 0.5)");
    EXPECT_EQ(Light()->GetCookieRotation(), 45.0f);
    EXPECT_EQ(Light()->GetCookieScaleY(), 0.5f);
    // A number is not taken for a boolean, although Lua itself would treat 1 as true.
    EXPECT_THAT(luatest::FirstLine(Run("l:Enable(1)")), HasSubstr("Expected boolean"));
    EXPECT_THAT(luatest::FirstLine(Run("l:SetColor(1, 2)")), HasSubstr("number expected"));
    // The method checks the type of its first argument, so an entity passed in place of a light is
    // refused.
    EXPECT_THAT(luatest::FirstLine(Run("Light.GetRadius(e)")), HasSubstr("Light expected"));
}

TEST_F(LightLuaTest, TheLayerIsTheNumberTruncatedAndRangeChecked)
{
    EXPECT_EQ(Light()->GetLightLayer(), 2);
    const struct
    {
        const char* number;
        // Fractions are cut towards zero, so -1.7 gives -1 and not -2. Values beyond 32 bits stop
        // at the nearest limit, and 0/0 gives 0; as it follows the case of 3, that 0 must really
        // have been stored.
        int32_t layer;
    } cases[] = {{"2.9", 2}, {"-0.5", 0}, {"-1.7", -1}, {"3", 3}, {"0/0", 0}, {"1e300", INT_MAX}, {"-math.huge", INT_MIN}};
    for (const auto& c : cases)
    {
        Run(std::string("l:SetLightLayer(") + c.number + ")");
        EXPECT_EQ(Light()->GetLightLayer(), c.layer) << c.number;
    }
}

TEST_F(LightLuaTest, TheDebugTextNamesStateRadiusIntensityFalloffAndSize)
{
    Run("l:SetRadius(5)");
    // The comparison is exact, including the space before the first comma and the missing
    // separator between the falloff and "Server".
    EXPECT_EQ(DebugText(), "On , R: 5.00, I: 1.00, F: 1.00Server, Size: 5.00");
    Run("l:Enable(false) l:EnableClientModulation(true) l:SetIntensity(0.5) l:SetRadius(2)");
    // Size is the calculated radius, 7.43, not the radius of 2 that was set.
    EXPECT_EQ(DebugText(), "Off , R: 2.00, I: 0.50, F: 1.00Client, Size: 7.43");
}

TEST_F(LightLuaTest, AProxyOfARemovedEntityReportsAndReturnsNothing)
{
    Run("e:Retire()");
    mSimulation->Update(cSimulation::kTickSeconds, true, true);
    ASSERT_EQ(Manager().FindEntity(0), nullptr);
    zarntest::ClearCapturedLog();
    EXPECT_EQ(Run("return select('#', l:GetColor())"), "0");
    // No colour is passed, yet no argument error is raised: the stale proxy is noticed before the
    // arguments are read.
    EXPECT_EQ(Run("l:SetColor()"), "");
    // One report for each of the two calls; "test:1" is the chunk and line of the calling script.
    EXPECT_EQ(luatest::CountLogged("Stale Component Reference: GUID 0, test:1"), 2u);
}

} // namespace
