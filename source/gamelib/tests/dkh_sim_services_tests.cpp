// The game's simulation and the services around it: the service and network interfaces every Lua state gets
// before the main script runs, and the binding of the system and game services to the simulation and its
// Lua state.

#include "game_test_support.h"
#include "sim_test_support.h"

#include "gamelib/dkh_sim.h"
#include "gamelib/raw_imgui_lua_proxy.h"
#include "gameservicelib/game_service.h"
#include "gameservicelib/system_service.h"
#include "networklib/network_manager.h"
#include "simlib/simulation_game.h"
#include "soundlib/sound_lua_proxy.h"
#include "support/test_support.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>

namespace
{

// What every service global looks like while the main script loads: "global=class" for each one that is an
// object of its class, without a constructor.
const char* kServiceProbe = R"lua(
local expected = {
    { "TheSystemService", "SystemService" }, { "TheGameService", "GameService" }, { "TheNet", "NetworkProxy" },
    { "TheNetEvent", "NetworkEventProxy" }, { "TheAudio", "Audio" }, { "ThePlayerData", "NetworkPlayerDataLuaProxy" },
    { "TheWorldData", "NetworkWorldDataLuaProxy" }, { "TheRawImgui", "RawImgui" },
}
local found = {}
for _, pair in ipairs(expected) do
    local object, class = _G[pair[1]], _G[pair[2]]
    if object ~= nil and type(class) == "table" and class.new == nil and getmetatable(object).__index == class
        and tostring(object):sub(1, #pair[2] + 2) == pair[2] .. " (" then
        found[#found + 1] = pair[1] .. "=" .. pair[2]
    end
end
servicesAtLoad = table.concat(found, " ")
function OnSaveLoadError() end
function SetPauseFromCode() end
)lua";

// A game that has the two services and nothing else.
class ServiceGame : public cSimulationGame
{
public:
    DuskHollowSystemService* GetSystemService() const override { return systemService.get(); }
    DuskHollowGameService* GetGameService() const override { return gameService.get(); }

    std::unique_ptr<DuskHollowSystemService> systemService = std::make_unique<DuskHollowSystemService>();
    std::unique_ptr<DuskHollowGameService> gameService = std::make_unique<DuskHollowGameService>(systemService.get());
};

class DKHSimServicesTest : public gametest::SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        WriteMain("");
    }
    void TearDown() override
    {
        mSimulation.reset();
        gNetworkManager = mPreviousNetworkManager;
        SimTest::TearDown();
    }

    bool Start(cSimulationGame* game, const std::string& extra = kServiceProbe) { return StartSimulation(game, extra); }
    // Whether the registry reference holds the global's current value (a function of the scripts).
    bool ReferenceHoldsGlobal(int32_t reference, const char* global)
    {
        lua_State* L = mSimulation->GetLuaState();
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
        lua_getglobal(L, global);
        const bool same = lua_isfunction(L, -1) && lua_rawequal(L, -1, -2);
        lua_pop(L, 2);
        return same;
    }

    ServiceGame mGame;
    cNetworkManager* mPreviousNetworkManager = gNetworkManager;
};

TEST_F(DKHSimServicesTest, EveryServiceGlobalExistsBeforeTheMainScriptRuns)
{
    ASSERT_TRUE(Start(&mGame));
    EXPECT_EQ(Run("return servicesAtLoad"),
              "TheSystemService=SystemService TheGameService=GameService TheNet=NetworkProxy "
              "TheNetEvent=NetworkEventProxy TheAudio=Audio ThePlayerData=NetworkPlayerDataLuaProxy "
              "TheWorldData=NetworkWorldDataLuaProxy TheRawImgui=RawImgui");
    EXPECT_EQ(Run("return type(Random), Random.new ~= nil"), "table|true");

    // Without a game there are no services to reach; the network, audio and ImGui objects exist all the same.
    mSimulation.reset();
    ASSERT_TRUE(Start(nullptr));
    EXPECT_EQ(Run("return servicesAtLoad"),
              "TheNet=NetworkProxy TheNetEvent=NetworkEventProxy TheAudio=Audio "
              "ThePlayerData=NetworkPlayerDataLuaProxy TheWorldData=NetworkWorldDataLuaProxy TheRawImgui=RawImgui");
    EXPECT_EQ(Run("return TheSystemService, TheGameService"), "nil|nil");
}

