// The AnimState component around its playback: the node it hangs into the scene, facings from the Transform,
// the UITransform and a leader, colours and their script conversion, render settings from scripts, and the
// client-side build overrides with the reference they hold.

#include "anim_state_test_support.h"

#include "util/string_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include <map>
#include <string>
#include <utility>

namespace
{

using animstatetest::AnimStateTest;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class AnimStateComponentTest : public AnimStateTest
{
};

// Makes one component each way through NewScriptAnim, true for the world and false for the
// interface, and compares parent, render stage and pause behaviour.
TEST_F(AnimStateComponentTest, TheNodeHangsUnderTheWorldOrTheInterfaceNode)
{
    cAnimStateComponent* world = NewScriptAnim(true);
    ASSERT_NE(world, nullptr);
    AnimNode* node = world->GetNode();
    EXPECT_EQ(node->GetParent(), world->GetEntity()->GetWorldNode());
    EXPECT_EQ(node->mRenderStage, SceneGraphNode::kWorldRenderStage);
    // The node's scale is the script's scale divided by 150, so an untouched component, at scale
    // 1, shows 1/150 here.
    EXPECT_FLOAT_EQ(node->mScale[0], 1.0f / 150.0f);
    // Only the low 16 bits of the GUID fit the order: GUID 0x12345 would give 0x2345. The cast
    // picks the base class's member.
    EXPECT_EQ(static_cast<SceneGraphNode*>(node)->mSortOrder, uint16_t(world->GetEntity()->GetGUID() & 0xFFFFu));
    EXPECT_EQ(node->mPassBias, 0) << "the node's own bias is apart from the base's order";
    EXPECT_EQ(world->GetEntity()->GetBoundsProvider(), world);
    EXPECT_FALSE(world->CanAnimateDuringPause());
    EXPECT_TRUE(world->OwnsNode(node));

    cAnimStateComponent* ui = NewScriptAnim(false);
    EXPECT_EQ(ui->GetNode()->GetParent(), ui->GetEntity()->GetUINode());
    EXPECT_EQ(ui->GetNode()->mRenderStage, SceneGraphNode::kUIRenderStage);
    EXPECT_TRUE(ui->CanAnimateDuringPause());
    EXPECT_EQ(ui->GetCurrentFacing(), cAnimStateComponent::kNoFacing);
}

// The leader is turned through its four facings while a two-faced follower is watched; the
// follower's result depends on the leader's facing and on what it showed before.
TEST_F(AnimStateComponentTest, ATwoFacedFollowerConvertsItsLeadersFacingOrKeepsItsOwn)
{
    // GUID 0 stands for no leader: the first entity can lead nobody.
    NewEntity();
    cEntity* leader = NewEntity();
    cTransformComponent* leaderTransform = Add<cTransformComponent>(leader);
    leaderTransform->SetFacingMode(FourFaced);
    cAnimStateComponent* leaderAnim = Add<cAnimStateComponent>(leader);
    // The rotation that gives each facing under the test's camera.
    std::map<int32_t, float> rotationFor;
    // The facings are measured, not assumed, because they depend on the camera: each rotation is
    // set and filed under the facing it produced.
    for (float degrees : {0.0f, 90.0f, 180.0f, -90.0f})
    {
        leaderTransform->SetRotation(degrees, false);
        rotationFor[leaderTransform->GetFacing()] = degrees;
    }
    // Four entries prove that the rotations gave four different facings. With one missing, face()
    // would insert rotation 0 for it through operator[].
    ASSERT_EQ(rotationFor.size(), 4u);
    // Turns the leader and confirms that its own component shows the facing. A failed ASSERT here
    // leaves only the lambda, not the test.
    const auto face = [&](int32_t facing)
    {
        leaderTransform->SetRotation(rotationFor[facing], false);
        ASSERT_EQ(leaderAnim->GetCurrentFacing(), uint32_t(facing));
    };

    cEntity* entity = NewEntity();
    cTransformComponent* own = Add<cTransformComponent>(entity);
    own->SetFacingMode(TwoFaced);
    own->SetRotation(90, false);
    // Taken from the Transform, so the expectations below hold whatever facing 90 degrees gives
    // under this camera.
    const uint32_t ownFacing = uint32_t(own->GetFacing());
    cFollowerComponent* follower = Add<cFollowerComponent>(entity);
    // The leader must face 1 before the follower's component exists, as the first check needs a
    // leader facing that a two-faced follower can't copy.
    face(1);
    follower->FollowSymbol(leader->GetGUID(), HashedString("hand"), {});
    // It had no facing: with its leader facing up it takes its own Transform's.
    cAnimStateComponent* anim = Add<cAnimStateComponent>(entity);
    EXPECT_EQ(anim->GetCurrentFacing(), ownFacing);

    // The order of the steps matters. Leader facings 0 and 2 are copied; 1 and 3 leave the
    // follower as it was, so 1 after 0 gives 0 and 3 after 2 gives 2. The last step shows that it
    // can go back from 2 to 0.
    const struct
    {
        int32_t leaderFacing;
        uint32_t followerFacing;
    } steps[] = {{0, 0}, {1, 0}, {2, 2}, {3, 2}, {0, 0}};
    for (const auto& step : steps)
    {
        face(step.leaderFacing);
        EXPECT_EQ(anim->GetCurrentFacing(), step.followerFacing) << "leader facing " << step.leaderFacing;
    }
    // Its own rotation instead, once asked for.
    anim->SetUseOwnRotation(true);
    // Following the leader would give 2 here, the facing copied in the steps above.
    face(2);
    EXPECT_EQ(anim->GetCurrentFacing(), ownFacing);
}

TEST_F(AnimStateComponentTest, ColoursFromFourScriptNumbers)
{
    // A channel is multiplied by 255, rounded and held to 0..255: 0.001 gives 0.255 and so 0,
    // 0.002 gives 0.51 and so 1, 0.9981 gives 254.52 and so 255, 0.998 gives 254.49 and so 254.
    // Infinities end at the nearer bound, and a NaN becomes 255.
    const struct
    {
        double r, g, b, a;
        // Alpha is the top byte, then blue, green and red: 1, 0.5, 0, 1 packs as FF, 00, 80, FF.
        uint32_t packed;
    } cases[] = {
        {1, 0.5, 0, 1, 0xFF0080FFu},
        {0.001, 0.002, 1.5, -1, 0x00FF0100u},
        {NAN, NAN, NAN, NAN, 0xFFFFFFFFu},
        {-INFINITY, INFINITY, 0.9981, 0.998, 0xFEFFFF00u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnimStateLuaProxy::ColorFromFloats(c.r, c.g, c.b, c.a), c.packed) << c.r << " " << c.a;

    NewScriptAnim(true);
    // In Lua 0/0 is a NaN, which is stored as a full channel and so reads back as 1.0.
    ExpectResults({
        {"a:SetMultColor(0/0, 0, 0, 1) return a:GetMultColor()", "1.0|0.0|0.0|1.0"},
        {"a:SetAddColor(0, 0, 1, 0) return a:GetAddColor()", "0.0|0.0|1.0|0.0"},
        {"a:SetBloom(0.5)", ""},
        {"a:SetScale(1, 1) return a:GetScale()", "1.0|1.0"},
        {"return a:GetHue(), a:GetSaturation(), a:GetBrightness()", "0.0|1.0|1.0"},
    });
    // The first entity has GUID 0, so this finds the one NewScriptAnim just made.
    cAnimStateComponent* anim = Manager().FindEntity(0)->GetAnimStateComponent();
    EXPECT_EQ(anim->GetNode()->mBloomColor, 0x80000000u) << "black with alpha 128";
    EXPECT_FLOAT_EQ(anim->GetNode()->mScale[0], 1.0f / 150.0f);
    // With four numbers, a black colour or a zero alpha stores 0 altogether, unlike the single
    // number above, which keeps its alpha of 128 over black.
    const struct
    {
        const char* code;
        uint32_t bloom;
    } blooms[] = {
        {"a:SetBloom(0, 0, 0, 1)", 0},
        {"a:SetBloom(1, 0, 0, 0)", 0},
        {"a:SetBloom(1, 0, 0, 1)", 0xFF0000FFu},
    };
    for (const auto& b : blooms)
    {
        Run(b.code);
        EXPECT_EQ(anim->GetNode()->mBloomColor, b.bloom) << b.code;
    }
    // Highlights combine with the colours: added and saturated, multiplied and rounded.
    Run("a:SetAddColor(0.5, 0, 0, 0) a:SetHighlightColor(0.75, 0, 0, 0) a:SetMultColor(1, 0.5, 1, 1) "
        "a:SetMultHighlightColor(0.5, 0.5, 1, 1)");
    // Red adds 128 and 191 to 319, which stops at 255. In the product, red is 255 * 128 / 255 =
    // 128 (0x80) and green 128 * 128 / 255 = 64.25, so 64 (0x40).
    EXPECT_EQ(anim->GetNode()->mColorTransform.GetAddColor(), 0x000000FFu);
    EXPECT_EQ(anim->GetNode()->mColorTransform.GetMultColor(), 0xFFFF4080u);
    // No argument and nil both clear a highlight. The plain colours were kept apart from it, so
    // they come back unchanged: red 0x80 added, green 0x80 multiplied.
    Run("a:SetHighlightColor() a:SetMultHighlightColor(nil)");
    EXPECT_EQ(anim->GetNode()->mColorTransform.GetAddColor(), 0x00000080u);
    EXPECT_EQ(anim->GetNode()->mColorTransform.GetMultColor(), 0xFFFF80FFu);
}

// Settings go in through scripts and are read back from the node, which shows where each one lands
// and how out-of-range values are held.
TEST_F(AnimStateComponentTest, RenderSettingsFromScripts)
{
    cAnimStateComponent* anim = NewScriptAnim(true);
    const AnimNode& node = *anim->GetNode();
    ExpectResults({
        {"a:SetFinalOffset(9.7) a:SetSortOrder(2.9) a:SetLayer(3) return a:GetLayer()", "3"},
        {"a:SetIsBGElement(1) a:SetIsFGElement(true) return a:GetIsBGElement(), a:GetIsFGElement()", "false|true"},
        {"a:SetOrientation(2) return a:GetOrientation()", "2.0"},
        {"a:SetRimSize(10) a:SetRimSteps(3) a:SetRimEnabled(true) a:SetBlendMode(6)", ""},
        {"a:SetFadeValues() a:SetSilhouetteMode(2) a:SetSilhouetteColor(1, 0, 0, 1)", ""},
    });
    // A number doesn't pass for a boolean here: the call raises an error, and Run returns its
    // text.
    EXPECT_NE(Run("a:SetShadowEnabled(1)").find("Expected boolean"), std::string::npos);
    // This is the final offset, not the script's layer of 3: 9.7 is held to 7, and -12 further
    // down to -7.
    EXPECT_EQ(node.mLayer, 7);
    // The sort order of 2.9 loses its fraction.
    EXPECT_EQ(node.mPassBias, 2);
    // The size of 10 is held to the largest rim, 0.5.
    EXPECT_FLOAT_EQ(node.mRimSize, 0.5f);
    EXPECT_EQ(node.mRimSteps, 3);
    EXPECT_TRUE(node.mRimEnabled);
    EXPECT_EQ(node.mBlendMode, 6);
    EXPECT_FLOAT_EQ(node.mFadeValues[0], -1024.0f);
    EXPECT_EQ(node.mSilhouetteColor, 0xFF0000FFu);
    // Steps beyond the bound are the bound: one call must not stall every frame, nor overflow the copy count.
    const std::pair<const char*, int32_t> steps[] = {{"16", 16}, {"17", 16}, {"2^31 - 1", 16}, {"1e10", 16},
                                                     {"0", 0},   {"-1", -1}, {"-1e10", INT32_MIN}};
    // Only the top is bounded: 17 becomes 16 while -1 stays -1. Numbers too large for 32 bits are
    // held as well, so 1e10 gives 16 and -1e10 gives INT32_MIN instead of wrapping.
    for (const auto& [value, stored] : steps)
    {
        Run(std::string("a:SetRimSteps(") + value + ")");
        EXPECT_EQ(node.mRimSteps, stored) << value;
    }
    Run("a:SetFinalOffset(-12) a:SetRimSize(0/0)");
    EXPECT_EQ(node.mLayer, -7);
    EXPECT_FLOAT_EQ(node.mRimSize, 0.1f) << "a size that is not a number takes the smallest rim";
    // Overrides by name, and a symbol named by its hash.
    Run("a:OverrideSymbol('body', 'hero', 12345) a:HideLayer('hat') a:ShowLayer('hat')");
    EXPECT_EQ(node.GetSymbolOverrides().at(HashString("body")).mOverrideSymbol.GetHash(), 12345u);
    // Showing a hidden layer removes its entry, so the overrides end empty and don't keep a
    // "shown" one.
    EXPECT_TRUE(node.GetLayerOverrides().empty());
    EXPECT_EQ(Run("return a:BuildHasSymbol('tri'), a:BuildHasSymbol('wing'), a:CompareSymbolBuilds('tri', 'back')"),
              "true|false|true");
}

TEST_F(AnimStateComponentTest, ABuildOverrideKeepsItsBuildLoadedUntilTheComponentGoes)
{
    // The hat is the hero's build under another name, so the name's hash is what tells the two
    // apart below.
    zarntest::BuildFixture hat = animstatetest::HeroBuild();
    hat.name = "hat";
    mData.Write("anim/hat/anim.bin", zarntest::WriteAnimFixture(zarntest::AnimFixture()));
    mData.Write("anim/hat/build.bin", zarntest::WriteBuildFixture(hat));
    // This handle is the test's own reference to the file. It is released once the override
    // exists, leaving the override to keep the build loaded.
    const ResourceHandle hatFile = mManager->Load("anim/hat", true, false);
    ASSERT_NE(hatFile, INVALID_RESOURCE_HANDLE);

    cAnimStateComponent* anim = NewScriptAnim(true);
    Run("a:SetClientsideBuildOverride('winter', 'hero', 'hat') a:PlayAnimation('walk')");
    // The prefab that loaded the hat lets go of it: the override still holds it.
    mManager->Release(hatFile);
    EXPECT_NE(mManager->FindBuild(HashString("hat")), nullptr);
    Tick();
    EXPECT_EQ(anim->GetEffectiveBuild().GetHash(), HashString("hero")) << "the flag is off";
    // The flag switches the override on and off without setting it again. A Tick follows each
    // change before the effective build is read.
    Run("a:SetClientSideBuildOverrideFlag('winter', true)");
    Tick();
    EXPECT_EQ(anim->GetEffectiveBuild().GetHash(), HashString("hat"));
    Run("a:SetClientSideBuildOverrideFlag('winter', false)");
    Tick();
    EXPECT_EQ(anim->GetEffectiveBuild().GetHash(), HashString("hero"));

    // Retiring the entity and ticking takes the component away. The test's own handle is already
    // released, so a build still found here would mean that the override had kept its reference.
    Run("e:Retire()");
    Tick();
    EXPECT_EQ(mManager->FindBuild(HashString("hat")), nullptr) << "the last reference went with the component";
}

// Checks the debug text before and after an animation plays, then the values scripts get from the
// entity.
TEST_F(AnimStateComponentTest, DebugLinesAndTheEntitysAnimStateData)
{
    cAnimStateComponent* anim = NewScriptAnim(true);
    StringBuilder builder(0);
    anim->GetDebugString(builder);
    EXPECT_NE(std::string(builder.GetText()).find(" Anim missing! "), std::string::npos) << builder.GetText();
    Run("a:PlayAnimation('walk') a:SetFrame(2)");
    // A fresh builder, so the "Anim missing!" text of the first call can't mix with this one.
    StringBuilder playing(0);
    anim->GetDebugString(playing);
    EXPECT_NE(std::string(playing.GetText()).find("anim/hero:walk Frame: 2/10 Facing: 0:right"), std::string::npos)
        << playing.GetText();
    // The entity's own two values, the Transform's nine and the AnimState's six.
    EXPECT_EQ(Run("return select('#', e:GetAnimStateData())"), "17");
    // The entity's and the Transform's values take places 1 to 11, so select(12, ...) starts at
    // the first of the AnimState's six.
    EXPECT_EQ(Run("return select(12, e:GetAnimStateData())"), "hero_bank|walk|2|0|1.0|1.0");
}

} // namespace
