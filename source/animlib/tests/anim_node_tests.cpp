// The animation node over folders on disk: the overrides and their flag bits, followers, the references it
// keeps on what it draws, and what it queues on the batcher in each render pass (the symbol draws, their
// order, copies and instance data).

#include "animlib/anim_manager.h"
#include "animlib/anim_node.h"
#include "animlib/anim_optimization.h"
#include "animlib/fast_anims.h"
#include "animlib/tests/stub_anim_node_host.h"
#include "game/render/partitioned_scene_graph_node.h"
#include "game/render/tests/fixed_box_node.h"
#include "mathlib/color_transform.h"
#include "renderlib/tests/renderer_fixture.h"
#include "renderlib/texture_manager.h"
#include "support/anim_fixtures.h"
#include "support/test_support.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/half_float.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace zarntest;
using renderertest::TestRenderer;

const char* const kBankName = "hero_bank";
const uint32_t kBankHash = HashString(kBankName);

// A translation by x of the element's matrix, in half-float friendly numbers.
AnimFixtureElement Element(const char* symbol, const char* layer, float x)
{
    AnimFixtureElement element;
    element.symbol = HashString(symbol);
    element.layer = HashString(layer);
    element.transform[4] = x;
    return element;
}

BuildFixture TwoSymbolBuild(const std::string& name, const char* first, const char* second)
{
    BuildFixture build;
    build.name = name;
    std::vector<uint32_t> hashes{HashString(first), HashString(second)};
    std::sort(hashes.begin(), hashes.end());
    for (size_t s = 0; s < hashes.size(); ++s)
    {
        BuildFixtureSymbol symbol;
        symbol.hash = hashes[s];
        BuildFixtureFrame frame;
        frame.duration = 100;
        frame.firstVertex = uint32_t(6 * s);
        frame.vertexCount = 6;
        symbol.frames.push_back(frame);
        build.symbols.push_back(symbol);
        for (int v = 0; v < 6; ++v)
            build.vertices.push_back(BuildFixtureVertex{float(v), float(s), 0.0f, 0.5f, 0.5f, 0.0f});
    }
    return build;
}

class AnimNodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Plain builds (the program itself starts at level 2).
        SetAnimOptimizationLevel(0);
        ASSERT_GT(zarn::MountDirectory(mData.Str().c_str(), "", false), 0);
        ASSERT_TRUE(mRenderer.InitializeOffMainThread());
        mTrans = mRenderer.CreateTextureFromMemory(0, nullptr, AnimManager::kTransTextureName);
        mManager = std::make_unique<AnimManager>(&mRenderer);
        mBatcher = std::make_unique<FastAnims>(&mRenderer, -1, mManager.get());
        mHost.mManager = mManager.get();
        mHost.mRenderer = &mRenderer;
        mHost.mBatcher = mBatcher.get();

        // The frame lists the head first: elements are drawn from the last to the first.
        AnimFixture hero;
        AnimFixtureAnim idle;
        idle.name = "idle";
        idle.bank = kBankHash;
        AnimFixtureFrame frame;
        frame.elements = {Element("head", "head", 20.0f), Element("body", "torso", 10.0f)};
        idle.frames.push_back(frame);
        hero.anims.push_back(idle);
        // The head tinted by a colour of its own, the body without one.
        AnimFixtureAnim tinted = idle;
        tinted.name = "tinted";
        tinted.frames[0].elements[0].mult[2] = 0.5f;
        tinted.frames[0].elements[0].add[3] = 0.25f;
        hero.anims.push_back(tinted);
        // Frames of boxes apart, off centre, one of them flat.
        AnimFixtureAnim walk = idle;
        walk.name = "walk";
        walk.frames.assign(3, frame);
        walk.frames[0].x = 3.0f;
        walk.frames[0].y = -7.5f;
        walk.frames[1].w = 24.0f;
        walk.frames[1].h = 0.0f;
        walk.frames[2].x = -12.25f;
        walk.frames[2].h = 40.0f;
        hero.anims.push_back(walk);
        mData.Write("anim/hero/anim.bin", WriteAnimFixture(hero));
        mData.Write("anim/hero/build.bin", WriteBuildFixture(TwoSymbolBuild("hero", "body", "head")));

        AnimFixture hat;
        AnimFixtureAnim sway;
        sway.name = "sway";
        sway.bank = kBankHash;
        AnimFixtureFrame hatFrame;
        hatFrame.elements = {Element("brim", "hat", 2.0f)};
        sway.frames.push_back(hatFrame);
        hat.anims.push_back(sway);
        mData.Write("anim/hat/anim.bin", WriteAnimFixture(hat));
        mData.Write("anim/hat/build.bin", WriteBuildFixture(TwoSymbolBuild("hat", "brim", "crown")));

        mHero = mManager->Load("anim/hero", true, false);
        mHat = mManager->Load("anim/hat", true, false);
        ASSERT_NE(mHero, INVALID_RESOURCE_HANDLE);
        ASSERT_NE(mHat, INVALID_RESOURCE_HANDLE);
    }
    void TearDown() override
    {
        mNodes.clear();
        mManager->Release(mHero);
        mManager->Release(mHat);
        mBatcher->Shutdown();
        mBatcher.reset();
        mManager.reset();
        mRenderer.GetTextureManager()->Release(mTrans);
    }

    AnimNode& MakeNode(const char* anim = "idle", const char* build = "hero")
    {
        mNodes.push_back(std::make_unique<AnimNode>(nullptr, &mHost, HashedString()));
        AnimNode& node = *mNodes.back();
        node.SetAnimation(HashedString(anim), HashedString(kBankName), HashedString(build), 8, false);
        return node;
    }
    // Draws the node in the pass and gives the x translations of the queued instances, in queue order.
    std::vector<float> Draw(AnimNode& node, int32_t pass)
    {
        mHost.mPass = pass;
        const uint32_t before = mBatcher->GetQueuedDraws();
        node.Render(nullptr, zarn::Matrix4(), SceneRenderView(), nullptr, 0, 0, false);
        std::vector<float> xs;
        for (uint32_t i = before; i < mBatcher->GetQueuedDraws(); ++i)
            xs.push_back(mBatcher->GetInstanceData(i)[0][3]);
        return xs;
    }
    // Draws the node's two elements in the primary pass and checks each instance's colour matrix: the element's
    // own colour, times between(element) when given, times the node's, to the bit.
    void ExpectElementColoursTimes(AnimNode& node, const std::function<zarn::Matrix4(const AnimElement&)>& between)
    {
        ASSERT_EQ(Draw(node, 3), (std::vector<float>{10.0f, 20.0f}));
        const AnimFrame* frame = node.GetCurrentFrame();
        ASSERT_NE(frame, nullptr);
        const zarn::Matrix4 nodeColor = node.mColorTransform.GetMatrix();
        for (uint32_t draw = 0; draw < 2; ++draw)
        {
            const AnimElement& element = frame->mElements[1 - draw];
            cColorTransform own;
            own.SetAddColor(element.mAddColour);
            own.SetMultColor(element.mMultColour);
            zarn::Matrix4 shifted = own.GetMatrix();
            if (between)
                zarn::Matrix4::Multiply(shifted, own.GetMatrix(), between(element));
            zarn::Matrix4 expected;
            zarn::Matrix4::Multiply(expected, shifted, nodeColor);
            EXPECT_EQ(std::memcmp(&mBatcher->GetInstanceData(draw)[2], &expected, sizeof(expected)), 0) << draw;
        }
    }
    bool Logged(const std::string& text) const
    {
        for (const std::string& line : mLog.Lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    systemlibtest::MainLogCapture mLog;
    TempDir mData;
    TestRenderer mRenderer;
    ResourceHandle mTrans = -1;
    std::unique_ptr<AnimManager> mManager;
    std::unique_ptr<FastAnims> mBatcher;
    animtest::StubAnimNodeHost mHost;
    ResourceHandle mHero = -1;
    ResourceHandle mHat = -1;
    std::vector<std::unique_ptr<AnimNode>> mNodes;
};

TEST_F(AnimNodeTest, ThePrimaryPassAddsTheElementsFromLastToFirstAndSkipsHiddenLayers)
{
    AnimNode& node = MakeNode();
    ASSERT_NE(node.GetCurrentAnim(), nullptr);
    ASSERT_NE(node.GetCurrentBuild(), nullptr);
    EXPECT_EQ(Draw(node, 3), (std::vector<float>{10.0f, 20.0f})) << "body, then head";
    EXPECT_EQ(mHost.mInterfaceFlushes, 1) << "the interface batch goes first";
    node.HideLayer(HashedString("head"));
    EXPECT_EQ(Draw(node, 3), (std::vector<float>{10.0f}));
    node.ShowLayer(HashedString("head"));
    node.HideSymbol(HashedString("body"));
    EXPECT_EQ(Draw(node, 3), (std::vector<float>{20.0f}));

    uint32_t depths[7];
    mBatcher->GetStackDepths(depths);
    for (uint32_t depth : depths)
        EXPECT_EQ(depth, 1u) << "every push is popped";
    EXPECT_EQ(mRenderer.GetTexture(0).mHandle, node.GetCurrentBuild()->mTextures[0]) << "the build's textures bound";
}

TEST_F(AnimNodeTest, PassesDrawTheirCopiesOnlyWhenTheNodeTakesPartInThem)
{
    const struct
    {
        const char* name;
        int32_t pass;
        void (*setup)(AnimNode&);
        size_t draws;
        // Whether the node says, as it is collected, that it may draw in the pass.
        bool asked = draws > 0;
    } cases[] = {
        {"no shadow", 0, [](AnimNode&) {}, 0},
        {"shadow", 0, [](AnimNode& n) { n.mShadowEnabled = true; }, 2},
        {"no rim", 1, [](AnimNode&) {}, 0},
        {"rim steps 3: four copies", 1,
         [](AnimNode& n)
         {
             n.mRimEnabled = true;
             n.mRimSteps = 3;
         },
         8},
        {"silhouette mode 1 is drawn in the primary pass only", 2, [](AnimNode& n) { n.mSilhouetteMode = 1; }, 0},
        {"silhouette mode 2", 2, [](AnimNode& n) { n.mSilhouetteMode = 2; }, 2},
        {"opaque", 3, [](AnimNode&) {}, 2},
        {"translucent: stencil, then colour", 3, [](AnimNode& n) { n.mColorTransform.SetMultColor(0x80FFFFFFu); }, 4},
        {"translucent shadows draw once", 0,
         [](AnimNode& n)
         {
             n.mShadowEnabled = true;
             n.mColorTransform.SetMultColor(0x80FFFFFFu);
         },
         2},
        {"drawn by its leader", 3, [](AnimNode& n) { n.mDrawnByLeader = true; }, 0},
        {"a frame the animation does not have", 3, [](AnimNode& n) { n.SetFrameIndex(5); }, 0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        mBatcher->Flush();
        AnimNode& node = MakeNode();
        c.setup(node);
        const auto asked = [&node](int32_t pass)
        {
            SceneRenderItem item;
            item.mDrawnPasses = node.GetDrawnPasses();
            return item.DrawsIn(pass);
        };
        EXPECT_EQ(Draw(node, c.pass).size(), c.draws);
        EXPECT_EQ(asked(c.pass), c.asked);
        // No pass the node draws in is left out of its answer.
        for (int32_t pass = 0; pass < 4; ++pass)
            EXPECT_TRUE(Draw(node, pass).empty() || asked(pass)) << "pass " << pass;
    }
}

// A shadow's instances carry the second matrix, the world times the node's scale times the element, to the bit;
// every other pass leaves the second matrix stack's own entry, the identity.
TEST_F(AnimNodeTest, OnlyShadowsCarryTheSecondMatrix)
{
    const int32_t passes[] = {0, 1, 2, 3};
    for (const uint32_t facing : {0u, 8u})
        for (const int32_t pass : passes)
        {
            SCOPED_TRACE(testing::Message() << "facing " << facing << ", pass " << pass);
            AnimNode& node = MakeNode();
            node.SetAnimation(HashedString("idle"), HashedString(kBankName), HashedString("hero"), facing, false);
            node.SetScale(1.5f, 2.5f);
            node.mShadowEnabled = true;
            node.mRimEnabled = true;
            node.mSilhouetteMode = 2;
            zarn::Matrix4 world;
            zarn::Matrix4::MakeScaleTranslation(world, {2.0f, 0.5f, 3.0f}, {4.0f, -1.0f, 7.25f});
            mHost.mPass = pass;
            const uint32_t before = mBatcher->GetQueuedDraws();
            node.Render(nullptr, world, SceneRenderView(), nullptr, 0, 0, false);
            const AnimFrame* frame = node.GetCurrentFrame();
            ASSERT_NE(frame, nullptr);
            const uint32_t elements = frame->mElementCount;
            ASSERT_GE(mBatcher->GetQueuedDraws() - before, elements);
            zarn::Matrix4 worldScale;
            zarn::Matrix4::Multiply(worldScale, world, node.ScaleMatrix(world, 2.5f));
            for (uint32_t i = 0; i < elements; ++i)
            {
                zarn::Matrix4 expected;
                if (pass == 0)
                    zarn::Matrix4::Multiply(expected, worldScale, AnimElementMatrix(frame->mElements[elements - 1 - i]));
                EXPECT_EQ(std::memcmp(&mBatcher->GetInstanceData(before + i)[4], &expected, sizeof(expected)), 0)
                    << "element " << i;
            }
            mBatcher->Flush();
        }
}

// Each instance's colour matrix is its element's colour times the node's, to the bit, whether or not the
// element has a colour of its own.
TEST_F(AnimNodeTest, AnInstanceColourIsTheElementsColourTimesTheNodes)
{
    AnimNode& node = MakeNode("tinted");
    node.mColorTransform.SetMultColor(0xFFA08060u);
    node.mColorTransform.SetHue(0.3f);
    node.mColorTransform.SetSaturation(0.7f);
    ExpectElementColoursTimes(node, nullptr);
    const AnimFrame* frame = node.GetCurrentFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_NE(frame->mElements[0].mMultColour, 0xFFFFFFFFu) << "the head has a colour of its own";
    EXPECT_EQ(frame->mElements[1].mMultColour, 0xFFFFFFFFu);
    EXPECT_EQ(frame->mElements[1].mAddColour, 0u);
}

// A colour shift of a symbol whose element has a colour of its own comes between the two: element, then shift,
// then node, to the bit.
TEST_F(AnimNodeTest, ASymbolsColourShiftComesBetweenItsElementsColourAndTheNodes)
{
    AnimNode& node = MakeNode("tinted");
    node.mColorTransform.SetMultColor(0xFFA08060u);
    node.SetSymbolColorShift(HashedString("head"), 0.2f, 0.6f, 1.3f);
    node.SetSymbolColorShift(HashedString("body"), 0.7f, 1.0f, 0.9f);
    ExpectElementColoursTimes(node,
                              [&](const AnimElement& element)
                              {
                                  cColorTransform shift = node.GetSymbolOverrides().at(element.mSymbol).mColorShift;
                                  return shift.GetMatrix();
                              });
}

TEST_F(AnimNodeTest, TheRimCopiesFadeToBlackAndTakeTheSharedStencilReference)
{
    AnimNode& node = MakeNode();
    node.mRimEnabled = true;
    node.mRimSteps = 3;
    node.mRimColor = 0xFF0000FFu;
    const int32_t before = AnimNode::GetRimStencilCounter();
    Draw(node, 1);
    EXPECT_EQ(AnimNode::GetRimStencilCounter(), before + 1 >= 256 ? 51 : before + 1);
    // Row 0 of slot 3 holds the colour parameters of each instance: two elements per copy.
    const float expectedRed[4] = {255.0f / 255.0f, 255.0f * 2.0f / (4.0f * 255.0f), 255.0f * 1.0f / (4.0f * 255.0f),
                                  0.0f};
    for (uint32_t copy = 0; copy < 4; ++copy)
        EXPECT_FLOAT_EQ(mBatcher->GetInstanceData(copy * 2)[3][0], expectedRed[copy]) << copy;
    int32_t function = 0, reference = 0, mask = 0;
    mRenderer.GetStencilFunc(function, reference, mask);
    EXPECT_EQ(function, 8) << "the stencil is switched off again";
}

TEST_F(AnimNodeTest, TheOverrideBitsFollowTheirSetters)
{
    AnimNode& node = MakeNode();
    const HashedString head("head");
    node.HideLayer(head);
    node.SetLayerBloom(head, 0xFF00FF00u);
    node.ShowLayer(head);
    ASSERT_EQ(node.GetLayerOverrides().count(head.GetHash()), 1u) << "the bloom keeps the entry";
    EXPECT_EQ(node.GetLayerOverrides().at(head.GetHash()).mFlags, AnimOverride_Bloom);
    node.SetLayerBloom(head, 0x00FFFFFFu);
    EXPECT_EQ(node.GetLayerOverrides().count(head.GetHash()), 0u) << "alpha 0 clears the last bit";
    node.HideLayer(head);
    node.ShowLayer(head);
    EXPECT_TRUE(node.GetLayerOverrides().empty());
    node.SetLayerLightOverride(head, 0.0f);
    EXPECT_TRUE(node.GetLayerOverrides().empty()) << "clearing creates nothing";

    const HashedString body("body");
    node.SetSymbolColorShift(body, 0.25f, 1.0f, 1.0f);
    EXPECT_EQ(node.GetSymbolOverrides().at(body.GetHash()).mFlags, AnimOverride_ColorShift);
    node.SetSymbolBloom(body, 0xFF0000FFu);
    node.SetSymbolColorShift(body, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(node.GetSymbolOverrides().at(body.GetHash()).mFlags, AnimOverride_Bloom) << "identity clears bit 4";
    node.SetSymbolMultColor(body, 0xFFFFFF80u);
    EXPECT_EQ(node.GetSymbolOverrides().at(body.GetHash()).mFlags, AnimOverride_Bloom | AnimOverride_ColorShift);
    EXPECT_EQ(node.GetSymbolBuild(body.GetHash()), node.GetCurrentBuild());
}

TEST_F(AnimNodeTest, ASymbolOverrideDrawsTheOtherBuildAndAMissingOneStillDrawsTheFollowers)
{
    AnimNode& node = MakeNode();
    node.AddSymbolOverride(HashedString("head"), HashedString("hat"), HashedString("crown"));
    Build* hat = mManager->FindBuild(HashString("hat"));
    ASSERT_NE(hat, nullptr);
    EXPECT_EQ(node.GetSymbolBuild(HashString("head")), hat);
    const BuildFrame* frame = nullptr;
    bool overridden = false;
    EXPECT_EQ(node.GetSymbolFrame(HashString("head"), 0, frame, overridden), hat);
    EXPECT_TRUE(overridden);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame, hat->FindSymbolFrame(HashString("crown"), 0));
    EXPECT_EQ(Draw(node, 3).size(), 2u);

    AnimNode& follower = MakeNode("sway", "hat");
    node.AddSymbolOverride(HashedString("body"), HashedString("missing"), HashedString("crown"));
    node.AttachFollower(&follower, HashedString("body"), zarn::Vector3(0.0f, 0.0f, 0.0f));
    follower.mDrawnByLeader = true;
    EXPECT_TRUE(Draw(follower, 3).empty()) << "a node drawn by its leader adds nothing itself";
    // The body draws nothing, its follower's brim lands at the body's place plus its own, then the head.
    EXPECT_EQ(Draw(node, 3), (std::vector<float>{12.0f, 20.0f}));
}

TEST_F(AnimNodeTest, FollowersMoveBetweenSymbolsAndLeaveTheirLeaderWhenTheyGo)
{
    AnimNode& leader = MakeNode();
    auto follower = std::make_unique<AnimNode>(nullptr, &mHost, HashedString());
    follower->SetAnimation(HashedString("sway"), HashedString(kBankName), HashedString("hat"), 8, false);
    leader.AttachFollower(follower.get(), HashedString("head"), zarn::Vector3(1.0f, 0.0f, 0.0f));
    leader.AttachFollower(follower.get(), HashedString("body"), zarn::Vector3(2.0f, 0.0f, 0.0f));
    EXPECT_EQ(leader.GetSymbolFollowers().count(HashString("head")), 0u) << "moved off the first symbol";
    leader.AttachFollower(follower.get(), HashedString("body"), zarn::Vector3(3.0f, 0.0f, 0.0f));
    ASSERT_EQ(leader.GetSymbolFollowers().at(HashString("body")).mFollowers.size(), 1u);
    EXPECT_EQ(leader.GetSymbolFollowers().at(HashString("body")).mFollowers[0].mOffset.x, 3.0f);
    EXPECT_EQ(follower->mFollowedSymbol.GetHash(), HashString("body"));
    follower.reset();
    EXPECT_TRUE(leader.GetSymbolFollowers().empty()) << "a node that goes leaves its leader";
    EXPECT_EQ(Draw(leader, 3).size(), 2u);
}

TEST_F(AnimNodeTest, EveryFrameDrawnIsCountedWithThePrimaryPassApartUntilTheReset)
{
    AnimNode& leader = MakeNode();
    AnimNode& follower = MakeNode("sway", "hat");
    follower.mDrawnByLeader = true;
    leader.AttachFollower(&follower, HashedString("body"), zarn::Vector3(0.0f, 0.0f, 0.0f));
    leader.mRimEnabled = true;
    leader.mRimSteps = 3;
    mBatcher->ResetStatistics();

    const struct
    {
        const char* name;
        AnimNode* node;
        int32_t pass;
        uint32_t frames;
        uint32_t primary;
    } steps[] = {
        {"the leader and its follower", &leader, 3, 2, 2},
        {"a node drawn by its leader counts nothing itself", &follower, 3, 2, 2},
        {"four rim copies of both", &leader, 1, 10, 2},
        {"no shadow pass", &leader, 0, 10, 2},
    };
    for (const auto& step : steps)
    {
        Draw(*step.node, step.pass);
        EXPECT_EQ(mBatcher->GetStatistics().mFrameDraws, step.frames) << step.name;
        EXPECT_EQ(mBatcher->GetStatistics().mPrimaryFrameDraws, step.primary) << step.name;
    }
    mBatcher->ResetStatistics();
    EXPECT_EQ(mBatcher->GetStatistics().mFrameDraws, 0u);
    EXPECT_EQ(mBatcher->GetStatistics().mPrimaryFrameDraws, 0u);
}

TEST_F(AnimNodeTest, NestedFollowersStopBeforeTheBatcherStacksRunOut)
{
    AnimNode& leader = MakeNode("sway", "hat");
    AnimNode* previous = &leader;
    for (int i = 0; i < 20; ++i)
    {
        AnimNode& next = MakeNode("sway", "hat");
        next.mDrawnByLeader = true;
        previous->AttachFollower(&next, HashedString("brim"), zarn::Vector3(1.0f, 0.0f, 0.0f));
        previous = &next;
    }
    const std::vector<float> xs = Draw(leader, 3);
    EXPECT_EQ(xs.size(), size_t(AnimNode::kMaxFollowerDepth + 1));
    EXPECT_FALSE(Logged("Assert failure")) << "no push was refused";
}

TEST_F(AnimNodeTest, TheNodeKeepsTheFilesItDrawsUntilItLetsGo)
{
    AnimNode& node = MakeNode();
    node.AddSymbolOverride(HashedString("head"), HashedString("hat"), HashedString("crown"));
    mManager->Release(mHero);
    mManager->Release(mHat);
    EXPECT_NE(mManager->GetResource(mHero), nullptr) << "the node still draws it";
    EXPECT_NE(mManager->GetResource(mHat), nullptr);
    EXPECT_EQ(Draw(node, 3).size(), 2u);
    node.ClearSymbolFlags(HashString("head"), AnimOverride_Symbol);
    EXPECT_EQ(mManager->GetResource(mHat), nullptr) << "the override went, and its file with it";
    mNodes.clear();
    EXPECT_EQ(mManager->GetResource(mHero), nullptr);
    mHero = mHat = INVALID_RESOURCE_HANDLE;
}

TEST_F(AnimNodeTest, BoundsAndScaleFollowTheFacing)
{
    AnimNode& node = MakeNode();
    zarn::Matrix4 world;
    zarn::Matrix4::MakeScaleXYZ(world, 2.0f, 3.0f, 1.0f);
    node.SetScale(5.0f, 5.0f);
    const zarn::Matrix4 flat = node.ScaleMatrix(world, 5.0f);
    EXPECT_EQ(flat[0], 2.0f) << "facing 8 takes no node scale";
    EXPECT_EQ(flat[5], -3.0f);
    node.SetAnimation(HashedString("idle"), HashedString(kBankName), HashedString("hero"), 0, false);
    const zarn::Matrix4 faced = node.ScaleMatrix(world, 5.0f);
    EXPECT_EQ(faced[0], 10.0f);
    EXPECT_EQ(faced[5], -15.0f);
    const zarn::AABB bounds = node.ComputeBounds(zarn::Matrix4(), zarn::Matrix4());
    EXPECT_LT(bounds.min.x, bounds.max.x);
    node.SetFrameIndex(3);
    zarn::Matrix4 at;
    zarn::Matrix4::MakeTranslationXYZ(at, 4.0f, 5.0f, 6.0f);
    const zarn::AABB none = node.ComputeBounds(at, zarn::Matrix4());
    EXPECT_EQ(none.min.x, 4.0f) << "a point box without a frame";
    EXPECT_EQ(none.max.z, 6.0f);
}

// A build of "body" and "head" whose symbols each have two frames (the second from secondFrameAt on) over
// vertices of their own, after `lead` vertices no frame draws, marked by base so that two such builds stream
// different vertices.
BuildFixture KeptTwoFrameBuild(const std::string& name, float base, uint32_t secondFrameAt, uint32_t lead)
{
    BuildFixture build;
    build.name = name;
    std::vector<uint32_t> hashes{HashString("body"), HashString("head")};
    std::sort(hashes.begin(), hashes.end());
    uint32_t vertex = lead;
    build.vertices.resize(lead);
    for (uint32_t hash : hashes)
    {
        BuildFixtureSymbol symbol;
        symbol.hash = hash;
        for (uint32_t f = 0; f < 2; ++f)
        {
            BuildFixtureFrame frame;
            frame.frameNumber = f == 0 ? 0 : secondFrameAt;
            frame.duration = f == 0 ? secondFrameAt : 100;
            frame.firstVertex = vertex;
            frame.vertexCount = f == 0 ? 3 : 6;
            for (uint32_t v = 0; v < frame.vertexCount; ++v)
                build.vertices.push_back(BuildFixtureVertex{base + float(vertex + v), float(hash % 97), 0.0f, 0.5f, 0.5f, 0.0f});
            vertex += frame.vertexCount;
            symbol.frames.push_back(frame);
        }
        build.symbols.push_back(symbol);
    }
    return build;
}

// What one draw of a node left on the batcher: the instance data of every draw it queued, then the streamed
// vertices of the flush.
struct KeptDrawRecord
{
    std::vector<uint8_t> instances;
    std::vector<uint8_t> vertices;
    uint32_t adds = 0;
    uint32_t bloomDraws = 0;
    bool operator==(const KeptDrawRecord&) const = default;
};

// The draws a node makes from what its elements keep are those of the lookups made afresh, after every change of
// what the kept values depend on: the frame shown, the build, a symbol drawn from another build, the element's
// transform, the node's colour and bloom, and a build read again from disk.
TEST_F(AnimNodeTest, KeptLookupsDrawWhatFreshLookupsDrawAfterEveryChange)
{
    AnimFixture two;
    AnimFixtureAnim walk;
    walk.name = "walk";
    walk.bank = kBankHash;
    for (uint32_t f = 0; f < 3; ++f)
    {
        AnimFixtureFrame frame;
        frame.elements = {Element("head", "head", 20.0f + float(f)), Element("body", "torso", 10.0f)};
        // Frame 1 shows each symbol's second frame; frames 0 and 2 the first.
        frame.elements[0].symbolFrame = f == 1 ? 1 : 0;
        frame.elements[1].symbolFrame = f == 1 ? 1 : 0;
        walk.frames.push_back(frame);
    }
    two.anims.push_back(walk);
    mData.Write("anim/walker/anim.bin", WriteAnimFixture(two));
    mData.Write("anim/walker/build.bin", WriteBuildFixture(KeptTwoFrameBuild("walker", 0.0f, 1, 0)));
    mData.Write("anim/other/build.bin", WriteBuildFixture(KeptTwoFrameBuild("other", 500.0f, 1, 4)));
    const ResourceHandle walker = mManager->Load("anim/walker", true, false);
    const ResourceHandle other = mManager->Load("anim/other", true, false);
    ASSERT_NE(walker, INVALID_RESOURCE_HANDLE);
    ASSERT_NE(other, INVALID_RESOURCE_HANDLE);

    // A batcher whose flush streams its vertices (the fixture's has no layout), so that the draws' vertex ranges
    // are compared too.
    FastAnims streaming(&mRenderer, mBatcher->GetVertexDescription(), mManager.get());
    mHost.mBatcher = &streaming;
    AnimNode& node = MakeNode("walk", "walker");
    // A second node of the same animation and another build, drawn between: each element keeps one build's answer.
    AnimNode& neighbour = MakeNode("walk", "other");
    ASSERT_NE(node.GetCurrentFrame(), nullptr);
    ASSERT_NE(neighbour.GetCurrentFrame(), nullptr);

    const auto record = [&](AnimNode& drawn, bool kept)
    {
        AnimNode::SetKeptLookups(kept);
        mHost.mPass = 3;
        streaming.ResetStatistics();
        drawn.Render(nullptr, zarn::Matrix4(), SceneRenderView(), nullptr, 0, 0, false);
        KeptDrawRecord out;
        for (uint32_t i = 0; i < streaming.GetQueuedDraws(); ++i)
        {
            const auto* bytes = reinterpret_cast<const uint8_t*>(streaming.GetInstanceData(i));
            out.instances.insert(out.instances.end(), bytes, bytes + FastAnims::kSlotsPerDraw * sizeof(zarn::Matrix4));
        }
        const size_t streamed = size_t(streaming.GetQueuedVertices());
        streaming.Flush();
        if (streaming.GetStreamedVertices() != nullptr)
            out.vertices.assign(streaming.GetStreamedVertices(),
                                streaming.GetStreamedVertices() + streamed * streaming.GetStreamStride());
        out.adds = streaming.GetStatistics().mAdds;
        out.bloomDraws = streaming.GetStatistics().mBloomDraws;
        AnimNode::SetKeptLookups(true);
        return out;
    };

    const struct
    {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"the first draw", [] {}},
        {"the next frame, of the symbols' second frames", [&] { node.SetFrameIndex(1); }},
        {"the frame after, of the first frames again", [&] { node.SetFrameIndex(2); }},
        {"another build", [&] { node.SetAnimation(HashedString("walk"), HashedString(kBankName), HashedString("other"), 8, false); }},
        {"the first build again", [&] { node.SetAnimation(HashedString("walk"), HashedString(kBankName), HashedString("walker"), 8, false); }},
        {"the head drawn from the hat", [&] { node.AddSymbolOverride(HashedString("head"), HashedString("hat"), HashedString("crown")); }},
        {"another symbol of the hat", [&] { node.AddSymbolOverride(HashedString("head"), HashedString("hat"), HashedString("brim")); }},
        {"the head's own symbol again", [&] { node.ClearSymbolFlags(HashString("head"), AnimOverride_Symbol); }},
        {"the body's transform changed in place",
         [&]
         {
             const AnimFrame* frame = node.GetCurrentFrame();
             frame->mElements[1].mTransform[4] = zarn::FloatToHalf(-3.5f);
             frame->mElements[1].mTransform[0] = zarn::FloatToHalf(0.75f);
         }},
        // The body goes on without a colour of its own: its draws take the node's colour, the head's its own times it.
        {"the head tinted in place",
         [&]
         {
             const AnimFrame* frame = node.GetCurrentFrame();
             frame->mElements[0].mMultColour = 0xFF80C0FFu;
             frame->mElements[0].mAddColour = 0x00102030u;
         }},
        // Translucent: a node's bloom matrix shows its colour's alpha column.
        {"a colour of the node's own", [&] { node.mColorTransform.SetMultColor(0xC080A0C0u); }},
        {"a black bloom", [&] { node.mBloomColor = 0x80000000u; }},
        {"the colour back to none under the black bloom", [&] { node.mColorTransform.SetMultColor(0xFFFFFFFFu); }},
        {"a bloom of a colour", [&] { node.mBloomColor = 0xFF2040FFu; }},
        {"the build read again with its second frames elsewhere",
         [&]
         {
             node.SetFrameIndex(1);
             mData.Write("anim/walker/build.bin", WriteBuildFixture(KeptTwoFrameBuild("walker", 1000.0f, 1, 2)));
             mManager->HotReload(true);
             node.ReloadResources();
             neighbour.ReloadResources();
         }},
        {"and again with frame 1 still in its first frames",
         [&]
         {
             mData.Write("anim/walker/build.bin", WriteBuildFixture(KeptTwoFrameBuild("walker", 2000.0f, 2, 0)));
             mManager->HotReload(true);
             node.ReloadResources();
             neighbour.ReloadResources();
         }},
        // Last, as no step reloads it: the follower's elements take its colour, not the leader's.
        {"a follower of a colour of its own on the body",
         [&]
         {
             AnimNode& hat = MakeNode("sway", "hat");
             hat.mColorTransform.SetMultColor(0xFF8040C0u);
             node.AttachFollower(&hat, HashedString("body"), zarn::Vector3(1.0f, 2.0f, 0.0f));
         }},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        step.change();
        // Kept first, so that what it keeps comes from the step before and the neighbour's draws; both ways the
        // instance matrices may go out (the kept draws make the node's products in the instance data's layout).
        for (const bool transposed : {false, true})
        {
            SCOPED_TRACE(transposed ? "transposed" : "as they stand");
            streaming.SetTransposeMatrices(transposed);
            const KeptDrawRecord kept = record(node, true);
            record(neighbour, true);
            const KeptDrawRecord fresh = record(node, false);
            EXPECT_FALSE(kept.instances.empty());
            EXPECT_FALSE(kept.vertices.empty());
            EXPECT_TRUE(kept == fresh);
            EXPECT_TRUE(record(node, true) == fresh) << "drawn again from what it kept now";
        }
        streaming.SetTransposeMatrices(false);
    }
    mNodes.clear();
    streaming.Shutdown();
    mHost.mBatcher = mBatcher.get();
    mManager->Release(walker);
    mManager->Release(other);
}

// A build freed and another made at its very address, or a build whose symbols are allocated again, does not
// answer from what was kept of the one before.
TEST(KeptSymbolFrames, AnswerOnlyForTheBuildSymbolAndFrameTheyWereAskedOf)
{
    const uint32_t hashes[2] = {10, 20};
    // Symbol h has a frame at 0 lasting `split` frames, and one from `split` on.
    const auto fill = [&](Build& build, uint32_t split, uint32_t vertexBase)
    {
        build.AllocateSymbols(2, 4);
        for (uint32_t s = 0; s < 2; ++s)
        {
            BuildSymbol& symbol = build.mSymbols[s];
            symbol.mName = hashes[s];
            symbol.mFrames = &build.mFrames[s * 2];
            symbol.mFrameCount = 2;
            symbol.mFrames[0].mFrameNumber = 0;
            symbol.mFrames[0].mDuration = split;
            symbol.mFrames[0].mFirstVertex = vertexBase + s * 10;
            symbol.mFrames[1].mFrameNumber = split;
            symbol.mFrames[1].mDuration = 100;
            symbol.mFrames[1].mFirstVertex = vertexBase + s * 10 + 5;
        }
    };
    const auto frameOf = [](const BuildFrame* frame) { return frame != nullptr ? int64_t(frame->mFirstVertex) : -1; };

    std::optional<Build> build;
    build.emplace(nullptr);
    const Build* const address = &*build;
    fill(*build, 2, 0);
    KeptSymbolFrame kept;
    const struct
    {
        const char* name;
        uint32_t symbol;
        uint32_t frame;
        std::function<void()> change;
    } asks[] = {
        {"first ask", 10, 0, [] {}},
        {"the same again", 10, 0, [] {}},
        {"another frame of the same symbol frame", 10, 1, [] {}},
        {"the next symbol frame", 10, 2, [] {}},
        {"another symbol", 20, 2, [] {}},
        {"a symbol the build lacks", 30, 2, [] {}},
        {"a frame past every symbol frame", 20, 500, [] {}},
        {"the ask the changes below repeat", 20, 1, [] {}},
        {"the symbols allocated again", 20, 1, [&] { fill(*build, 1, 40); }},
        {"the same ask of a new build at the same address",
         20, 1,
         [&]
         {
             build.reset();
             build.emplace(nullptr);
             fill(*build, 2, 80);
         }},
    };
    for (const auto& ask : asks)
    {
        SCOPED_TRACE(ask.name);
        ask.change();
        ASSERT_EQ(&*build, address);
        EXPECT_EQ(frameOf(build->FindSymbolFrame(ask.symbol, ask.frame, kept)),
                  frameOf(build->FindSymbolFrame(ask.symbol, ask.frame)));
    }
}

bool AnimTestSameBox(const zarn::AABB& a, const zarn::AABB& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Translations that take every path of a kept box: zeros of both signs (the node matrix's zero then comes from
// its other terms), one past which the box is no longer finite, a NaN and one too small to move the box.
float AnimTestTranslation(std::mt19937& random)
{
    const float special[] = {0.0f, -0.0f, 3.0e38f, std::numeric_limits<float>::quiet_NaN(), 1.0e-30f};
    std::uniform_real_distribution<float> coordinate(-300.0f, 300.0f);
    return random() % 24 == 0 ? special[random() % std::size(special)] : coordinate(random);
}

// Whatever changes between two boxes asked of a node, the box it gives is, to the bit, the one made anew from
// its frame and node matrix: each change below is followed by a move, the usual change, which takes the box
// kept for the last shape.
TEST_F(AnimNodeTest, EveryBoxTheNodeGivesIsTheBoxMadeAnewThroughEveryChange)
{
    AnimNode& node = MakeNode("walk");
    std::mt19937 random(79);
    std::uniform_real_distribution<float> amount(-3.0f, 3.0f);
    zarn::Matrix4 world;
    zarn::Matrix4 view;
    zarn::Vector3 direction{0.3f, -1.0f, 0.6f};
    zarn::Vector3 up{0.0f, 1.0f, 0.0f};
    zarn::Matrix4::MakeView(view, {5.0f, 40.0f, -20.0f}, direction, up);
    const auto turn = [&](zarn::Matrix4& m)
    {
        zarn::Matrix4 rotation;
        zarn::Matrix4::MakeRotationY(rotation, amount(random) * 60.0f);
        zarn::Matrix4 scale;
        zarn::Matrix4::MakeScaleXYZ(scale, amount(random), amount(random), 1.0f);
        zarn::Matrix4::Multiply(m, rotation, scale);
    };
    // A build that is not loaded leaves the node without one: a point box.
    const char* const builds[] = {"hero", "hero", "hat", "none"};
    const uint32_t facings[] = {8, 0, 2};
    const char* anim = "walk";
    const char* build = "hero";
    uint32_t facing = 8;
    const auto show = [&]
    { node.SetAnimation(HashedString(anim), HashedString(kBankName), HashedString(build), facing, false); };
    struct Change
    {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"a move alone", [] {}},
        // Now and then past the last frame: a point box.
        {"a frame", [&] { node.SetFrameIndex(random() % 8 == 0 ? 3 : random() % 3); }},
        {"another animation",
         [&]
         {
             anim = random() % 4 == 0 ? "idle" : "walk";
             show();
         }},
        {"a build swap",
         [&]
         {
             build = builds[random() % std::size(builds)];
             show();
         }},
        {"a facing",
         [&]
         {
             facing = facings[random() % std::size(facings)];
             show();
         }},
        {"a scale", [&] { node.SetScale(amount(random), random() % 4 == 0 ? 0.0f : amount(random)); }},
        {"a scale set in place", [&] { node.mScale[random() % 2] = amount(random); }},
        {"a mirror", [&] { node.mMirrored = !node.mMirrored; }},
        {"an orientation", [&] { node.mOrientation = random() % 3; }},
        {"a heading", [&] { mHost.mHeading = amount(random) * 60.0f; }},
        {"a camera's turn",
         [&]
         {
             zarn::Vector3 look{amount(random), -1.0f, amount(random)};
             zarn::Vector3 upward{0.0f, 1.0f, 0.0f};
             zarn::Matrix4::MakeView(view, {amount(random), 30.0f, amount(random)}, look, upward);
         }},
        {"a parent's turn and scale", [&] { turn(world); }},
        {"a world with a projection", [&] { world[14] = random() % 2 ? 0.25f : 0.0f; }},
        {"a frame's bounds reloaded in place",
         [&]
         {
             if (const AnimFrame* frame = node.GetCurrentFrame())
                 const_cast<AnimFrame*>(frame)->mBounds.max.x += 1.5f;
         }},
    };
    int kinds[3] = {};
    for (int step = 0; step < 3000; ++step)
    {
        const Change& change = changes[random() % std::size(changes)];
        change.apply();
        // The moves keep each axis's sign and zero for a while, as a walk does, so that the change alone tells
        // the box from the one kept; now and then one goes where the box is no longer finite, or to a NaN.
        if (step % 16 == 0)
            for (int& kind : kinds)
                kind = int(random() % 4);
        for (int move = 0; move < 3; ++move)
        {
            for (int axis = 0; axis < 3; ++axis)
            {
                const float magnitude = std::fabs(AnimTestTranslation(random));
                const float signs[4] = {magnitude, -magnitude, 0.0f, -0.0f};
                world[axis * 4 + 3] = signs[kinds[axis]];
            }
            const zarn::AABB given = node.ComputeBounds(world, view);
            ASSERT_TRUE(AnimTestSameBox(given, node.ComputeBoundsAnew(world, view)))
                << "step " << step << ", after " << change.what << ", move " << move;
        }
    }
}

// The world root places and draws entities by the boxes their animation nodes give: over frames of moves and
// changes, each entity's bounds are those made anew (its own point and its node's box under its world, the
// node's own transform under the entity's), and the nodes drawn are those whose boxes made anew meet the frustum.
TEST_F(AnimNodeTest, TheWorldRootDrawsByTheBoxesItWouldMakeAnew)
{
    std::vector<std::unique_ptr<SceneGraphNode>> entities;
    std::vector<AnimNode*> nodes;
    // What the root draws from boxes made anew: a root of nodes that give those boxes.
    std::vector<std::unique_ptr<rendertest::FixedBoxNode>> references;
    std::map<const SceneGraphNode*, const SceneGraphNode*> drawnBy;
    // After the nodes they hold, so that they go first and the nodes leave them.
    PartitionedSceneGraphNode root(nullptr, HashedString("ROOT"));
    PartitionedSceneGraphNode reference(nullptr, HashedString("ROOT"));
    std::mt19937 random(91);
    std::uniform_real_distribution<float> ground(-60.0f, 60.0f);
    std::uniform_real_distribution<float> amount(0.25f, 3.0f);
    // Looking down on the middle of the ground they walk: some stand outside the view, some across its edges.
    zarn::Vector3 direction{0.0f, -1.0f, 0.0f};
    zarn::Vector3 up{0.0f, 0.0f, 1.0f};
    zarn::Matrix4 view;
    zarn::Matrix4::MakeView(view, {0.0f, 100.0f, 0.0f}, direction, up);
    zarn::Matrix4 projection;
    zarn::Matrix4::MakeOrthographic(projection, -35.0f, 35.0f, 35.0f, -35.0f, 1.0f, 200.0f);
    const SceneRenderView camera(projection, view);
    for (int i = 0; i < 48; ++i)
    {
        entities.push_back(std::make_unique<SceneGraphNode>());
        SceneGraphNode& entity = *entities.back();
        entity.SetTranslation(ground(random), 0.0f, ground(random));
        ASSERT_TRUE(root.AddPartitionedChild(&entity, 0));
        AnimNode& node = MakeNode("walk");
        nodes.push_back(&node);
        ASSERT_TRUE(entity.AddChild(&node, -1));
        if (i % 3 == 0)
            node.SetAnimation(HashedString("walk"), HashedString(kBankName), HashedString("hero"), 0, false);
        references.push_back(std::make_unique<rendertest::FixedBoxNode>(zarn::AABB{}));
        ASSERT_TRUE(reference.AddPartitionedChild(references.back().get(), 0));
        drawnBy[references.back().get()] = &node;
    }
    const char* const builds[] = {"hero", "hat", "none"};
    for (int frame = 0; frame < 80; ++frame)
    {
        for (size_t i = 0; i < entities.size(); ++i)
        {
            SceneGraphNode& entity = *entities[i];
            AnimNode& node = *nodes[i];
            const zarn::Matrix4& at = entity.GetLocalTransform();
            // Most walk; a few change what their box hangs on.
            entity.SetTranslation(at[3] + ground(random) * 0.05f, at[7], at[11] + ground(random) * 0.05f);
            switch (random() % 40)
            {
            case 0:
                node.SetFrameIndex(random() % 3);
                break;
            case 1:
                node.SetAnimation(HashedString("walk"), HashedString(kBankName), HashedString(builds[random() % 3]),
                                  node.GetFacing(), false);
                break;
            case 2:
                node.SetScale(amount(random), amount(random));
                break;
            case 3:
            {
                zarn::Matrix4 scaled;
                zarn::Matrix4::MakeScaleXYZ(scaled, amount(random), amount(random), 1.0f);
                scaled[3] = at[3];
                scaled[11] = at[11];
                entity.SetTransform(scaled);
                break;
            }
            case 4:
            {
                zarn::Matrix4 offset;
                zarn::Matrix4::MakeRotationY(offset, ground(random));
                offset[7] = amount(random);
                node.SetTransform(offset);
                break;
            }
            case 5:
                entity.mHidden = !entity.mHidden;
                break;
            case 6:
                node.mHidden = !node.mHidden;
                break;
            case 7:
            case 8:
                entity.mHidden = false;
                node.mHidden = false;
                break;
            }
        }
        std::vector<SceneRenderItem> items;
        uint8_t counter = 2;
        root.CollectRenderItems(camera, zarn::Matrix4(), items, projection, view, 1280.0f, 720.0f,
                                SceneRenderItem::kNoInheritedKey, nullptr, 0, false, 1, &counter);
        std::vector<const SceneGraphNode*> drawn;
        for (const SceneRenderItem& item : items)
            drawn.push_back(item.mNode);
        std::sort(drawn.begin(), drawn.end());
        std::vector<const SceneGraphNode*> expected;
        for (size_t i = 0; i < entities.size(); ++i)
        {
            const SceneGraphNode& entity = *entities[i];
            const AnimNode& node = *nodes[i];
            const zarn::Matrix4& world = entity.GetLocalTransform();
            zarn::Matrix4 nodeWorld;
            zarn::Matrix4::Multiply(nodeWorld, world, node.GetLocalTransform());
            const zarn::AABB box = node.ComputeBoundsAnew(nodeWorld, view);
            zarn::AABB bounds{{world[3], world[7], world[11]}, {world[3], world[7], world[11]}};
            bounds.min = {std::min(bounds.min.x, box.min.x), std::min(bounds.min.y, box.min.y),
                          std::min(bounds.min.z, box.min.z)};
            bounds.max = {std::max(bounds.max.x, box.max.x), std::max(bounds.max.y, box.max.y),
                          std::max(bounds.max.z, box.max.z)};
            ASSERT_TRUE(AnimTestSameBox(node.mWorldBounds, box)) << "frame " << frame << ", entity " << i;
            ASSERT_TRUE(AnimTestSameBox(entity.mWorldBounds, bounds)) << "frame " << frame << ", entity " << i;
            references[i]->SetBox(bounds);
            references[i]->mHidden = entity.mHidden || node.mHidden;
        }
        std::vector<SceneRenderItem> referenceItems;
        counter = 2;
        reference.CollectRenderItems(camera, zarn::Matrix4(), referenceItems, projection, view, 1280.0f, 720.0f,
                                      SceneRenderItem::kNoInheritedKey, nullptr, 0, false, 1, &counter);
        for (const SceneRenderItem& item : referenceItems)
            expected.push_back(drawnBy[item.mNode]);
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(drawn, expected) << "frame " << frame;
        ASSERT_FALSE(drawn.empty()) << "frame " << frame;
        ASSERT_LT(drawn.size(), entities.size()) << "the camera sees some of them";
    }
}

// The kept shape is taken for a move alone, to the bit of the box the moved node matrix gives, and for nothing
// else: not for another word of the shape, another frame or a frame whose bounds changed in place.
TEST(AnimNodeKeptBounds, OnlyAMoveTakesTheKeptBox)
{
    AnimFrame frame;
    frame.mBounds = zarn::AABB{{-4.5f, -1.0f, 0.0f}, {6.25f, 9.0f, 0.0f}};
    AnimFrame other;
    other.mBounds = frame.mBounds;
    zarn::Matrix4 world;
    zarn::Matrix4::MakeRotationY(world, 35.0f);
    world[0] *= 2.5f;
    const float scale[2] = {1.0f, 2.0f};
    const auto shapeOf = [&](const zarn::Matrix4& m, uint32_t orientation)
    { return AnimNodeBounds::MakeShape(m, nullptr, 0.0f, scale, 8, orientation, false); };
    const auto boxOf = [](const zarn::Matrix4& m, const AnimFrame& f)
    {
        zarn::AABB box;
        zarn::TransformAABB(box, m, f.mBounds);
        return box;
    };
    AnimNodeBounds kept;
    world[3] = 10.0f;
    kept.Keep(shapeOf(world, 0), frame, world, world, boxOf(world, frame));
    std::mt19937 random(7);
    for (int move = 0; move < 200; ++move)
    {
        // Only translations of the class the shape was kept for: x above zero, y and z zero.
        zarn::Matrix4 moved = world;
        moved[3] = std::fabs(AnimTestTranslation(random));
        if (moved[3] == 0.0f)
            continue;
        const zarn::AABB expected = boxOf(moved, frame);
        zarn::AABB taken;
        const bool finite = std::isfinite(expected.min.x) && std::isfinite(expected.max.x);
        ASSERT_EQ(kept.Take(shapeOf(moved, 0), frame, moved, taken), finite) << moved[3];
        if (finite)
        {
            EXPECT_TRUE(AnimTestSameBox(taken, expected)) << moved[3];
        }
    }
    zarn::AABB taken;
    zarn::Matrix4 moved = world;
    moved[3] = 11.0f;
    EXPECT_TRUE(kept.Take(shapeOf(moved, 0), frame, moved, taken));
    EXPECT_FALSE(kept.Take(shapeOf(moved, 1), frame, moved, taken)) << "another orientation";
    moved[3] = -11.0f;
    EXPECT_FALSE(kept.Take(shapeOf(moved, 0), frame, moved, taken)) << "a translation of another sign";
    moved[3] = 11.0f;
    moved[0] = 2.0f;
    EXPECT_FALSE(kept.Take(shapeOf(moved, 0), frame, moved, taken)) << "another scale";
    moved = world;
    // Another frame is taken with its own box through the same shape.
    other.mBounds.max.y = 20.0f;
    ASSERT_TRUE(kept.Take(shapeOf(moved, 0), other, moved, taken));
    EXPECT_TRUE(AnimTestSameBox(taken, boxOf(moved, other)));
    other.mBounds.min.x = -30.0f;
    ASSERT_TRUE(kept.Take(shapeOf(moved, 0), other, moved, taken));
    EXPECT_TRUE(AnimTestSameBox(taken, boxOf(moved, other))) << "bounds changed in place";
    // A node matrix that does not carry the world's translation is not kept.
    zarn::Matrix4 shifted = world;
    shifted[3] = 12.0f;
    kept.Keep(shapeOf(world, 0), frame, world, shifted, boxOf(shifted, frame));
    EXPECT_FALSE(kept.Take(shapeOf(world, 0), frame, world, taken));
}

// Where the world's translation is a zero, the kept box takes the zero of the node matrix it was kept for, whose
// sign shows in the box where the frame is flat: each sign of each zero gives the box that matrix gives.
TEST(AnimNodeKeptBounds, AZeroTranslationKeepsTheSignOfTheNodeMatrixsZero)
{
    const float zeros[2] = {0.0f, -0.0f};
    const float scale[2] = {1.0f, 1.0f};
    for (float flat : zeros)
        for (float own : zeros)
            for (float made : zeros)
            {
                AnimFrame frame;
                frame.mBounds = zarn::AABB{{-4.5f, flat, flat}, {6.25f, flat, flat}};
                zarn::Matrix4 world;
                world[3] = 3.0f;
                world[7] = own;
                world[11] = own;
                zarn::Matrix4 node = world;
                node[7] = made;
                node[11] = made;
                zarn::AABB expected;
                zarn::TransformAABB(expected, node, frame.mBounds);
                const AnimNodeBounds::Shape shape = AnimNodeBounds::MakeShape(world, nullptr, 0.0f, scale, 8, 0, false);
                AnimNodeBounds kept;
                kept.Keep(shape, frame, world, node, expected);
                zarn::AABB taken;
                ASSERT_TRUE(kept.Take(shape, frame, world, taken));
                EXPECT_TRUE(AnimTestSameBox(taken, expected))
                    << "negative zeros: flat " << std::signbit(flat) << ", world " << std::signbit(own) << ", node "
                    << std::signbit(made);
            }
}

} // namespace

namespace
{

uint32_t AnimTestBitsOf(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

} // namespace

// An element's six halves become what HalfToFloat makes of each, in every slot, for every 16-bit value.
TEST(AnimElementHalves, EverySlotWidensEveryHalfAsHalfToFloat)
{
    for (uint32_t value = 0; value <= 0xFFFF; ++value)
    {
        uint16_t halves[6];
        for (int slot = 0; slot < 6; ++slot)
            halves[slot] = uint16_t(value + 0x2F11u * uint32_t(slot));
        float floats[6];
        HalvesToFloats(halves, floats);
        for (int slot = 0; slot < 6; ++slot)
            if (AnimTestBitsOf(floats[slot]) != AnimTestBitsOf(zarn::HalfToFloat(halves[slot])))
            {
                ADD_FAILURE() << "half " << std::hex << halves[slot] << " in slot " << slot;
                return;
            }
    }
    AnimElement element;
    const uint16_t transform[6] = {0x3C00, 0x4000, 0x4200, 0x4400, 0x4500, 0xC600};
    std::copy(std::begin(transform), std::end(transform), element.mTransform);
    const zarn::Matrix4 m = AnimElementMatrix(element);
    EXPECT_EQ(m, (zarn::Matrix4{{1, 3, 0, 5, 2, 4, 0, -6, 0, 0, 1, 0, 0, 0, 0, 1}}));
}

// The identity's product with a matrix is the matrix itself exactly when every element is finite and none is
// -0; the test says so for matrices with one special element in any place, and for plain ones.
TEST(AnimColourMatrices, TheIdentitysProductIsTheMatrixItselfOnlyWhenEveryElementIsPlain)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {-0.0f, inf, -inf, std::numeric_limits<float>::quiet_NaN(),
                              -std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::signaling_NaN()};
    const float plains[] = {0.0f, 1.0f, -1.0f, 1e-45f, -1e-45f, 3.4e38f, -3.4e38f};
    zarn::Matrix4 base;
    for (int i = 0; i < 16; ++i)
        base[i] = 0.25f * float(i) - 1.0f;
    EXPECT_TRUE(IdentityTimesIsItself(base));
    EXPECT_TRUE(IdentityTimesIsItself(zarn::Matrix4::Zero()));
    for (int place = 0; place < 16; ++place)
    {
        for (float special : specials)
        {
            zarn::Matrix4 m = base;
            m[place] = special;
            EXPECT_FALSE(IdentityTimesIsItself(m)) << "place " << place << " value " << special;
        }
        for (float plain : plains)
        {
            zarn::Matrix4 m = base;
            m[place] = plain;
            ASSERT_TRUE(IdentityTimesIsItself(m)) << "place " << place << " value " << plain;
            zarn::Matrix4 product;
            zarn::Matrix4::Multiply(product, zarn::Matrix4(), m);
            EXPECT_EQ(std::memcmp(&product, &m, sizeof(m)), 0) << "place " << place << " value " << plain;
        }
    }
}

// The identity as floats compare it, place by place; and for such a matrix, -0 in any place off the diagonal, the
// product with a bloom's diagonal of finite non-negative values is that diagonal to the bit.
TEST(AnimColourMatrices, TheIdentityIsFoundPlaceByPlaceAndItsBloomProductIsTheDiagonal)
{
    EXPECT_TRUE(IsIdentityMatrix(zarn::Matrix4()));
    const float others[] = {0.5f, -1.0f, 2.0f, 1e-45f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
    for (int place = 0; place < 16; ++place)
    {
        const bool diagonal = place % 5 == 0;
        for (float other : others)
        {
            zarn::Matrix4 m;
            m[place] = diagonal && other == 0.5f ? 0.0f : other;
            EXPECT_FALSE(IsIdentityMatrix(m)) << "place " << place << " value " << m[place];
        }
        zarn::Matrix4 m;
        if (diagonal)
            continue;
        m[place] = -0.0f;
        ASSERT_TRUE(IsIdentityMatrix(m)) << "-0 at place " << place;
        for (float k : {0.0f, 1.0f / 255.0f, 0.5f, 1.0f})
        {
            zarn::Matrix4 scaled;
            scaled[0] = scaled[5] = scaled[10] = k;
            zarn::Matrix4 product;
            zarn::Matrix4::Multiply(product, m, scaled);
            EXPECT_EQ(std::memcmp(&product, &scaled, sizeof(scaled)), 0) << "-0 at place " << place << ", k " << k;
        }
    }
}
