// The window under a real X server (a private Xvfb): what another client does to it, as a user with a
// window manager would (moves, resizes, hiding and showing, focus), reaches the window state through SDL's
// own events.

#include "window_fixture.h"
#include "zarn/clipboard.h"
#include "zarn/cursors.h"
#include "zarn/window_events.h"

#include <SDL_syswm.h>

#include <memory>

#include "support/x11_test_display.h"

namespace
{

// Runs the window fixture on SDL's x11 driver against a private server, with a second client in
// the role of the user. What that client does arrives asynchronously, so the tests wait with
// PumpUntil before they check anything.
class WindowManagerTest : public WindowTest
{
protected:
    // One server serves all tests of the suite; each test opens its own window and client on it.
    static void SetUpTestSuite() { sServer = std::make_unique<zarntest::XvfbServer>(); }
    static void TearDownTestSuite() { sServer.reset(); }

    void SetUp() override
    {
        // The skip leaves SetUp before the base class has set anything up, which is why TearDown
        // asks the same question.
        if (!sServer->Started())
            GTEST_SKIP() << "no X server for window-manager tests: " << sServer->Failure();
        // The environment and the driver name must be in place before WindowTest::SetUp, which
        // starts SDL's video and opens the window.
        setenv("DISPLAY", sServer->Display().c_str(), 1);
        // No session bus: SDL would otherwise reach for one and leave libdbus's allocations behind.
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        mVideoDriver = "x11";
        mWindowWidth = 1600;
        mWindowHeight = 900;
        WindowTest::SetUp();
        // A failed assertion in the base SetUp only returns from that function, so without this
        // check the code below would go on with a null window.
        if (HasFatalFailure())
            return;
        SDL_SysWMinfo info;
        // SDL reads the version from the structure to know which layout the caller was built with,
        // so it has to be filled in before the call.
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(mWindow, &info)) << SDL_GetError();
        ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
        mXWindow = info.info.x11.window;
        mUser = std::make_unique<zarntest::XUser>(sServer->Display());
        ASSERT_TRUE(mUser->Connected());
        // Let the window's own start-up events pass before the test acts.
        PumpUntil([] { return false; }, std::chrono::milliseconds(200));
        // The start-up events pumped above may have called hooks and written log lines, so both
        // are cleared a second time.
        hooktest::ResetHooks();
        zarntest::ClearCapturedLog();
    }

    void TearDown() override
    {
        // The second client disconnects before the window it acts on is destroyed.
        mUser.reset();
        if (sServer->Started())
            WindowTest::TearDown();
    }

    // Searches everything recorded since the hooks were last reset, so it says that a notification
    // came but not when or how often.
    bool Notified(int32_t notification) const
    {
        for (int32_t seen : hooktest::Hooks().windowNotifications)
        {
            if (seen == notification)
                return true;
        }
        return false;
    }

    static std::unique_ptr<zarntest::XvfbServer> sServer;
    std::unique_ptr<zarntest::XUser> mUser;
    Window mXWindow = 0;
};

std::unique_ptr<zarntest::XvfbServer> WindowManagerTest::sServer;

TEST_F(WindowManagerTest, AMoveByTheUserIsLoggedAndReportedToTheGame)
{
    const zarninternal::WindowState& state = zarninternal::GetWindowState();
    mUser->Move(mXWindow, 300, 200);
    // The new position is awaited in the state, because the server sends it only after it has
    // handled the other client's request.
    ASSERT_TRUE(PumpUntil([&] { return state.windowed.x == 300 && state.windowed.y == 200; }))
        << zarntest::CapturedLogText();
    EXPECT_TRUE(LogHas("Window Moved to 300,200"));
    EXPECT_TRUE(Notified(WindowNotification_Moved));
    ASSERT_FALSE(hooktest::Hooks().videoModes.empty());
    // The game is told the whole rectangle, so the size has to be the unchanged 1600 x 900 next to
    // the new position.
    EXPECT_EQ(hooktest::Hooks().videoModes.back(), (WindowRect{300, 200, 1600, 900, 0}));
}

TEST_F(WindowManagerTest, AResizedWindowIsHeldToItsAspectAlongTheDraggedSide)
{
    zarninternal::WindowState& state = zarninternal::GetWindowState();
    // With equal limits only one shape is allowed, so a change of either side forces the other.
    state.minAspect = 16.0f / 9.0f;
    state.maxAspect = 16.0f / 9.0f;
    // The size the window had before the user took hold of its border.
    PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 1600, 900);
    PumpEvents();
    ASSERT_EQ(state.lastSeenWidth, 1600);
    ASSERT_EQ(state.lastSeenHeight, 900);

    // Only the width differs from the last seen size, so the height follows it: 1700 * 9 / 16 =
    // 956.25, cut to 956.
    mUser->Resize(mXWindow, 1700, 900);
    ASSERT_TRUE(PumpUntil([&] { return state.windowed.width == 1700 && state.windowed.height == 956; }))
        << zarntest::CapturedLogText();
    EXPECT_TRUE(LogHas("Windowed Resolution changed to 1700 x 956"));
    int width = 0;
    int height = 0;
    // The corrected size goes back to the server as a request of its own, so the window may reach
    // it later than the state does.
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            SDL_GetWindowSize(mWindow, &width, &height);
            return width == 1700 && height == 956;
        }))
        << "the window itself takes the corrected size, not only the state: " << width << "x" << height;

    zarntest::ClearCapturedLog();
    // This time the height alone changes, from 956 to 1100, and the width follows: 1100 * 16 / 9 =
    // 1955.6, cut to 1955. Holding the width instead would have put the height back to 956.
    mUser->Resize(mXWindow, 1700, 1100);
    ASSERT_TRUE(PumpUntil([&] { return state.windowed.width == 1955 && state.windowed.height == 1100; }))
        << zarntest::CapturedLogText();
    EXPECT_TRUE(LogHas("Windowed Resolution changed to 1955 x 1100"));

    // The render size follows, and the game hears of it.
    int32_t renderWidth = 0;
    int32_t renderHeight = 0;
    zarn::GetWindowSize(renderWidth, renderHeight);
    EXPECT_EQ(renderWidth, 1955);
    EXPECT_EQ(renderHeight, 1100);
    EXPECT_EQ(state.lastReset.width, 1955);
    ASSERT_FALSE(hooktest::Hooks().videoModes.empty());
    EXPECT_EQ(hooktest::Hooks().videoModes.back().width, 1955);
}

