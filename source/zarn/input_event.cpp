/*
 * Implements a tagged input event: a type together with a payload whose meaningful part depends on
 * that type. The static Make functions zero the payload through the constructor and then fill the
 * part that belongs to their kind of event. The getters first check that the type is one that
 * carries the requested value, report a mismatch and then read the field. The factories do not
 * test the type they are handed, so a wrong one shows up when a getter is called.
 */
#include "zarn/input_event.h"

#include "zarn_sys/assert.h"

#include <algorithm>
#include <cstring>

namespace
{

// The texts name the type member the way the checks were always reported, so logs stay comparable.
constexpr const char* kKeyCheck = "(m_type == InputEventType::KeyboardKeyDown) || (m_type == "
                                  "InputEventType::KeyboardKeyRepeat) || (m_type == InputEventType::KeyboardKeyUp)";
// These texts are only reported, while the tests themselves stand in the getters. A change to the
// types a getter accepts needs the same change in its text.
constexpr const char* kTextCheck =
    "m_type == InputEventType::TextInputEvent || m_type == InputEventType::TextEditEvent";
constexpr const char* kMousePositionCheck = "(m_type == InputEventType::MouseMove) || (m_type == "
                                            "InputEventType::MouseButtonDown) || (m_type == "
                                            "InputEventType::MouseButtonUp)";
constexpr const char* kWheelCheck = "m_type == InputEventType::MouseWheel";
constexpr const char* kMouseButtonCheck =
    "(m_type == InputEventType::MouseButtonDown) || (m_type == InputEventType::MouseButtonUp)";
constexpr const char* kGamepadIdCheck =
    "(m_type == InputEventType::GamepadConnected) || (m_type == InputEventType::GamepadDisconnected) || (m_type == "
    "InputEventType::GamepadButtonDown)|| (m_type == InputEventType::GamepadButtonRepeat) || (m_type == "
    "InputEventType::GamepadButtonUp) || (m_type == InputEventType::GamepadAnalog)";
constexpr const char* kGamepadButtonCheck =
    "(m_type == InputEventType::GamepadButtonDown) || (m_type == InputEventType::GamepadButtonRepeat) || (m_type == "
    "InputEventType::GamepadButtonUp)";
constexpr const char* kAnalogCheck = "m_type == InputEventType::GamepadAnalog";
constexpr const char* kTouchCheck =
    "(m_type == InputEventType::TouchBegan) || (m_type == InputEventType::TouchMoved) || (m_type == "
    "InputEventType::TouchEnded) || (m_type == InputEventType::TouchCancelled)";

// Both ends are included. The callers depend on the declaration order of InputEventType: whatever
// is declared between first and last is accepted too, so a new enumerator placed inside such a
// range passes its checks.
bool IsIn(InputEventType type, InputEventType first, InputEventType last)
{
    return static_cast<uint32_t>(type) >= static_cast<uint32_t>(first) &&
           static_cast<uint32_t>(type) <= static_cast<uint32_t>(last);
}

// The file and line reported are those of this helper, so it is the text that tells which group of
// getters failed.
void CheckType(bool allowed, const char* text)
{
    if (!allowed)
        zarn::ReportCheckFailure(text, __FILE__, __LINE__);
}

} // namespace

InputEvent::InputEvent() : InputEvent(InputEventType::None) {}

// Zeroing the whole payload gives the fields that a factory does not set a defined value of 0.
InputEvent::InputEvent(InputEventType type) : mType(type)
{
    std::memset(&mPayload, 0, sizeof(mPayload));
}

InputEvent InputEvent::MakeKey(InputEventType type, int32_t key, int32_t modifiers)
{
    InputEvent event(type);
    event.mPayload.key.key = key;
    event.mPayload.key.modifiers = modifiers;
    return event;
}

