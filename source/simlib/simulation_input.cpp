// Input reaching the scripts: each event type goes to the callback the scripts set for it through TheSim,
// and key-ups feed the debug unlock. Main thread only.

#include "simlib/simulation.h"

#include "simlib/simulation_game.h"
#include "util/logger.h"
#include "zarn/input_event.h"
#include "zarn/key_codes.h"

#include <cstdio>
#include <ctime>
#include <string>

namespace
{

// DigitOfKey relies on each block holding its ten digit codes in a row, from 0 up to 9.
constexpr int32_t kMainRowDigitFirst = Key_0;
constexpr int32_t kKeypadDigitFirst = Key_Keypad0;
constexpr int32_t kCtrlBits = KeyModifier_LeftCtrl | KeyModifier_RightCtrl;

// The digits typed so far with Ctrl held; process-wide, like the unlock itself.
std::string sUnlockDigits;

// The seventh code after either block's first gives 7, so both blocks can be mixed within one
// code; any other key gives -1.
int32_t DigitOfKey(int32_t key)
{
    if (key >= kMainRowDigitFirst && key < kMainRowDigitFirst + 10)
        return key - kMainRowDigitFirst;
    if (key >= kKeypadDigitFirst && key < kKeypadDigitFirst + 10)
        return key - kKeypadDigitFirst;
    return -1;
}

} // namespace

// Derived from the local calendar day alone, so it changes at local midnight. Nothing is stored:
// each typed digit is compared with the code of that moment.
std::string cSimulation::GetDebugUnlockCode()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Mixed so that neighbouring days give unrelated codes.
    const uint32_t day =
        uint32_t(local.tm_year + 1900) * 10000u + uint32_t(local.tm_mon + 1) * 100u + uint32_t(local.tm_mday);
    const uint32_t mixed = day * 2654435761u;
    char code[8];
    // The low 8 bits of the product depend only on the low 8 bits of the day, so they are dropped
    // before the rest is cut to six digits. Leading zeros are kept because the comparison is
    // between strings: 4217 becomes 004217.
    std::snprintf(code, sizeof(code), "%06u", (mixed >> 8) % 1000000u);
    return code;
}

// Makes a half-typed code start over; an unlock already requested is not touched.
void cSimulation::ClearDebugUnlockKeys()
{
    sUnlockDigits.clear();
}

// Runs on key-ups, so a digit held down counts once. Letting go of Ctrl is itself the key-up of a
// non-digit and clears the entry, so Ctrl must stay down for the whole code.
void cSimulation::CheckDebugUnlockKey(const InputEvent& event)
{
    const int32_t digit = DigitOfKey(event.GetKey());
    if (digit < 0 || (event.GetModifiers() & kCtrlBits) == 0)
    {
        sUnlockDigits.clear();
        return;
    }
    const std::string code = GetDebugUnlockCode();
    // Once too long it can never match again; it need not grow further.
    if (sUnlockDigits.size() <= code.size())
        sUnlockDigits += char('0' + digit);
    // The whole entry must match, not just its end: after a wrong digit it has to be cleared, for
    // example by releasing Ctrl, before the code is typed again.
    if (sUnlockDigits == code && !IsDebugUnlockSticky())
        RequestDebugUnlock();
}

