/*
 * Turns the "graphics" settings into start-up window values, and later window changes into game
 * events and updated settings. ReadWindowSettings supplies the values before the window opens.
 * After each video reset OnVideoModeChanged compares the new rect with the last one reported,
 * sends only the events that apply and stores the result. That last rect is shared state, which
 * ResetReportedGeometry clears so that a new game hears of the geometry again.
 * GetCurrentWindowedRect and WriteWindowGeometry both use IsDesktopCoordinate to tell real
 * positions from placement codes.
 */
#include "duskhollow/window_geometry.h"

#include "animlib/anim_optimization.h"
#include "gamelib/game.h"
#include "gamelib/input_state.h"
#include "systemlib/settings.h"
#include "zarn/frame_pacing.h"
#include "zarn/system_event_dispatcher.h"
#include "zarn/window_state.h"

#include <SDL.h>

namespace
{

constexpr const char* kSection = "graphics";
constexpr float kTargetAspect = 16.0f / 9.0f;
// In pixels, and exclusive: a difference of exactly 2 is already corrected.
constexpr float kAspectTolerance = 2.0f;
constexpr const char* kStartupLogoPath = "images/startup_logo.tex";

// All zeros means nothing has been reported yet, so the first real size counts as a change.
WindowRect sLastReported{0, 0, 0, 0, 0};

int32_t FrameRateCapForMode(int32_t mode)
{
    switch (mode)
    {
    case 2:
        return zarn::FrameRateCap_60;
    case 3:
        return zarn::FrameRateCap_30;
    default:
        return zarn::FrameRateCap_None;
    }
}

} // namespace

void ReadWindowSettings(const cSettings* settings, const GameWindowPreferences& preferences, bool bigPicture,
                        WindowSettings& out)
{
    auto read = [settings](const char* key, int32_t fallback)
    { return settings != nullptr ? settings->GetInt(kSection, key, fallback) : fallback; };
    out.windowed = WindowRect{read("window_x", WindowRect::kUnset), read("window_y", WindowRect::kUnset),
                              read("window_width", 1920), read("window_height", 1080), 0};
    // Width and height are carried over from the record passed in, as the settings hold only a
    // position for this rect; out must therefore be initialised before the call.
    out.borderless =
        WindowRect{read("fullscreen_x", 0), read("fullscreen_y", 0), out.borderless.width, out.borderless.height, 1};
    out.vsync = true;
    out.fullscreen = preferences.fullscreen || bigPicture;
    out.maxVerticalResolution = preferences.maxVerticalResolution;
    out.logoPath = kStartupLogoPath;
    out.minAspect = kTargetAspect;
    out.maxAspect = kTargetAspect;
    out.frameRateCap = FrameRateCapForMode(read("framelimiter_mode", 1));
}

void ApplyAnimOptimizationLevel(const cSettings* settings)
{
    SetAnimOptimizationLevel(settings != nullptr ? settings->GetInt(kSection, "anim_optimization_level", 2) : 2);
}

void AspectCorrectedSize(int32_t width, int32_t height, int32_t& outWidth, int32_t& outHeight)
{
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // Sizes of zero or less go back unchanged, which also keeps a zero height out of the division
    // below.
    if (height <= 0 || width <= 0)
    {
        outWidth = width;
        outHeight = height;
        return;
    }
    float resultWidth;
    float resultHeight;
    if (w / h >= kTargetAspect)
    {
        // Slightly too wide: 1921x1080 exceeds 1920 by one pixel, so the width stays and the
        // height becomes 1080.56, cut to 1080. At 2560x1080 the excess is 640, so the width is cut
        // to 1920 instead.
        if (w - h * kTargetAspect < kAspectTolerance)
        {
            resultWidth = w;
            resultHeight = w / kTargetAspect;
        }
        else
        {
            resultWidth = h * kTargetAspect;
            resultHeight = h;
        }
    }
    else if (h - w / kTargetAspect < kAspectTolerance)
    {
        // Slightly too tall: the height is kept and the width derived from it, so the result can
        // be a little wider than the input, as 1920x1081 gives 1921x1081.
        resultWidth = h * kTargetAspect;
        resultHeight = h;
    }
    else
    {
        resultWidth = w;
        resultHeight = w / kTargetAspect;
    }
    // The casts drop the fraction rather than round.
    outWidth = static_cast<int32_t>(resultWidth);
    outHeight = static_cast<int32_t>(resultHeight);
}

