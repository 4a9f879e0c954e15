// The translation of engine key codes and gamepad buttons into ImGui keys.

#include "zarn/imgui/imgui_backend.h"
#include "zarn/imgui/imgui_compat.h"
#include "zarn/imgui/zarn_imgui.h"

#include "zarn/gamepad_button.h"
#include "zarn/key_codes.h"

#include <array>

namespace
{

namespace ic = ImGuiCompat;

// Indexed by engine key code. The array starts zeroed, so a code that is not assigned below keeps
// 0, which callers read as "no ImGui key".
std::array<int32_t, Key_Count> BuildKeyTable()
{
    std::array<int32_t, Key_Count> table{};
    // Engine codes 1 to 27, in order.
    const int named[] = {ic::Key_Escape,      ic::Key_Enter,      ic::Key_Tab,        ic::Key_Space,
                         ic::Key_Backspace,   ic::Key_UpArrow,    ic::Key_DownArrow,  ic::Key_LeftArrow,
                         ic::Key_RightArrow,  ic::Key_Insert,     ic::Key_Delete,     ic::Key_Home,
                         ic::Key_End,         ic::Key_PageUp,     ic::Key_PageDown,   ic::Key_PrintScreen,
                         ic::Key_Equal,       ic::Key_Minus,      ic::Key_LeftBracket, ic::Key_RightBracket,
                         ic::Key_Semicolon,   ic::Key_Apostrophe, ic::Key_Comma,      ic::Key_Period,
                         ic::Key_Slash,       ic::Key_Backslash,  ic::Key_GraveAccent};
    // The position in the list is the engine code less one: code 1 takes named[0], Escape, and
    // code 27 takes named[26], the grave accent. Inserting a name in the middle shifts every later
    // key. Entry 0 stays 0.
    for (int code = 1; code <= 27; ++code)
        table[size_t(code)] = named[code - 1];
    // The loops from here on need F1 to F12, the digits, the keypad digits and the letters to be
    // consecutive in both enumerations.
    for (int i = 0; i < 12; ++i)
        table[size_t(Key_F1 + i)] = ic::Key_F1 + i;
    for (int i = 0; i < 10; ++i)
    {
        table[size_t(Key_Keypad0 + i)] = ic::Key_Keypad0 + i;
        table[size_t(Key_0 + i)] = ic::Key_0 + i;
    }
    for (int i = 0; i < 26; ++i)
        table[size_t(Key_A + i)] = ic::Key_A + i;
    // Both keys of a pair drive one modifier.
    table[Key_LeftAlt] = table[Key_RightAlt] = ic::Mod_Alt;
    table[Key_LeftShift] = table[Key_RightShift] = ic::Mod_Shift;
    table[Key_LeftCtrl] = table[Key_RightCtrl] = ic::Mod_Ctrl;
    table[Key_LeftGui] = table[Key_RightGui] = ic::Mod_Super;
    // ImGui receives the keypad's Enter as the main Enter, so widgets cannot tell the two apart.
    table[Key_KeypadEnter] = ic::Key_Enter;
    return table;
}

// Built like the key table: buttons without an assignment stay 0 and send nothing.
std::array<int32_t, GamepadButton_Count> BuildGamepadTable()
{
    std::array<int32_t, GamepadButton_Count> table{};
    // Face buttons are mapped by position on the pad: A is the lower one, B the right, X the left
    // and Y the upper.
    table[GamepadButton_A] = ic::Key_GamepadFaceDown;
    table[GamepadButton_B] = ic::Key_GamepadFaceRight;
    table[GamepadButton_X] = ic::Key_GamepadFaceLeft;
    table[GamepadButton_Y] = ic::Key_GamepadFaceUp;
    table[GamepadButton_LeftShoulder] = ic::Key_GamepadL1;
    table[GamepadButton_RightShoulder] = ic::Key_GamepadR1;
    table[GamepadButton_Back] = ic::Key_GamepadBack;
    table[GamepadButton_Start] = ic::Key_GamepadStart;
    table[GamepadButton_LeftStick] = ic::Key_GamepadL3;
    table[GamepadButton_RightStick] = ic::Key_GamepadR3;
    // Triggers and stick directions arrive as plain buttons, so ImGui gets them as pressed or
    // released, without an analog value.
    table[GamepadButton_LeftTrigger] = ic::Key_GamepadL2;
    table[GamepadButton_RightTrigger] = ic::Key_GamepadR2;
    table[GamepadButton_DPadUp] = ic::Key_GamepadDpadUp;
    table[GamepadButton_DPadRight] = ic::Key_GamepadDpadRight;
    table[GamepadButton_DPadDown] = ic::Key_GamepadDpadDown;
    table[GamepadButton_DPadLeft] = ic::Key_GamepadDpadLeft;
    table[GamepadButton_LeftStickUp] = ic::Key_GamepadLStickUp;
    table[GamepadButton_LeftStickDown] = ic::Key_GamepadLStickDown;
    table[GamepadButton_LeftStickLeft] = ic::Key_GamepadLStickLeft;
    table[GamepadButton_LeftStickRight] = ic::Key_GamepadLStickRight;
    table[GamepadButton_RightStickUp] = ic::Key_GamepadRStickUp;
    table[GamepadButton_RightStickDown] = ic::Key_GamepadRStickDown;
    table[GamepadButton_RightStickLeft] = ic::Key_GamepadRStickLeft;
    table[GamepadButton_RightStickRight] = ic::Key_GamepadRStickRight;
    return table;
}

// Filled during static initialisation and constant afterwards.
const std::array<int32_t, Key_Count> sEngineKeyTable = BuildKeyTable();
const std::array<int32_t, GamepadButton_Count> sGamepadKeyTable = BuildGamepadTable();

} // namespace

