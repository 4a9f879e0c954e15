/*
 * Polls the open SDL controllers once per update and turns what changed into events handed to the
 * game's input callback. An update runs a pending rescan first, then visits the known controllers:
 * one still attached is polled for buttons, axes and rumble, in that order, and one that is gone
 * is reported, closed and erased. Presses, releases and analog events come from comparing SDL's
 * current values with those the previous poll stored in the controller's state, so that state is
 * overwritten only after the comparison. The free functions at the end reach the manager through
 * one shared pointer.
 */
#include "zarn/controller_inputs.h"

#include "zarn/game_callbacks.h"
#include "zarn/input_event.h"
#include "zarn/performance_counter.h"
#include "zarn_sys/assert.h"
#include "zarn_sys/log_print.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

// Not owned here. While it is null, rumble requests are dropped and name lookups return null.
SdlControllerInputs* sControllerInputs = nullptr;

// Maps raw axis values to -1 up to just below 1: -32768 gives exactly -1, 32767 gives about
// 0.99997.
constexpr float kAxisScale = 1.0f / 32768.0f;

// SDL's button for each engine gamepad button; the triggers and stick directions come from axes.
constexpr SDL_GameControllerButton s_keyMapping[GamepadButton_Count] = {
    SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_DPAD_UP,
    SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
    SDL_CONTROLLER_BUTTON_DPAD_DOWN,
    SDL_CONTROLLER_BUTTON_DPAD_LEFT,
    SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_INVALID,
};

// The order in which the buttons are polled, and so the order of their events within a frame.
constexpr GamepadButton kPolledButtons[] = {
    GamepadButton_A,
    GamepadButton_B,
    GamepadButton_X,
    GamepadButton_Y,
    GamepadButton_LeftShoulder,
    GamepadButton_RightShoulder,
    GamepadButton_Back,
    GamepadButton_Start,
    GamepadButton_LeftStick,
    GamepadButton_RightStick,
    GamepadButton_DPadUp,
    GamepadButton_DPadDown,
    GamepadButton_DPadLeft,
    GamepadButton_DPadRight,
};

// The call is direct, so the game's handler runs in the middle of a poll or rescan. For a button
// or analog event, held and lastAnalog still have their old values at that moment.
void Emit(const InputEvent& event)
{
    zarn::CB_InputEvent(event);
}

void EmitButton(InputEventType type, int32_t gamepadId, int32_t button)
{
    Emit(InputEvent::MakeGamepadButton(type, gamepadId, button));
}

// Both axes of a stick pass once either is outside the dead zone, so a diagonal keeps its direction.
void ReadStick(SDL_GameController* controller, SDL_GameControllerAxis xAxis, SDL_GameControllerAxis yAxis,
               int32_t deadZone, float& x, float& y)
{
    const int32_t rawX = SDL_GameControllerGetAxis(controller, xAxis);
    const int32_t rawY = SDL_GameControllerGetAxis(controller, yAxis);
    // With the left dead zone of 7849, raw (10000, 2000) passes whole as about (0.305, -0.061),
    // while (7849, 2000) becomes (0, 0). Values are not rescaled from the edge of the zone, so the
    // output jumps from 0 to about 0.24 there.
    if (std::abs(rawX) > deadZone || std::abs(rawY) > deadZone)
    {
        x = static_cast<float>(rawX) * kAxisScale;
        y = -static_cast<float>(rawY) * kAxisScale; // up is positive
    }
    else
    {
        x = 0.0f;
        y = 0.0f;
    }
}

uint16_t MotorStrength(float strength)
{
    // Strengths come from scripts: one that is not a number is no rumble (and no undefined conversion).
    if (!(strength > 0.0f))
        return 0;
    // The product is capped before the conversion because a float beyond the range of uint16_t has
    // no defined result. 0.5 gives 32767, and anything from 1 upwards gives 65535.
    return static_cast<uint16_t>(std::min(strength * 65535.0f, 65535.0f));
}

} // namespace

// The clock starts here, so the first Update measures from construction and not from zero. The
// frequency is kept at 1 or more because Update divides by it.
SdlControllerInputs::SdlControllerInputs()
    : mLastPollTime(zarninternal::GetPerformanceCounter()),
      mCounterFrequency(std::max<int64_t>(1, zarninternal::GetPerformanceFrequency()))
{
}

// GamepadState holds a plain SDL pointer and does not close it, so each controller is closed by
// hand before the map frees the states. No disconnect events are sent from here.
SdlControllerInputs::~SdlControllerInputs()
{
    for (auto& [instanceId, state] : mControllers)
        SDL_GameControllerClose(state->controller);
    mControllers.clear();
}

