// The bundled sample scene's frame on OpenGL, as the player sees it in the window: drawn straight into the
// window, it leaves every byte the copies through the back buffer leave, stock and graded alike.

#include "game_test_support.h"

#include "animlib/anim_optimization.h"
#include "gamelib/post_processor.h"
#include "platform/gfx/gl_held_planes.h"
#include "platform/gfx/gl_window_stand_in.h"
#include "renderlib/tests/gl_renderer_fixture.h"
#include "simlib/entity_manager.h"
#include "simlib/simulation.h"
#include "util/string_hash.h"
#include "zarn/engine.h"
#include "zarn/system_event.h"
#include "zarn/views.h"
#include "zarn/window_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace gametest
{
namespace
{

constexpr uint16_t kSampleW = 480;
constexpr uint16_t kSampleH = 270;

class SampleFrameGlTest : public GameTest
{
protected:
    void SetUp() override
    {
        SetAnimOptimizationLevel(2);
        GameTest::SetUp();
        mGl.Start("sample frame test", kSampleW, kSampleH, &mCallback);
        if (IsSkipped() || HasFatalFailure())
            return;
        zarninternal::WindowState& window = zarninternal::GetWindowState();
        window.windowed.width = kSampleW;
        window.windowed.height = kSampleH;
        std::filesystem::copy(std::filesystem::path(ZARN_SOURCE_DIR) / "data", mRoot.Path() / "data",
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        StartGame();
        mGame->GetSystemEventDispatcher()->Dispatch(SizeSystemEvent(kSampleW, kSampleH));
        // Start runs on the first frames of play; a few seconds of frames bound the wait.
        for (int frame = 0; frame < 600 && !HasPlayer(); ++frame)
            ASSERT_TRUE(Step(1.0f / 60.0f));
        ASSERT_TRUE(HasPlayer());
        zarn::gfx::SetWindowReadback(&mReadback);
    }

    void TearDown() override
    {
        zarn::gfx::SetWindowReadback(nullptr);
        zarn::gfx::SetWindowCopiesForced(false);
        DestroyGame();
        mGl.Stop();
        zarninternal::GetWindowState() = zarninternal::WindowState{};
        GameTest::TearDown();
        SetAnimOptimizationLevel(0);
    }

    bool HasPlayer()
    {
        return mGame->GetSimulation()->GetEntityManager()->FindFirstEntityWithTag(HashString("player")) != nullptr;
    }

    bool Step(float dt)
    {
        zarn::SetViewRect(0, 0, kSampleW, kSampleH);
        if (!Frame(dt))
            return false;
        zarninternal::Frame();
        return true;
    }

    // The scene's state drawn again without time passing, with the copies forced or not.
    zarn::gfx::cWindowReadback Redraw(bool forced)
    {
        zarn::gfx::SetWindowCopiesForced(forced);
        zarn::SetViewRect(0, 0, kSampleW, kSampleH);
        mGame->Render(0.0f);
        zarninternal::Frame();
        zarn::gfx::SetWindowCopiesForced(false);
        return mReadback;
    }

    renderertest::CaptureCallback mCallback;
    renderertest::OffscreenGraphics mGl;
    zarn::gfx::cWindowReadback mReadback;
};

TEST_F(SampleFrameGlTest, TheSampleFrameDrawnStraightIntoTheWindowLeavesTheBytesTheCopiesLeave)
{
    PostProcessor* post = mGame->GetPostProcessor();
    const ResourceHandle cube = mGame->GetRenderer()->GetTextureManager()->AddFromMemory(
        "test_cube.tex", 1, 1, 1, false, TextureFormat::RGBA8, TextureUsage::Default, "\x50\xa0\x30\xff", 4);
    struct Case
    {
        const char* name;
        bool graded;
    };
    for (const Case& c : {Case{"stock", false}, Case{"graded with bloom", true}})
    {
        post->SetColorCubePair(0, c.graded ? cube : INVALID_RESOURCE_HANDLE, c.graded ? cube : INVALID_RESOURCE_HANDLE);
        mGame->GetSystemEventDispatcher()->Dispatch(BoolSystemEvent(SystemEvent_BloomChanged, c.graded));
        // A few frames of play, so that the world moved, then the same moment drawn both ways.
        for (int frame = 0; frame < 3; ++frame)
            ASSERT_TRUE(Step(1.0f / 60.0f));
        const zarn::gfx::cWindowReadback copied = Redraw(true);
        const zarn::gfx::cWindowReadback straight = Redraw(false);
        const zarn::gfx::cWindowReadback copiedAgain = Redraw(true);
        ASSERT_EQ(copied.width, kSampleW) << c.name;
        ASSERT_TRUE(copied.bgra == copiedAgain.bgra) << c.name << ": the same moment drew two pictures";
        EXPECT_FALSE(copied.drawnStraight) << c.name;
        EXPECT_TRUE(straight.drawnStraight) << c.name;
        EXPECT_EQ(straight.frameBufferDrawnStraight, !c.graded) << c.name;
        uint32_t differ = 0;
        for (size_t i = 0; i < copied.bgra.size(); i += 4)
            differ += std::memcmp(&copied.bgra[i], &straight.bgra[i], 4) != 0;
        EXPECT_EQ(differ, 0u) << c.name;
    }
    post->SetColorCubePair(0, INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE);
    mGame->GetRenderer()->GetTextureManager()->Release(cube);
}

// Graded with bloom and nothing blooming, the world's bloom plane still holds its clear from the frame before and
// is left out of the next clear; the frame is the bytes of clearing it again.
TEST_F(SampleFrameGlTest, TheBloomPlaneLeftOutOfItsClearLeavesTheBytesOfClearingIt)
{
    PostProcessor* post = mGame->GetPostProcessor();
    const ResourceHandle cube = mGame->GetRenderer()->GetTextureManager()->AddFromMemory(
        "test_cube.tex", 1, 1, 1, false, TextureFormat::RGBA8, TextureUsage::Default, "\x50\xa0\x30\xff", 4);
    post->SetColorCubePair(0, cube, cube);
    mGame->GetSystemEventDispatcher()->Dispatch(BoolSystemEvent(SystemEvent_BloomChanged, true));
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_TRUE(Step(1.0f / 60.0f));
    zarn::gfx::SetHeldPlaneClearsLeftOut(false);
    const zarn::gfx::cWindowReadback cleared = Redraw(false);
    const uint64_t skippedBefore = zarn::gfx::HeldPlaneClearsSkipped();
    zarn::gfx::SetHeldPlaneClearsLeftOut(true);
    // The first frame after the full clear finds the plane held; the second, after a frame that left it out.
    const zarn::gfx::cWindowReadback leftOut = Redraw(false);
    const zarn::gfx::cWindowReadback leftOutAgain = Redraw(false);
    EXPECT_EQ(zarn::gfx::HeldPlaneClearsSkipped() - skippedBefore, 2u);
    ASSERT_EQ(cleared.width, kSampleW);
    EXPECT_TRUE(cleared.bgra == leftOut.bgra);
    EXPECT_TRUE(cleared.bgra == leftOutAgain.bgra);
    post->SetColorCubePair(0, INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE);
    mGame->GetRenderer()->GetTextureManager()->Release(cube);
}

} // namespace
} // namespace gametest
