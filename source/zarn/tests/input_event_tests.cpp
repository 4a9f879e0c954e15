// The input record and the key vocabulary: the scancode table, the modifiers byte, the text limit and the
// typed accessors' checks.

#include "support/test_support.h"
#include "zarn/input_event.h"
#include "zarn/key_codes.h"
#include "zarn_sys/assert.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

namespace
{

// One row of the scancode table: the SDL scancode put in and the engine key that must come out, 0
// for none. The scancode is a signed 32-bit value so that rows can also try -1 and 100000.
struct ScancodeCase
{
    int32_t scancode;
    int32_t key;
};

TEST(KeyCodeTableTest, ScancodesMapToTheEngineKeys)
{
    // Keys are plain numbers here, so renumbering the engine's key codes makes rows fail instead
    // of following along. The digit 0 needs its own row because SDL places it after 9 while the
    // engine places it before 1: scancodes 1 and 9 give 51 and 59, but 0 gives 50. The keypad does
    // the same with 41, 49 and 40.
    const ScancodeCase cases[] = {
        // Ranges: both ends.
        {SDL_SCANCODE_A, 60},
        {SDL_SCANCODE_Z, 85},
        {SDL_SCANCODE_1, 51},
        {SDL_SCANCODE_9, 59},
        {SDL_SCANCODE_0, 50},
        {SDL_SCANCODE_F1, 28},
        {SDL_SCANCODE_F12, 39},
        {SDL_SCANCODE_KP_1, 41},
        {SDL_SCANCODE_KP_9, 49},
        {SDL_SCANCODE_KP_0, 40},
        // Single keys.
        {SDL_SCANCODE_RETURN, 2},
        {SDL_SCANCODE_ESCAPE, 1},
        {SDL_SCANCODE_BACKSPACE, 5},
        {SDL_SCANCODE_TAB, 3},
        {SDL_SCANCODE_SPACE, 4},
        {SDL_SCANCODE_MINUS, 18},
        {SDL_SCANCODE_EQUALS, 87},
        {SDL_SCANCODE_LEFTBRACKET, 19},
        {SDL_SCANCODE_RIGHTBRACKET, 20},
        {SDL_SCANCODE_BACKSLASH, 26},
        {SDL_SCANCODE_SEMICOLON, 21},
        {SDL_SCANCODE_APOSTROPHE, 22},
        {SDL_SCANCODE_GRAVE, 27},
        {SDL_SCANCODE_COMMA, 23},
        {SDL_SCANCODE_PERIOD, 24},
        {SDL_SCANCODE_SLASH, 25},
        {SDL_SCANCODE_CAPSLOCK, 88},
        {SDL_SCANCODE_PRINTSCREEN, 16},
        {SDL_SCANCODE_SCROLLLOCK, 89},
        {SDL_SCANCODE_PAUSE, 86},
        {SDL_SCANCODE_INSERT, 10},
        {SDL_SCANCODE_HOME, 12},
        {SDL_SCANCODE_PAGEUP, 14},
        {SDL_SCANCODE_DELETE, 11},
        {SDL_SCANCODE_END, 13},
        {SDL_SCANCODE_PAGEDOWN, 15},
        {SDL_SCANCODE_RIGHT, 9},
        {SDL_SCANCODE_LEFT, 8},
        {SDL_SCANCODE_DOWN, 7},
        {SDL_SCANCODE_UP, 6},
        {SDL_SCANCODE_NUMLOCKCLEAR, 106},
        {SDL_SCANCODE_KP_DIVIDE, 98},
        {SDL_SCANCODE_KP_MULTIPLY, 99},
        {SDL_SCANCODE_KP_MINUS, 100},
        {SDL_SCANCODE_KP_PLUS, 101},
        {SDL_SCANCODE_KP_ENTER, 102},
        {SDL_SCANCODE_KP_PERIOD, 103},
        {SDL_SCANCODE_KP_EQUALS, 104},
        {SDL_SCANCODE_KP_COMMA, 105},
        {SDL_SCANCODE_LCTRL, 94},
        {SDL_SCANCODE_LSHIFT, 92},
        {SDL_SCANCODE_LALT, 90},
        {SDL_SCANCODE_LGUI, 96},
        {SDL_SCANCODE_RCTRL, 95},
        {SDL_SCANCODE_RSHIFT, 93},
        {SDL_SCANCODE_RALT, 91},
        {SDL_SCANCODE_RGUI, 97},
        // Without a key, and outside the table.
        {50 /* non-US hash */, 0},
        {100 /* non-US backslash */, 0},
        {SDL_SCANCODE_F13, 0},
        {255, 0},
        {256, 0},
        {SDL_SCANCODE_AUDIOPLAY, 0},
        {-1, 0},
        {100000, 0},
    };
    for (const ScancodeCase& c : cases)
        EXPECT_EQ(zarn::KeyCodeFromScancode(c.scancode), c.key) << "scancode " << c.scancode;
}

TEST(KeyCodeTableTest, EveryCodeFromOneTo106ExceptSeventeenHasExactlyOneScancode)
{
    // One counter per key code. The mapped key is the index, so the mapping must stay within 0 to
    // Key_Count - 1; scancodes without a key gather in slot 0.
    int scancodesPerKey[Key_Count] = {};
    for (int32_t scancode = 0; scancode < 256; ++scancode)
        ++scancodesPerKey[zarn::KeyCodeFromScancode(scancode)];
    // Starts at 1 because slot 0 holds the unmapped scancodes. A count of 0 means no scancode
    // produces the key, 2 means two scancodes share it.
    for (int32_t key = 1; key < Key_Count; ++key)
        EXPECT_EQ(scancodesPerKey[key], key == 17 ? 0 : 1) << "key " << key;
}

struct ModifierCase
{
    uint16_t sdl;
    uint8_t modifiers;
};

TEST(KeyModifiersTest, SdlModifierStateBecomesTheModifiersByte)
{
    // The engine's bits run Alt, Ctrl, Shift, GUI, left before right. SDL starts with Shift
    // instead, so the state has to be translated flag by flag, not cut down to a byte. Left Ctrl
    // with right Shift gives 0x04 | 0x20 = 0x24.
    const ModifierCase cases[] = {
        {KMOD_NONE, 0x00},
        {KMOD_LALT, 0x01},
        {KMOD_RALT, 0x02},
        {KMOD_LCTRL, 0x04},
        {KMOD_RCTRL, 0x08},
        {KMOD_LSHIFT, 0x10},
        {KMOD_RSHIFT, 0x20},
        {KMOD_LGUI, 0x40},
        {KMOD_RGUI, 0x80},
        {KMOD_LCTRL | KMOD_RSHIFT, 0x24},
        {KMOD_LCTRL | KMOD_LSHIFT | KMOD_LALT | KMOD_LGUI | KMOD_RCTRL | KMOD_RSHIFT | KMOD_RALT | KMOD_RGUI, 0xFF},
        // Lock states are no modifiers.
        {KMOD_NUM | KMOD_CAPS | KMOD_MODE | KMOD_SCROLL, 0x00},
        {KMOD_NUM | KMOD_RALT, 0x02},
    };
    for (const ModifierCase& c : cases)
        EXPECT_EQ(zarn::KeyModifiersFromSdl(c.sdl), c.modifiers) << "SDL modifiers 0x" << std::hex << c.sdl;
}

TEST(InputEventTest, TextKeepsAtMost31BytesAndATerminator)
{
    const std::string longText(40, 'x');
    // Compared by difference below, so failures counted earlier in the same process do not matter.
    const unsigned failuresBefore = zarn::GetCheckFailureCount();
    const InputEvent cut = InputEvent::MakeText(InputEventType::TextInputEvent, 40, longText.c_str());
    EXPECT_EQ(std::string(cut.GetText()), std::string(31, 'x'));
    EXPECT_EQ(zarn::GetCheckFailureCount(), failuresBefore + 1) << "a count above 32 is reported";

    // Empties the log so that a line from the count of 40 cannot be taken for one from the count
    // of 32.
    zarntest::ClearCapturedLog();
    // 32 is the largest count the check accepts, yet only 31 characters survive because the
    // terminator takes the last byte.
    const InputEvent full = InputEvent::MakeText(InputEventType::TextEditEvent, 32, longText.c_str());
    EXPECT_EQ(std::string(full.GetText()), std::string(31, 'x'));
    EXPECT_EQ(zarntest::CapturedLogText().find("nrchars <= 32"), std::string::npos);

    const char bytes[] = {'a', 'b', 'c', 'd'};
    const InputEvent counted = InputEvent::MakeText(InputEventType::TextInputEvent, 2, bytes);
    EXPECT_STREQ(counted.GetText(), "ab") << "only the counted bytes, terminated";
    // A negative count has to end as empty text and must not turn into a huge unsigned length.
    const InputEvent negative = InputEvent::MakeText(InputEventType::TextInputEvent, -5, bytes);
    EXPECT_STREQ(negative.GetText(), "");
}

TEST(InputEventTest, ConstructorsLeaveNoStaleBytesInThePayload)
{
    // Two events of the same content compare equal byte for byte, whatever was in memory before.
    alignas(InputEvent) unsigned char first[sizeof(InputEvent)];
    alignas(InputEvent) unsigned char second[sizeof(InputEvent)];
    // The fill patterns differ on purpose: a byte the construction leaves unwritten stays 0xAB in
    // one buffer and 0xCD in the other, and memcmp finds it. Equal patterns would hide it.
    std::memset(first, 0xAB, sizeof(first));
    std::memset(second, 0xCD, sizeof(second));
    InputEvent* a = new (first) InputEvent(InputEvent::MakeMouseWheel(-3));
    InputEvent* b = new (second) InputEvent(InputEvent::MakeMouseWheel(-3));
    EXPECT_EQ(std::memcmp(a, b, sizeof(InputEvent)), 0);
    EXPECT_EQ(a->GetWheelDelta(), -3);

    // Six different values, so that two swapped fields show up. The arguments run left stick X and
    // Y, right stick X and Y, then left and right trigger.
    const InputEvent analog = InputEvent::MakeGamepadAnalog(2, 0.5f, -0.25f, 0.125f, 1.0f, 0.75f, 0.0625f);
    EXPECT_EQ(analog.GetGamepadID(), 2);
    EXPECT_FLOAT_EQ(analog.GetLeftStickX(), 0.5f);
    EXPECT_FLOAT_EQ(analog.GetLeftStickY(), -0.25f);
    EXPECT_FLOAT_EQ(analog.GetRightStickX(), 0.125f);
    EXPECT_FLOAT_EQ(analog.GetRightStickY(), 1.0f);
    EXPECT_FLOAT_EQ(analog.GetLeftTrigger(), 0.75f);
    EXPECT_FLOAT_EQ(analog.GetRightTrigger(), 0.0625f);
}

// One accessor call on one event. The expected value counts even when the accessor does not suit
// the event; check then holds the condition text that must be logged.
struct AccessorCase
{
    const char* name;
    InputEvent event;
    // A plain function pointer, which the rows' lambdas convert to because they capture nothing.
    int32_t (*read)(const InputEvent&);
    int32_t expected;
    const char* check; // empty when the accessor is allowed
};

TEST(InputEventTest, AccessorsReportTheWrongKindOfEventAndStillReturnTheField)
{
    const InputEvent button = InputEvent::MakeMouseButton(InputEventType::MouseButtonDown, 7, 8, MouseButton_Right);
    // The rows with a wrong kind pin down how the payloads overlap. A move's X of 11 reads back as
    // the key, a key of 9 as the gamepad id, and the button event's Y of 8 as the touch X, while
    // its wheel field reads 0. Moving a payload field therefore changes expected values here. The
    // condition texts must match the log character for character, even the one "||" without a
    // space before it.
    const AccessorCase cases[] = {
        {"key of a key", InputEvent::MakeKey(InputEventType::KeyboardKeyRepeat, 5, 0x10),
         [](const InputEvent& e) { return e.GetKey(); }, 5, ""},
        {"key of a move", InputEvent::MakeMouseMove(11, 12), [](const InputEvent& e) { return e.GetKey(); }, 11,
         "(m_type == InputEventType::KeyboardKeyDown) || (m_type == InputEventType::KeyboardKeyRepeat) || (m_type == "
         "InputEventType::KeyboardKeyUp)"},
        {"x of a button", button, [](const InputEvent& e) { return e.GetMouseX(); }, 7, ""},
        {"button of a move", InputEvent::MakeMouseMove(1, 2), [](const InputEvent& e) { return e.GetMouseButton(); }, 0,
         "(m_type == InputEventType::MouseButtonDown) || (m_type == InputEventType::MouseButtonUp)"},
        {"x of a wheel", InputEvent::MakeMouseWheel(1), [](const InputEvent& e) { return e.GetMouseX(); }, 0,
         "(m_type == InputEventType::MouseMove) || (m_type == InputEventType::MouseButtonDown) || (m_type == "
         "InputEventType::MouseButtonUp)"},
        {"wheel of a button", button, [](const InputEvent& e) { return e.GetWheelDelta(); }, 0,
         "m_type == InputEventType::MouseWheel"},
        {"gamepad id of an analog event", InputEvent::MakeGamepadAnalog(4, 0, 0, 0, 0, 0, 0),
         [](const InputEvent& e) { return e.GetGamepadID(); }, 4, ""},
        {"gamepad button of a connection", InputEvent::MakeGamepadConnected(3),
         [](const InputEvent& e) { return e.GetGamepadButton(); }, 0,
         "(m_type == InputEventType::GamepadButtonDown) || (m_type == InputEventType::GamepadButtonRepeat) || (m_type "
         "== InputEventType::GamepadButtonUp)"},
        {"gamepad id of a key", InputEvent::MakeKey(InputEventType::KeyboardKeyDown, 9, 0),
         [](const InputEvent& e) { return e.GetGamepadID(); }, 9,
         "(m_type == InputEventType::GamepadConnected) || (m_type == InputEventType::GamepadDisconnected) || (m_type "
         "== InputEventType::GamepadButtonDown)|| (m_type == InputEventType::GamepadButtonRepeat) || (m_type == "
         "InputEventType::GamepadButtonUp) || (m_type == InputEventType::GamepadAnalog)"},
        {"touch x of a button", button, [](const InputEvent& e) { return e.GetTouchX(); }, 8,
         "(m_type == InputEventType::TouchBegan) || (m_type == InputEventType::TouchMoved) || (m_type == "
         "InputEventType::TouchEnded) || (m_type == InputEventType::TouchCancelled)"},
    };
    for (const AccessorCase& c : cases)
    {
        // The order is clear, read, fetch: the log text then holds only what this row's read
        // wrote.
        zarntest::ClearCapturedLog();
        EXPECT_EQ(c.read(c.event), c.expected) << c.name;
        const std::string log = zarntest::CapturedLogText();
        // An allowed accessor must log no failed assertion at all. For the others the comma added
        // after the condition marks its end, so a longer condition that merely begins with the
        // same text does not match.
        if (c.check[0] == '\0')
            EXPECT_EQ(log.find("Assertion failed"), std::string::npos) << c.name << ": " << log;
        else
            EXPECT_NE(log.find(std::string("Assertion failed: ") + c.check + ","), std::string::npos)
                << c.name << ": " << log;
    }

    // The text and trigger accessors do not return an integer like those in the rows, so they are
    // called here. Their results are dropped; only the logged conditions count.
    zarntest::ClearCapturedLog();
    const InputEvent key = InputEvent::MakeKey(InputEventType::KeyboardKeyUp, 3, 0);
    (void)key.GetText();
    (void)InputEvent::MakeGamepadButton(InputEventType::GamepadButtonUp, 1, 4).GetLeftTrigger();
    // Fetched once after both calls, so the two searches below look through the same text.
    const std::string log = zarntest::CapturedLogText();
    EXPECT_NE(log.find("m_type == InputEventType::TextInputEvent || m_type == InputEventType::TextEditEvent"),
              std::string::npos);
    EXPECT_NE(log.find("m_type == InputEventType::GamepadAnalog"), std::string::npos);
}

} // namespace
