// TheSim's input-callback setters, text-input requests, the screen-size callback and the platform rows.

#include "lua_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

class WindowGame : public luatest::TestGame
{
public:
    bool GetRenderSize(int32_t& width, int32_t& height) const override
    {
        width = 1280;
        height = 720;
        return true;
    }
    void SetTextInputActive(bool active) override { textInput.push_back(active); }

    std::vector<bool> textInput;
};

class PlatformRowsTest : public luatest::SimulationTest
{
protected:
    // The extra Lua is appended to main.lua and so runs during Reset, which lets a test install
    // callbacks before startup is finished. It may be called again in one test to get a new
    // simulation on the same game.
    bool StartWindowed(const std::string& extra = "")
    {
        mData.Write("scripts/main.lua", std::string(luatest::kRecordingEntryPoints) + extra);
        // The new simulation is constructed before the assignment destroys the old one, so for a
        // moment both exist.
        mSimulation = std::make_unique<cSimulation>(&mWindow);
        return mSimulation->Reset();
    }
    // Fetched on each use because the state belongs to the current simulation, and StartWindowed
    // replaces that.
    lua_State* L() { return mSimulation->GetLuaState(); }

    WindowGame mWindow;
};

TEST_F(PlatformRowsTest, SettersHoldOneReferenceAndClearOnNil)
{
    ASSERT_TRUE(StartWindowed());
    struct Row
    {
        const char* name;
        cSimulation::InputCallback slot;
    };
    // Each setter is paired with the slot it must fill, so a setter wired to another slot leaves
    // its own at LUA_NOREF and fails the round.
    const Row rows[] = {
        {"SetKeyDownFn", cSimulation::kInputKeyDown},
        {"SetKeyRepeatFn", cSimulation::kInputKeyRepeat},
        {"SetKeyUpFn", cSimulation::kInputKeyUp},
        {"SetTextInputFn", cSimulation::kInputTextInput},
        {"SetMouseMoveFn", cSimulation::kInputMouseMove},
        {"SetMouseWheelFn", cSimulation::kInputMouseWheel},
        {"SetMouseButtonDownFn", cSimulation::kInputMouseButtonDown},
        {"SetMouseButtonUpFn", cSimulation::kInputMouseButtonUp},
        {"SetTouchBeganFn", cSimulation::kInputTouchBegan},
        {"SetTouchMoveFn", cSimulation::kInputTouchMoved},
        {"SetTouchEndedFn", cSimulation::kInputTouchEnded},
        {"SetGamepadConnectedFn", cSimulation::kInputGamepadConnected},
        {"SetGamepadDisconnectedFn", cSimulation::kInputGamepadDisconnected},
        {"SetGamepadButtonDownFn", cSimulation::kInputGamepadButtonDown},
        {"SetGamepadButtonRepeatFn", cSimulation::kInputGamepadButtonRepeat},
        {"SetGamepadButtonUpFn", cSimulation::kInputGamepadButtonUp},
        {"SetGamepadAnalogInputFn", cSimulation::kInputGamepadAnalog},
        {"SetDropFileFn", cSimulation::kInputDroppedFile},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string name = row.name;
        EXPECT_EQ(mSimulation->GetInputCallback(row.slot), LUA_NOREF);
        // The function is also kept in a global, which gives the C++ side something to compare the
        // registry entry with.
        Run("first = function() return 'first' end TheSim:" + name + "(first)");
        const int32_t firstRef = mSimulation->GetInputCallback(row.slot);
        ASSERT_NE(firstRef, LUA_NOREF);
        lua_rawgeti(L(), LUA_REGISTRYINDEX, firstRef);
        lua_getglobal(L(), "first");
        // Raw equality on functions compares identity, so a different function with the same body
        // would not pass.
        EXPECT_TRUE(lua_rawequal(L(), -1, -2));
        lua_pop(L(), 2);

        // The second function replaces the first, whose reference is given back.
        Run("second = function() return 'second' end TheSim:" + name + "(second)");
        const int32_t secondRef = mSimulation->GetInputCallback(row.slot);
        lua_rawgeti(L(), LUA_REGISTRYINDEX, secondRef);
        lua_getglobal(L(), "second");
        EXPECT_TRUE(lua_rawequal(L(), -1, -2));
        lua_rawgeti(L(), LUA_REGISTRYINDEX, firstRef);
        lua_getglobal(L(), "first");
        // Lua may reuse a released reference number, in which case the old number now holds the
        // second function. If the numbers differ, the old entry must no longer hold the first.
        // Either way the first function has been let go.
        EXPECT_TRUE(firstRef == secondRef || !lua_rawequal(L(), -1, -2));
        // Two pairs are still on the stack, from the check of the second function and from the
        // check of the old reference.
        lua_pop(L(), 4);

        Run("TheSim:" + name + "(nil)");
        EXPECT_EQ(mSimulation->GetInputCallback(row.slot), LUA_NOREF);
        // A value that is not a function clears the slot instead of raising an error. The function
        // is set again first, since otherwise the slot would already be empty.
        Run("TheSim:" + name + "(second) TheSim:" + name + "('not a function')");
        EXPECT_EQ(mSimulation->GetInputCallback(row.slot), LUA_NOREF);
    }
}

