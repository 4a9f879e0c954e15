// The window manager follows resizes into the renderer and turns full-screen switches into video-mode
// requests, leaving both events to the other listeners.

#include "gamelib/game_renderer.h"
#include "gamelib/window_manager.h"
#include "zarn/window_state.h"

#include <gtest/gtest.h>

namespace
{

class CountingListener final : public SystemEventListener
{
public:
    bool OnSystemEvent(const SystemEvent&) override
    {
        ++mCalls;
        return true;
    }
    int mCalls = 0;
};

TEST(WindowManager, FollowsResizesAndFullScreenSwitchesWithoutTakingThem)
{
    SystemEventDispatcher dispatcher;
    GameRenderer renderer(2048, nullptr);
    WindowManager manager(&renderer, &dispatcher);
    CountingListener other;
    dispatcher.RegisterListener(&other, SystemEvent_WindowResized);
    dispatcher.RegisterListener(&other, SystemEvent_FullscreenChanged);
    EXPECT_FLOAT_EQ(manager.GetWidth(), 0.0f);
    EXPECT_FLOAT_EQ(manager.GetHeight(), 0.0f);

    EXPECT_FALSE(manager.OnSystemEvent(SizeSystemEvent(1920, 1080)));
    dispatcher.Dispatch(SizeSystemEvent(1920, 1080));
    EXPECT_EQ(renderer.GetBackBufferWidth(), 1920u);
    EXPECT_EQ(renderer.GetBackBufferHeight(), 1080u);
    EXPECT_FLOAT_EQ(manager.GetWidth(), 1920.0f);
    EXPECT_FLOAT_EQ(manager.GetHeight(), 1080.0f);

    EXPECT_FALSE(manager.IsFullscreen());
    dispatcher.Dispatch(BoolSystemEvent(SystemEvent_FullscreenChanged, true));
    EXPECT_EQ(zarninternal::GetWindowState().pendingRequest.mode, 1);
    EXPECT_TRUE(manager.IsFullscreen()) << "the mode asked for, so that a toggle asks for the other one";
    dispatcher.Dispatch(BoolSystemEvent(SystemEvent_FullscreenChanged, false));
    EXPECT_EQ(zarninternal::GetWindowState().pendingRequest.mode, 0);
    EXPECT_FALSE(manager.IsFullscreen());
    EXPECT_EQ(other.mCalls, 3);
    EXPECT_TRUE(manager.HasFocus());
    EXPECT_EQ(manager.GetFullscreenDisplayRefreshRate(), 60);
    EXPECT_EQ(manager.GetDisplayName(3), "");
    EXPECT_EQ(manager.GetNumDisplays(), -1);
}

// Start-up may have put the window in full screen (or asked for it) before the game exists; the toggle must
// then ask for windowed mode first.
TEST(WindowManager, StartsWithTheModeStartUpLeft)
{
    zarninternal::WindowState& state = zarninternal::GetWindowState();
    const zarninternal::WindowState saved = state;
    state.windowed = WindowRect{10, 10, 640, 360, 0};
    state.borderless = WindowRect{0, 0, 1280, 720, 1};
    for (const int32_t mode : {1, 0})
    {
        zarn::RequestVideoMode(mode);
        WindowManager manager(nullptr, nullptr);
        EXPECT_TRUE(manager.Initialize());
        EXPECT_EQ(manager.IsFullscreen(), mode == 1) << mode;
    }
    state = saved;
}

} // namespace
