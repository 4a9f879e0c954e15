// Input events on their way to the scripts' callbacks, the counted text input and the debug unlock keys.

#include "lua_test_support.h"

#include "zarn/input_event.h"
#include "zarn/key_codes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// A game whose window is wider and taller than the view inside it, and that notes the text input switches.
class LetterboxGame : public luatest::TestGame
{
public:
    // The margins are (1380 - 1280) / 2 = 50 across and (760 - 720) / 2 = 20 down. They differ, so
    // swapped axes would show in the mouse cases.
    bool GetWindowAndViewSize(int32_t& windowWidth, int32_t& windowHeight, int32_t& viewWidth,
                              int32_t& viewHeight) const override
    {
        windowWidth = 1380;
        windowHeight = 760;
        viewWidth = 1280;
        viewHeight = 720;
        return true;
    }
    // Keeps every switch in order, so a test sees repeated or missing switches as well as the
    // final state.
    void SetTextInputActive(bool active) override { textInput.push_back(active); }

    std::vector<bool> textInput;
};

// Every input callback appends its name and arguments to "got".
const char* kCallbackScript = R"lua(
got = {}
function Note(name)
    return function(...)
        local parts = { name }
        for _, value in ipairs({ ... }) do parts[#parts + 1] = tostring(value) end
        got[#got + 1] = table.concat(parts, " ")
    end
end
function Got() local text = table.concat(got, ";") got = {} return text end
function EnableDebugFacilities() unlocked = (unlocked or 0) + 1 end
)lua";

// Runs a real simulation whose input callbacks are all recorders made by the script's Note, so a
// test sends an event and reads back which callback ran and with what.
class SimulationInputTest : public luatest::DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        // The typed unlock keys are static, shared by all simulations of the process; they are
        // cleared here and in TearDown so that no test starts with a partly typed code.
        cSimulation::ClearDebugUnlockKeys();
        mData.Write("scripts/main.lua", std::string(luatest::kRecordingEntryPoints) + kCallbackScript);
        mSimulation = std::make_unique<cSimulation>(&mGame);
        ASSERT_TRUE(mSimulation->Reset());
        lua_State* L = mSimulation->GetLuaState();
        // Each callback is a closure of its own, named by its index, so an event sent to the wrong
        // slot shows up as a wrong number. The call replaces Note and its argument with the
        // closure, and luaL_ref pops that into the registry, leaving the Lua stack as it was
        // before the round.
        for (int which = 0; which < cSimulation::kInputCallbackCount; ++which)
        {
            lua_getglobal(L, "Note");
            lua_pushstring(L, std::to_string(which).c_str());
            lua_call(L, 1, 1);
            mSimulation->SetInputCallback(cSimulation::InputCallback(which), luaL_ref(L, LUA_REGISTRYINDEX));
        }
    }
    void TearDown() override
    {
        mSimulation.reset();
        cSimulation::ClearLuaError();
        cSimulation::ClearDebugUnlockKeys();
        DataFolderTest::TearDown();
    }
    // Reading also empties the list, so each call reports just the events since the one before.
    std::string Got() { return luatest::Run(mSimulation->GetLuaState(), "return Got()"); }

    LetterboxGame mGame;
    std::unique_ptr<cSimulation> mSimulation;
};

// Builds the text Note records: the callback's index, then the arguments after a space. Without
// arguments the space is left out too, as table.concat would do.
std::string Callback(cSimulation::InputCallback which, const std::string& arguments)
{
    return std::to_string(int(which)) + (arguments.empty() ? "" : " " + arguments);
}