void SdlControllerInputs::RequestRescan()
{
    // Only a flag, so several requests before the next update lead to a single rescan. It starts
    // out true, which makes the first update find the controllers already plugged in.
    mRescanPending = true;
}

void SdlControllerInputs::Update()
{
    const int64_t now = zarninternal::GetPerformanceCounter();
    // Ticks are subtracted as integers and divided as doubles; a float could not hold a large
    // counter value exactly. At 10,000,000 ticks a second, a difference of 160,000 gives 0.016 s.
    const float dt =
        static_cast<float>(static_cast<double>(now - mLastPollTime) / static_cast<double>(mCounterFrequency));
    mLastPollTime = now;
    UpdateWithTimeStep(dt);
}

void SdlControllerInputs::UpdateWithTimeStep(float dt)
{
    if (mRescanPending)
    {
        // Cleared before the scan, so a request made by a handler of a connection event survives
        // until the next update.
        mRescanPending = false;
        Rescan();
    }
    for (auto it = mControllers.begin(); it != mControllers.end();)
    {
        GamepadState& state = *it->second;
        if (SDL_GameControllerGetAttached(state.controller))
        {
            Poll(state, dt);
            ++it;
            continue;
        }
        // The event, the log line and the close all read the state, so they come before erase,
        // which frees it. Buttons still held get no up event: the disconnect event is the last one
        // for this id.
        Emit(InputEvent::MakeGamepadDisconnected(state.gamepadId));
        zarn::LogPrint("[zarn input] Game Controller with GamepadID %d Removed.\n", state.gamepadId);
        SDL_GameControllerClose(state.controller);
        it = mControllers.erase(it);
    }
}

void SdlControllerInputs::Rescan()
{
    const int count = SDL_NumJoysticks();
    zarn::LogPrint("[zarn input] Considering %d potential Game Controllers...\n", count);
    if (count < 0)
        zarn::LogPrint("[zarn input] SDL_NumJoysticks returned an error: %s.\n", SDL_GetError());
    for (int i = 0; i < count; ++i)
    {
        const char* name = SDL_JoystickNameForIndex(i);
        zarn::LogPrint("[zarn input] ...considering device %d: [%s]\n", i, name != nullptr ? name : "");
        if (!SDL_IsGameController(i))
            continue;
        // The device is opened briefly just to learn its instance id. Device indices shift as
        // devices come and go, while the instance id stays the same for as long as a device is
        // connected, so it tells whether this one is already in the map.
        SDL_Joystick* joystick = SDL_JoystickOpen(i);
        if (joystick == nullptr)
            continue;
        const int32_t instanceId = SDL_JoystickInstanceID(joystick);
        if (mControllers.find(instanceId) == mControllers.end())
        {
            const int32_t gamepadId = ChooseGamepadId();
            if (std::unique_ptr<GamepadState> state = OpenController(i, gamepadId))
            {
                zarn::LogPrint("[zarn input] ......Game Controller with GamepadID %d Added!\n", gamepadId);
                const int32_t openedId = state->instanceId;
                // The index was opened a second time inside OpenController, so the id is checked
                // again. On a duplicate the new handle is closed, the existing entry stays and no
                // connection event is sent.
                if (mControllers.find(openedId) != mControllers.end())
                {
                    ZARN_CHECK(false);
                    SDL_GameControllerClose(state->controller);
                }
                else
                {
                    mControllers.emplace(openedId, std::move(state));
                    Emit(InputEvent::MakeGamepadConnected(gamepadId));
                }
            }
        }
        // SDL counts the opens of a joystick, so this gives back only the scan's own reference; a
        // controller opened above keeps the device open.
        SDL_JoystickClose(joystick);
    }
    zarn::LogPrint("[zarn input] ...done considering potential devices.\n");
}

// Returns the lowest positive id not in use: with 1 and 3 taken it gives 2. An id is therefore
// reused after its controller is removed, and 0 is never handed out.
int32_t SdlControllerInputs::ChooseGamepadId() const
{
    for (int32_t candidate = 1;; ++candidate)
    {
        bool used = false;
        for (const auto& [instanceId, state] : mControllers)
            used = used || state->gamepadId == candidate;
        if (!used)
            return candidate;
    }
}

