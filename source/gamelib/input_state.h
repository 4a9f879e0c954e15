#pragma once
// The polled input state: which keys and buttons are held, which buttons went down this frame, and where
// the mouse is. Process-wide; code outside the scripts (the camera controllers) reads it directly. The
// input hook updates it with every event before the event is queued; the update callback clears the
// per-frame part at the end of each frame. Main thread only.
//
// Buttons share one numbering: 0 to 2 the mouse buttons, 3 to 26 the gamepad buttons (zarn/gamepad_button.h),
// 27 a wheel step down and 28 a wheel step up.

#include "zarn/input_event.h"
#include "zarn/window_rect.h"

#include <cstdint>

class InputState
{
public:
    static constexpr int32_t kKeyCount = 107;
    static constexpr int32_t kButtonCount = 29;
    static constexpr int32_t kWheelStepDown = 27;
    static constexpr int32_t kWheelStepUp = 28;

    struct MousePosition
    {
        int32_t x = 0;
        int32_t y = 0; // from the bottom of the window
    };

    static void Update(const InputEvent& event);
    // Clears every table.
    static void Reset();
    // Clears the buttons pressed this frame.
    static void ClearFrame();
    // The window's render size, reported by the video-mode hook; its height turns mouse y upside down.
    static void SetWindowSize(const WindowRect& size);

    // False for anything outside the tables.
    static bool IsKeyDown(int32_t key);
    static bool IsButtonDown(int32_t button);
    static bool WasButtonPressed(int32_t button);
    static MousePosition GetMousePosition();
};
