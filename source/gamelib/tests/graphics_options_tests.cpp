// The scripts' GraphicsOptions class: its adder on Entity, the switches it sends to the game object and the
// window manager, the display queries, and the argument checks every row makes before it acts.

#include "game_test_support.h"

#include "game/components/graphics_options_component.h"
#include "gamelib/graphics_options_lua_proxy.h"
#include "gamelib/light_buffer.h"
#include "gamelib/post_processor.h"
#include "gamelib/wall_stencil_buffer.h"
#include "simlib/entity_manager.h"
#include "simlib/tests/lua_test_support.h"
#include "zarn/system_event_dispatcher.h"

#include <memory>
#include <string>
#include <vector>

namespace gametest
{
namespace
{

// A simulation of the game with just the GraphicsOptions component and its class.
class OptionsSimulation : public cSimulation
{
public:
    // The component's pool and update list are set up here, so both exist before the fixture calls
    // Reset and its script adds the component.
    explicit OptionsSimulation(cSimulationGame* game) : cSimulation(game)
    {
        GetEntityManager()->GetComponentFactory().RegisterPool<cGraphicsOptionsComponent>(1);
        GetEntityManager()->CreateUpdateList(cGraphicsOptionsComponent::ComponentID());
    }
    void RegisterLua() override { GraphicsOptionsLuaProxy::RegisterLuaClass(GetLuaState()); }
};

// Keeps the value of each full screen event in order of arrival, so a test can check both how many
// requests were sent and what each one asked for.
class FullScreenListener : public SystemEventListener
{
public:
    bool OnSystemEvent(const SystemEvent& event) override
    {
        // The cast is unchecked. It relies on the fixture registering this listener for
        // SystemEvent_FullscreenChanged and nothing else.
        requests.push_back(static_cast<const BoolSystemEvent&>(event).mValue);
        return false;
    }
    std::vector<bool> requests;
};

// Builds a game, then a simulation on top of it, and leaves the Lua globals entity and options for
// the tests to use.
class GraphicsOptionsTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        TestGame& game = MakeGame();
        ASSERT_TRUE(game.Initialize(0, 1280, 720));
        game.GetSystemEventDispatcher()->RegisterListener(&mFullScreen, SystemEvent_FullscreenChanged);
        mSimulation = std::make_unique<OptionsSimulation>(&game);
        // Reset has to succeed before the first Run, which needs the simulation's Lua state.
        ASSERT_TRUE(mSimulation->Reset());
        // Only the first 17 characters are compared, the 15 of the class name plus a space and the
        // bracket; the rest of the text form is left out.
        ASSERT_EQ(Run("entity = TheSim:CreateEntity(); options = entity:AddGraphicsOptions(); "
                      "return tostring(options):sub(1, 17)"),
                  "GraphicsOptions (");
    }

    void TearDown() override
    {
        // Small textures mode is read through a static function of the proxy, so it outlives the
        // simulation. Left on, it would break the next test that expects false. The null checks
        // cover a SetUp that failed early, since TearDown runs then too.
        if (mSimulation != nullptr && mSimulation->GetLuaState() != nullptr)
            Run("options:SetSmallTexturesMode(false)");
        // The simulation was given a pointer to the game, so it goes before the base class tears
        // down.
        mSimulation.reset();
        GameTest::TearDown();
    }

    // Results come back as text joined by '|', an empty string when there are none; a Lua error
    // comes back as text starting with "error: ".
    std::string Run(const std::string& code) { return luatest::Run(mSimulation->GetLuaState(), code); }

    FullScreenListener mFullScreen;
    std::unique_ptr<OptionsSimulation> mSimulation;
};

TEST_F(GraphicsOptionsTest, RowsWithWrongArgumentTypesRaiseAndDoNothing)
{
    const struct
    {
        const char* call;
        // A part of the message, not the whole of it.
        const char* error;
    } cases[] = {
        {"options:SetFullScreen(1)", "Expected boolean"},
        {"options:SetFullScreen()", "Expected boolean"},
        {"options:SetBloomEnabled('yes')", "Expected boolean"},
        {"options:SetRimLightingEnabled(nil)", "Expected boolean"},
        {"options:SetShadowsEnabled({})", "Expected boolean"},
        {"options:SetSmallTexturesMode(0)", "Expected boolean"},
        {"options:SetDisplayMode(1280, 720, 1)", "Expected boolean"},
        {"options:SetDisplayMode('wide', 720, true)", "number expected, got string"},
        {"options:GetDisplayName({})", "number expected, got table"},
        {"options:GetNumRefreshRates(0, 0)", "number expected, got no value"},
        {"options:GetRefreshRate(0, 0, 0)", "number expected, got no value"},
        {"options:GetDisplayMode(0)", "number expected, got no value"},
        {"GraphicsOptions.IsBloomEnabled(entity)", "GraphicsOptions expected"},
        {"GraphicsOptions.IsBloomEnabled(5)", "GraphicsOptions expected"},
    };
    for (const auto& c : cases)
    {
        const std::string result = Run(c.call);
        // A reverse search from position 0 can match only at the very start, so this is a prefix
        // test.
        EXPECT_EQ(result.rfind("error: ", 0), 0u) << c.call << " gave " << result;
        EXPECT_NE(result.find(c.error), std::string::npos) << c.call << " gave " << result;
    }
    // The two bad SetFullScreen calls raised before sending any event.
    EXPECT_TRUE(mFullScreen.requests.empty());
    // The post processor starts with bloom on.
    EXPECT_EQ(Run("return options:IsBloomEnabled(), options:IsSmallTexturesMode()"), "true|false");
}

