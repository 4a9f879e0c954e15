#pragma once
// The one input record of the whole program: what the event pump and the controller poll hand the game.
// A 32-bit type and a 32-byte payload that every constructor zeroes before it sets its own fields, so
// copies compare and log the same whatever kind they hold.

#include <cstdint>

enum class InputEventType : uint32_t
{
    None = 0,
    KeyboardKeyDown = 1,
    KeyboardKeyRepeat = 2,
    KeyboardKeyUp = 3,
    TextInputEvent = 4,
    TextEditEvent = 5,
    MouseMove = 6,
    MouseWheel = 7,
    MouseButtonDown = 8,
    MouseButtonUp = 9,
    GamepadConnected = 10,
    GamepadDisconnected = 11,
    GamepadButtonDown = 12,
    GamepadButtonRepeat = 13,
    GamepadButtonUp = 14,
    GamepadAnalog = 15,
    TouchBegan = 16,
    TouchMoved = 17,
    TouchEnded = 18,
    TouchCancelled = 19,
};

// Bits of the modifiers byte of a key event.
enum KeyModifiers : uint8_t
{
    KeyModifier_LeftAlt = 0x01,
    KeyModifier_RightAlt = 0x02,
    KeyModifier_LeftCtrl = 0x04,
    KeyModifier_RightCtrl = 0x08,
    KeyModifier_LeftShift = 0x10,
    KeyModifier_RightShift = 0x20,
    KeyModifier_LeftGui = 0x40,
    KeyModifier_RightGui = 0x80,
};

// Mouse buttons of a mouse button event; they also open the shared button numbering of the polled input
// state, which the gamepad buttons continue from 3.
enum MouseButton : int32_t
{
    MouseButton_Left = 0,
    MouseButton_Middle = 1,
    MouseButton_Right = 2,
};

struct InputEvent
{
public:
    static constexpr int32_t kTextBytes = 32;

    InputEvent();

    // Types 1 to 3.
    static InputEvent MakeKey(InputEventType type, int32_t key, int32_t modifiers);
    // Types 4 and 5; keeps at most 31 bytes and terminates the text after them.
    static InputEvent MakeText(InputEventType type, int32_t nrchars, const char* text);
    static InputEvent MakeMouseMove(int32_t x, int32_t y);
    static InputEvent MakeMouseWheel(int32_t delta);
    // Types 8 and 9.
    static InputEvent MakeMouseButton(InputEventType type, int32_t x, int32_t y, int32_t button);
    static InputEvent MakeGamepadConnected(int32_t gamepadId);
    static InputEvent MakeGamepadDisconnected(int32_t gamepadId);
    // Types 12 to 14.
    static InputEvent MakeGamepadButton(InputEventType type, int32_t gamepadId, int32_t button);
    static InputEvent MakeGamepadAnalog(int32_t gamepadId, float leftX, float leftY, float rightX, float rightY,
                                        float leftTrigger, float rightTrigger);
    // Types 16 to 19.
    static InputEvent MakeTouch(InputEventType type, int32_t x, int32_t y);

    InputEventType GetType() const { return mType; }

    // Each accessor reports a call on the wrong kind of event and still returns the field.
    int32_t GetKey() const;
    int32_t GetModifiers() const;
    const char* GetText() const;
    int32_t GetMouseX() const;
    int32_t GetMouseY() const;
    int32_t GetWheelDelta() const;
    int32_t GetMouseButton() const;
    int32_t GetGamepadID() const;
    int32_t GetGamepadButton() const;
    float GetLeftStickX() const;
    float GetLeftStickY() const;
    float GetRightStickX() const;
    float GetRightStickY() const;
    float GetLeftTrigger() const;
    float GetRightTrigger() const;
    int32_t GetTouchX() const;
    int32_t GetTouchY() const;

private:
    struct KeyPayload
    {
        int32_t key;
        int32_t modifiers;
    };
    struct MousePayload
    {
        int32_t x;
        int32_t y;
        int32_t wheelDelta;
        int32_t button;
    };
    struct GamepadPayload
    {
        int32_t gamepadId;
        int32_t button;
        float leftStickX;
        float leftStickY;
        float rightStickX;
        float rightStickY;
        float leftTrigger;
        float rightTrigger;
    };
    struct TouchPayload
    {
        int32_t unused;
        int32_t x;
        int32_t y;
    };
    union Payload
    {
        uint8_t bytes[kTextBytes];
        char text[kTextBytes];
        KeyPayload key;
        MousePayload mouse;
        GamepadPayload gamepad;
        TouchPayload touch;
    };

    explicit InputEvent(InputEventType type);

    InputEventType mType;
    Payload mPayload;
};

static_assert(sizeof(InputEvent) == 36, "an input event is its type and a 32-byte payload");