TEST_F(SimulationInputTest, EachEventTypeReachesItsCallbackWithItsArguments)
{
    // Only pad 3 gets a name. Pad 9 has none, and its empty name still counts as an argument,
    // hence the trailing space in its expected text.
    mGame.gamepads[3] = "Pad Three";
    struct Case
    {
        InputEvent event;
        std::string expected;
    };
    // The expected text also fixes the Lua number type: "65.0" is a float, while a pad's "3" is
    // not. An empty string means that no callback runs, as for TextEditEvent. Mouse positions lose
    // the margin without clamping: x 150 - 50 = 100, and 49 - 50 = -1 just outside the view.
    const Case cases[] = {
        {InputEvent::MakeKey(InputEventType::KeyboardKeyDown, 65, KeyModifier_LeftShift),
         Callback(cSimulation::kInputKeyDown, "65.0 16.0")},
        {InputEvent::MakeKey(InputEventType::KeyboardKeyRepeat, 65, 0),
         Callback(cSimulation::kInputKeyRepeat, "65.0 0.0")},
        {InputEvent::MakeKey(InputEventType::KeyboardKeyUp, 66, 0), Callback(cSimulation::kInputKeyUp, "66.0 0.0")},
        {InputEvent::MakeText(InputEventType::TextInputEvent, 2, "hi"), Callback(cSimulation::kInputTextInput, "hi")},
        {InputEvent::MakeText(InputEventType::TextEditEvent, 2, "hi"), ""},
        // The window is 100 wider and 40 taller than the view: half of each comes off.
        {InputEvent::MakeMouseMove(150, 30), Callback(cSimulation::kInputMouseMove, "100.0 10.0")},
        {InputEvent::MakeMouseWheel(-3), Callback(cSimulation::kInputMouseWheel, "-3.0")},
        {InputEvent::MakeMouseButton(InputEventType::MouseButtonDown, 50, 20, MouseButton_Right),
         Callback(cSimulation::kInputMouseButtonDown, "0.0 0.0 2.0")},
        {InputEvent::MakeMouseButton(InputEventType::MouseButtonUp, 49, 19, MouseButton_Left),
         Callback(cSimulation::kInputMouseButtonUp, "-1.0 -1.0 0.0")},
        {InputEvent::MakeGamepadConnected(3), Callback(cSimulation::kInputGamepadConnected, "3 Pad Three")},
        // A pad the engine no longer knows still connects, nameless.
        {InputEvent::MakeGamepadConnected(9), Callback(cSimulation::kInputGamepadConnected, "9 ")},
        {InputEvent::MakeGamepadDisconnected(3), Callback(cSimulation::kInputGamepadDisconnected, "3")},
        {InputEvent::MakeGamepadButton(InputEventType::GamepadButtonDown, 3, 7),
         Callback(cSimulation::kInputGamepadButtonDown, "3 7.0")},
        {InputEvent::MakeGamepadButton(InputEventType::GamepadButtonRepeat, 3, 7),
         Callback(cSimulation::kInputGamepadButtonRepeat, "3 7.0")},
        {InputEvent::MakeGamepadButton(InputEventType::GamepadButtonUp, 3, 7),
         Callback(cSimulation::kInputGamepadButtonUp, "3 7.0")},
        {InputEvent::MakeGamepadAnalog(3, 0.5f, -0.5f, 0.25f, -0.25f, 1.0f, 0.0f),
         Callback(cSimulation::kInputGamepadAnalog, "3 0.5 -0.5 0.25 -0.25 1.0 0.0")},
        // Touches are not letterboxed; a cancelled touch ends it.
        {InputEvent::MakeTouch(InputEventType::TouchBegan, 150, 30), Callback(cSimulation::kInputTouchBegan, "150.0 30.0")},
        {InputEvent::MakeTouch(InputEventType::TouchMoved, 5, 6), Callback(cSimulation::kInputTouchMoved, "5.0 6.0")},
        {InputEvent::MakeTouch(InputEventType::TouchEnded, 7, 8), Callback(cSimulation::kInputTouchEnded, "7.0 8.0")},
        {InputEvent::MakeTouch(InputEventType::TouchCancelled, 9, 10),
         Callback(cSimulation::kInputTouchEnded, "9.0 10.0")},
    };
    for (const Case& c : cases)
    {
        // The callback runs inside this call; no Update is needed before the result is read.
        mSimulation->OnInputEvent(c.event);
        EXPECT_EQ(Got(), c.expected) << "event type " << int(c.event.GetType());
    }
}

TEST_F(SimulationInputTest, WithoutACallbackNothingIsCalled)
{
    // LUA_NOREF marks the slot as empty. The other callbacks stay set, so the empty result also
    // shows that the event went to none of them.
    mSimulation->SetInputCallback(cSimulation::kInputMouseWheel, LUA_NOREF);
    mSimulation->OnInputEvent(InputEvent::MakeMouseWheel(1));
    EXPECT_EQ(Got(), "");
    EXPECT_EQ(cSimulation::GetLastLuaError(), nullptr);
}