// Opens the device and fills a state but does not register it: the caller puts it in the map or
// closes its controller. Returns null on failure, with nothing left open.
std::unique_ptr<SdlControllerInputs::GamepadState> SdlControllerInputs::OpenController(int32_t deviceIndex,
                                                                                       int32_t gamepadId) const
{
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (controller == nullptr)
        return nullptr;
    // This joystick belongs to the controller and is not closed separately.
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
    if (joystick == nullptr)
    {
        zarn::LogPrint("[zarn input] Can't get joystick for gamepad index:%d\n", deviceIndex);
        SDL_GameControllerClose(controller);
        return nullptr;
    }
    // 32 hexadecimal digits and the terminator.
    char guid[33] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), guid, sizeof(guid));
    const char* name = SDL_JoystickName(joystick);
    const int32_t instanceId = SDL_JoystickInstanceID(joystick);
    zarn::LogPrint("[zarn input] Gamepad Connected: %s \"%s\" instanceID:%d axes:%d buttons:%d hats:%d balls:%d\n",
                   guid, name != nullptr ? name : "", instanceId, SDL_JoystickNumAxes(joystick),
                   SDL_JoystickNumButtons(joystick), SDL_JoystickNumHats(joystick), SDL_JoystickNumBalls(joystick));
    // SDL allocates this string for the caller, hence the SDL_free below.
    char* mapping = SDL_GameControllerMapping(controller);
    zarn::LogPrint("[zarn input] Mapped as \"%s\".\n", mapping != nullptr ? mapping : "");
    SDL_free(mapping);

    auto state = std::make_unique<GamepadState>();
    state->controller = controller;
    state->instanceId = instanceId;
    state->gamepadId = gamepadId;
    return state;
}

