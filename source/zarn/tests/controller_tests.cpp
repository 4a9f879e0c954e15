// Game controllers through SDL's virtual joysticks: connection and removal with gamepad ids, button repeat,
// dead zones, stick directions, rumble, and mappings from "gamecontrollerdb.txt".

#include "game_hooks.h"
#include "support/test_support.h"
#include "zarn/controller_inputs.h"
#include "zarn/controller_mappings.h"
#include "zarn/input_event.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

struct RumbleCommand
{
    uint16_t low;
    uint16_t high;
};

// Motor commands SDL hands a virtual controller, kept only while the manager polls: SDL also stops an
// expired rumble on its own when its events are pumped.
struct RumbleLog
{
    bool recording = false;
    std::vector<RumbleCommand> commands;
};

// SDL calls this with the userdata pointer given in Attach. The signature and SDLCALL must match
// the callback type in SDL's description, and 0 reports success.
int SDLCALL RecordRumble(void* userdata, Uint16 low, Uint16 high)
{
    auto* log = static_cast<RumbleLog*>(userdata);
    if (log->recording)
        log->commands.push_back({low, high});
    return 0;
}

// Each test gets a fresh SDL and a fresh manager. A test attaches virtual pads, sets their raw
// buttons and axes through Drive, and calls Step to carry that state through SDL into the manager.
// What the manager sends out is then read from the hooks and the captured log, both of which
// gather up until they are reset.
class ControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zarn::InitSys();
        // SDL drops joystick input while the program has no focused window, and these tests open
        // none.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
        mControllers = new SdlControllerInputs();
        // From here the zarn functions for gamepad names and rumble reach this manager, so it must
        // be set before a test calls them.
        zarninternal::SetControllerInputs(mControllers);
        hooktest::ResetHooks();
        zarntest::ClearCapturedLog();
    }

    void TearDown() override
    {
        // The global pointer is cleared before the delete so that it never refers to a freed
        // manager. The manager goes before SDL_Quit, while SDL is still running.
        zarninternal::SetControllerInputs(nullptr);
        delete mControllers;
        // Counting down matters: detaching a device moves those behind it one index lower, so
        // counting up would skip some.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
        {
            if (SDL_JoystickIsVirtual(i))
                SDL_JoystickDetachVirtual(i);
        }
        SDL_Quit();
        zarn::UnmountAll();
        hooktest::ResetHooks();
    }

    // A virtual game controller with every standard button and axis; returns its device index.
    int Attach(const char* name, RumbleLog* rumble = nullptr)
    {
        // The braces zero the fields not set below, such as the callbacks these tests do not use.
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.vendor_id = 0x1234;
        // Each pad of a test gets its own product id, so two pads are not the same model to SDL.
        desc.product_id = static_cast<Uint16>(0x100 + mAttached++);
        desc.name = name;
        desc.userdata = rumble;
        // Without a log there is no callback, and SDL treats the pad as one that cannot rumble.
        desc.Rumble = rumble != nullptr ? RecordRumble : nullptr;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        // Attaching alone adds nothing to the manager; the request is served in the next Step, so
        // a test must step once before it uses the pad's id.
        mControllers->RequestRescan();
        // The index holds only until devices are attached or detached. It is SDL's device index
        // from 0, not the gamepad id, which starts at 1.
        return index;
    }

    // The joystick behind a device index, opened for the test to drive.
    SDL_Joystick* Drive(int deviceIndex)
    {
        // SDL counts the opens of a device and hands out the same joystick again, so values set
        // through this handle are those the manager reads, whichever opened it first.
        SDL_Joystick* joystick = SDL_JoystickOpen(deviceIndex);
        EXPECT_NE(joystick, nullptr) << SDL_GetError();
        mDriven.push_back(joystick);
        return joystick;
    }

    // The state the test set reaches SDL's controllers, as the event pump's polling does each frame; motor
    // commands are recorded only while the manager polls.
    void Step(float dt)
    {
        // The pump comes first because it moves the virtual values into SDL's state; the manager
        // would otherwise read the previous frame. Recording is still off here, which keeps SDL's
        // own motor stops out of the log.
        SDL_PumpEvents();
        if (mRumble != nullptr)
            mRumble->recording = mRecordRumble;
        mControllers->UpdateWithTimeStep(dt);
        if (mRumble != nullptr)
            mRumble->recording = false;
    }

    // This returns a copy, so a list fetched earlier survives a later ResetHooks.
    static std::vector<InputEvent> Events() { return hooktest::Hooks().inputEvents; }

    // The order of arrival is kept, which lets tests check which button event comes first within a
    // frame.
    static std::vector<InputEvent> ButtonEvents()
    {
        std::vector<InputEvent> buttons;
        for (const InputEvent& event : Events())
        {
            const InputEventType type = event.GetType();
            if (type == InputEventType::GamepadButtonDown || type == InputEventType::GamepadButtonRepeat ||
                type == InputEventType::GamepadButtonUp)
                buttons.push_back(event);
        }
        return buttons;
    }

    // The whole log since the last clear is searched, so an earlier line can satisfy this too. A
    // check that something was not logged needs a clear first.
    static bool LogHas(const std::string& line) { return zarntest::CapturedLogText().find(line) != std::string::npos; }

    SdlControllerInputs* mControllers = nullptr;
    RumbleLog* mRumble = nullptr;
    bool mRecordRumble = false;
    std::vector<SDL_Joystick*> mDriven;
    int mAttached = 0;
};

