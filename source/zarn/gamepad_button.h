#pragma once
// The engine's gamepad buttons. They continue the button numbering of the mouse (0 to 2), so the polled
// input state keeps mouse and gamepad buttons in one table.

#include <cstdint>

enum GamepadButton : int32_t
{
    GamepadButton_A = 3,
    GamepadButton_B = 4,
    GamepadButton_X = 5,
    GamepadButton_Y = 6,
    GamepadButton_LeftShoulder = 7,
    GamepadButton_RightShoulder = 8,
    GamepadButton_Back = 9,
    GamepadButton_Start = 10,
    GamepadButton_LeftStick = 11,
    GamepadButton_RightStick = 12,
    GamepadButton_LeftTrigger = 13, // the trigger's axis above one half
    GamepadButton_RightTrigger = 14,
    GamepadButton_DPadUp = 15,
    GamepadButton_DPadRight = 16,
    GamepadButton_DPadDown = 17,
    GamepadButton_DPadLeft = 18,
    GamepadButton_LeftStickUp = 19, // the stick's axis beyond one half
    GamepadButton_LeftStickDown = 20,
    GamepadButton_LeftStickLeft = 21,
    GamepadButton_LeftStickRight = 22,
    GamepadButton_RightStickUp = 23,
    GamepadButton_RightStickDown = 24,
    GamepadButton_RightStickLeft = 25,
    GamepadButton_RightStickRight = 26,
    GamepadButton_Count = 27,
};