void SdlControllerInputs::Poll(GamepadState& state, float dt)
{
    PollButtons(state, dt);

    float analog[6] = {};
    ReadStick(state.controller, SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY, kLeftStickDeadZone, analog[0],
              analog[1]);
    ReadStick(state.controller, SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY, kRightStickDeadZone, analog[2],
              analog[3]);
    analog[4] =
        static_cast<float>(SDL_GameControllerGetAxis(state.controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT)) * kAxisScale;
    analog[5] =
        static_cast<float>(SDL_GameControllerGetAxis(state.controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) * kAxisScale;

    // Points into the state, so the previous values must stay untouched until all the directions
    // are compared. The threshold is strict: raw 16384 is exactly 0.5 and does not count, 16385
    // does. A diagonal can hold two directions at once.
    const float* last = state.lastAnalog;
    const float t = kDirectionThreshold;
    PollDirection(state, GamepadButton_LeftStickLeft, analog[0] < -t, last[0] < -t, dt);
    PollDirection(state, GamepadButton_LeftStickRight, analog[0] > t, last[0] > t, dt);
    PollDirection(state, GamepadButton_LeftStickDown, analog[1] < -t, last[1] < -t, dt);
    PollDirection(state, GamepadButton_LeftStickUp, analog[1] > t, last[1] > t, dt);
    PollDirection(state, GamepadButton_RightStickLeft, analog[2] < -t, last[2] < -t, dt);
    PollDirection(state, GamepadButton_RightStickRight, analog[2] > t, last[2] > t, dt);
    PollDirection(state, GamepadButton_RightStickDown, analog[3] < -t, last[3] < -t, dt);
    PollDirection(state, GamepadButton_RightStickUp, analog[3] > t, last[3] > t, dt);
    PollDirection(state, GamepadButton_LeftTrigger, analog[4] > t, last[4] > t, dt);
    PollDirection(state, GamepadButton_RightTrigger, analog[5] > t, last[5] > t, dt);

    // An exact comparison, so the smallest change outside the dead zone sends an event with all
    // six values. The stored values start at zero, so a controller at rest sends none on its first
    // poll.
    if (!std::equal(std::begin(analog), std::end(analog), std::begin(state.lastAnalog)))
    {
        Emit(InputEvent::MakeGamepadAnalog(state.gamepadId, analog[0], analog[1], analog[2], analog[3], analog[4],
                                           analog[5]));
        std::copy(std::begin(analog), std::end(analog), std::begin(state.lastAnalog));
    }

    PollRumble(state, dt);
}

void SdlControllerInputs::PollButtons(GamepadState& state, float dt)
{
    for (GamepadButton key : kPolledButtons)
    {
        if (!ZARN_CHECK(s_keyMapping[(int)key] != SDL_CONTROLLER_BUTTON_INVALID))
            continue;
        const int32_t button = key;
        const bool pressed = SDL_GameControllerGetButton(state.controller, s_keyMapping[button]) != 0;
        const bool held = state.held[button];
        if (pressed && !held)
        {
            state.repeatTimer[button] = kFirstRepeatDelay;
            EmitButton(InputEventType::GamepadButtonDown, state.gamepadId, button);
        }
        else if (pressed && held)
        {
            // With a 0.016 s step the first repeat comes on the 19th poll after the press, when
            // 0.3 - 0.304 drops below zero. The timer is then set afresh rather than added to, so
            // one long frame yields one repeat, not a burst.
            state.repeatTimer[button] -= dt;
            if (state.repeatTimer[button] < 0.0f)
            {
                EmitButton(InputEventType::GamepadButtonRepeat, state.gamepadId, button);
                state.repeatTimer[button] = kRepeatInterval;
            }
        }
        else if (!pressed && held)
        {
            EmitButton(InputEventType::GamepadButtonUp, state.gamepadId, button);
        }
        state.held[button] = pressed;
    }
}

// The same down, repeat and up steps as for buttons, but the previous state comes from the last
// analog values and held is left alone. The timer slot is the direction's own button number.
void SdlControllerInputs::PollDirection(GamepadState& state, int32_t button, bool beyond, bool wasBeyond, float dt)
{
    if (beyond && !wasBeyond)
    {
        state.repeatTimer[button] = kFirstRepeatDelay;
        EmitButton(InputEventType::GamepadButtonDown, state.gamepadId, button);
    }
    else if (beyond && wasBeyond)
    {
        state.repeatTimer[button] -= dt;
        if (state.repeatTimer[button] < 0.0f)
        {
            EmitButton(InputEventType::GamepadButtonRepeat, state.gamepadId, button);
            state.repeatTimer[button] = kRepeatInterval;
        }
    }
    else if (!beyond && wasBeyond)
    {
        EmitButton(InputEventType::GamepadButtonUp, state.gamepadId, button);
    }
}

void SdlControllerInputs::PollRumble(GamepadState& state, float dt)
{
    // The changed flag lets a request for zero through once, so that a running motor is told to
    // stop. A rumble that fades out needs no such call, as each request to SDL lasts only about
    // one frame.
    if (state.rumbleHigh <= 0.0f && state.rumbleLow <= 0.0f && !state.rumbleChanged)
        return;
    state.rumbleChanged = false;
    // SDL keeps a motor running without end when it is given no duration, so a very short frame still
    // asks for a millisecond.
    const bool running = state.rumbleHigh > 0.0f || state.rumbleLow > 0.0f;
    uint32_t duration = static_cast<uint32_t>(std::max(0.0f, dt) * 1000.0f);
    if (running && duration == 0)
        duration = 1;
    // SDL takes the low-frequency motor first, the reverse of SetRumble's order.
    SDL_GameControllerRumble(state.controller, MotorStrength(state.rumbleLow), MotorStrength(state.rumbleHigh),
                             duration);
    // The strength doubles as the time left in seconds. From 0.5 with steps of 0.25 s, SDL gets
    // 0.5, then 0.25, and the third poll returns early. A strength that is not a number becomes 0
    // here, because std::max keeps its first argument when the comparison fails.
    state.rumbleHigh = std::max(0.0f, state.rumbleHigh - dt);
    state.rumbleLow = std::max(0.0f, state.rumbleLow - dt);
}

void SdlControllerInputs::SetRumble(int32_t gamepadId, float highStrength, float lowStrength)
{
    for (auto& [instanceId, state] : mControllers)
    {
        if (state->gamepadId != gamepadId)
            continue;
        // Compared with the faded value, not the one last asked for: asking for 1 again after it
        // fell to 0.75 restarts the rumble at full strength. The motors follow at the next poll.
        if (state->rumbleHigh != highStrength || state->rumbleLow != lowStrength)
        {
            state->rumbleHigh = highStrength;
            state->rumbleLow = lowStrength;
            state->rumbleChanged = true;
        }
    }
}

const char* SdlControllerInputs::GetName(int32_t gamepadId) const
{
    for (const auto& [instanceId, state] : mControllers)
    {
        if (state->gamepadId == gamepadId)
            return SDL_GameControllerName(state->controller);
    }
    return nullptr;
}

namespace zarn
{

void SetGamepadRumble(int32_t gamepadId, float highStrength, float lowStrength)
{
    if (sControllerInputs != nullptr)
        sControllerInputs->SetRumble(gamepadId, highStrength, lowStrength);
}

const char* GetGamepadName(int32_t gamepadId)
{
    return sControllerInputs != nullptr ? sControllerInputs->GetName(gamepadId) : nullptr;
}

} // namespace zarn

namespace zarninternal
{

SdlControllerInputs* GetControllerInputs()
{
    return sControllerInputs;
}

// Stores the pointer without taking ownership or deleting the previous manager. The manager's
// destructor does not reset it, so it has to be replaced, by null for example, before that manager
// is destroyed.
void SetControllerInputs(SdlControllerInputs* controllers)
{
    sControllerInputs = controllers;
}

} // namespace zarninternal