TEST_F(SimulationInputTest, TextInputRunsWhileRequestsOutnumberReleases)
{
    mSimulation->RequestTextInput();
    mSimulation->RequestTextInput();
    mSimulation->ReleaseTextInput();
    mSimulation->ReleaseTextInput();
    // The count goes 1, 2, 1, 0, and the game is told only at 0 to 1 and at 1 to 0: four calls,
    // two switches.
    EXPECT_EQ(mGame.textInput, (std::vector<bool>{true, false}));

    // A release too many is a caller's fault: reported, and the count does not pretend otherwise.
    zarntest::ClearCapturedLog();
    mSimulation->ReleaseTextInput();
    // The failed check is logged but does not stop the decrement, so the count goes on to -1.
    EXPECT_EQ(luatest::CountLogged("mWantsTextInput >= 0"), 1u);
    EXPECT_EQ(mSimulation->GetTextInputRequests(), -1);
    mSimulation->RequestTextInput();
    // Back at 0 from below: no switch either way.
    EXPECT_EQ(mSimulation->GetTextInputRequests(), 0);
    EXPECT_EQ(mGame.textInput, (std::vector<bool>{true, false}));
}

// Types each digit as a press and a release with the same modifiers. The text must hold only the
// characters 0 to 9.
void TypeDigits(cSimulation& simulation, const std::string& digits, int32_t modifiers, bool keypad)
{
    for (char digit : digits)
    {
        // Relies on the ten key codes of each row being consecutive: '7' - '0' = 7 gives the
        // seventh key after Key_0 or Key_Keypad0.
        const int32_t key = (keypad ? Key_Keypad0 : Key_0) + (digit - '0');
        simulation.OnInputEvent(InputEvent::MakeKey(InputEventType::KeyboardKeyDown, key, modifiers));
        simulation.OnInputEvent(InputEvent::MakeKey(InputEventType::KeyboardKeyUp, key, modifiers));
    }
}

// The unlock lasts for the rest of the process, so it is made in a process of its own.
TEST_F(SimulationInputTest, UnlockCodeTypedWithCtrlEnablesTheDebugFacilities)
{
    // In this style the child process runs the test again from its start instead of carrying on
    // from a fork, so it has its own SetUp and its own simulation.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string code = cSimulation::GetDebugUnlockCode();
    // The code is cut after three digits and later after two, so its length is checked before the
    // child types it.
    ASSERT_EQ(code.size(), 6u);
    // The child reports through its exit code: 0 only if the broken and the Ctrl-less attempts
    // left the unlock off, the full code turned it on, and the script's EnableDebugFacilities ran
    // exactly once. An Update comes before each check. std::exit ends the child there, so the
    // static unlock never reaches the parent process and its other tests. The empty pattern
    // accepts whatever the child prints to stderr.
    EXPECT_EXIT(
        {
            cSimulation& sim = *mSimulation;
            // Broken by a key that is no digit: the digits before it do not count.
            TypeDigits(sim, code.substr(0, 3), KeyModifier_LeftCtrl, false);
            sim.OnInputEvent(InputEvent::MakeKey(InputEventType::KeyboardKeyUp, Key_Space, KeyModifier_LeftCtrl));
            TypeDigits(sim, code.substr(3), KeyModifier_LeftCtrl, false);
            // Without Ctrl the digits do not count either.
            TypeDigits(sim, code, 0, false);
            sim.Update(cSimulation::kTickSeconds, true, true);
            const bool early = cSimulation::IsDebugUnlockSticky();
            // Main row and keypad mixed, either Ctrl.
            TypeDigits(sim, code.substr(0, 2), KeyModifier_RightCtrl, true);
            TypeDigits(sim, code.substr(2), KeyModifier_LeftCtrl, false);
            sim.Update(cSimulation::kTickSeconds, true, true);
            const std::string unlocked = luatest::Run(sim.GetLuaState(), "return unlocked");
            std::exit(!early && cSimulation::IsDebugUnlockSticky() && unlocked == "1" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
