// The window's video modes and geometry on SDL's dummy driver, with window events through SDL's own
// queue: notifications, moves, the aspect correction, the render size, resets of the graphics layer,
// background and foreground.

#include "window_fixture.h"
#include "zarn/video_mode.h"
#include "zarn/window_events.h"
#include "zarn/window_fit.h"
#include "zarn_sys/assert.h"

#include <string>
#include <vector>

namespace
{

// Adds nothing to WindowTest but a suite name. The expected numbers below rest on the state it
// starts from: a windowed 1280 x 720 window, a vertical maximum of 2160 and vsync on.
class WindowModeTest : public WindowTest
{
};

TEST_F(WindowModeTest, WindowEventsBecomeNotificationsForTheGame)
{
    struct Case
    {
        uint8_t sdlEvent;
        int32_t notification; // 0: none
    };
    // No single offset turns SDL's values into these numbers: MOVED is 4 in SDL and 8 here, while
    // MINIMIZED, after the two size events that give none, is 7 in SDL and 9 here.
    const Case cases[] = {
        {SDL_WINDOWEVENT_SHOWN, 5},       {SDL_WINDOWEVENT_HIDDEN, 6},     {SDL_WINDOWEVENT_EXPOSED, 7},
        {SDL_WINDOWEVENT_MOVED, 8},       {SDL_WINDOWEVENT_RESIZED, 0},    {SDL_WINDOWEVENT_SIZE_CHANGED, 0},
        {SDL_WINDOWEVENT_MINIMIZED, 9},   {SDL_WINDOWEVENT_MAXIMIZED, 10}, {SDL_WINDOWEVENT_RESTORED, 11},
        {SDL_WINDOWEVENT_ENTER, 12},      {SDL_WINDOWEVENT_LEAVE, 13},     {SDL_WINDOWEVENT_FOCUS_GAINED, 14},
        {SDL_WINDOWEVENT_FOCUS_LOST, 15}, {SDL_WINDOWEVENT_CLOSE, 16},     {SDL_WINDOWEVENT_TAKE_FOCUS, 0},
        {SDL_WINDOWEVENT_HIT_TEST, 0},
    };
    for (const Case& c : cases)
    {
        // Each case starts with an empty list; otherwise the notifications of earlier cases would
        // add up and the size check of 1 would fail from the second case on.
        hooktest::ResetHooks();
        PushWindowEvent(c.sdlEvent, 100, 80);
        PumpEvents();
        const std::vector<int32_t>& notifications = hooktest::Hooks().windowNotifications;
        if (c.notification == 0)
        {
            EXPECT_TRUE(notifications.empty()) << "SDL window event " << int(c.sdlEvent);
        }
        else
        {
            ASSERT_EQ(notifications.size(), 1u) << "SDL window event " << int(c.sdlEvent);
            EXPECT_EQ(notifications[0], c.notification) << "SDL window event " << int(c.sdlEvent);
        }
    }

    // Another window's events say nothing about the game's.
    hooktest::ResetHooks();
    SDL_Event other{};
    other.type = SDL_WINDOWEVENT;
    other.window.windowID = SDL_GetWindowID(mWindow) + 1000;
    other.window.event = SDL_WINDOWEVENT_MOVED;
    other.window.data1 = 5;
    other.window.data2 = 6;
    SDL_PushEvent(&other);
    PumpEvents();
    EXPECT_TRUE(hooktest::Hooks().windowNotifications.empty());
    // 5 is the x that the foreign event carried, so finding it here would mean the move was taken
    // for the game's own window.
    EXPECT_NE(zarninternal::GetWindowState().windowed.x, 5);
}

TEST_F(WindowModeTest, AMoveUpdatesTheCurrentModesPositionAndIsReportedToTheGame)
{
    PushWindowEvent(SDL_WINDOWEVENT_MOVED, 300, 200);
    PumpEvents();
    EXPECT_TRUE(LogHas("Window Moved to 300,200"));
    const zarninternal::WindowState& state = zarninternal::GetWindowState();
    EXPECT_EQ(state.windowed.x, 300);
    EXPECT_EQ(state.windowed.y, 200);
    ASSERT_FALSE(hooktest::Hooks().videoModes.empty());
    const WindowRect reported = hooktest::Hooks().videoModes.back();
    // The last field is the mode, 0 for windowed and 1 for borderless; a move reports the whole
    // rect, with the size unchanged.
    EXPECT_EQ(reported, (WindowRect{300, 200, 1280, 720, 0}));

    // The same position again logs nothing.
    zarntest::ClearCapturedLog();
    PushWindowEvent(SDL_WINDOWEVENT_MOVED, 300, 200);
    PumpEvents();
    EXPECT_FALSE(LogHas("Moved"));

    // Borderless, the borderless rect moves and the windowed one stays.
    ASSERT_EQ(SDL_SetWindowFullscreen(mWindow, SDL_WINDOW_FULLSCREEN_DESKTOP), 0) << SDL_GetError();
    // Emptied only after the switch to fullscreen, so that the records checked below cannot stem
    // from the windowed moves above.
    hooktest::ResetHooks();
    zarntest::ClearCapturedLog();
    PushWindowEvent(SDL_WINDOWEVENT_MOVED, 1920, 0);
    PumpEvents();
    EXPECT_TRUE(LogHas("Borderless Window Moved to 1920x0"));
    EXPECT_EQ(state.borderless.x, 1920);
    EXPECT_EQ(state.borderless.y, 0);
    EXPECT_EQ(state.windowed.x, 300);
    EXPECT_EQ(state.windowed.y, 200);
    ASSERT_FALSE(hooktest::Hooks().videoModes.empty());
    EXPECT_EQ(hooktest::Hooks().videoModes.back().mode, 1);
    EXPECT_EQ(hooktest::Hooks().videoModes.back().x, 1920);
}

TEST_F(WindowModeTest, TheAspectCorrectionFollowsTheSideThatWasDragged)
{
    const float ratio = 16.0f / 9.0f;
    struct Case
    {
        const char* name;
        int32_t width, height, lastWidth, lastHeight;
        float minAspect, maxAspect;
        bool corrected;
        int32_t expectedWidth, expectedHeight;
    };
    // The last size decides which side is kept. For 1700 x 900 after 1600 x 900 only the width
    // changed, so 1700 stays and the height becomes 1700 / (16/9) = 956.25, cut to 956. For 1600 x
    // 1000 only the height changed, so the width grows to 1777. When both changed, the result lies
    // within the size asked for: 1000 x 1000 gives 1000 x 562.
    const Case cases[] = {
        {"exactly 16:9", 1600, 900, 1280, 720, ratio, ratio, false, 1600, 900},
        {"width dragged", 1700, 900, 1600, 900, ratio, ratio, true, 1700, 956},
        {"height dragged", 1600, 1000, 1600, 900, ratio, ratio, true, 1777, 1000},
        {"both dragged, too narrow", 1000, 1000, 1600, 900, ratio, ratio, true, 1000, 562},
        {"both dragged, too wide", 3000, 1000, 1600, 900, ratio, ratio, true, 1777, 1000},
        {"within wide limits", 1000, 1000, 1600, 900, 0.5f, 2.0f, false, 1000, 1000},
        {"below a lower limit only", 400, 1000, 400, 900, 0.5f, 1000.0f, true, 500, 1000},
        {"no height: a minimised window", 1600, 0, 1600, 900, ratio, ratio, false, 1600, 0},
        {"no width", 0, 900, 1600, 900, ratio, ratio, false, 0, 900},
    };
    for (const Case& c : cases)
    {
        // Starting from -1 shows that the outputs are written even when nothing is corrected: the
        // input size is then expected back, as with 1600 x 0.
        int32_t width = -1;
        int32_t height = -1;
        const bool corrected = zarninternal::CorrectWindowAspect(c.width, c.height, c.lastWidth, c.lastHeight,
                                                                 c.minAspect, c.maxAspect, width, height);
        EXPECT_EQ(corrected, c.corrected) << c.name;
        EXPECT_EQ(width, c.expectedWidth) << c.name;
        EXPECT_EQ(height, c.expectedHeight) << c.name;
    }
}

// A window asked for larger than the display comes up within it at a size that keeping its aspect leaves
// alone: the resize that follows its creation at 1280 x 720 does not widen it past the display again.
TEST_F(WindowModeTest, AWindowFitsItsDisplaySoThatKeepingItsAspectDoesNotWidenIt)
{
    const float ratio = 16.0f / 9.0f;
    struct Case
    {
        const char* name;
        int32_t width, height, usableWidth, usableHeight;
        float minAspect, maxAspect;
        int32_t expectedWidth, expectedHeight;
    };
    // The results are those of a clamp to the display followed by a shrink to the aspect: 1920 x
    // 1080 on 1280 x 800 is cut to 1280 x 800, whose 1.6 is below 16:9, so the height drops to
    // 720. The last case stops at a least size of 64 x 36 although its display is smaller.
    const Case cases[] = {
        {"wider than a 1280 x 800 display", 1920, 1080, 1280, 800, ratio, ratio, 1280, 720},
        {"fits already", 1280, 720, 1920, 1080, ratio, ratio, 1280, 720},
        {"fits, but too tall for its aspect", 1280, 800, 1920, 1080, ratio, ratio, 1280, 720},
        {"too wide for its aspect", 1920, 800, 1920, 1080, ratio, ratio, 1422, 800},
        {"a portrait display", 1920, 1080, 800, 1280, ratio, ratio, 800, 450},
        {"wide limits keep the clamp", 1920, 1080, 1280, 800, 0.0f, 1000.0f, 1280, 800},
        {"a display below the least window", 1920, 1080, 50, 20, ratio, ratio, 64, 36},
    };
    for (const Case& c : cases)
    {
        int32_t width = c.width;
        int32_t height = c.height;
        zarninternal::FitWindowToDisplay(width, height, c.usableWidth, c.usableHeight, c.minAspect, c.maxAspect);
        EXPECT_EQ(width, c.expectedWidth) << c.name;
        EXPECT_EQ(height, c.expectedHeight) << c.name;
        int32_t correctedWidth = 0;
        int32_t correctedHeight = 0;
        // Plays the resize after creation, with 1280 x 720 as the last size. A bare clamp to 1280
        // x 800 would fail here: only the height differs, so the correction would keep 800 and
        // widen to 1422. The first two conditions leave out the case whose least size exceeds its
        // display.
        if (width <= c.usableWidth && height <= c.usableHeight &&
            zarninternal::CorrectWindowAspect(width, height, 1280, 720, c.minAspect, c.maxAspect, correctedWidth,
                                              correctedHeight))
        {
            EXPECT_LE(correctedWidth, c.usableWidth) << c.name << ": widened past the display";
        }
    }
}

TEST_F(WindowModeTest, ARenderSizeIsCappedAtTheMaximumVerticalResolution)
{
    struct Case
    {
        WindowRect rect;
        int32_t maxY;
        int32_t width, height;
    };
    // Above the cap the height becomes the cap and the width shrinks in proportion: 3440 x 1440 at
    // 720 gives 3440 * 720 / 1440 = 1720. Below it the size stays, so 1280 x 720 is not scaled up
    // to 2160.
    const Case cases[] = {
        {{0, 0, 2560, 1440, 0}, 1080, 1920, 1080},
        {{0, 0, 1920, 1080, 0}, 1080, 1920, 1080},
        {{0, 0, 1280, 720, 0}, 2160, 1280, 720},
        {{0, 0, 3440, 1440, 1}, 720, 1720, 720},
        // A minimised window reports no height: its own size, and no division.
        {{0, 0, 1600, 0, 0}, 720, 1600, 0},
    };
    for (const Case& c : cases)
    {
        int32_t width = 0;
        int32_t height = 0;
        zarninternal::ComputeRenderSize(c.rect, c.maxY, width, height);
        EXPECT_EQ(width, c.width) << c.rect.width << "x" << c.rect.height << " capped at " << c.maxY;
        EXPECT_EQ(height, c.height) << c.rect.width << "x" << c.rect.height << " capped at " << c.maxY;
    }

    // The return value is the maximum accepted, not the one asked for: 600 is raised to 720.
    EXPECT_EQ(zarn::SetMaxYResolution(600), 720);
    EXPECT_EQ(zarn::SetMaxYResolution(1440), 1440);
    EXPECT_EQ(zarn::GetMaxYResolution(), 2160) << "the new maximum waits for the next pump";
    // Larger than the coming cap, so the pump has something to reduce: GetWindowSize then returns
    // 1920 x 1080, not the 2560 x 1440 of the rect.
    zarninternal::GetWindowState().windowed.width = 2560;
    zarninternal::GetWindowState().windowed.height = 1440;
    zarn::SetMaxYResolution(1080);
    PumpEvents();
    EXPECT_EQ(zarn::GetMaxYResolution(), 1080);
    int32_t width = 0;
    int32_t height = 0;
    zarn::GetWindowSize(width, height);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    EXPECT_TRUE(LogHas("Resetting Window Mode to Windowed, 1920x1080"));

    const unsigned failures = zarn::GetCheckFailureCount();
    // Zero is raised to 720 too, but also counts as a failed check.
    EXPECT_EQ(zarn::SetMaxYResolution(0), 720);
    EXPECT_EQ(zarn::GetCheckFailureCount(), failures + 1);
}

TEST_F(WindowModeTest, VsyncChangesResetTheGraphicsLayerOnce)
{
    const zarninternal::WindowState& state = zarninternal::GetWindowState();
    EXPECT_EQ(state.lastReset.flags, 0x26080) << "the first pump resets with vsync on";

    zarn::SetVSync(false);
    PumpEvents();
    // Only bit 0x80, the graphics layer's vsync flag, may differ from 0x26080; the other reset
    // flags have to stay.
    EXPECT_EQ(state.lastReset.flags, 0x26000);
    EXPECT_EQ(state.lastReset.width, 1280);
    EXPECT_EQ(state.lastReset.height, 720);
    PumpEvents();
    // The first and last place of the message coincide when it was logged once; a reset by the
    // second pump would pull them apart.
    EXPECT_EQ(zarntest::CapturedLogText().find("Resetting Window Mode"),
              zarntest::CapturedLogText().rfind("Resetting Window Mode"))
        << "one reset for one change";

    zarntest::ClearCapturedLog();
    zarn::SetVSync(false);
    PumpEvents();
    EXPECT_FALSE(LogHas("Resetting Window Mode")) << "no change, no reset";

    zarn::SetVSync(true);
    PumpEvents();
    EXPECT_EQ(state.lastReset.flags, 0x26080);
    EXPECT_TRUE(LogHas("Resetting Window Mode to Windowed, 1280x720"));
}

TEST_F(WindowModeTest, AHiddenWindowIsInTheBackgroundAndSuspendsRendering)
{
    const zarninternal::WindowState& state = zarninternal::GetWindowState();
    EXPECT_EQ(zarninternal::GetForegroundState(), ForegroundState_Foreground);

    SDL_HideWindow(mWindow);
    PumpEvents();
    EXPECT_EQ(zarninternal::GetForegroundState(), ForegroundState_Background);
    EXPECT_TRUE(LogHas("Entering Background"));
    EXPECT_EQ(hooktest::Hooks().focusChanges, 1);
    // Suspending adds one flag, 0x80000, to the usual ones, so showing the window again has to
    // bring back exactly 0x26080.
    EXPECT_EQ(state.lastReset.flags, 0x26080 | 0x80000);

    zarntest::ClearCapturedLog();
    PumpEvents();
    EXPECT_FALSE(LogHas("Entering")) << "a state is entered once";

    SDL_ShowWindow(mWindow);
    PumpEvents();
    EXPECT_EQ(zarninternal::GetForegroundState(), ForegroundState_Foreground);
    EXPECT_TRUE(LogHas("Entering Foreground"));
    EXPECT_EQ(hooktest::Hooks().focusChanges, 2);
    EXPECT_EQ(state.lastReset.flags, 0x26080);
}

TEST_F(WindowModeTest, OnlyWindowedAndBorderlessCanBeRequested)
{
    const unsigned failures = zarn::GetCheckFailureCount();
    // A refused request returns 0, counts as a failed check and leaves nothing pending; an
    // accepted one returns 1 and waits for the next pump to carry it out.
    EXPECT_EQ(zarn::RequestVideoMode(2), 0);
    EXPECT_EQ(zarn::RequestVideoMode(-1), 0);
    EXPECT_EQ(zarn::GetCheckFailureCount(), failures + 2);
    EXPECT_FALSE(zarninternal::HasVideoModeRequest());

    EXPECT_EQ(zarn::RequestVideoMode(1), 1);
    EXPECT_TRUE(zarninternal::HasVideoModeRequest());
    PumpEvents();
    EXPECT_TRUE(LogHas("Setting Video Mode Borderless."));
    EXPECT_TRUE(zarninternal::IsMainWindowFullscreen());
    EXPECT_FALSE(zarninternal::HasVideoModeRequest());
    EXPECT_EQ(hooktest::Hooks().videoModes.back().mode, 1);
}

TEST_F(WindowModeTest, BackToWindowedAtAPositionOnNoDisplayCentresTheWindowOnTheFirstDisplay)
{
    zarninternal::WindowState& state = zarninternal::GetWindowState();
    // This position lies on no display. The test goes borderless first because the stored windowed
    // rect is applied on the way back.
    state.windowed = WindowRect{40000, 40000, 800, 450, 0};
    zarn::RequestVideoMode(1);
    PumpEvents();
    ASSERT_TRUE(zarninternal::IsMainWindowFullscreen());

    zarntest::ClearCapturedLog();
    zarn::RequestVideoMode(0);
    PumpEvents();
    EXPECT_FALSE(zarninternal::IsMainWindowFullscreen());
    EXPECT_TRUE(LogHas("Setting Video Mode Windowed: 800x450"));
    SDL_Rect display{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &display), 0);
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(mWindow, &x, &y);
    // Centred in the usable area, whose origin need not be 0: an area of 1920 x 1080 at 0,0 would
    // give 560 and 315.
    EXPECT_EQ(x, display.x + (display.w - 800) / 2);
    EXPECT_EQ(y, display.y + (display.h - 450) / 2);
    // The position found also replaces the 40000 in the state, so state and window agree.
    EXPECT_EQ(state.windowed.x, x);
    EXPECT_EQ(state.windowed.y, y);
}

} // namespace
