// The sample character as the build writes it (animc's package of its text description), drawn for real on
// the OpenGL back end through the animation node, the batcher and the animation manager's effect: it stands
// upright, its blue body above its feet, and nothing of it hangs below them.

#include "animlib/anim_manager.h"
#include "animlib/anim_node.h"
#include "animlib/anim_optimization.h"
#include "animlib/fast_anims.h"
#include "animlib/tests/stub_anim_node_host.h"
#include "renderlib/tests/gl_renderer_fixture.h"
#include "renderlib/texture_manager.h"
#include "zarn/system_event.h"
#include "zarn/views.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace
{

using renderertest::GlRendererTest;

// The view's box in the build's units: the character's drawing spans about -36..48 across and, measured up
// from its feet' middle, -12..136.
constexpr float kLeft = -80.0f;
constexpr float kRight = 80.0f;
constexpr float kTop = 150.0f;
constexpr float kBottom = -30.0f;

class SampleCharacterGlTest : public GlRendererTest
{
protected:
    void SetUp() override
    {
        SetAnimOptimizationLevel(0);
        GlRendererTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        mManager = std::make_unique<AnimManager>(&mRenderer);
        ASSERT_TRUE(mManager->Initialize());
        // As the scene's start-up does: the animations draw with the effect the bloom switch chose.
        mManager->OnSystemEvent(BoolSystemEvent(SystemEvent_BloomChanged, false));
        ASSERT_NE(mManager->GetCurrentEffect(), INVALID_RESOURCE_HANDLE);
        mBatcher = std::make_unique<FastAnims>(&mRenderer, mManager->GetVertexDescription(), mManager.get());
        mBatcher->SetTransposeMatrices(true);
        mHost.mManager = mManager.get();
        mHost.mRenderer = &mRenderer;
        mHost.mBatcher = mBatcher.get();
        // In full light, as it stands in the lantern it carries.
        mHost.SetLight(*mRenderer.GetTextureManager(), 255);
        mFile = mManager->Load("anim/player.zip", true, false);
        ASSERT_NE(mFile, INVALID_RESOURCE_HANDLE) << "the sample data's anim/player.zip";
    }

    void TearDown() override
    {
        mNode.reset();
        if (mManager)
        {
            mManager->Release(mFile);
            if (mBatcher)
                mBatcher->Shutdown();
            mBatcher.reset();
            mManager.reset();
            mHost.ReleaseLight(*mRenderer.GetTextureManager());
        }
        GlRendererTest::TearDown();
    }

    // The character idling towards the right (the facing its description draws), at the origin.
    void DrawCharacter()
    {
        mNode = std::make_unique<AnimNode>(nullptr, &mHost, HashedString());
        mNode->SetAnimation(HashedString("idle"), HashedString("player"), HashedString("player"), 0, false);
        ASSERT_NE(mNode->GetCurrentFrame(), nullptr);
        zarn::Matrix4 view;
        zarn::Matrix4 projection;
        zarn::Matrix4::MakeOrthographic(projection, kLeft, kRight, kTop, kBottom, 1000.0f, -1000.0f);
        RenderTwoFramesAndCapture([&] {
            zarn::SetViewRect(0, 0, kWindowWidth, kWindowHeight);
            bgfx::setViewClear(0, BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH | BGFX_CLEAR_STENCIL, 0x000000ff, 1.0f, 0);
            DrawStateStaging::SetViewTransform(view, projection);
            mRenderer.SetColorWrite(true);
            mNode->Render(nullptr, zarn::Matrix4(), SceneRenderView(projection, view), nullptr, 0, 0, false);
            mBatcher->Flush();
        });
    }

    // The capture's pixel at a point of the view (x across, y up), as R, G, B.
    std::array<int, 3> At(float x, float y) const
    {
        const auto column = uint32_t((x - kLeft) / (kRight - kLeft) * kWindowWidth);
        const auto row = uint32_t((kTop - y) / (kTop - kBottom) * kWindowHeight);
        const uint8_t* pixel = mCallback.At(column, row);
        return {pixel[2], pixel[1], pixel[0]};
    }

    static bool IsBlue(const std::array<int, 3>& rgb) { return rgb[2] > rgb[0] + 70 && rgb[2] > rgb[1] + 40; }

    ResourceHandle mFile = -1;
    std::unique_ptr<AnimManager> mManager;
    std::unique_ptr<FastAnims> mBatcher;
    std::unique_ptr<AnimNode> mNode;
    animtest::StubAnimNodeHost mHost;
};

TEST_F(SampleCharacterGlTest, TheCharacterStandsUprightItsBodyAboveItsFeet)
{
    DrawCharacter();
    ASSERT_EQ(mCallback.mWidth, kWindowWidth);
    // The body's middle, high over the feet, and its upper part.
    for (const float y : {40.0f, 72.0f, 110.0f})
    {
        const std::array<int, 3> body = At(4.0f, y);
        EXPECT_TRUE(IsBlue(body)) << "the body at height " << y << ": " << body[0] << ", " << body[1] << ", "
                                  << body[2];
    }
    // Below the feet and above the head, only the cleared view.
    for (const auto& [x, y] : {std::pair{4.0f, -24.0f}, std::pair{-12.0f, -24.0f}, std::pair{4.0f, 146.0f}})
    {
        const std::array<int, 3> empty = At(x, y);
        EXPECT_LT(empty[0] + empty[1] + empty[2], 30) << "at (" << x << ", " << y << ")";
    }
    for (const std::string& line : mLog.Lines())
        EXPECT_EQ(line.find("Assert failure"), std::string::npos) << line;
}

} // namespace
