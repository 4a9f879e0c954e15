/*
 * Turns input events into tables that can be polled at any time. A held flag lasts until the up
 * event or a reset, while a pressed flag lasts until the frame is cleared, so a button that goes
 * down and up within one frame is still noticed. Key and button numbers are range checked before
 * they index a table. The window size has to be set before mouse moves arrive, because y is
 * flipped with the height known at that moment.
 */
#include "gamelib/input_state.h"

#include <algorithm>
#include <iterator>

namespace
{

struct Tables
{
    bool keyHeld[InputState::kKeyCount] = {};
    bool buttonHeld[InputState::kButtonCount] = {};
    bool buttonPressed[InputState::kButtonCount] = {};
    InputState::MousePosition mouse;
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
};

Tables sTables;

bool IsKey(int32_t key)
{
    return key >= 0 && key < InputState::kKeyCount;
}

bool IsButton(int32_t button)
{
    return button >= 0 && button < InputState::kButtonCount;
}

void ButtonDown(int32_t button)
{
    if (!IsButton(button))
        return;
    // Only the change from up to down counts as a press, so repeat events for a held button add
    // none.
    if (!sTables.buttonHeld[button])
        sTables.buttonPressed[button] = true;
    sTables.buttonHeld[button] = true;
}

void ButtonUp(int32_t button)
{
    // The pressed flag stays set, which keeps a short tap visible until ClearFrame.
    if (IsButton(button))
        sTables.buttonHeld[button] = false;
}

} // namespace

void InputState::Update(const InputEvent& event)
{
    switch (event.GetType())
    {
    case InputEventType::KeyboardKeyDown:
    case InputEventType::KeyboardKeyRepeat:
        if (IsKey(event.GetKey()))
            sTables.keyHeld[event.GetKey()] = true;
        break;
    case InputEventType::KeyboardKeyUp:
        if (IsKey(event.GetKey()))
            sTables.keyHeld[event.GetKey()] = false;
        break;
    case InputEventType::MouseMove:
        sTables.mouse.x = event.GetMouseX();
        // In a window 720 high, an event y of 700 becomes 20.
        sTables.mouse.y = sTables.windowHeight - event.GetMouseY();
        break;
    // Only the sign of the delta matters: -3 is one step down, and 0 counts as a step up.
    case InputEventType::MouseWheel:
    {
        // A wheel step is pressed for one frame and never held.
        const int32_t button = event.GetWheelDelta() < 0 ? kWheelStepDown : kWheelStepUp;
        if (!sTables.buttonHeld[button])
            sTables.buttonPressed[button] = true;
        break;
    }
    case InputEventType::MouseButtonDown:
        ButtonDown(event.GetMouseButton());
        break;
    case InputEventType::GamepadButtonDown:
    case InputEventType::GamepadButtonRepeat:
        ButtonDown(event.GetGamepadButton());
        break;
    case InputEventType::MouseButtonUp:
        ButtonUp(event.GetMouseButton());
        break;
    case InputEventType::GamepadButtonUp:
        ButtonUp(event.GetGamepadButton());
        break;
    default:
        break;
    }
}

void InputState::Reset()
{
    // The window size goes back to 0 too, so SetWindowSize must run again before the next mouse
    // move.
    sTables = Tables{};
}

void InputState::ClearFrame()
{
    std::fill(std::begin(sTables.buttonPressed), std::end(sTables.buttonPressed), false);
}

void InputState::SetWindowSize(const WindowRect& size)
{
    sTables.windowWidth = size.width;
    sTables.windowHeight = size.height;
}

bool InputState::IsKeyDown(int32_t key)
{
    return IsKey(key) && sTables.keyHeld[key];
}

bool InputState::IsButtonDown(int32_t button)
{
    return IsButton(button) && sTables.buttonHeld[button];
}

bool InputState::WasButtonPressed(int32_t button)
{
    return IsButton(button) && sTables.buttonPressed[button];
}

InputState::MousePosition InputState::GetMousePosition()
{
    return sTables.mouse;
}