TEST_F(ControllerTest, ControllersGetTheSmallestFreeGamepadIdAndAreRemovedWhenDetached)
{
    Attach("Pad One");
    Attach("Pad Two");
    Step(0.016f);
    const std::vector<InputEvent> connected = hooktest::EventsOfType(InputEventType::GamepadConnected);
    ASSERT_EQ(connected.size(), 2u);
    // Ids start at 1 and follow the order in which the devices were attached.
    EXPECT_EQ(connected[0].GetGamepadID(), 1);
    EXPECT_EQ(connected[1].GetGamepadID(), 2);
    EXPECT_STREQ(zarn::GetGamepadName(1), "Pad One");
    EXPECT_STREQ(zarn::GetGamepadName(2), "Pad Two");
    EXPECT_EQ(zarn::GetGamepadName(3), nullptr);
    EXPECT_TRUE(LogHas("[zarn input] Considering 2 potential Game Controllers..."));
    EXPECT_TRUE(LogHas("[zarn input] ...considering device 0: [Pad One]"));
    EXPECT_TRUE(LogHas("[zarn input] Gamepad Connected: "));
    EXPECT_TRUE(LogHas("\"Pad One\" instanceID:"));
    EXPECT_TRUE(LogHas("axes:6 buttons:21 hats:0 balls:0"));
    EXPECT_TRUE(LogHas("[zarn input] Mapped as \""));
    EXPECT_TRUE(LogHas("[zarn input] ......Game Controller with GamepadID 1 Added!"));
    EXPECT_TRUE(LogHas("[zarn input] ......Game Controller with GamepadID 2 Added!"));
    EXPECT_TRUE(LogHas("[zarn input] ...done considering potential devices."));

    // A rescan adds nothing that is open already.
    hooktest::ResetHooks();
    mControllers->RequestRescan();
    Step(0.016f);
    EXPECT_TRUE(hooktest::EventsOfType(InputEventType::GamepadConnected).empty());

    // No rescan is requested for the removal: the next Step has to notice it by itself. Device
    // index 0 is Pad One.
    ASSERT_EQ(SDL_JoystickDetachVirtual(0), 0) << SDL_GetError();
    Step(0.016f);
    const std::vector<InputEvent> removed = hooktest::EventsOfType(InputEventType::GamepadDisconnected);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].GetGamepadID(), 1);
    EXPECT_TRUE(LogHas("[zarn input] Game Controller with GamepadID 1 Removed."));
    // Pad Two stays open and keeps id 2, which leaves a gap at 1 for the next pad.
    EXPECT_EQ(mControllers->GetControllerCount(), 1u);
    EXPECT_EQ(zarn::GetGamepadName(1), nullptr);

    hooktest::ResetHooks();
    Attach("Pad Three");
    Step(0.016f);
    const std::vector<InputEvent> reused = hooktest::EventsOfType(InputEventType::GamepadConnected);
    ASSERT_EQ(reused.size(), 1u);
    EXPECT_EQ(reused[0].GetGamepadID(), 1) << "the id of the removed controller is free again";
    EXPECT_STREQ(zarn::GetGamepadName(1), "Pad Three");
}

