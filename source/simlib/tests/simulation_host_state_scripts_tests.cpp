// The host state's link to the simulation: the replicated-entity layer is seen only once the room's managers
// exist, and a new run of the host reaches "OnNetworkClientStartRun" with empty tables for missing parameters.

#include "support/recording_network_client.h"
#include "lua_test_support.h"

#include "networklib/network_lua_table.h"
#include "networklib/network_manager.h"
#include "simlib/simulation_host_state_scripts.h"

#include <memory>
#include <string>

namespace
{

// Drives the helper that passes host state to the simulation's scripts, against a real simulation
// running a small script written to the data folder. The game hands out the fixture's network
// manager, so a test can give that manager a client and a room number and then call StartNetwork.
// The helper is built before a simulation exists and fetches it through a callback, which lets one
// helper serve the states before and after Start.
class HostStateScriptsGame : public luatest::TestGame
{
public:
    cNetworkManager* GetNetworkManager() const override { return manager; }
    cNetworkManager* manager = nullptr;
};

class SimulationHostStateScriptsTest : public luatest::DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        mGame.manager = &mNetwork;
    }
    void TearDown() override
    {
        // The last Lua error is static and outlives the simulation, so it is cleared once the
        // simulation is gone and cannot reach the next test.
        mSimulation.reset();
        cSimulation::ClearLuaError();
        DataFolderTest::TearDown();
    }
    bool Start()
    {
        mData.Write("scripts/main.lua", std::string(luatest::kRecordingEntryPoints) + R"lua(
function OnNetworkClientStartRun(mode, run, quest)
    local keys = 0
    for _ in pairs(quest) do keys = keys + 1 end
    started = string.format("%d %s %d", mode, tostring(run.biome), keys)
end
)lua");
        mSimulation = std::make_unique<cSimulation>(&mGame);
        return mSimulation->Reset();
    }

    cNetworkManager mNetwork;
    HostStateScriptsGame mGame;
    std::unique_ptr<cSimulation> mSimulation;
    cSimulationHostStateScripts mScripts{[this] { return mSimulation.get(); }};
};

TEST_F(SimulationHostStateScriptsTest, NothingWithoutASimulation)
{
    EXPECT_FALSE(mScripts.HasNetworkEntityManager());
    // Passes by returning: there is neither a simulation nor a table here.
    mScripts.CallStartRun(0, nullptr, nullptr);
}

TEST_F(SimulationHostStateScriptsTest, TheEntityLayerCountsOnceTheRoomsManagersExist)
{
    ASSERT_TRUE(Start());
    EXPECT_FALSE(mScripts.HasNetworkEntityManager());
    mNetwork.SetClientForTesting(std::make_shared<zarntest::RecordingNetworkClient>(false));
    mNetwork.SetSimSeqNrForTesting(3);
    mSimulation->StartNetwork();
    EXPECT_TRUE(mScripts.HasNetworkEntityManager());
}

TEST_F(SimulationHostStateScriptsTest, TheStartRunReachesTheScripts)
{
    ASSERT_TRUE(Start());
    auto run = NetworkLuaTable::Create();
    run->SetValue("biome", std::make_unique<NetworkLuaTableIntValue>(4));
    mScripts.CallStartRun(1, run.get(), nullptr);
    // Mode 1, biome 4, no quest keys. The script runs pairs(quest), which raises an error on nil,
    // so the null quest must have arrived as a table.
    EXPECT_EQ(luatest::Run(mSimulation->GetLuaState(), "return started"), "1 4 0");
}

} // namespace
