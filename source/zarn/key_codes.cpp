/*
 * Translates SDL's keyboard values to the engine's own. Scancodes go through a 256-slot table that
 * is computed at compile time, and modifier states are rearranged by shifts and masks. Neither
 * conversion keeps mutable state, so calls need no order or locking.
 */
#include "zarn/key_codes.h"

#include <array>
#include <cstddef>

namespace
{

constexpr int32_t kScancodeCount = 256;

// Built when the program is compiled, so no event can ever meet a table that is not filled yet.
constexpr std::array<int32_t, kScancodeCount> BuildKeyCodeTable()
{
    // Value initialization fills the table with 0, which is Key_None, so slots not assigned below,
    // such as 50, mean no key.
    std::array<int32_t, kScancodeCount> table{};
    // The loops rely on consecutive key codes: slot 4 gets 60 (Key_A) and slot 29 gets 85 (Key_Z).
    for (int32_t i = 0; i < 26; ++i)
        table[4 + i] = Key_A + i; // letters
    // Scancodes put 0 after 9 while the key codes start with it: slot 30 gets 51, slot 38 gets 59,
    // and slot 39 gets 50. The keypad follows the same pattern.
    for (int32_t i = 0; i < 9; ++i)
        table[30 + i] = Key_0 + 1 + i; // digits 1 to 9
    table[39] = Key_0;
    for (int32_t i = 0; i < 12; ++i)
        table[58 + i] = Key_F1 + i;
    for (int32_t i = 0; i < 9; ++i)
        table[89 + i] = Key_Keypad0 + 1 + i; // keypad 1 to 9
    table[98] = Key_Keypad0;

    table[40] = Key_Return;
    table[41] = Key_Escape;
    table[42] = Key_Backspace;
    table[43] = Key_Tab;
    table[44] = Key_Space;
    table[45] = Key_Minus;
    table[46] = Key_Equals;
    table[47] = Key_LeftBracket;
    table[48] = Key_RightBracket;
    table[49] = Key_Backslash;
    table[51] = Key_Semicolon;
    table[52] = Key_Apostrophe;
    table[53] = Key_Grave;
    table[54] = Key_Comma;
    table[55] = Key_Period;
    table[56] = Key_Slash;
    table[57] = Key_CapsLock;
    table[70] = Key_PrintScreen;
    table[71] = Key_ScrollLock;
    table[72] = Key_Pause;
    table[73] = Key_Insert;
    table[74] = Key_Home;
    table[75] = Key_PageUp;
    table[76] = Key_Delete;
    table[77] = Key_End;
    table[78] = Key_PageDown;
    table[79] = Key_Right;
    table[80] = Key_Left;
    table[81] = Key_Down;
    table[82] = Key_Up;
    table[83] = Key_NumLock;
    table[84] = Key_KeypadDivide;
    table[85] = Key_KeypadMultiply;
    table[86] = Key_KeypadMinus;
    table[87] = Key_KeypadPlus;
    table[88] = Key_KeypadEnter;
    table[99] = Key_KeypadPeriod;
    table[103] = Key_KeypadEquals;
    table[133] = Key_KeypadComma;
    table[224] = Key_LeftCtrl;
    table[225] = Key_LeftShift;
    table[226] = Key_LeftAlt;
    table[227] = Key_LeftGui;
    table[228] = Key_RightCtrl;
    table[229] = Key_RightShift;
    table[230] = Key_RightAlt;
    table[231] = Key_RightGui;
    return table;
}

constexpr std::array<int32_t, kScancodeCount> kKeyCodes = BuildKeyCodeTable();

} // namespace

namespace zarn
{

int32_t KeyCodeFromScancode(int32_t scancode)
{
    if (scancode < 0 || scancode >= kScancodeCount)
        return Key_None;
    return kKeyCodes[static_cast<size_t>(scancode)];
}

uint8_t KeyModifiersFromSdl(uint16_t sdlModifiers)
{
    const uint32_t m = sdlModifiers;
    // Ctrl and Gui move down by 4, Alt down by 8, and Shift up by 4. Left Shift with right Ctrl is
    // 0x0081 in SDL and becomes 0x10 | 0x08 = 0x18. The masks drop the lock keys.
    return static_cast<uint8_t>(((m >> 4) & 0xCC) | ((m >> 8) & 0x03) | ((m & 0x03) << 4));
}

} // namespace zarn