TEST_F(WindowManagerTest, AHiddenWindowGoesToTheBackgroundAndComesBackToTheForeground)
{
    const zarninternal::WindowState& state = zarninternal::GetWindowState();
    mUser->Hide(mXWindow);
    ASSERT_TRUE(PumpUntil([] { return zarninternal::GetForegroundState() == ForegroundState_Background; }));
    EXPECT_TRUE(LogHas("Entering Background"));
    EXPECT_TRUE(Notified(WindowNotification_Hidden));
    EXPECT_EQ(state.lastReset.flags & 0x80000, 0x80000) << "rendering is suspended";

    // Only the log is cleared here. The hooks keep counting, so the focus changes at the end cover
    // both halves of the test.
    zarntest::ClearCapturedLog();
    mUser->Show(mXWindow);
    ASSERT_TRUE(PumpUntil([] { return zarninternal::GetForegroundState() == ForegroundState_Foreground; }));
    EXPECT_TRUE(LogHas("Entering Foreground"));
    EXPECT_TRUE(Notified(WindowNotification_Shown));
    EXPECT_EQ(state.lastReset.flags & 0x80000, 0);
    // One change on going to the background and one on coming back; a second report of either
    // would make it more.
    EXPECT_EQ(hooktest::Hooks().focusChanges, 2);
}

TEST_F(WindowManagerTest, FocusLostAndGainedReachTheGame)
{
    // The new window has the focus already (the server's focus follows the pointer, which is over it).
    mUser->FocusNothing();
    ASSERT_TRUE(PumpUntil([&] { return Notified(WindowNotification_FocusLost); }));
    // The gain must not have been seen yet, or the wait below would end at once and prove nothing.
    EXPECT_FALSE(Notified(WindowNotification_FocusGained));
    mUser->Focus(mXWindow);
    ASSERT_TRUE(PumpUntil([&] { return Notified(WindowNotification_FocusGained); }));
    EXPECT_EQ(hooktest::Hooks().windowNotifications.back(), WindowNotification_FocusGained);
}

TEST_F(WindowManagerTest, CursorsAndTheClipboardWorkOnARealDisplay)
{
    SDL_Surface* image = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(image, nullptr);
    // The picture is made on the spot, one opaque colour, and saved into the test's data folder,
    // where the cursor code finds it by its bare name.
    SDL_FillRect(image, nullptr, 0xFFFF0000);
    const std::string bmp = (mData.Path() / "pointer.bmp").string();
    ASSERT_EQ(SDL_SaveBMP(image, bmp.c_str()), 0) << SDL_GetError();
    SDL_FreeSurface(image);

    ASSERT_TRUE(zarn::CreateCursor("POINTER", "pointer.bmp", 3, 4));
    ASSERT_TRUE(zarn::SetCursor("POINTER"));
    // Kept so that the refused names below can be shown to leave this very cursor in place.
    SDL_Cursor* current = SDL_GetCursor();

    // A missing file, a file that is no image, and an image cut short leave the table as it was.
    mData.Write("broken.bmp", "BM not really an image");
    const std::string whole = zarntest::ReadFile(bmp);
    // Half of a valid file has an intact header but too few pixels, so it gets further into the
    // loading than the broken one.
    mData.Write("short.bmp", whole.substr(0, whole.size() / 2));
    EXPECT_FALSE(zarn::CreateCursor("MISSING", "no_such_file.bmp", 0, 0));
    EXPECT_FALSE(zarn::CreateCursor("BROKEN", "broken.bmp", 0, 0));
    EXPECT_FALSE(zarn::CreateCursor("SHORT", "short.bmp", 0, 0));
    // The first three names failed to load and the fourth was never created; a failed creation
    // must not leave an entry that could be set.
    for (const char* name : {"MISSING", "BROKEN", "SHORT", "NO_SUCH_CURSOR"})
        EXPECT_FALSE(zarn::SetCursor(name)) << name;
    EXPECT_EQ(SDL_GetCursor(), current) << "a refused name keeps the current cursor";
    // The same name again replaces the entry.
    ASSERT_TRUE(zarn::CreateCursor("POINTER", "pointer.bmp", 0, 0));
    EXPECT_TRUE(zarn::SetCursor("POINTER"));
    zarn::ShowCursor(false);
    EXPECT_FALSE(zarn::IsCursorVisible());
    zarn::ShowCursor(true);
    EXPECT_TRUE(zarn::IsCursorVisible());
    // The cursors are freed here while SDL is still running, ahead of the SDL_Quit in the
    // tear-down.
    zarninternal::FreeAllCursors();

    zarn::SetClipboardText("copied from the game");
    EXPECT_STREQ(zarn::GetClipboardText(), "copied from the game");
}

} // namespace