TEST_F(PlatformRowsTest, ScreenSizeCallbackHearsTheRenderSize)
{
    ASSERT_TRUE(StartWindowed(R"lua(
TheSim:SetScreenSizeChangeFn(function(w, h) sized = (sized or "") .. w .. "x" .. h .. ";" end)
TheSim:SetScreenshotReadyFn(function() end)
)lua"));
    // The callback appends to the string on each call, so a single entry shows that it ran exactly
    // once during startup.
    EXPECT_EQ(Run("return sized"), "1280x720;");
    EXPECT_EQ(Run("return TheSim:GetScreenSize()"), "1280|720");
    EXPECT_NE(mSimulation->GetScreenshotReadyCallback(), LUA_NOREF);
    // One setter gets an explicit nil and the other no argument at all, and both clear their slot.
    Run("TheSim:SetScreenSizeChangeFn(nil) TheSim:SetScreenshotReadyFn()");
    EXPECT_EQ(mSimulation->GetScreenSizeCallback(), LUA_NOREF);
    EXPECT_EQ(mSimulation->GetScreenshotReadyCallback(), LUA_NOREF);
}

TEST_F(PlatformRowsTest, TextInputRunsWhileAnyScriptWantsIt)
{
    ASSERT_TRUE(StartWindowed());
    Run("TheSim:StartTextInput() TheSim:StartTextInput() TheSim:StopTextInput()");
    // Requests are counted: two starts and one stop leave one outstanding, so the game has heard a
    // single true. It hears false when the last request is withdrawn.
    EXPECT_EQ(mWindow.textInput, std::vector<bool>{true});
    Run("TheSim:StopTextInput()");
    EXPECT_EQ(mWindow.textInput, (std::vector<bool>{true, false}));
}

TEST_F(PlatformRowsTest, IdentityRows)
{
    mWindow.onlineEnabled = true;
    ASSERT_TRUE(StartWindowed());
    EXPECT_EQ(Run("return TheSim:GetGameID()"), "VRM");
    EXPECT_EQ(Run("return TheSim:GetGamepadAppearance(99)"), "");
    EXPECT_EQ(Run("return TheSim:GetOnlineEnabled(), TheSim:IsGameDataModified()"), "true|false");
    // The locale depends on the machine running the test, so only the type is checked.
    EXPECT_EQ(Run("return type(TheSim:GetUserLocaleName())"), "string");
    EXPECT_EQ(Run("return math.type(TheSim:GetSteamIDNumber()), math.type(TheSim:GetSteamAppID())"), "integer|integer");
    // The play instance survives the simulation.
    Run("TheSim:StashPlayInstance(41.7)");
    ASSERT_TRUE(StartWindowed());
    // The stashed 41.7 comes back as 41.0: the fraction is lost, yet Lua receives a float. The
    // simulation that stored it was replaced in between, so the value is kept outside it.
    EXPECT_EQ(Run("return TheSim:GetStashedPlayInstance()"), "41.0");
}

} // namespace