// CallLua deals with script errors itself, so its result is ignored here and a failing callback
// does not stop the rest of the handling.
void cSimulation::OnInputEvent(const InputEvent& event)
{
    lua_State* L = mLuaState;
    // After true the callback is on the stack, and the caller must push its arguments and pass
    // exactly their number to CallLua. After false the stack is unchanged, so nothing may be
    // pushed.
    const auto push = [&](InputCallback which)
    {
        const int32_t reference = mInputCallbacks[which];
        if (L == nullptr || reference == LUA_NOREF)
            return false;
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
        return true;
    };
    // Mouse positions in the view's frame: the view sits centred in the window.
    const auto pushMouse = [&]()
    {
        int32_t windowWidth = 0;
        int32_t windowHeight = 0;
        int32_t viewWidth = 0;
        int32_t viewHeight = 0;
        float x = float(event.GetMouseX());
        float y = float(event.GetMouseY());
        if (mGame->GetWindowAndViewSize(windowWidth, windowHeight, viewWidth, viewHeight))
        {
            // With a window 1920 wide and a view 1440 wide the shift is 240: x 300 becomes 60, and
            // x 100, left of the view, becomes -140. An odd difference leaves half a pixel, hence
            // the floats.
            x -= float(windowWidth - viewWidth) * 0.5f;
            y -= float(windowHeight - viewHeight) * 0.5f;
        }
        lua_pushnumber(L, lua_Number(x));
        lua_pushnumber(L, lua_Number(y));
    };

    switch (event.GetType())
    {
    case InputEventType::KeyboardKeyDown:
    case InputEventType::KeyboardKeyRepeat:
    case InputEventType::KeyboardKeyUp:
    {
        const bool up = event.GetType() == InputEventType::KeyboardKeyUp;
        const InputCallback which = event.GetType() == InputEventType::KeyboardKeyDown ? kInputKeyDown
                                    : up                                               ? kInputKeyUp
                                                                                       : kInputKeyRepeat;
        if (push(which))
        {
            // Key codes go as Lua floats and gamepad ids as integers; they compare alike and index
            // tables alike, but print differently, as 65.0 and 65.
            lua_pushnumber(L, lua_Number(event.GetKey()));
            lua_pushnumber(L, lua_Number(event.GetModifiers()));
            CallLua(2, 0);
        }
        // Kept outside the callback's branch, so the unlock works even when the scripts set no
        // key-up callback.
        if (up)
            CheckDebugUnlockKey(event);
        break;
    }
    case InputEventType::TextInputEvent:
        if (push(kInputTextInput))
        {
            lua_pushstring(L, event.GetText());
            CallLua(1, 0);
        }
        break;
    case InputEventType::TextEditEvent:
        // Compositions stay with the input-method window.
        break;
    case InputEventType::MouseMove:
        if (push(kInputMouseMove))
        {
            pushMouse();
            CallLua(2, 0);
        }
        break;
    case InputEventType::MouseWheel:
        if (push(kInputMouseWheel))
        {
            lua_pushnumber(L, lua_Number(event.GetWheelDelta()));
            CallLua(1, 0);
        }
        break;
    case InputEventType::MouseButtonDown:
    case InputEventType::MouseButtonUp:
        if (push(event.GetType() == InputEventType::MouseButtonDown ? kInputMouseButtonDown : kInputMouseButtonUp))
        {
            pushMouse();
            lua_pushnumber(L, lua_Number(event.GetMouseButton()));
            CallLua(3, 0);
        }
        break;
    case InputEventType::GamepadConnected:
        if (push(kInputGamepadConnected))
        {
            const auto& names = mGame->GetGamepadNames();
            const auto it = names.find(event.GetGamepadID());
            lua_pushinteger(L, event.GetGamepadID());
            // A gamepad without an entry in the names still reaches the scripts, with an empty
            // name as the second argument.
            if (it != names.end())
                lua_pushlstring(L, it->second.data(), it->second.size());
            else
                lua_pushstring(L, "");
            CallLua(2, 0);
        }
        break;
    case InputEventType::GamepadDisconnected:
        if (push(kInputGamepadDisconnected))
        {
            lua_pushinteger(L, event.GetGamepadID());
            CallLua(1, 0);
        }
        break;
    case InputEventType::GamepadButtonDown:
    case InputEventType::GamepadButtonRepeat:
    case InputEventType::GamepadButtonUp:
    {
        const InputCallback which = event.GetType() == InputEventType::GamepadButtonDown     ? kInputGamepadButtonDown
                                    : event.GetType() == InputEventType::GamepadButtonRepeat ? kInputGamepadButtonRepeat
                                                                                             : kInputGamepadButtonUp;
        if (push(which))
        {
            lua_pushinteger(L, event.GetGamepadID());
            lua_pushnumber(L, lua_Number(event.GetGamepadButton()));
            CallLua(2, 0);
        }
        break;
    }
    case InputEventType::GamepadAnalog:
        if (push(kInputGamepadAnalog))
        {
            // The scripts tell the seven values apart by position alone: id, left stick, right
            // stick, then the two triggers.
            lua_pushinteger(L, event.GetGamepadID());
            lua_pushnumber(L, lua_Number(event.GetLeftStickX()));
            lua_pushnumber(L, lua_Number(event.GetLeftStickY()));
            lua_pushnumber(L, lua_Number(event.GetRightStickX()));
            lua_pushnumber(L, lua_Number(event.GetRightStickY()));
            lua_pushnumber(L, lua_Number(event.GetLeftTrigger()));
            lua_pushnumber(L, lua_Number(event.GetRightTrigger()));
            CallLua(7, 0);
        }
        break;
    case InputEventType::TouchBegan:
    case InputEventType::TouchMoved:
    case InputEventType::TouchEnded:
    case InputEventType::TouchCancelled:
    {
        // A cancelled touch ends like any other as far as the scripts know.
        const InputCallback which = event.GetType() == InputEventType::TouchBegan   ? kInputTouchBegan
                                    : event.GetType() == InputEventType::TouchMoved ? kInputTouchMoved
                                                                                    : kInputTouchEnded;
        if (push(which))
        {
            // Touch positions go as the event gives them, without the window-to-view shift of
            // mouse positions.
            lua_pushnumber(L, lua_Number(event.GetTouchX()));
            lua_pushnumber(L, lua_Number(event.GetTouchY()));
            CallLua(2, 0);
        }
        break;
    }
    case InputEventType::None:
        break;
    }
}

// Requests are counted, so several users can overlap: after two requests and one release the count
// is 1 and text input stays on.
void cSimulation::RequestTextInput()
{
    if (++mWantsTextInput == 1)
        mGame->SetTextInputActive(true);
}

// Each call must pair with an earlier RequestTextInput; the last one out turns text input off.
void cSimulation::ReleaseTextInput()
{
    --mWantsTextInput;
    ZARN_ASSERT(mWantsTextInput >= 0);
    if (mWantsTextInput == 0)
        mGame->SetTextInputActive(false);
}

void cSimulation::OnPhysicsCollision(uint32_t guidA, uint32_t guidB)
{
    // HasEntryPoint also answers false without a Lua state, so the pushes below have one to work
    // on.
    if (!mCollisionCallbacksEnabled || !HasEntryPoint(kEntryOnPhysicsCollision))
        return;
    PushEntryPoint(kEntryOnPhysicsCollision);
    // A double holds every 32-bit id exactly, so the scripts get the guids unrounded.
    lua_pushnumber(mLuaState, lua_Number(guidA));
    lua_pushnumber(mLuaState, lua_Number(guidB));
    CallLua(2, 0);
}