namespace zarninternal
{

// Codes outside the table, such as -1 or Key_Count, give 0 instead of reading past its ends.
int32_t ImguiKeyOfEngineKey(int32_t key)
{
    return key >= 0 && key < Key_Count ? sEngineKeyTable[size_t(key)] : 0;
}

int32_t ImguiKeyOfGamepadButton(int32_t button)
{
    return button >= 0 && button < GamepadButton_Count ? sGamepadKeyTable[size_t(button)] : 0;
}

} // namespace zarninternal

namespace zarn
{

// Forwards a key change to ImGui. Modifiers go through a bit mask first, because two physical keys
// share one ImGui modifier and releasing one must not release it while the other is held.
void ImguiKeyEvent(int32_t key, bool down)
{
    const int32_t imguiKey = zarninternal::ImguiKeyOfEngineKey(key);
    // This test comes before the mask is touched, so keys pressed while there is no context are
    // not recorded as held.
    if (imguiKey == 0 || !zarninternal::ImguiIsCreated())
        return;
    if (key >= Key_LeftAlt && key <= Key_RightGui)
    {
        // Left and right of a pair are neighbours, left first.
        uint8_t& held = zarninternal::GetImguiBackend().modifierKeysHeld;
        // One bit per physical key, and bit & ~1 is the left key of its pair. For bits 2 and 3 the
        // pair's mask is 3 << 2 = 12: with both held, releasing bit 3 leaves 4, so the modifier is
        // still sent as down; releasing bit 2 as well leaves 0 and sends it up.
        const int bit = key - Key_LeftAlt;
        held = uint8_t(down ? held | (1u << bit) : held & ~(1u << bit));
        down = (held & (3u << (bit & ~1))) != 0;
    }
    ImGuiCompat::AddKeyEvent(imguiKey, down);
}

// Unlike modifier keys, buttons need no held state here, since the table gives no two of them the
// same ImGui key.
void ImguiGamepadEvent(int32_t button, bool down)
{
    const int32_t imguiKey = zarninternal::ImguiKeyOfGamepadButton(button);
    if (imguiKey != 0 && zarninternal::ImguiIsCreated())
        ImGuiCompat::AddKeyEvent(imguiKey, down);
}

} // namespace zarn