TEST_F(ControllerTest, AHeldButtonRepeatsAfterItsFirstDelayAndThenAtItsInterval)
{
    SDL_Joystick* pad = Drive(Attach("Pad"));
    // The pad is opened in this step, before the press, so the press is seen as a change. The
    // reset then drops the connection event.
    Step(0.04f);
    hooktest::ResetHooks();

    // 0.04 s steps keep clear of the thresholds: the first repeat falls due 0.32 s after the press (0.3 s
    // have gone then), the second 0.12 s later.
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
    std::vector<std::pair<int, InputEventType>> seen; // step, type
    // Steps 0 to 13 end 0.52 s after the press. A third repeat, 0.12 s after the one in step 11,
    // would fall due in step 14, at 0.56 s, so two are expected.
    for (int step = 0; step <= 13; ++step)
    {
        // The hooks are not reset in this loop, so the list keeps growing. Only the events past
        // the old size belong to this step.
        const size_t before = ButtonEvents().size();
        Step(0.04f);
        const std::vector<InputEvent> buttons = ButtonEvents();
        for (size_t i = before; i < buttons.size(); ++i)
        {
            EXPECT_EQ(buttons[i].GetGamepadButton(), GamepadButton_A);
            EXPECT_EQ(buttons[i].GetGamepadID(), 1);
            seen.emplace_back(step, buttons[i].GetType());
        }
    }
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, SDL_RELEASED);
    Step(0.04f);
    // The second step after the release shows that the button is quiet: the up event must be the
    // last one and the only one of its type.
    Step(0.04f);

    const std::vector<std::pair<int, InputEventType>> expected = {
        {0, InputEventType::GamepadButtonDown},
        {8, InputEventType::GamepadButtonRepeat},  // 0.32 s
        {11, InputEventType::GamepadButtonRepeat}, // 0.44 s
    };
    EXPECT_EQ(seen, expected);
    const std::vector<InputEvent> buttons = ButtonEvents();
    ASSERT_FALSE(buttons.empty());
    EXPECT_EQ(buttons.back().GetType(), InputEventType::GamepadButtonUp);
    EXPECT_EQ(hooktest::EventsOfType(InputEventType::GamepadButtonUp).size(), 1u);
}

TEST_F(ControllerTest, SticksReportNothingInsideTheirDeadZones)
{
    SDL_Joystick* pad = Drive(Attach("Pad"));
    Step(0.016f);

    struct Case
    {
        SDL_GameControllerAxis xAxis, yAxis;
        int16_t rawX, rawY;
        float x, y; // expected analog values of that stick
    };
    // The dead zone is tested per axis and not by the stick's length, as -7849 and 7849 together
    // still give nothing. One axis past its limit opens the whole stick: with x at 7850, a y of
    // 100 is reported as well. Values are raw / 32768 with the dead zone not subtracted, so 7850
    // gives about 0.24 at once. The vertical axis is turned round, so that raw -32768, fully up,
    // becomes 1.
    const Case cases[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY, 7849, 0, 0.0f, 0.0f},
        {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY, -7849, 7849, 0.0f, 0.0f},
        {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY, 7850, 100, 7850 / 32768.0f, -100 / 32768.0f},
        {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY, 0, -32768, 0.0f, 1.0f},
        {SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY, 8689, -8689, 0.0f, 0.0f},
        {SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY, 8000, 8690, 8000 / 32768.0f, -8690 / 32768.0f},
        {SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY, -32768, 0, -1.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        hooktest::ResetHooks();
        SDL_JoystickSetVirtualAxis(pad, c.xAxis, c.rawX);
        SDL_JoystickSetVirtualAxis(pad, c.yAxis, c.rawY);
        Step(0.016f);
        const bool left = c.xAxis == SDL_CONTROLLER_AXIS_LEFTX;
        const std::vector<InputEvent> analog = hooktest::EventsOfType(InputEventType::GamepadAnalog);
        float x = 0.0f;
        float y = 0.0f;
        // A stick that stays inside its dead zone sends no analog event, and the zeros set above
        // then stand for its position. A case that expects movement fails if the event is missing.
        if (!analog.empty())
        {
            x = left ? analog.back().GetLeftStickX() : analog.back().GetRightStickX();
            y = left ? analog.back().GetLeftStickY() : analog.back().GetRightStickY();
        }
        EXPECT_FLOAT_EQ(x, c.x) << (left ? "left " : "right ") << c.rawX << ", " << c.rawY;
        EXPECT_FLOAT_EQ(y, c.y) << (left ? "left " : "right ") << c.rawX << ", " << c.rawY;
        // Both axes go back to the centre and a step is run, so the next case starts from rest and
        // its values count as a change.
        SDL_JoystickSetVirtualAxis(pad, c.xAxis, 0);
        SDL_JoystickSetVirtualAxis(pad, c.yAxis, 0);
        Step(0.016f);
    }
}

