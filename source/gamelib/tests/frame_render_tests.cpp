// The game's frame on the recording back end: the pipeline's passes as the post processor's switches make
// them, with their clears; the world's items drawn once a pass in key order (backwards in "Silhouette") with
// the stage switches and the layer flags; the interface drawn in collection order only while the game runs,
// its batched quads flushed at the end of the interface; and the sky gradient's strip.

#include "recording_game_fixture.h"

#include "game/render/batcher.h"
#include "game/render/scene_graph_node.h"
#include "game/render/ui_render_asset_manager.h"
#include "gamelib/game_renderer.h"
#include "gamelib/post_processor.h"
#include "gamelib/render_pipeline.h"
#include "renderlib/texture.h"
#include "renderlib/texture_manager.h"
#include "zarn/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace gametest
{
namespace
{

// What a node saw when it was drawn.
struct Drawn
{
    int mId;
    RenderPassType mPass;
    int32_t mStage;
    uint32_t mClearColor;
    bool operator==(const Drawn&) const = default;
};

// A node that draws nothing but notes each time it is asked to, in the passes it says it draws in.
class NotingNode final : public SceneGraphNode
{
public:
    NotingNode(int id, std::vector<Drawn>* log, int32_t stage, uint8_t passes = 0xFF)
        : mId(id), mLog(log), mPasses(passes)
    {
        mRenderStage = stage;
    }
    bool IsTransparent() const override { return true; }
    uint8_t GetDrawnPasses() const override { return mPasses; }
    void Render(GameRenderer* renderer, const zarn::Matrix4&, const SceneRenderView&, const SceneScissorRect*,
                uint8_t, int32_t, bool) override
    {
        mLog->push_back({mId, renderer->GetCurrentPass(), renderer->GetCurrentStage(), renderer->GetClearColor()});
    }

private:
    int mId;
    std::vector<Drawn>* mLog;
    uint8_t mPasses;
};

// An interface node that adds its quads to the interface batcher, changing the blend before the second when
// asked.
class QuadsNode final : public SceneGraphNode
{
public:
    QuadsNode(ResourceHandle texture, bool changeBlend) : mTexture(texture), mChangeBlend(changeBlend)
    {
        mRenderStage = kUIRenderStage;
    }
    bool IsTransparent() const override { return true; }
    void Render(GameRenderer* renderer, const zarn::Matrix4& world, const SceneRenderView&, const SceneScissorRect*,
                uint8_t, int32_t, bool) override
    {
        UIRenderAssetManager* assets = renderer->GetUIRenderAssetManager();
        Batcher& batcher = *assets->GetBatcher();
        batcher.SetEffect(assets->GetUIEffect());
        batcher.SetTexture(0, mTexture);
        const float uv[4] = {0, 0, 1, 1};
        batcher.AddQuad(world, 0xFFFFFFFFu, uv);
        if (mChangeBlend)
            batcher.SetBlendMode(BlendMode_Additive);
        batcher.AddQuad(world, 0xFFFFFFFFu, uv);
    }

private:
    ResourceHandle mTexture;
    bool mChangeBlend;
};

// A node that draws the post-processor's quad in one pass only.
class OnePassQuadNode final : public SceneGraphNode
{
public:
    OnePassQuadNode(const PostProcessor& post, RenderPassType pass) : mPost(post), mPass(pass) { mRenderStage = 5; }
    bool IsTransparent() const override { return true; }
    void Render(GameRenderer* renderer, const zarn::Matrix4&, const SceneRenderView&, const SceneScissorRect*,
                uint8_t, int32_t, bool) override
    {
        if (renderer->GetCurrentPass() != mPass)
            return;
        renderer->SetVertexBuffer(mPost.GetQuadVertexBuffer());
        renderer->SetEffect(mPost.GetEffect(PostProcessor::Effect_None));
        renderer->DrawUntransformed(0, PrimitiveType_Triangles);
    }

private:
    const PostProcessor& mPost;
    RenderPassType mPass;
};

class FrameRenderTest : public RecordingGameTest
{
protected:
    void SetUp() override
    {
        RecordingGameTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE(mGame->GetPostProcessor(), nullptr);
    }

    // The world passes over a root of the test's own, in a frame of their own, with an identity camera; what
    // the nodes noted.
    std::vector<Drawn> DrawWorld(SceneGraphNode& root)
    {
        mLog.clear();
        mRenderer->BeginFrame();
        mRenderer->PushStage(5);
        mGame->RenderScenePasses(zarn::Matrix4(), zarn::Matrix4(), 1280.0f, 720.0f, &root);
        mRenderer->PopStage();
        mRenderer->EndFrame();
        zarninternal::Frame();
        return mLog;
    }
    std::vector<Drawn> mLog;
};

TEST_F(FrameRenderTest, ThePassesFollowTheShadowAndRimSwitchesWithTheirClears)
{
    struct Pass
    {
        const char* mName;
        RenderPassType mType;
        const char* mTarget;
        int32_t mClear;
        bool mForward;
    };
    const Pass shadow{"Shadow", RenderPassType_Shadow, "ShadowRT", RenderTargetClear_All, true};
    const Pass rim{"Rim", RenderPassType_Rim, "RimRT", RenderTargetClear_All, true};
    const Pass normal{"Normal", RenderPassType_Normal, "PrimaryRT", RenderTargetClear_All, true};
    // Drawn over what "Normal" left, walking the items backwards.
    const Pass silhouette{"Silhouette", RenderPassType_Silhouette, "PrimaryRT", RenderTargetClear_None, false};
    const struct
    {
        bool mShadows;
        bool mRim;
        std::vector<Pass> mPasses;
    } cases[] = {
        {true, true, {shadow, rim, normal, silhouette}},
        {false, false, {normal, silhouette}},
        {true, false, {shadow, normal, silhouette}},
        {false, true, {rim, normal, silhouette}},
    };
    PostProcessor& post = *mGame->GetPostProcessor();
    EXPECT_TRUE(post.IsShadowsEnabled() && post.IsRimEnabled()) << "both on from the start";
    for (const auto& c : cases)
    {
        post.SetShadowsEnabled(c.mShadows);
        post.SetRimEnabled(c.mRim);
        EXPECT_FALSE(mGame->GetRenderPipeline()->IsInitialized()) << "a rebuild resets the pipeline";
        ASSERT_TRUE(ExecutedFrame());
        const cRenderPipeline& pipeline = *mGame->GetRenderPipeline();
        ASSERT_EQ(pipeline.GetPassCount(), c.mPasses.size()) << c.mShadows << c.mRim;
        for (size_t i = 0; i < c.mPasses.size(); ++i)
        {
            const auto* pass = static_cast<const RenderTargetPass*>(pipeline.GetPass(i));
            EXPECT_EQ(pass->GetName(), c.mPasses[i].mName);
            EXPECT_EQ(pass->GetType(), c.mPasses[i].mType) << pass->GetName();
            EXPECT_EQ(pass->GetClearMode(), c.mPasses[i].mClear) << pass->GetName();
            EXPECT_EQ(pass->mForward, c.mPasses[i].mForward) << pass->GetName();
            EXPECT_NE(pass->GetRenderTarget(), INVALID_RESOURCE_HANDLE) << pass->GetName();
            EXPECT_EQ(pass->GetRenderTarget(), pipeline.FindRenderTarget(c.mPasses[i].mTarget)) << pass->GetName();
        }
    }
}

TEST_F(FrameRenderTest, WorldItemsAreDrawnOnceAPassInKeyOrderAndBackwardsInTheSilhouettePass)
{
    constexpr uint32_t kSceneClear = 0xFF336699u;
    mGame->SetClearColour(kSceneClear);
    SceneGraphNode root;
    // Three of equal keys in stage 5, and one of stage 3 collected last but sorted first.
    NotingNode a(1, &mLog, 5), b(2, &mLog, 5), c(3, &mLog, 5), d(4, &mLog, 3);
    for (SceneGraphNode* node : {static_cast<SceneGraphNode*>(&a), static_cast<SceneGraphNode*>(&b),
                                 static_cast<SceneGraphNode*>(&c), static_cast<SceneGraphNode*>(&d)})
        root.AddChild(node, -1);
    ASSERT_TRUE(ExecutedFrame()) << "the passes are added at a frame";

    constexpr uint32_t kBlack = 0xFF000000u;
    // The rim pass is drawn only while the post-processing grades the image, which alone reads its target.
    for (const bool graded : {false, true})
    {
        SCOPED_TRACE(graded ? "graded" : "not graded");
        if (graded)
        {
            const ResourceHandle cube = mRenderer->CreateTextureFromMemory(0, nullptr, "images/frame_cc.tex");
            mGame->GetPostProcessor()->SetColorCubePair(0, cube, cube);
        }
        ASSERT_EQ(mGame->GetPostProcessor()->ReadsRimBuffer(), graded);
        const std::vector<Drawn> drawn = DrawWorld(root);
        std::vector<Drawn> expected;
        for (RenderPassType pass : {RenderPassType_Shadow, RenderPassType_Rim, RenderPassType_Normal})
        {
            if (pass == RenderPassType_Rim && !graded)
                continue;
            // The clear colour was set before the pass's target was bound: the scene's for "Normal" only.
            const uint32_t clear = pass == RenderPassType_Normal ? kSceneClear : kBlack;
            expected.insert(expected.end(),
                            {{4, pass, 3, clear}, {1, pass, 5, clear}, {2, pass, 5, clear}, {3, pass, 5, clear}});
        }
        const RenderPassType back = RenderPassType_Silhouette;
        expected.insert(expected.end(),
                        {{3, back, 5, kBlack}, {2, back, 5, kBlack}, {1, back, 5, kBlack}, {4, back, 3, kBlack}});
        EXPECT_EQ(drawn, expected);
        EXPECT_EQ(mRenderer->GetCurrentPass(), RenderPassType_Normal) << "outside the world passes";
    }
}

// A pass reaches only the nodes that said, as they were collected, that they draw in it.
TEST_F(FrameRenderTest, APassAsksOnlyTheNodesThatDrawInIt)
{
    constexpr uint32_t sceneClear = 0xFF336699u;
    mGame->SetClearColour(sceneClear);
    SceneGraphNode root;
    NotingNode every(1, &mLog, 5);
    NotingNode normal(2, &mLog, 5, uint8_t(1u << RenderPassType_Normal));
    NotingNode shadowAndSilhouette(3, &mLog, 5,
                                   uint8_t((1u << RenderPassType_Shadow) | (1u << RenderPassType_Silhouette)));
    NotingNode none(4, &mLog, 5, 0);
    for (NotingNode* node : {&every, &normal, &shadowAndSilhouette, &none})
        root.AddChild(node, -1);
    ASSERT_TRUE(ExecutedFrame()) << "the passes are added at a frame";

    constexpr uint32_t kBlack = 0xFF000000u;
    const std::vector<Drawn> expected = {{1, RenderPassType_Shadow, 5, kBlack},
                                         {3, RenderPassType_Shadow, 5, kBlack},
                                         {1, RenderPassType_Normal, 5, sceneClear},
                                         {2, RenderPassType_Normal, 5, sceneClear},
                                         {3, RenderPassType_Silhouette, 5, kBlack},
                                         {1, RenderPassType_Silhouette, 5, kBlack}};
    EXPECT_EQ(DrawWorld(root), expected);
}

// The shadow buffer is blurred, in two draws, only when something was drawn into it: blurring the clear colour
// alone would give it back as it was.
TEST_F(FrameRenderTest, TheShadowBufferIsBlurredOnlyWhenItWasDrawnInto)
{
    ASSERT_TRUE(ExecutedFrame()) << "the passes are added at a frame";
    const PostProcessor& post = *mGame->GetPostProcessor();
    ASSERT_TRUE(post.IsShadowsEnabled());
    const struct
    {
        const char* name;
        bool node;
        RenderPassType pass;
        size_t draws;
        bool bufferDrawn;
    } cases[] = {
        {"nothing drawn", false, RenderPassType_Normal, 0, false},
        {"drawn in the primary pass", true, RenderPassType_Normal, 1, false},
        {"drawn in the shadow pass", true, RenderPassType_Shadow, 1 + 2, true},
    };
    // What the passes draw of their own (the sky's strip) comes on top of the cases' draws.
    size_t own = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SceneGraphNode root;
        OnePassQuadNode node(post, c.pass);
        if (c.node)
            root.AddChild(&node, -1);
        DrawWorld(root);
        if (!c.node)
            own = Draws().size();
        EXPECT_EQ(Draws().size(), own + c.draws);
        EXPECT_EQ(post.IsShadowBufferDrawn(), c.bufferDrawn) << "what the ground is told to read";
        if (c.node)
            root.RemoveChild(&node);
    }
}

// While the image is graded the rim pass runs; the post-processing is told whether it drew into its buffer.
TEST_F(FrameRenderTest, TheRimBufferCountsAsDrawnOnlyWhenTheRimPassDrewIntoIt)
{
    ASSERT_TRUE(ExecutedFrame()) << "the passes are added at a frame";
    PostProcessor& post = *mGame->GetPostProcessor();
    const ResourceHandle cube = mRenderer->CreateTextureFromMemory(0, nullptr, "images/frame_rim_cc.tex");
    post.SetColorCubePair(0, cube, cube);
    ASSERT_TRUE(post.ReadsRimBuffer());
    for (const RenderPassType pass : {RenderPassType_Normal, RenderPassType_Rim, RenderPassType_Shadow})
    {
        SCOPED_TRACE(int(pass));
        SceneGraphNode root;
        OnePassQuadNode node(post, pass);
        root.AddChild(&node, -1);
        DrawWorld(root);
        EXPECT_EQ(post.IsRimBufferDrawn(), pass == RenderPassType_Rim);
        root.RemoveChild(&node);
    }
}

TEST_F(FrameRenderTest, AHiddenLayerSkipsOnlyItsStagesWorldItems)
{
    SceneGraphNode root;
    NotingNode world5(1, &mLog, 5), world3(2, &mLog, 3);
    root.AddChild(&world5, -1);
    root.AddChild(&world3, -1);
    std::vector<Drawn> interfaceLog;
    NotingNode ui(3, &interfaceLog, SceneGraphNode::kUIRenderStage);
    mGame->GetUISceneGraph()->AddChild(&ui, -1);
    // The interface's items are stage 5 too when the interface root is not stage 7: the flag is for world
    // passes only.
    NotingNode uiStage5(4, &interfaceLog, 5);
    mGame->GetUISceneGraph()->AddChild(&uiStage5, -1);
    mGame->SetRenderLayerVisible(5, false);
    ASSERT_TRUE(ExecutedFrame());

    const std::vector<Drawn> drawn = DrawWorld(root);
    // Every pass but the rim's, which nothing reads without grading.
    ASSERT_EQ(drawn.size(), mGame->GetRenderPipeline()->GetPassCount() - 1);
    for (const Drawn& item : drawn)
        EXPECT_EQ(item.mId, 2) << "only the stage-3 item";
    ASSERT_EQ(interfaceLog.size(), 2u) << "the interface drew both of its items in the frame";
    EXPECT_EQ(interfaceLog[0].mId, 3);
    EXPECT_EQ(interfaceLog[0].mStage, SceneGraphNode::kUIRenderStage);
    EXPECT_EQ(interfaceLog[1].mId, 4);
    mGame->GetUISceneGraph()->RemoveChild(&ui);
    mGame->GetUISceneGraph()->RemoveChild(&uiStage5);
}

TEST_F(FrameRenderTest, NoInterfaceIsDrawnInADebugPause)
{
    std::vector<Drawn> interfaceLog;
    NotingNode ui(1, &interfaceLog, SceneGraphNode::kUIRenderStage);
    mGame->GetUISceneGraph()->AddChild(&ui, -1);
    ASSERT_TRUE(ExecutedFrame());
    EXPECT_EQ(interfaceLog.size(), 1u);
    mGame->SetDebugPause(true, true);
    ASSERT_EQ(mGame->GetState(), uint32_t(GameState_DebugPaused));
    ASSERT_TRUE(ExecutedFrame());
    EXPECT_EQ(interfaceLog.size(), 1u) << "paused: no interface";
    mGame->SetDebugPause(false, true);
    ASSERT_TRUE(ExecutedFrame());
    EXPECT_EQ(interfaceLog.size(), 2u);
    mGame->GetUISceneGraph()->RemoveChild(&ui);
}

TEST_F(FrameRenderTest, TheInterfacesQuadsAreFlushedAtTheEndOfTheInterface)
{
    ASSERT_NE(mRenderer->GetUIRenderAssetManager()->GetUIEffect(), INVALID_RESOURCE_HANDLE);
    const ResourceHandle texture = NewTexture("images/quad.tex");
    const struct
    {
        bool mChangeBlend;
        std::vector<uint32_t> mVertices;
    } cases[] = {
        {false, {12}},
        {true, {6, 6}},
    };
    for (const auto& c : cases)
    {
        QuadsNode node(texture, c.mChangeBlend);
        mGame->GetUISceneGraph()->AddChild(&node, -1);
        ASSERT_TRUE(ExecutedFrame());
        mGame->GetUISceneGraph()->RemoveChild(&node);
        std::vector<uint32_t> vertices;
        for (const bgfx::DrawRecord& draw : Draws())
            if (draw.bindings[0].kind == bgfx::DrawBinding::Texture && draw.bindings[0].handle == GpuTexture(texture))
                vertices.push_back(draw.numVertices);
        EXPECT_EQ(vertices, c.mVertices) << c.mChangeBlend;
        EXPECT_EQ(mRenderer->GetUIRenderAssetManager()->GetBatcher()->GetQueuedVertexCount(), 0u);
        // The batch state of one case must not reach the next.
        mRenderer->GetUIRenderAssetManager()->GetBatcher()->SetBlendMode(BlendMode_Premultiplied);
    }
}

TEST_F(FrameRenderTest, TheSkyGradientIsRebuiltOnlyWhenKeysArePending)
{
    ASSERT_TRUE(ExecutedFrame());
    const ResourceHandle first = mGame->GetGradientVertexBuffer();
    ASSERT_NE(first, INVALID_RESOURCE_HANDLE) << "the start's two keys";
    ASSERT_TRUE(ExecutedFrame());
    EXPECT_EQ(mGame->GetGradientVertexBuffer(), first) << "no keys pending: the buffer stays";
    // A gradient of two colours is drawn as its strip; one of a single colour is the scene's clear instead.
    const struct
    {
        const char* keys;
        uint32_t corners;
        bool drawn;
    } cases[] = {
        {"TheSim:SetSkyGradient({{0, 1, 0, 0}, {1, 0, 0, 1}})", 8, true},
        {"TheSim:SetSkyGradient({{0.5, 1, 0, 0}})", 6, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Run(c.keys), "");
        ASSERT_TRUE(ExecutedFrame());
        EXPECT_NE(mGame->GetGradientVertexBuffer(), INVALID_RESOURCE_HANDLE);
        bool strip = false;
        for (const bgfx::DrawRecord& draw : Draws())
            strip = strip ||
                    ((draw.state & BGFX_STATE_PT_MASK) == BGFX_STATE_PT_TRISTRIP && draw.numVertices == c.corners);
        EXPECT_EQ(strip, c.drawn) << c.keys;
    }
}

TEST(SkyGradient, KeysBecomeAStripFromTopToBottomWithTheirChannelsHeldToBytes)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    using V = cGame::SkyGradientVertex;
    const struct
    {
        std::vector<std::vector<float>> mKeys;
        std::vector<V> mVertices;
    } cases[] = {
        // One red key half way down: red at the top, in the middle and at the bottom.
        {{{0.5f, 1, 0, 0}},
         {{-1, 1, 0, 0xFF0000FFu}, {1, 1, 0, 0xFF0000FFu}, {-1, 0, 0, 0xFF0000FFu}, {1, 0, 0, 0xFF0000FFu},
          {-1, -1, 0, 0xFF0000FFu}, {1, -1, 0, 0xFF0000FFu}}},
        // Two keys in the order given: each channel x 255 truncated to its byte.
        {{{0, 0.5f, 0.25f, 1}, {1, 0, 1, 0.1f}},
         {{-1, 1, 0, 0xFFFF3F7Fu}, {1, 1, 0, 0xFFFF3F7Fu}, {-1, 1, 0, 0xFFFF3F7Fu}, {1, 1, 0, 0xFFFF3F7Fu},
          {-1, -1, 0, 0xFF19FF00u}, {1, -1, 0, 0xFF19FF00u}, {-1, -1, 0, 0xFF19FF00u}, {1, -1, 0, 0xFF19FF00u}}},
        // Channels past 0..1, and one that is not a number, are held to the nearer end.
        {{{0, 2, -1, kNaN}},
         {{-1, 1, 0, 0xFF0000FFu}, {1, 1, 0, 0xFF0000FFu}, {-1, 1, 0, 0xFF0000FFu}, {1, 1, 0, 0xFF0000FFu},
          {-1, -1, 0, 0xFF0000FFu}, {1, -1, 0, 0xFF0000FFu}}},
    };
    for (const auto& c : cases)
    {
        float keys[cGame::kSkyGradientStops][4] = {};
        for (size_t k = 0; k < c.mKeys.size(); ++k)
            for (int channel = 0; channel < 4; ++channel)
                keys[k][channel] = c.mKeys[k][size_t(channel)];
        const std::vector<V> vertices = cGame::MakeSkyGradientVertices(keys, int32_t(c.mKeys.size()));
        ASSERT_EQ(vertices.size(), c.mVertices.size());
        for (size_t i = 0; i < vertices.size(); ++i)
        {
            EXPECT_EQ(vertices[i].x, c.mVertices[i].x) << i;
            EXPECT_EQ(vertices[i].y, c.mVertices[i].y) << i;
            EXPECT_EQ(vertices[i].z, 0.0f) << i;
            EXPECT_EQ(vertices[i].colour, c.mVertices[i].colour) << std::hex << vertices[i].colour << " at " << i;
        }
    }
    float none[1][4] = {};
    EXPECT_TRUE(cGame::MakeSkyGradientVertices(none, 0).empty());
}

} // namespace
} // namespace gametest