// Copies the text into the event, so the caller's buffer need not outlive the call. nrchars counts
// bytes, and the source needs no terminator.
InputEvent InputEvent::MakeText(InputEventType type, int32_t nrchars, const char* text)
{
    InputEvent event(type);
    ZARN_CHECK(nrchars <= 32);
    // Bounds the copy whatever the check above does, and keeps one byte for the terminator. A
    // count of -3 or a null text gives 0 and so an empty string; a count of kTextBytes is cut to
    // kTextBytes - 1.
    const int32_t kept = text != nullptr ? std::clamp(nrchars, 0, kTextBytes - 1) : 0;
    // Skips the copy for an empty text, so memcpy never receives a null source.
    if (kept > 0)
        std::memcpy(event.mPayload.text, text, static_cast<size_t>(kept));
    event.mPayload.text[kept] = '\0';
    return event;
}

// The button and the wheel delta stay 0; their getters report a failed check for this type.
InputEvent InputEvent::MakeMouseMove(int32_t x, int32_t y)
{
    InputEvent event(InputEventType::MouseMove);
    event.mPayload.mouse.x = x;
    event.mPayload.mouse.y = y;
    return event;
}

InputEvent InputEvent::MakeTouch(InputEventType type, int32_t x, int32_t y)
{
    InputEvent event(type);
    event.mPayload.touch.x = x;
    event.mPayload.touch.y = y;
    return event;
}

// A wheel event carries no position: x and y stay 0, and GetMouseX and GetMouseY do not accept its
// type.
InputEvent InputEvent::MakeMouseWheel(int32_t delta)
{
    InputEvent event(InputEventType::MouseWheel);
    event.mPayload.mouse.wheelDelta = delta;
    return event;
}

// The position is stored with the button, so a click can be placed without looking up an earlier
// move event.
InputEvent InputEvent::MakeMouseButton(InputEventType type, int32_t x, int32_t y, int32_t button)
{
    InputEvent event(type);
    event.mPayload.mouse.x = x;
    event.mPayload.mouse.y = y;
    event.mPayload.mouse.button = button;
    return event;
}

// Connection events carry just the pad's id; button and axes stay 0.
InputEvent InputEvent::MakeGamepadConnected(int32_t gamepadId)
{
    InputEvent event(InputEventType::GamepadConnected);
    event.mPayload.gamepad.gamepadId = gamepadId;
    return event;
}

InputEvent InputEvent::MakeGamepadDisconnected(int32_t gamepadId)
{
    InputEvent event(InputEventType::GamepadDisconnected);
    event.mPayload.gamepad.gamepadId = gamepadId;
    return event;
}

InputEvent InputEvent::MakeGamepadButton(InputEventType type, int32_t gamepadId, int32_t button)
{
    InputEvent event(type);
    event.mPayload.gamepad.gamepadId = gamepadId;
    event.mPayload.gamepad.button = button;
    return event;
}

// One event carries the state of both sticks and both triggers. The values are stored as given,
// without clamping or a dead zone.
InputEvent InputEvent::MakeGamepadAnalog(int32_t gamepadId, float leftX, float leftY, float rightX, float rightY,
                                         float leftTrigger, float rightTrigger)
{
    InputEvent event(InputEventType::GamepadAnalog);
    GamepadPayload& gamepad = event.mPayload.gamepad;
    gamepad.gamepadId = gamepadId;
    gamepad.leftStickX = leftX;
    gamepad.leftStickY = leftY;
    gamepad.rightStickX = rightX;
    gamepad.rightStickY = rightY;
    gamepad.leftTrigger = leftTrigger;
    gamepad.rightTrigger = rightTrigger;
    return event;
}

// Accepts key down, repeat and up, which requires the repeat type to be declared between the other
// two.
int32_t InputEvent::GetKey() const
{
    CheckType(IsIn(mType, InputEventType::KeyboardKeyDown, InputEventType::KeyboardKeyUp), kKeyCheck);
    return mPayload.key.key;
}

int32_t InputEvent::GetModifiers() const
{
    CheckType(IsIn(mType, InputEventType::KeyboardKeyDown, InputEventType::KeyboardKeyUp), kKeyCheck);
    return mPayload.key.modifiers;
}

