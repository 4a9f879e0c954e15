// The polled input state: held keys and buttons, buttons pressed this frame, and the mouse position counted
// from the bottom of the window.

#include "gamelib/input_state.h"
#include "zarn/gamepad_button.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Feeds made-up events to InputState and reads the result back through its queries. That state is
// static and shared by the whole process, so the fixture resets it on both sides of each test.
// Within a test it carries over from one event to the next, and ClearFrame marks where a new frame
// begins.
class InputStateTest : public ::testing::Test
{
protected:
    void SetUp() override { InputState::Reset(); }
    void TearDown() override { InputState::Reset(); }

    // Applies the events in order without a ClearFrame between them, so they all count as one
    // frame's input.
    static void Feed(const std::vector<InputEvent>& events)
    {
        for (const InputEvent& event : events)
            InputState::Update(event);
    }
};

TEST_F(InputStateTest, AKeyIsHeldFromItsDownToItsUp)
{
    Feed({InputEvent::MakeKey(InputEventType::KeyboardKeyDown, 5, 0)});
    EXPECT_TRUE(InputState::IsKeyDown(5));
    Feed({InputEvent::MakeKey(InputEventType::KeyboardKeyRepeat, 5, 0)});
    EXPECT_TRUE(InputState::IsKeyDown(5));
    Feed({InputEvent::MakeKey(InputEventType::KeyboardKeyUp, 5, 0)});
    EXPECT_FALSE(InputState::IsKeyDown(5));

    // A repeat alone (its down went to another window) holds the key too.
    Feed({InputEvent::MakeKey(InputEventType::KeyboardKeyRepeat, 106, 0)});
    // Key 106 is accepted while the last test has 107 ignored, so this also covers the upper edge
    // of the key table.
    EXPECT_TRUE(InputState::IsKeyDown(106));
    InputState::ClearFrame();
    EXPECT_TRUE(InputState::IsKeyDown(106)) << "the per-frame clear leaves held keys alone";
}

TEST_F(InputStateTest, AButtonIsPressedOnlyWhenItGoesDownFromUp)
{
    // One event and what must hold right after it. With clearFirst a new frame starts before the
    // event, so pressed then speaks for that event alone.
    struct Step
    {
        InputEvent event;
        bool clearFirst;
        int32_t button;
        bool held;
        bool pressed;
    };
    // The steps build on each other and cannot be reordered. Button 2 goes down (held, pressed),
    // gets a second down in a new frame (held, not pressed, since it was already down), then goes
    // up. A takes the same path with a repeat in place of the second down.
    const Step steps[] = {
        {InputEvent::MakeMouseButton(InputEventType::MouseButtonDown, 0, 0, 2), false, 2, true, true},
        {InputEvent::MakeMouseButton(InputEventType::MouseButtonDown, 0, 0, 2), true, 2, true, false},
        {InputEvent::MakeMouseButton(InputEventType::MouseButtonUp, 0, 0, 2), false, 2, false, false},
        {InputEvent::MakeGamepadButton(InputEventType::GamepadButtonDown, 1, GamepadButton_A), false, GamepadButton_A,
         true, true},
        {InputEvent::MakeGamepadButton(InputEventType::GamepadButtonRepeat, 1, GamepadButton_A), true, GamepadButton_A,
         true, false},
        {InputEvent::MakeGamepadButton(InputEventType::GamepadButtonUp, 1, GamepadButton_A), false, GamepadButton_A,
         false, false},
        // A repeat without a down counts as one.
        {InputEvent::MakeGamepadButton(InputEventType::GamepadButtonRepeat, 1, GamepadButton_RightStickRight), false,
         GamepadButton_RightStickRight, true, true},
    };
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        if (steps[i].clearFirst)
            InputState::ClearFrame();
        InputState::Update(steps[i].event);
        // Mouse and gamepad buttons are read through the same two queries, and the gamepad's ID
        // plays no part in them.
        EXPECT_EQ(InputState::IsButtonDown(steps[i].button), steps[i].held) << "step " << i;
        EXPECT_EQ(InputState::WasButtonPressed(steps[i].button), steps[i].pressed) << "step " << i;
    }
}