TEST_F(ControllerTest, SticksAndTriggersPastHalfwayActAsButtons)
{
    SDL_Joystick* pad = Drive(Attach("Pad"));
    // A trigger's whole raw range is its travel: the lowest raw value is a released trigger.
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    // The released triggers settle in this step, and its events are thrown away with the
    // connection. Otherwise they would mix with those counted below.
    Step(0.016f);
    hooktest::ResetHooks();

    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768); // fully up
    Step(0.016f);
    std::vector<InputEvent> buttons = ButtonEvents();
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0].GetType(), InputEventType::GamepadButtonDown);
    EXPECT_EQ(buttons[0].GetGamepadButton(), GamepadButton_LeftStickUp);
    std::vector<InputEvent> analog = hooktest::EventsOfType(InputEventType::GamepadAnalog);
    ASSERT_EQ(analog.size(), 1u);
    EXPECT_NEAR(analog[0].GetLeftStickY(), 1.0f, 1e-6f);
    // back() on an empty list is undefined, so the list is checked before its last event is read.
    EXPECT_GT(Events().size(), 0u);
    EXPECT_EQ(Events().back().GetType(), InputEventType::GamepadAnalog) << "buttons come before the analog event";

    // The stick held still: no new analog event.
    hooktest::ResetHooks();
    // A held button may repeat after a while, but an analog event is sent only when a value
    // changes.
    Step(0.016f);
    EXPECT_TRUE(hooktest::EventsOfType(InputEventType::GamepadAnalog).empty());

    hooktest::ResetHooks();
    // Three changes fall into one frame. The checks below fix their order: the left stick's
    // release, then the right stick, then the trigger.
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, 0);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    Step(0.016f);
    buttons = ButtonEvents();
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0].GetType(), InputEventType::GamepadButtonUp);
    EXPECT_EQ(buttons[0].GetGamepadButton(), GamepadButton_LeftStickUp);
    EXPECT_EQ(buttons[1].GetGamepadButton(), GamepadButton_RightStickRight);
    EXPECT_EQ(buttons[2].GetGamepadButton(), GamepadButton_RightTrigger);

    // A trigger moved short of halfway: an analog event and no button.
    hooktest::ResetHooks();
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -16384); // a quarter of its travel
    Step(0.016f);
    EXPECT_TRUE(ButtonEvents().empty());
    analog = hooktest::EventsOfType(InputEventType::GamepadAnalog);
    ASSERT_EQ(analog.size(), 1u);
    // The raw value lies 16384 above the lowest, out of a range of 65535, which gives 0.25.
    EXPECT_NEAR(analog[0].GetLeftTrigger(), 0.25f, 1e-4f);
    // The right trigger was not touched in this frame. An analog event carries the pad's whole
    // state and not just what changed.
    EXPECT_NEAR(analog[0].GetRightTrigger(), 1.0f, 1e-4f);
    EXPECT_EQ(analog[0].GetGamepadID(), 1);
}

TEST_F(ControllerTest, RumbleFadesOneStrengthUnitASecondAndAStopIsSentOnce)
{
    RumbleLog rumble;
    Attach("Rumbler", &rumble);
    mRumble = &rumble;
    // This step opens the pad; before it there is no gamepad 1 to rumble.
    Step(0.1f);

    // The first strength goes to the high motor and the second to the low one, the reverse of the
    // order in SDL's callback. That is why the pairs expected below look swapped.
    zarn::SetGamepadRumble(1, 0.5f, 0.25f);
    zarn::SetGamepadRumble(7, 1.0f, 1.0f); // no such gamepad
    mRecordRumble = true;
    for (int i = 0; i < 8; ++i)
        Step(0.1f);
    mRecordRumble = false;

    // Low first, high second, each strength 0.1 weaker a frame until it is spent.
    const std::vector<std::pair<float, float>> expected = {
        {0.25f, 0.5f}, {0.15f, 0.4f}, {0.05f, 0.3f}, {0.0f, 0.2f}, {0.0f, 0.1f}};
    // This must be an ASSERT: with too few commands the loop below would read past the end of the
    // list.
    ASSERT_GE(rumble.commands.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        // A strength of 1 is 65535, so 0.25 is about 16384. The tolerance of 2 allows for rounding
        // in the repeated subtraction and the conversion.
        EXPECT_NEAR(rumble.commands[i].low, expected[i].first * 65535.0f, 2.0f) << "frame " << i;
        EXPECT_NEAR(rumble.commands[i].high, expected[i].second * 65535.0f, 2.0f) << "frame " << i;
    }
    // A strength that is spent is not sent again (at most one rounding step of 0.1 is left at the end).
    EXPECT_LE(rumble.commands.size(), expected.size() + 1);

    // Stopping a running rumble sends one command of zeros, then nothing.
    zarn::SetGamepadRumble(1, 0.8f, 0.8f);
    // One unrecorded frame gets the rumble going, so that there is something to stop. The clear
    // then drops the commands of the fade above.
    Step(0.1f);
    rumble.commands.clear();
    zarn::SetGamepadRumble(1, 0.0f, 0.0f);
    mRecordRumble = true;
    for (int i = 0; i < 3; ++i)
        Step(0.1f);
    mRecordRumble = false;
    // Three frames were recorded, so a stop repeated each frame would show up as three commands.
    ASSERT_EQ(rumble.commands.size(), 1u);
    EXPECT_EQ(rumble.commands[0].low, 0);
    EXPECT_EQ(rumble.commands[0].high, 0);

    // A strength that is no number (a script's division by zero) is no rumble.
    zarn::SetGamepadRumble(1, 0.6f, 0.6f);
    Step(0.1f);
    rumble.commands.clear();
    // Comparisons with NaN are false, so a plain range check can let it through. Here it has to
    // act like a strength of zero and end the running rumble with a single command.
    zarn::SetGamepadRumble(1, std::nanf(""), std::nanf(""));
    mRecordRumble = true;
    for (int i = 0; i < 3; ++i)
        Step(0.1f);
    mRecordRumble = false;
    ASSERT_EQ(rumble.commands.size(), 1u);
    EXPECT_EQ(rumble.commands[0].low, 0);
    EXPECT_EQ(rumble.commands[0].high, 0);
}

