// System events from the game's dispatcher and the debug single step.

#include "lua_test_support.h"

#include "zarn/system_event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// A game whose debug pause the simulation can switch, noting each switch.
class PausingGame : public luatest::TestGame
{
public:
    // An exclamation mark in the note stands for an immediate switch. The state changes at once,
    // so a tick run between two switches already sees the new one.
    void SetDebugPause(bool paused, bool immediate) override
    {
        switches.push_back(std::string(paused ? "pause" : "run") + (immediate ? "!" : ""));
        state = paused ? cSimulation::kStateDebugPaused : 0;
    }
    std::vector<std::string> switches;
};

class SimulationServicesTest : public luatest::SimulationTest
{
protected:
    // Does the work of Start() with mPausingGame as the game. The main script has to be written
    // before Reset, which runs it.
    bool StartWith(const std::string& extra)
    {
        mData.Write("scripts/main.lua", std::string(luatest::kRecordingEntryPoints) + extra);
        mSimulation = std::make_unique<cSimulation>(&mPausingGame);
        return mSimulation->Reset();
    }
    PausingGame mPausingGame;
};

TEST_F(SimulationServicesTest, FocusEventsReachTheScriptsOnlyOnceATickHasRun)
{
    ASSERT_TRUE(StartWith("function OnFocusLost() calls[#calls + 1] = 'lost' end\n"
                          "function OnFocusGained() calls[#calls + 1] = 'gained' end\n"));
    Calls();
    // The event is dropped before the first tick, yet the result is still true.
    EXPECT_TRUE(mSimulation->OnSystemEvent(SystemEvent(SystemEvent_FocusLost)));
    EXPECT_EQ(Calls(), "");

    mSimulation->Update(cSimulation::kTickSeconds, true, true);
    Calls();
    EXPECT_TRUE(mSimulation->OnSystemEvent(SystemEvent(SystemEvent_FocusLost)));
    EXPECT_TRUE(mSimulation->OnSystemEvent(SystemEvent(SystemEvent_FocusGained)));
    // An event without a script function also gives true and adds no call.
    EXPECT_TRUE(mSimulation->OnSystemEvent(SystemEvent(SystemEvent_WindowMoved)));
    EXPECT_EQ(Calls(), "lost gained");
}

TEST_F(SimulationServicesTest, SingleStepRunsOneTickBetweenPauses)
{
    ASSERT_TRUE(StartWith(""));
    mPausingGame.state = cSimulation::kStateDebugPaused;
    Calls();

    // Without a request this does nothing, so the game stays paused and no switch is noted.
    mSimulation->ProcessSingleStep();
    EXPECT_TRUE(mPausingGame.switches.empty());

    // The request is good for one step: the pause is lifted, one tick runs, the pause returns and
    // the request is cleared.
    mSimulation->RequestSingleStep();
    mSimulation->ProcessSingleStep();
    EXPECT_EQ(mPausingGame.switches, (std::vector<std::string>{"run!", "pause!"}));
    EXPECT_EQ(CountCalls("Update("), 1);
    EXPECT_FALSE(mSimulation->IsSingleStepRequested());
    EXPECT_EQ(mPausingGame.state, cSimulation::kStateDebugPaused);
}

TEST_F(SimulationServicesTest, MessagesReachTheirGlobals)
{
    ASSERT_TRUE(StartWith("function ProcessJsonMessage(text) calls[#calls + 1] = 'json ' .. text end\n"
                          "function SubmitFeedbackResult(code, message)\n"
                          "    calls[#calls + 1] = 'feedback ' .. math.type(code) .. ' ' .. code .. ' ' .. message\n"
                          "end\n"));
    Calls();
    mSimulation->ProcessJsonMessage("{\"a\":1}");
    mSimulation->OnSubmitFeedbackResult(404, "not found");
    // A null message arrives as an empty string, which is why the expected text ends in a space;
    // nil would make the script's concatenation fail. The code arrives as a Lua integer, so it
    // prints as 404 and not 404.0.
    mSimulation->OnSubmitFeedbackResult(0, nullptr);
    EXPECT_EQ(Calls(), "json {\"a\":1} feedback integer 404 not found feedback integer 0 ");
}

} // namespace
