#pragma once
// The controller manager: owns the open SDL game controllers and turns their state into input events
// (connection and removal; down, repeat and up for the buttons, the triggers and the four directions of
// each stick; an analog event whenever a stick or trigger moves) and drives their rumble motors.
// Controllers are polled, not event-driven: the event pump asks for a rescan when SDL reports a device
// change and calls Update once per frame. Main thread only.

#include "zarn/gamepad_button.h"

#include <cstdint>
#include <map>
#include <memory>

typedef struct _SDL_GameController SDL_GameController;

class SdlControllerInputs
{
public:
    static constexpr float kFirstRepeatDelay = 0.3f;
    static constexpr float kRepeatInterval = 0.1f;
    static constexpr int32_t kLeftStickDeadZone = 7849; // raw axis units
    static constexpr int32_t kRightStickDeadZone = 8689;
    static constexpr float kDirectionThreshold = 0.5f;

    SdlControllerInputs();
    ~SdlControllerInputs();
    SdlControllerInputs(const SdlControllerInputs&) = delete;
    SdlControllerInputs& operator=(const SdlControllerInputs&) = delete;

    // A device was added, removed or remapped: look again at the next update.
    void RequestRescan();
    // The frame's poll, timed by the high-resolution counter since the previous one.
    void Update();
    // The frame's poll with the given time step in seconds (repeats and rumble run on it).
    void UpdateWithTimeStep(float dt);

    // For every open controller with the gamepad id; strengths are 0 to 1 and fade by one a second.
    void SetRumble(int32_t gamepadId, float highStrength, float lowStrength);
    // SDL's name of the controller; null when no open controller has the id.
    const char* GetName(int32_t gamepadId) const;
    size_t GetControllerCount() const { return mControllers.size(); }

private:
    struct GamepadState
    {
        SDL_GameController* controller = nullptr;
        int32_t instanceId = -1;
        int32_t gamepadId = 0;
        bool held[GamepadButton_Count] = {};
        float repeatTimer[GamepadButton_Count] = {};
        float lastAnalog[6] = {}; // left x, left y, right x, right y, left trigger, right trigger
        float rumbleHigh = 0.0f;
        float rumbleLow = 0.0f;
        bool rumbleChanged = false;
    };

    void Rescan();
    int32_t ChooseGamepadId() const;
    std::unique_ptr<GamepadState> OpenController(int32_t deviceIndex, int32_t gamepadId) const;
    void Poll(GamepadState& state, float dt);
    void PollButtons(GamepadState& state, float dt);
    void PollDirection(GamepadState& state, int32_t button, bool beyond, bool wasBeyond, float dt);
    void PollRumble(GamepadState& state, float dt);

    // By SDL joystick instance id.
    std::map<int32_t, std::unique_ptr<GamepadState>> mControllers;
    bool mRescanPending = true;
    int64_t mLastPollTime = 0;
    int64_t mCounterFrequency = 1;
};

namespace zarn
{

// Rumble for every open controller with the gamepad id; nothing when the strengths are unchanged.
void SetGamepadRumble(int32_t gamepadId, float highStrength, float lowStrength);
// SDL's controller name; null when no open controller has the id.
const char* GetGamepadName(int32_t gamepadId);

} // namespace zarn

namespace zarninternal
{
SdlControllerInputs* GetControllerInputs();
void SetControllerInputs(SdlControllerInputs* controllers);
} // namespace zarninternal
