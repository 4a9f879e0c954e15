// The apply pass over received events with the scripts' own handlers: a handler that fails, or that is missing,
// is reported and the other events of the pass still run; a handler may make events of its own and gets their
// results at once; a handler that ends the game ends the pass; and the pass leaves the Lua stack as it found it.

#include "networklib/tests/net_event_sim_support.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class ReceivedPassTest : public eventtest::ClientToHostEventTest
{
protected:
    // Makes the events here (their handlers here are forgotten), then lets the second machine apply them; what
    // its handlers recorded.
    std::string SendAndApply(const std::string& code)
    {
        Run(code);
        Run("Handled()");
        Events().Update();
        lua_State* there = mReceiver.simulation->GetLuaState();
        const int top = lua_gettop(there);
        mReceiver.ReceiveAndApply(mClient->recorder, 1);
        EXPECT_EQ(lua_gettop(there), top) << "the pass leaves the stack as it found it";
        return mReceiver.Run("return Handled()");
    }
};

TEST_F(ReceivedPassTest, AFailingOrMissingHandlerIsReportedAndTheRestOfThePassRuns)
{
    struct Case
    {
        const char* name;
        // Run on the second machine before the events arrive.
        const char* setup;
        const char* logged;
    };
    const Case cases[] = {
        {"raises", "function HandleNetEventHealthBarReveal(guid) error('the bar broke') end", "the bar broke"},
        {"missing", "HandleNetEventHealthBarReveal = nil", "attempt to call a nil value"},
        {"raises in an event it makes",
         "function HandleNetEventHealthBarReveal(guid) TheNetEvent:PlaySound('not a guid', 'x') end",
         "number expected, got string"},
    };
    for (const Case& c : cases)
    {
        cSimulation::ClearLuaError();
        mReceiver.Run(c.setup);
        const size_t before = Logged(c.logged);
        EXPECT_EQ(SendAndApply("TheNetEvent:DeathStat(" + hero + ") TheNetEvent:HealthBarReveal(" + foe +
                               ") TheNetEvent:DeathStat(" + foe + ") TheNetEvent:HealthBarReveal(" + hero +
                               ") TheNetEvent:DeathStat(" + hero + ")"),
                  "DeathStat(" + hero + ")\nDeathStat(" + foe + ")\nDeathStat(" + hero + ")")
            << c.name;
        // Both failures are reported, the second as an error after an error.
        EXPECT_EQ(Logged(c.logged), before + 2) << c.name;
        // The next pass is whole.
        mReceiver.Run("function HandleNetEventHealthBarReveal(guid) handled[#handled + 1] = 'bar ' .. guid end");
        EXPECT_EQ(SendAndApply("TheNetEvent:HealthBarReveal(" + hero + ") TheNetEvent:DeathStat(" + foe + ")"),
                  "bar " + hero + "\nDeathStat(" + foe + ")")
            << c.name;
    }
    cSimulation::ClearLuaError();
}

TEST_F(ReceivedPassTest, AHandlerMakesEventsAndGetsTheirResultsAtOnce)
{
    cEntity* lamp = mReceiver.simulation->SpawnPrefab("lamp", false);
    ASSERT_NE(lamp, nullptr);
    const std::string there = std::to_string(lamp->GetGUID());
    mReceiver.Run("handlerResult = 6 "
                  "function HandleNetEventDeathStat(guid) "
                  "  local made = TheNetEvent:FXAttach(" + there + ", 'glow', false, 2, false) "
                  "  TheNetEvent:SpawnRemoteNetworkEvents() "
                  "  handled[#handled + 1] = 'death ' .. guid .. ' got ' .. tostring(made) "
                  "end");
    EXPECT_EQ(SendAndApply("TheNetEvent:DeathStat(" + hero + ") TheNetEvent:DeathStat(" + foe + ")"),
              "FXAttach(" + there + ", glow, false, 2, false)\ndeath " + hero + " got 6\n"
              "FXAttach(" + there + ", glow, false, 2, false)\ndeath " + foe + " got 6");
}

// Argument: the receiving machine. Lets its event manager go, as ending the game does.
int EndTheReceiversGame(lua_State* L)
{
    auto* machine = static_cast<eventtest::ReceivingMachine*>(lua_touserdata(L, lua_upvalueindex(1)));
    NetworkEventManager::Release(machine->events.release());
    return 0;
}

TEST_F(ReceivedPassTest, AHandlerThatEndsTheGameEndsThePass)
{
    lua_State* there = mReceiver.simulation->GetLuaState();
    lua_pushlightuserdata(there, &mReceiver);
    lua_pushcclosure(there, &EndTheReceiversGame, 1);
    lua_setglobal(there, "EndTheGame");
    mReceiver.Run("function HandleNetEventHealthBarReveal(guid) handled[#handled + 1] = 'bar ' .. guid EndTheGame() end");
    EXPECT_EQ(SendAndApply("TheNetEvent:DeathStat(" + hero + ") TheNetEvent:HealthBarReveal(" + foe +
                           ") TheNetEvent:DeathStat(" + foe + ")"),
              "DeathStat(" + hero + ")\nbar " + foe);
    EXPECT_EQ(mReceiver.events, nullptr);
}

TEST_F(ReceivedPassTest, EventsReceivedBeforeTheGameEndedAreNotApplied)
{
    Run("TheNetEvent:DeathStat(" + hero + ") Handled()");
    Events().Update();
    mReceiver.Run("Handled()");
    cNetworkManager* const previous = gNetworkManager;
    gNetworkManager = &mReceiver.network;
    mReceiver.Receive(mClient->recorder, 1);
    // The game ends before the scripts' next pass; its manager stays until the next room.
    mReceiver.network.EndGame();
    mReceiver.events->ApplyRemoteEvents();
    gNetworkManager = previous;
    EXPECT_EQ(mReceiver.Run("return Handled()"), "");
}

} // namespace