void OnVideoModeChanged(const WindowRect& geometry)
{
    // Runs before the early return, so input tracks the window size even without a game or a
    // change. Without a game the rect is not remembered, so it is still reported once a game
    // exists.
    InputState::SetWindowSize(geometry);
    if (gGame == nullptr || geometry == sLastReported)
        return;
    SystemEventDispatcher* dispatcher = gGame->GetSystemEventDispatcher();
    // A mode change counts as a resize even at the same size, so the game gets a size event when
    // switching between windowed and borderless.
    const bool resized = geometry.width != sLastReported.width || geometry.height != sLastReported.height ||
                         geometry.mode != sLastReported.mode;
    if (resized)
    {
        int32_t width = 0;
        int32_t height = 0;
        AspectCorrectedSize(geometry.width, geometry.height, width, height);
        // The game receives the corrected 16:9 size, while the settings below keep the window's
        // real one: 2560x1080 is sent as 1920x1080 but stored as 2560x1080.
        if (dispatcher != nullptr)
            dispatcher->Dispatch(SizeSystemEvent(width, height));
        if (gSettings != nullptr)
        {
            gSettings->SetInt(kSection, "window_width", geometry.width);
            gSettings->SetInt(kSection, "window_height", geometry.height);
        }
    }
    if (geometry.x != sLastReported.x || geometry.y != sLastReported.y)
    {
        if (dispatcher != nullptr)
            dispatcher->Dispatch(PositionSystemEvent(geometry.x, geometry.y));
        if (gSettings != nullptr)
        {
            const bool borderless = geometry.mode == 1;
            // Each mode has its own position keys, so moving to borderless does not overwrite the
            // place of the windowed window.
            gSettings->SetInt(kSection, borderless ? "fullscreen_x" : "window_x", geometry.x);
            gSettings->SetInt(kSection, borderless ? "fullscreen_y" : "window_y", geometry.y);
        }
    }
    sLastReported = geometry;
}

void ResetReportedGeometry()
{
    sLastReported = WindowRect{0, 0, 0, 0, 0};
}

bool IsDesktopCoordinate(int32_t value)
{
    if (value == WindowRect::kUnset)
        return false;
    // SDL's placement codes keep a marker in the high 16 bits and the display index in the low 16,
    // so masking catches them for every display. A real -100 is 0xFFFFFF9C, whose high half
    // matches neither marker.
    const uint32_t high = static_cast<uint32_t>(value) & 0xFFFF0000u;
    return high != SDL_WINDOWPOS_CENTERED_MASK && high != SDL_WINDOWPOS_UNDEFINED_MASK;
}

void WriteWindowGeometry(cSettings& settings, const WindowRect& windowed, const WindowRect& borderless)
{
    settings.SetInt(kSection, "window_width", windowed.width);
    settings.SetInt(kSection, "window_height", windowed.height);
    // A position is stored as a pair or not at all, so a new x never joins an old y.
    if (IsDesktopCoordinate(windowed.x) && IsDesktopCoordinate(windowed.y))
    {
        settings.SetInt(kSection, "window_x", windowed.x);
        settings.SetInt(kSection, "window_y", windowed.y);
    }
    if (IsDesktopCoordinate(borderless.x) && IsDesktopCoordinate(borderless.y))
    {
        settings.SetInt(kSection, "fullscreen_x", borderless.x);
        settings.SetInt(kSection, "fullscreen_y", borderless.y);
    }
}

WindowRect GetCurrentWindowedRect()
{
    WindowRect rect = zarn::GetWindowRect(0);
    SDL_Window* window = zarninternal::GetMainWindow();
    const bool placed = IsDesktopCoordinate(rect.x) && IsDesktopCoordinate(rect.y);
    // Only x and y are replaced; the size stays as recorded. In full screen the window's position
    // is not its windowed place, so the code is left in for WriteWindowGeometry to skip.
    if (!placed && window != nullptr && !zarninternal::IsMainWindowFullscreen())
        SDL_GetWindowPosition(window, &rect.x, &rect.y);
    return rect;
}