TEST_F(ControllerTest, MappingsLoadFromAFileForThisPlatformOnly)
{
    zarntest::TempDir data;
    // Only two lines can count: the two for Linux. The rest are a comment, entries for Windows and
    // Mac OS X, and a line that is no mapping, which must not stop the reading, since a Linux
    // entry follows it.
    data.Write("gamecontrollerdb.txt",
               "# Game controller mappings\n"
               "03000000efbe00000100000001000000,Test Pad Linux,a:b0,b:b1,x:b2,y:b3,back:b6,start:b7,"
               "leftx:a0,lefty:a1,platform:Linux,\n"
               "03000000efbe00000300000001000000,Test Pad Windows,a:b0,b:b1,platform:Windows,\n"
               "not a mapping at all\n"
               "03000000efbe00000200000001000000,Other Pad Linux,a:b1,b:b0,platform:Linux,\n"
               "03000000efbe00000400000001000000,Test Pad Mac,a:b0,b:b1,platform:Mac OS X,\n");
    data.Write("empty.txt", "");
    data.Write("windows_only.txt", "03000000efbe00000500000001000000,Pad,a:b0,platform:Windows,\n");
    zarn::MountDirectory(data.Str().c_str(), nullptr, false);

    EXPECT_EQ(LoadControllerMappings("gamecontrollerdb.txt"), 2);
    EXPECT_TRUE(LogHas("Loaded 2 controller mappings for platform Linux."));

    // The line from the successful load has to go, or the check at the end would find it.
    zarntest::ClearCapturedLog();
    // Each of these four adds nothing and returns 0: a path under SETTINGS:, a missing file, an
    // empty file, and one with entries for another platform only.
    EXPECT_EQ(LoadControllerMappings("SETTINGS:gamecontrollerdb.txt"), 0);
    EXPECT_EQ(LoadControllerMappings("missing/gamecontrollerdb.txt"), 0);
    EXPECT_EQ(LoadControllerMappings("empty.txt"), 0);
    EXPECT_EQ(LoadControllerMappings("windows_only.txt"), 0);
    EXPECT_FALSE(LogHas("Loaded")) << "nothing added, nothing logged";
}

TEST_F(ControllerTest, AMappingFromTheFileAppliesToTheControllerItNames)
{
    // The pad is attached but not stepped yet. The mapping has to be loaded before the manager
    // opens the pad in Step, as the name and mapping are checked right after that.
    const int index = Attach("Unmapped Pad");
    // A GUID is written as 32 hex digits, and the last place is for the terminating zero.
    char guid[33] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof(guid));
    zarntest::TempDir data;
    data.Write("gamecontrollerdb.txt", std::string(guid) +
                                           ",Renamed Pad,a:b1,b:b0,x:b2,y:b3,back:b4,start:b6,leftx:a0,lefty:a1,"
                                           "platform:Linux,\n");
    zarn::MountDirectory(data.Str().c_str(), nullptr, false);
    LoadControllerMappings("gamecontrollerdb.txt");

    Step(0.016f);
    // The name in the mapping wins over the "Unmapped Pad" the device gives for itself.
    EXPECT_STREQ(zarn::GetGamepadName(1), "Renamed Pad");
    EXPECT_TRUE(LogHas("[zarn input] Mapped as \"" + std::string(guid) + ",Renamed Pad,"));
}

} // namespace
