#pragma once
// The engine's key codes and their derivation from SDL's scancodes and modifier state.

#include <cstdint>

enum KeyCode : int32_t
{
    Key_None = 0,
    Key_Escape = 1,
    Key_Return = 2,
    Key_Tab = 3,
    Key_Space = 4,
    Key_Backspace = 5,
    Key_Up = 6,
    Key_Down = 7,
    Key_Left = 8,
    Key_Right = 9,
    Key_Insert = 10,
    Key_Delete = 11,
    Key_Home = 12,
    Key_End = 13,
    Key_PageUp = 14,
    Key_PageDown = 15,
    Key_PrintScreen = 16,
    // 17 is never produced.
    Key_Minus = 18,
    Key_LeftBracket = 19,
    Key_RightBracket = 20,
    Key_Semicolon = 21,
    Key_Apostrophe = 22,
    Key_Comma = 23,
    Key_Period = 24,
    Key_Slash = 25,
    Key_Backslash = 26,
    Key_Grave = 27,
    Key_F1 = 28, // to Key_F12 = 39
    Key_F12 = 39,
    Key_Keypad0 = 40, // to Key_Keypad9 = 49
    Key_Keypad9 = 49,
    Key_0 = 50, // to Key_9 = 59
    Key_9 = 59,
    Key_A = 60, // to Key_Z = 85
    Key_Z = 85,
    Key_Pause = 86,
    Key_Equals = 87,
    Key_CapsLock = 88,
    Key_ScrollLock = 89,
    Key_LeftAlt = 90,
    Key_RightAlt = 91,
    Key_LeftShift = 92,
    Key_RightShift = 93,
    Key_LeftCtrl = 94,
    Key_RightCtrl = 95,
    Key_LeftGui = 96,
    Key_RightGui = 97,
    Key_KeypadDivide = 98,
    Key_KeypadMultiply = 99,
    Key_KeypadMinus = 100,
    Key_KeypadPlus = 101,
    Key_KeypadEnter = 102,
    Key_KeypadPeriod = 103,
    Key_KeypadEquals = 104,
    Key_KeypadComma = 105,
    Key_NumLock = 106,
    Key_Count = 107, // slots of a table indexed by key code
};

namespace zarn
{

// The key of an SDL scancode; Key_None for a scancode without a key and for any outside 0 to 255.
int32_t KeyCodeFromScancode(int32_t scancode);
// The KeyModifiers byte of an SDL modifier state.
uint8_t KeyModifiersFromSdl(uint16_t sdlModifiers);

} // namespace zarn
