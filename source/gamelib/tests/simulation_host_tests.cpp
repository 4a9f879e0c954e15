// What the game tells its simulations' scripts about the process, and the memory lines it logs around a
// simulation's life.

#include "game_test_support.h"

#include "game/render/scene_graph_node.h"
#include "platform/gfx/bgfx.h"
#include "platform/steam/steam_client.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/lua_host_environment.h"
#include "systemlib/mem_track.h"
#include "zarn/launch_options.h"
#include "zarn/system_event.h"
#include "zarn/system_event_dispatcher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace gametest
{
namespace
{

class SimulationHostTest : public GameTest
{
protected:
    void TearDown() override
    {
        GameTest::TearDown();
        steam::Shutdown();
        unsetenv("ZARN_STEAM_DECK");
        unsetenv("ZARN_STEAM_BIG_PICTURE");
        zarninternal::ClearLaunchOptions();
        SetLuaHostEnvironment(LuaHostEnvironment{});
    }
};

constexpr const char* kHostGlobals = "return DIST_PLATFORM, CONSOLE_ENABLED, CUSTOMCOMMANDS_ENABLED, IS_STEAM_DECK, "
                                     "IS_BIG_PICTURE_MODE, ALLOW_SIMRESET_BETWEEN_ROOMS";

TEST_F(SimulationHostTest, TheScriptsSeeTheCommandLineAndTheSteamEnvironment)
{
    setenv("ZARN_STEAM_DECK", "1", 1);
    setenv("ZARN_STEAM_BIG_PICTURE", "1", 1);
    ASSERT_TRUE(steam::Init());
    const char* argv[] = {"quorlan", "--simreset"};
    zarninternal::SetLaunchOptions(2, argv);
    gCommandLineOptions.mEnableDebugConsole = true;
    gCommandLineOptions.mEnableCustomCommands = true;
    StartGame();
    const std::string platform = gCommandLineOptions.mDistributionPlatformName;
    ASSERT_FALSE(platform.empty());
    EXPECT_EQ(Run(kHostGlobals), platform + "|true|true|true|true|true");
}

TEST_F(SimulationHostTest, WithoutSwitchesOrSteamEveryValueIsOff)
{
    StartGame();
    EXPECT_EQ(Run(kHostGlobals), gCommandLineOptions.mDistributionPlatformName + "|false|false|false|false|false");
}

// Scripts need not define the handlers the engine offers them: one that is missing is skipped, so neither a
// login nor a misuse the script guarded with pcall puts the simulation into its error state.
TEST_F(SimulationHostTest, AHandlerTheScriptsLeaveOutIsSkippedAndTheUpdatesGoOn)
{
    TestGame& game = StartGame();
    ASSERT_TRUE(Frame());
    game.GetSystemEventDispatcher()->Dispatch(LoginSystemEvent("player-42", true));
    EXPECT_EQ(cSimulation::GetLastLuaError(), nullptr) << cSimulation::GetLastLuaError();
    const std::string ticks = Run("return counts.ticks");
    ASSERT_TRUE(Frame(0.1f));
    EXPECT_NE(Run("return counts.ticks"), ticks);

    // The stack trace of a misuse is a help the scripts may leave out too.
    EXPECT_EQ(Run("local t = TheSim:CreateEntity():AddTransform() return pcall(t.SetHeight, t, 0/0)"), "true");
    EXPECT_EQ(CountLogLines("SetHeight contains NAN! "), 1u);
    EXPECT_EQ(cSimulation::GetLastLuaError(), nullptr) << cSimulation::GetLastLuaError();

    // A script that follows the account hears the login, with its code.
    Run("heard = {} function OnAccountEvent(ok, code) heard[#heard + 1] = tostring(ok) .. code end");
    game.GetSystemEventDispatcher()->Dispatch(LoginSystemEvent("player-42", true));
    EXPECT_EQ(Run("return table.concat(heard, ',')"), "true1");
    EXPECT_EQ(cSimulation::GetLastLuaError(), nullptr) << cSimulation::GetLastLuaError();
}

TEST_F(SimulationHostTest, TheSimulationsStartAndEndAreLoggedWithTheMemoryFigures)
{
    ASSERT_TRUE(bgfx::init(bgfx::Init{}));
    // One live tracked allocation whatever this test program's allocation operators are.
    int tracked = 0;
    MemTrack::SetEnabled(true);
    MemTrack::OnAlloc(&tracked, sizeof(tracked), 0);
    StartGame();
    MemTrack::OnFree(&tracked);
    MemTrack::SetEnabled(false);
    DestroyGame();
    bgfx::shutdown();
    const std::vector<long> order =
        FindInOrder({"AllocInfo [SimStart] count ", "lua_close took", "GPU mem stats (sim) ", "Lua allocs: "});
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_GE(order[i], 0) << i;
}

// The scene graph asks for this when it meets a node it cannot draw: the owner of the node, then of each
// parent node, with their debug texts.
TEST_F(SimulationHostTest, TheEntityDumpWalksFromANodeUpItsParents)
{
    StartGame();
    const std::string guids = Run("parent = TheSim:CreateEntity() parent:AddUITransform() "
                                  "child = TheSim:CreateEntity() child:AddUITransform() child:SetParent(parent) "
                                  "return child:GetGUID() .. ',' .. parent:GetGUID()");
    const size_t comma = guids.find(',');
    ASSERT_NE(comma, std::string::npos) << guids;
    cEntityManager* manager = mGame->GetSimulation()->GetEntityManager();
    const cEntity* child = manager->FindEntity(uint32_t(std::stoul(guids.substr(0, comma))));
    const cEntity* parent = manager->FindEntity(uint32_t(std::stoul(guids.substr(comma + 1))));
    ASSERT_NE(child, nullptr);
    ASSERT_NE(parent, nullptr);
    SceneGraphNode* node = child->GetUINode();
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->GetParent(), parent->GetUINode());
    SceneGraphNode* root = mGame->GetUISceneGraph();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(node->GetParent()->GetParent(), root);

    mGame->DebugDumpEntityInfo(node, 0);
    mGame->DebugDumpEntityInfo(root, 3);
    auto nodeLine = [](const char* format, const char* prefix, int depth, const SceneGraphNode* of)
    {
        char line[160];
        const uint32_t id = of->GetName().GetHash();
        std::snprintf(line, sizeof(line), format, prefix, depth, static_cast<int>(id), id);
        return std::string(line);
    };
    const std::vector<long> order = FindInOrder({
        nodeLine("%s%d) Debug Dump Entity Info for SceneGraph Node %d (0x%X)", "(", 0, node),
        "GUID:" + guids.substr(0, comma) + " ",
        nodeLine("%s%d) Debug Dump Entity Info for SceneGraph Node %d (0x%X)", "(Parent ", 1, node->GetParent()),
        "GUID:" + guids.substr(comma + 1) + " ",
        // The walk ends at the interface root, which no entity owns.
        nodeLine("%s%d) Entity for SceneGraph Node %d (0x%X) not be found!", "(Parent ", 2, root),
        nodeLine("%s%d) Entity for SceneGraph Node %d (0x%X) not be found!", "(Parent ", 3, root),
    });
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_GE(order[i], 0) << i;
}

} // namespace
} // namespace gametest