TEST_F(DKHSimServicesTest, ScriptsReadAndSwitchTheSystemService)
{
    ASSERT_TRUE(Start(&mGame));
    struct Case
    {
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"return TheSystemService:IsStorageAvailable(), TheSystemService:IsStorageEnabled()", "false|true"},
        {"return TheSystemService:IsAutosaveEnabled(), TheSystemService:HasFocus()", "true|true"},
        {"return TheSystemService:GetLastOperation()", "4|7"},
        {"return TheSystemService:IsDisplaySafeAreaAdjusted()", "true"},
        {"return select('#', TheSystemService:AdjustDisplaySafeArea())", "0"},
        {"return select('#', TheSystemService:SetStalling(true))", "0"},
        {"TheSystemService:EnableStorage(false) TheSystemService:EnableAutosave(false) "
         "return TheSystemService:IsStorageEnabled(), TheSystemService:IsAutosaveEnabled()",
         "false|false"},
        {"TheSystemService:ClearLastOperation() return TheSystemService:GetLastOperation()", "4|7"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(Run(row.script), row.expected) << row.script;
    EXPECT_FALSE(mGame.systemService->IsStorageEnabled()) << "the scripts switch the service itself";
    EXPECT_FALSE(mGame.systemService->IsAutosaveEnabled());

    const char* errors[] = {"TheSystemService:EnableStorage(1)", "TheSystemService:SetStalling()",
                            "TheSystemService.HasFocus()", "TheSystemService.HasFocus(TheNet)"};
    for (const char* script : errors)
        EXPECT_EQ(Run(script).rfind("error: ", 0), 0u) << script;
    EXPECT_NE(Run("TheSystemService:EnableAutosave('yes')").find("Expected boolean"), std::string::npos);
}

TEST_F(DKHSimServicesTest, TheNetAsksTheNetworkManagerAtEveryCall)
{
    gNetworkManager = nullptr;
    ASSERT_TRUE(Start(&mGame));
    EXPECT_EQ(Run("return TheNet:IsInGame(), TheNet:IsHost()"), "false|true") << "no manager: outside a game";

    cNetworkManager network;
    gNetworkManager = &network;
    EXPECT_EQ(Run("return TheNet:IsInGame(), TheNet:IsHost()"), "false|true");
    network.SetClientForTesting(std::make_shared<PeerToPeerNetworkClient>(false));
    EXPECT_EQ(Run("return TheNet:IsInGame(), TheNet:IsHost()"), "true|false");
    gNetworkManager = nullptr;
}

TEST_F(DKHSimServicesTest, ResetBindsTheServicesAndTheirReferences)
{
    ASSERT_TRUE(Start(&mGame));
    DuskHollowSystemService& system = *mGame.systemService;
    DuskHollowGameService& game = *mGame.gameService;
    EXPECT_EQ(system.GetSimulation(), mSimulation.get());
    EXPECT_EQ(system.GetLuaState(), mSimulation->GetLuaState());
    EXPECT_EQ(game.GetSimulation(), mSimulation.get());
    EXPECT_EQ(game.GetLuaState(), mSimulation->GetLuaState());
    EXPECT_TRUE(ReferenceHoldsGlobal(system.GetSaveLoadErrorReference(), "OnSaveLoadError"));
    EXPECT_TRUE(ReferenceHoldsGlobal(system.GetPauseReference(), "SetPauseFromCode"));

    // Clearing gives the references back to the state that still exists: their slots no longer hold them.
    const int32_t saveLoad = system.GetSaveLoadErrorReference();
    const int32_t pause = system.GetPauseReference();
    system.ClearSimulation();
    EXPECT_EQ(system.GetSimulation(), nullptr);
    EXPECT_EQ(system.GetLuaState(), nullptr);
    EXPECT_EQ(system.GetSaveLoadErrorReference(), LUA_NOREF);
    EXPECT_EQ(system.GetPauseReference(), LUA_NOREF);
    EXPECT_FALSE(ReferenceHoldsGlobal(saveLoad, "OnSaveLoadError"));
    EXPECT_FALSE(ReferenceHoldsGlobal(pause, "SetPauseFromCode"));

    // Globals the scripts do not define are referenced as they are: nil.
    mSimulation.reset();
    ASSERT_TRUE(Start(&mGame, ""));
    lua_State* L = mSimulation->GetLuaState();
    lua_rawgeti(L, LUA_REGISTRYINDEX, system.GetSaveLoadErrorReference());
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

TEST_F(DKHSimServicesTest, TheSimulationLetsGoOfTheServicesBeforeItsLuaStateCloses)
{
    ASSERT_TRUE(Start(&mGame));
    DuskHollowSystemService& system = *mGame.systemService;
    DuskHollowGameService& game = *mGame.gameService;

    // A second reset binds the services to the new state.
    ASSERT_TRUE(mSimulation->Reset());
    EXPECT_EQ(system.GetLuaState(), mSimulation->GetLuaState());
    EXPECT_TRUE(ReferenceHoldsGlobal(system.GetSaveLoadErrorReference(), "OnSaveLoadError"));

    // A reset whose main script fails closes the state without binding a new one: nothing points at the old one.
    mData.Write("scripts/main.lua", "error('broken')");
    EXPECT_FALSE(mSimulation->Reset());
    EXPECT_EQ(system.GetSimulation(), nullptr);
    EXPECT_EQ(system.GetLuaState(), nullptr);
    EXPECT_EQ(system.GetSaveLoadErrorReference(), LUA_NOREF);
    EXPECT_EQ(game.GetSimulation(), nullptr);
    EXPECT_EQ(game.GetLuaState(), nullptr);
    cSimulation::ClearLuaError();

    WriteMain(kServiceProbe);
    ASSERT_TRUE(mSimulation->Reset());
    mSimulation.reset();
    EXPECT_EQ(system.GetSimulation(), nullptr) << "destroying the simulation unbinds both services";
    EXPECT_EQ(system.GetPauseReference(), LUA_NOREF);
    EXPECT_EQ(game.GetSimulation(), nullptr);

    // A simulation that is not the bound one leaves the binding alone when it goes.
    ASSERT_TRUE(Start(&mGame));
    {
        DKHSim other(&mGame);
    }
    EXPECT_EQ(system.GetSimulation(), mSimulation.get());
}

TEST_F(DKHSimServicesTest, TheSystemServiceIsUpdatedOnceATick)
{
    ASSERT_TRUE(Start(&mGame));
    const uint64_t before = mGame.systemService->GetUpdateCount();
    EXPECT_TRUE(mSimulation->Update(3 * cSimulation::kTickSeconds, false, false));
    EXPECT_EQ(Run("return ticks"), "3");
    EXPECT_EQ(mGame.systemService->GetUpdateCount(), before + 3);
    EXPECT_TRUE(mSimulation->Update(0.0f, false, false));
    EXPECT_EQ(mGame.systemService->GetUpdateCount(), before + 3) << "a frame without a tick";
}

} // namespace

namespace gametest
{
namespace
{

// The real game hands its own services, sound system and itself to its simulation.
TEST_F(GameTest, TheGamesSimulationIsBoundToTheGamesServices)
{
    TestGame& game = StartGame();
    cSimulation* simulation = game.GetSimulation();
    ASSERT_NE(simulation, nullptr);
    EXPECT_EQ(game.GetSystemService()->GetSimulation(), simulation);
    EXPECT_EQ(game.GetGameService()->GetSimulation(), simulation);

    lua_State* L = simulation->GetLuaState();
    lua_getglobal(L, "TheAudio");
    const cSoundLuaProxy* audio = Lunar<cSoundLuaProxy>::To(L, -1);
    lua_getglobal(L, "TheRawImgui");
    const RawImguiLuaProxy* imgui = Lunar<RawImguiLuaProxy>::To(L, -1);
    lua_pop(L, 2);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->GetSoundSystem(), game.GetSoundSystem());
    ASSERT_NE(imgui, nullptr);
    EXPECT_EQ(imgui->GetGame(), &game);
    EXPECT_EQ(game.GetNetworkManager(), gNetworkManager);

    DestroyGame();
}

} // namespace
} // namespace gametest