// The pointer leads into this event's own payload, so it must not be used after the event is
// destroyed or overwritten.
const char* InputEvent::GetText() const
{
    CheckType(IsIn(mType, InputEventType::TextInputEvent, InputEventType::TextEditEvent), kTextCheck);
    return mPayload.text;
}

// Moves are tested apart from the range of button types, so the range need not stretch to cover
// them; wheel events are not accepted.
int32_t InputEvent::GetMouseX() const
{
    CheckType(mType == InputEventType::MouseMove ||
                  IsIn(mType, InputEventType::MouseButtonDown, InputEventType::MouseButtonUp),
              kMousePositionCheck);
    return mPayload.mouse.x;
}

int32_t InputEvent::GetMouseY() const
{
    CheckType(mType == InputEventType::MouseMove ||
                  IsIn(mType, InputEventType::MouseButtonDown, InputEventType::MouseButtonUp),
              kMousePositionCheck);
    return mPayload.mouse.y;
}

int32_t InputEvent::GetWheelDelta() const
{
    CheckType(mType == InputEventType::MouseWheel, kWheelCheck);
    return mPayload.mouse.wheelDelta;
}

// Narrower than the position getters: a move has a position but no button.
int32_t InputEvent::GetMouseButton() const
{
    CheckType(IsIn(mType, InputEventType::MouseButtonDown, InputEventType::MouseButtonUp), kMouseButtonCheck);
    return mPayload.mouse.button;
}

// The widest of the gamepad checks, since all gamepad events carry an id. It relies on the
// connection, button and analog types being declared together, with GamepadConnected first and
// GamepadAnalog last.
int32_t InputEvent::GetGamepadID() const
{
    CheckType(IsIn(mType, InputEventType::GamepadConnected, InputEventType::GamepadAnalog), kGamepadIdCheck);
    return mPayload.gamepad.gamepadId;
}

// Connection and analog events are refused, as their factories leave the button at 0, which could
// be mistaken for a real button.
int32_t InputEvent::GetGamepadButton() const
{
    CheckType(IsIn(mType, InputEventType::GamepadButtonDown, InputEventType::GamepadButtonUp), kGamepadButtonCheck);
    return mPayload.gamepad.button;
}

// This getter and the five after it accept the analog type alone; button events carry no axis
// values.
float InputEvent::GetLeftStickX() const
{
    CheckType(mType == InputEventType::GamepadAnalog, kAnalogCheck);
    return mPayload.gamepad.leftStickX;
}

float InputEvent::GetLeftStickY() const
{
    CheckType(mType == InputEventType::GamepadAnalog, kAnalogCheck);
    return mPayload.gamepad.leftStickY;
}

float InputEvent::GetRightStickX() const
{
    CheckType(mType == InputEventType::GamepadAnalog, kAnalogCheck);
    return mPayload.gamepad.rightStickX;
}

float InputEvent::GetRightStickY() const
{
    CheckType(mType == InputEventType::GamepadAnalog, kAnalogCheck);
    return mPayload.gamepad.rightStickY;
}

float InputEvent::GetLeftTrigger() const
{
    CheckType(mType == InputEventType::GamepadAnalog, kAnalogCheck);
    return mPayload.gamepad.leftTrigger;
}

float InputEvent::GetRightTrigger() const
{
    CheckType(mType == InputEventType::GamepadAnalog, kAnalogCheck);
    return mPayload.gamepad.rightTrigger;
}

// The range runs from began to cancelled and takes in the moved and ended types between them, so a
// position can be read at every stage of a touch.
int32_t InputEvent::GetTouchX() const
{
    CheckType(IsIn(mType, InputEventType::TouchBegan, InputEventType::TouchCancelled), kTouchCheck);
    return mPayload.touch.x;
}

int32_t InputEvent::GetTouchY() const
{
    CheckType(IsIn(mType, InputEventType::TouchBegan, InputEventType::TouchCancelled), kTouchCheck);
    return mPayload.touch.y;
}