TEST_F(InputStateTest, AWheelStepIsPressedForOneFrameAndNeverHeld)
{
    Feed({InputEvent::MakeMouseWheel(1)});
    EXPECT_TRUE(InputState::WasButtonPressed(InputState::kWheelStepUp));
    // A wheel has no up event, so a step recorded as held would have nothing to release it.
    EXPECT_FALSE(InputState::IsButtonDown(InputState::kWheelStepUp));
    EXPECT_FALSE(InputState::WasButtonPressed(InputState::kWheelStepDown));
    InputState::ClearFrame();
    EXPECT_FALSE(InputState::WasButtonPressed(InputState::kWheelStepUp));

    // The sign picks the direction; the size of 3 still gives a plain pressed flag.
    Feed({InputEvent::MakeMouseWheel(-3)});
    EXPECT_TRUE(InputState::WasButtonPressed(InputState::kWheelStepDown));
    EXPECT_FALSE(InputState::WasButtonPressed(InputState::kWheelStepUp));
}

TEST_F(InputStateTest, TheMousePositionCountsFromTheBottomOfTheWindow)
{
    InputState::SetWindowSize(WindowRect{0, 0, 1280, 720, 0});
    Feed({InputEvent::MakeMouseMove(40, 100)});
    EXPECT_EQ(InputState::GetMousePosition().x, 40);
    // Events count y from the top: 720 - 100 = 620.
    EXPECT_EQ(InputState::GetMousePosition().y, 620);
    // Buttons carry positions too, but only moves move the mouse.
    Feed({InputEvent::MakeMouseButton(InputEventType::MouseButtonDown, 9, 9, 0)});
    // Had the button's position been taken, x would now be 9.
    EXPECT_EQ(InputState::GetMousePosition().x, 40);
}

TEST_F(InputStateTest, CodesOutsideTheTablesChangeNothingAndReadAsUp)
{
    // Covers codes just past the end, far past it and negative, for keys, mouse buttons and
    // gamepad buttons. The last event is a release, which must be range-checked like a press.
    Feed({InputEvent::MakeKey(InputEventType::KeyboardKeyDown, 107, 0),
          InputEvent::MakeKey(InputEventType::KeyboardKeyDown, -1, 0),
          InputEvent::MakeKey(InputEventType::KeyboardKeyDown, 1 << 20, 0),
          InputEvent::MakeMouseButton(InputEventType::MouseButtonDown, 0, 0, 29),
          InputEvent::MakeMouseButton(InputEventType::MouseButtonDown, 0, 0, -1),
          InputEvent::MakeGamepadButton(InputEventType::GamepadButtonDown, 1, 1000),
          InputEvent::MakeGamepadButton(InputEventType::GamepadButtonUp, 1, -7)});
    // Key 200 was never fed: the query has to check its range by itself, not rely on Update having
    // refused the code.
    for (int32_t key : {107, 200, -1, 1 << 20})
        EXPECT_FALSE(InputState::IsKeyDown(key)) << key;
    for (int32_t button : {29, 1000, -1, -7})
    {
        EXPECT_FALSE(InputState::IsButtonDown(button)) << button;
        EXPECT_FALSE(InputState::WasButtonPressed(button)) << button;
    }
    // Sweeps the valid codes too, because a bad code that was clamped or wrapped into the table
    // would show up as some other key being held.
    for (int32_t key = 0; key < InputState::kKeyCount; ++key)
        EXPECT_FALSE(InputState::IsKeyDown(key)) << key;
    for (int32_t button = 0; button < InputState::kButtonCount; ++button)
        EXPECT_FALSE(InputState::IsButtonDown(button)) << button;
}

} // namespace