TEST_F(GraphicsOptionsTest, SwitchesReachTheGameObjectAndTheWindowManager)
{
    EXPECT_EQ(Run("options:SetBloomEnabled(true) return options:IsBloomEnabled()"), "true");
    EXPECT_TRUE(mGame->GetPostProcessor()->IsBloomEnabled());
    Run("options:SetRimLightingEnabled(true) options:SetShadowsEnabled(true)");
    EXPECT_TRUE(mGame->GetPostProcessor()->IsRimEnabled());
    EXPECT_TRUE(mGame->GetPostProcessor()->IsShadowsEnabled());
    Run("options:SetShadowsEnabled(false)");
    EXPECT_FALSE(mGame->GetPostProcessor()->IsShadowsEnabled());

    Run("options:SetFullScreen(true)");
    EXPECT_EQ(Run("return options:IsFullScreen()"), "true");
    // The toggle asks for the inverse of the mode the window manager has now.
    Run("options:ToggleFullScreen()");
    EXPECT_EQ(Run("return options:IsFullScreen()"), "false");
    Run("options:ToggleFullScreen()");
    // True came from SetFullScreen, false and true from the two toggles. The comparison stands
    // before the last SetFullScreen call, whose request is not in the list.
    EXPECT_EQ(mFullScreen.requests, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(Run("return options:IsFullScreen()"), "true");
    Run("options:SetFullScreen(false)");

    // Both are switched off first, so that the enabling calls below have a change to show.
    Run("options:DisableStencil() options:DisableLightMapComponent()");
    EXPECT_FALSE(mGame->GetWallStencilBuffer()->IsEnabled());
    EXPECT_FALSE(mGame->GetLightBuffer()->IsLightMapComponentEnabled());
    Run("options:EnableStencil() options:EnableLightMapComponent()");
    EXPECT_TRUE(mGame->GetWallStencilBuffer()->IsEnabled());
    EXPECT_TRUE(mGame->GetLightBuffer()->IsLightMapComponentEnabled());

    EXPECT_EQ(Run("options:SetSmallTexturesMode(true) return options:IsSmallTexturesMode()"), "true");
    EXPECT_TRUE(GraphicsOptionsLuaProxy::IsSmallTexturesModeOn());
}

TEST_F(GraphicsOptionsTest, DisplayQueriesGiveTheFixedAnswersOfThisBuild)
{
    // The empty field between the third and fourth bars, after the -1 of GetNumDisplays, is the
    // display's name: an empty string, not a missing result.
    EXPECT_EQ(Run("return options:IsFullScreen(), options:IsFullScreenEnabled(), options:GetNumDisplays(), "
                  "options:GetDisplayName(0), options:GetNumRefreshRates(0, 1280, 720), "
                  "options:GetRefreshRate(0, 1280, 720, 0), options:GetNumDisplayModes(0), "
                  "options:GetFullscreenDisplayID(), options:GetFullscreenDisplayRefreshRate(), "
                  "options:GetCurrentDisplayModeID(0)"),
              "false|true|-1||1|60|-1|0|60|0");
    EXPECT_EQ(Run("return options:GetDisplayMode(0, 3)"), "0|0|0");
    // With arguments of the right types the row raises nothing and returns no values.
    EXPECT_EQ(Run("return options:SetDisplayMode(1280, 720, true)"), "");
}

TEST_F(GraphicsOptionsTest, SecondAdderCallTakesTheComponentOver)
{
    // rawequal compares the userdata themselves, bypassing any __eq metamethod. The entity's table
    // in Ents now holds the second object, and the first is a different one.
    EXPECT_EQ(Run("second = entity:AddGraphicsOptions() "
                  "return rawequal(Ents[entity:GetGUID()].GraphicsOptions, second), rawequal(second, options)"),
              "true|false");
    // A call through the replaced object returns no values at all, which select counts as 0 where
    // a nil would give 1. It raises no error, so the second object's answer still follows.
    EXPECT_EQ(Run("return select('#', options:IsFullScreenEnabled()), second:IsFullScreenEnabled()"), "0|true");
    EXPECT_GE(FindInOrder({"Stale Component Reference: GUID "})[0], 0);
}

} // namespace
} // namespace gametest
