// The game's simulation and the services around it: the service and network interfaces every Lua state gets
// before the main script runs, the binding of the system and game services to the simulation and its Lua
// state, and the platform services as the scripts use them: "TheGameService" with its achievements,
// "TheSystemService" with its storage callbacks and retries, and the components "TwitchOptions" and
// "AccountManager" with their methods and the events they hand to the scripts.

#include "game_test_support.h"
#include "sim_test_support.h"

#include "gamelib/dkh_sim.h"
#include "gamelib/raw_imgui_lua_proxy.h"
#include "gameservicelib/account_login_client.h"
#include "gameservicelib/account_manager.h"
#include "gameservicelib/game_service.h"
#include "gameservicelib/system_service.h"
#include "gameservicelib/twitch_manager.h"
#include "networklib/network_manager.h"
#include "platform/steam/steam_client.h"
#include "simlib/simulation_game.h"
#include "soundlib/sound_lua_proxy.h"
#include "support/recording_game_client.h"
#include "support/test_support.h"
#include "systemlib/persistent_storage.h"
#include "systemlib/settings.h"
#include "systemlib/settings_registry.h"
#include "util/logger.h"
#include "zarn/system_event_dispatcher.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdlib>
#include <filesystem>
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
    // The getters lend out raw pointers while the unique_ptr members below keep ownership, so the
    // game has to outlive any simulation whose services are bound to it.
    DuskHollowSystemService* GetSystemService() const override { return systemService.get(); }
    DuskHollowGameService* GetGameService() const override { return gameService.get(); }
    SystemEventDispatcher* GetSystemEventDispatcher() const override { return dispatcher.get(); }

    // The order of these members matters: the game service is constructed with the system
    // service's pointer, so the system service has to be initialised first. Destruction runs the
    // other way round, and the game service goes first.
    std::unique_ptr<DuskHollowSystemService> systemService = std::make_unique<DuskHollowSystemService>();
    std::unique_ptr<DuskHollowGameService> gameService = std::make_unique<DuskHollowGameService>(systemService.get());
    std::unique_ptr<SystemEventDispatcher> dispatcher = std::make_unique<SystemEventDispatcher>();
};

// The fixture owns a game with real services and starts simulations on it. Tests that need another
// game or a network manager make their own and have to detach it before they return.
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
        // The simulation is a member of a base class, so without this reset it would be destroyed
        // after mGame. Its destructor unbinds the game's services and therefore needs them alive.
        mSimulation.reset();
        // Tests point this global at managers on their own stack and leave it null. The value
        // saved at construction is put back so that the next test starts from it.
        gNetworkManager = mPreviousNetworkManager;
        SimTest::TearDown();
    }

    // The default script also defines the two functions that a reset takes references to. A test
    // that passes its own script has to define them itself, or the references hold nil.
    bool Start(cSimulationGame* game, const std::string& extra = kServiceProbe) { return StartSimulation(game, extra); }
    // Whether the registry reference holds the global's current value (a function of the scripts).
    bool ReferenceHoldsGlobal(int32_t reference, const char* global)
    {
        lua_State* L = mSimulation->GetLuaState();
        // After the two pushes the referenced value is at -2 and the global at -1.
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
        lua_getglobal(L, global);
        // The function check is what makes the comparison meaningful: a released reference and an
        // undefined global could both read as nil, and two nils are raw-equal.
        const bool same = lua_isfunction(L, -1) && lua_rawequal(L, -1, -2);
        // Both values come off again, so the helper can be called repeatedly without growing the
        // stack of the live state.
        lua_pop(L, 2);
        return same;
    }

    ServiceGame mGame;
    // The initialiser runs when the fixture is constructed, before SetUp and before a test can
    // change the global.
    cNetworkManager* mPreviousNetworkManager = gNetworkManager;
};

TEST_F(DKHSimServicesTest, EveryServiceGlobalExistsBeforeTheMainScriptRuns)
{
    // The probe runs as part of the main script, so it records what exists at that moment. Globals
    // added after loading would be missing from servicesAtLoad.
    ASSERT_TRUE(Start(&mGame));
    EXPECT_EQ(Run("return servicesAtLoad"),
              "TheSystemService=SystemService TheGameService=GameService TheNet=NetworkProxy "
              "TheNetEvent=NetworkEventProxy TheAudio=Audio ThePlayerData=NetworkPlayerDataLuaProxy "
              "TheWorldData=NetworkWorldDataLuaProxy TheRawImgui=RawImgui");
    // Run joins a script's results with "|". Random is the contrast to the probe's classes: it
    // keeps its constructor, while the probe accepts a class only when class.new is nil.
    EXPECT_EQ(Run("return type(Random), Random.new ~= nil"), "table|true");

    // Without a game there are no services to reach; the network, audio and ImGui objects exist all the same.
    mSimulation.reset();
    ASSERT_TRUE(Start(nullptr));
    EXPECT_EQ(Run("return servicesAtLoad"),
              "TheNet=NetworkProxy TheNetEvent=NetworkEventProxy TheAudio=Audio "
              "ThePlayerData=NetworkPlayerDataLuaProxy TheWorldData=NetworkWorldDataLuaProxy TheRawImgui=RawImgui");
    // The probe also leaves out a global that exists but fails one of its class checks. Asking for
    // the two directly shows that they are really nil.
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
    // The rows share one Lua state and one service, so their order counts: the defaults are read
    // before the row that switches storage and autosave off, and the checks after the loop rely on
    // that row. Counting results with select('#', ...) tells a method that returns nothing, 0,
    // from one that returns nil, 1.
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

    // Four ways to call a method wrongly: an argument of the wrong type, a missing argument, no
    // object at all, and an object of another class. Each has to raise a Lua error instead of
    // running on a wrong pointer or a default value.
    const char* errors[] = {"TheSystemService:EnableStorage(1)", "TheSystemService:SetStalling()",
                            "TheSystemService.HasFocus()", "TheSystemService.HasFocus(TheNet)"};
    // rfind with position 0 can only match at the very start, so this is a "starts with" test. Run
    // reports a raised Lua error as a result with that prefix.
    for (const char* script : errors)
        EXPECT_EQ(Run(script).rfind("error: ", 0), 0u) << script;
    // The argument has to be a real boolean. Lua would count the string 'yes' as true, but the
    // binding does not convert it.
    EXPECT_NE(Run("TheSystemService:EnableAutosave('yes')").find("Expected boolean"), std::string::npos);
}

TEST_F(DKHSimServicesTest, TheNetAsksTheNetworkManagerAtEveryCall)
{
    // The global is null while the proxy is created, so the later answers cannot come from a
    // manager remembered at that time.
    gNetworkManager = nullptr;
    ASSERT_TRUE(Start(&mGame));
    EXPECT_EQ(Run("return TheNet:IsInGame(), TheNet:IsHost()"), "false|true") << "no manager: outside a game";

    // The manager appears only after the scripts have started. With no game entered it gives the
    // same answers as having no manager: not in a game, and host.
    cNetworkManager network;
    gNetworkManager = &network;
    EXPECT_EQ(Run("return TheNet:IsInGame(), TheNet:IsHost()"), "false|true");
    // Entering a game with false as the second argument turns both answers around, from
    // "false|true" to "true|false", through the same proxy object.
    zarntest::EnterRecordedGame(network, false);
    EXPECT_EQ(Run("return TheNet:IsInGame(), TheNet:IsHost()"), "true|false");
    // The manager dies with this function, but the simulation lives until TearDown. Clearing the
    // global keeps the proxy from reaching a destroyed object.
    gNetworkManager = nullptr;
}

TEST_F(DKHSimServicesTest, OnlyAGameEndedByAnErrorCallsOnNetworkDisconnect)
{
    // The game is declared before the network manager that is given a pointer to it, so it is
    // destroyed after the manager. The simulation bound to it is reset further down, while this
    // local object still exists.
    ServiceGame game;
    ASSERT_TRUE(Start(&game, std::string(kServiceProbe) + R"lua(
disconnects = {}
function OnNetworkDisconnect(name, b, a, details)
    disconnects[#disconnects + 1] = string.format("%s %s %s %s", name, tostring(b), tostring(a), details)
end
function Disconnects() return table.concat(disconnects, ";") end
)lua"));
    cNetworkManager network;
    gNetworkManager = &network;
    network.SetGame(&game);
    zarntest::EnterRecordedGame(network, false);
    network.EndGame();
    EXPECT_EQ(Run("return Disconnects()"), "") << "an error-free end tells the scripts nothing";

    // The client is kept here so that the test can script its frames: the manager works through
    // them in Update.
    const std::shared_ptr<zarntest::RecordingGameClient> client = zarntest::EnterRecordedGame(network, false);
    client->lastError = NetworkError_DisconnectedFromHost;
    NetEvent lost;
    lost.mType = NetEventType_Error;
    lost.mErrorCode = NetworkError_DisconnectedFromHost;
    // The same error arrives twice within one frame. The list is joined with ";", so a second call
    // of the handler would show up as a second entry in the result.
    client->frames.push_back({lost, lost});
    network.Update();
    // The second Update runs after the error has been handled and must not report it again.
    network.Update();
    EXPECT_FALSE(network.IsInGame());
    EXPECT_EQ(Run("return Disconnects()"), "DisconnectedFromHost true false Details TODO");

    // A proxy that has gone hears nothing more.
    mSimulation.reset();
    // With an error set, ending this game would call the handler if the simulation still existed.
    // Nothing is left to ask for a result, so the step passes by getting through without touching
    // the closed Lua state.
    zarntest::EnterRecordedGame(network, false)->lastError = NetworkError_Kicked;
    network.EndGame();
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
    // These are references into the Lua registry, taken from the globals that the main script
    // defined. That is why the binding can only happen after the script has run.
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
    // Only the service has let go. The simulation and its Lua state are still open, so the old
    // slots can still be examined.
    EXPECT_FALSE(ReferenceHoldsGlobal(saveLoad, "OnSaveLoadError"));
    EXPECT_FALSE(ReferenceHoldsGlobal(pause, "SetPauseFromCode"));

    // Globals the scripts do not define are referenced as they are: nil.
    mSimulation.reset();
    // An empty extra script leaves both globals undefined, and starting still succeeds.
    ASSERT_TRUE(Start(&mGame, ""));
    lua_State* L = mSimulation->GetLuaState();
    // The value is read directly because ReferenceHoldsGlobal accepts functions only and would
    // return false here whatever the slot held.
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
    // A registry reference means something only in the state that issued it, so a reset has to
    // take new ones as well as store the new state pointer.
    EXPECT_TRUE(ReferenceHoldsGlobal(system.GetSaveLoadErrorReference(), "OnSaveLoadError"));

    // A reset whose main script fails closes the state without binding a new one: nothing points at the old one.
    mData.Write("scripts/main.lua", "error('broken')");
    // The main script raises an error while loading, and Reset reports that by returning false.
    EXPECT_FALSE(mSimulation->Reset());
    EXPECT_EQ(system.GetSimulation(), nullptr);
    EXPECT_EQ(system.GetLuaState(), nullptr);
    EXPECT_EQ(system.GetSaveLoadErrorReference(), LUA_NOREF);
    EXPECT_EQ(game.GetSimulation(), nullptr);
    EXPECT_EQ(game.GetLuaState(), nullptr);
    // The last Lua error is kept for the class, not for one simulation, so it would outlast this
    // object and show up in later checks.
    cSimulation::ClearLuaError();

    WriteMain(kServiceProbe);
    // The same simulation object recovers from the failed reset once the main script loads again.
    ASSERT_TRUE(mSimulation->Reset());
    mSimulation.reset();
    EXPECT_EQ(system.GetSimulation(), nullptr) << "destroying the simulation unbinds both services";
    EXPECT_EQ(system.GetPauseReference(), LUA_NOREF);
    EXPECT_EQ(game.GetSimulation(), nullptr);

    // A simulation that is not the bound one leaves the binding alone when it goes.
    ASSERT_TRUE(Start(&mGame));
    {
        // This second simulation shares the game but is never reset, so it never binds the
        // services. Its destructor runs at the closing brace and has to notice that they belong to
        // another simulation.
        DKHSim other(&mGame);
    }
    EXPECT_EQ(system.GetSimulation(), mSimulation.get());
}

TEST_F(DKHSimServicesTest, TheSystemServiceIsUpdatedOnceATick)
{
    ASSERT_TRUE(Start(&mGame));
    // The count is compared with its value at this point, so the test does not depend on updates
    // made during the start.
    const uint64_t before = mGame.systemService->GetUpdateCount();
    // Three ticks' worth of time in a single frame runs three ticks, and the service is updated
    // for each of them instead of once for the frame.
    EXPECT_TRUE(mSimulation->Update(3 * cSimulation::kTickSeconds, false, false));
    EXPECT_EQ(Run("return ticks"), "3");
    EXPECT_EQ(mGame.systemService->GetUpdateCount(), before + 3);
    EXPECT_TRUE(mSimulation->Update(0.0f, false, false));
    EXPECT_EQ(mGame.systemService->GetUpdateCount(), before + 3) << "a frame without a tick";
}

// The platform's side as the game sets it up: Steam with its user, the account and Twitch managers on the
// game's dispatcher, the machine and client settings, and the storage root under "SAVEGAME:".
class PlatformLuaTest : public DKHSimServicesTest
{
protected:
    void SetUp() override
    {
        DKHSimServicesTest::SetUp();
        // An inherited value could give Steam another user, and the account page test expects one
        // fixed id. It has to be removed before Init.
        unsetenv("ZARN_STEAM_USER_ID");
        ASSERT_TRUE(steam::Init());
        // The storage created below names this mount as its root. It maps to the "saves" folder,
        // so a file directly in the data folder lies outside the storage.
        zarn::MountDirectory((mData.Path() / "saves").c_str(), "SAVEGAME", true);
        gLogger = &mLogger;
        gSettings = &mSettings;
        gSettingsRegistry = &mRegistry;
        // The "client" settings live in a document of the fixture, which lets a test read back
        // what the scripts caused to be written.
        mRegistry.AttachDocument("client", &mClientIni, {});
        mStorage = std::make_unique<PersistentStorage>("SAVEGAME:");
        gTwitchManager = new cTwitchManager();
        gAccountManager = new cAccountManager();
        // The dispatcher is the one owned by mGame, the same that the game offers to its
        // simulation. Sharing it is what lets account events reach the script components.
        gAccountManager->SetSystemEventDispatcher(mGame.GetSystemEventDispatcher());
        // The simulation starts last, when every global its components use is in place. The script
        // defines the two functions that the reset takes references to.
        ASSERT_TRUE(Start(&mGame, "function OnSaveLoadError() end function SetPauseFromCode() end"));
    }
    void TearDown() override
    {
        // This undoes SetUp roughly in reverse. The simulation goes first because its components
        // work with the two managers, and the managers go while the settings, the logger and Steam
        // are still up.
        mSimulation.reset();
        delete gAccountManager;
        gAccountManager = nullptr;
        delete gTwitchManager;
        gTwitchManager = nullptr;
        mStorage.reset();
        gSettingsRegistry = nullptr;
        gSettings = nullptr;
        gLogger = nullptr;
        steam::Shutdown();
        // The base class resets the simulation once more, which does nothing on an empty pointer,
        // and then restores the network manager.
        DKHSimServicesTest::TearDown();
    }

    // What the code printed to the log while it ran, and its results.
    std::string RunLogged(const std::string& code, std::string& console)
    {
        // The capture covers just this one script, so the console text holds no output from
        // earlier steps. Every capture has to be ended by fetching it before another can start.
        testing::internal::CaptureStdout();
        const std::string results = Run(code);
        console = testing::internal::GetCapturedStdout();
        return results;
    }

    cLogger mLogger;
    cSettings mSettings;
    cSettingsRegistry mRegistry;
    CSimpleIniA mClientIni;
    // This is a pointer because the storage can only be made in SetUp, after its root has been
    // mounted.
    std::unique_ptr<PersistentStorage> mStorage;
};

TEST_F(PlatformLuaTest, ScriptsRegisterAndAwardAchievements)
{
    std::string console;
    EXPECT_EQ(RunLogged("TheGameService:RegisterAchievement('Boss_Down', 'ACH_BOSS') "
                        "TheGameService:AwardAchievement('boss_down') "
                        "TheGameService:AwardAchievement('nothing')",
                        console),
              "");
    // The match runs from the bracket that closes the log line's prefix to the line break. It pins
    // the whole message without depending on what the prefix contains.
    EXPECT_NE(console.find("]: [GameService] AwardAchievement failed: nothing is not a valid achievement.\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(console.find("boss_down"), std::string::npos) << "a registered one is awarded quietly";
    // Names are matched without regard to case: registered as 'Boss_Down', awarded as 'boss_down'
    // and found as "BOSS_DOWN". The assertion stops the test before the next line would
    // dereference null.
    ASSERT_NE(mGame.gameService->FindAchievement("BOSS_DOWN"), nullptr);
    EXPECT_STREQ(mGame.gameService->FindAchievement("BOSS_DOWN")->GetString(), "ACH_BOSS");
    EXPECT_EQ(Run("TheGameService:RegisterAchievement('x')").rfind("error: ", 0), 0u);
    EXPECT_EQ(Run("TheGameService.AwardAchievement(TheSystemService, 'x')").rfind("error: ", 0), 0u);

    // The table outlives the script state.
    ASSERT_TRUE(mSimulation->Reset());
    // The achievements belong to the game service, which mGame owns. A reset only binds that
    // service to a new Lua state, so the scripts' registrations are still there.
    EXPECT_NE(mGame.gameService->FindAchievement("boss_down"), nullptr);
}

TEST_F(PlatformLuaTest, StorageCallbacksWaitForTheirOutcomeAndRetriesActLocally)
{
    EXPECT_EQ(Run("return TheSystemService:GetLastOperation()"), "4|7");
    EXPECT_EQ(Run("return TheSystemService:IsStorageAvailable(), TheSystemService:HasFocus()"), "false|true");

    // An overwrite callback hears true once, when a retry finds nothing left to save.
    EXPECT_EQ(Run("heard = {} TheSystemService:OverwriteStorage(function(ok) heard[#heard + 1] = tostring(ok) end)"),
              "");
    // The call returns at once and the callback stays referenced until there is an outcome to
    // report.
    EXPECT_NE(mGame.systemService->GetOverwriteCallbackReference(), LUA_NOREF);
    EXPECT_EQ(Run("TheSystemService:RetryOperation(2, 'any') TheSystemService:RetryOperation(2, 'any') "
                  "return table.concat(heard, ',')"),
              "true");
    // Two retries produced a single "true": the first used the callback up and released its
    // reference, and the second found nobody to call.
    EXPECT_EQ(mGame.systemService->GetOverwriteCallbackReference(), LUA_NOREF);
    // An error in the callback goes to the simulation's error handler, not into the script that retried.
    EXPECT_EQ(Run("TheSystemService:OverwriteStorage(function() error('overwrite failed') end) "
                  "TheSystemService:RetryOperation(2, 'any') return 'went on'"),
              "went on");
    // The retrying script went on to its return value, so the error has to be looked for here. The
    // assertion also guards the next line, since a std::string cannot be built from null.
    ASSERT_NE(cSimulation::GetLastLuaError(), nullptr);
    EXPECT_NE(std::string(cSimulation::GetLastLuaError()).find("overwrite failed"), std::string::npos);
    // The error was intended. Left in place, it would fail a later check that expects none.
    cSimulation::ClearLuaError();

    // A prepare callback stays until it is replaced; anything but a function drops it.
    EXPECT_EQ(Run("TheSystemService:PrepareStorage(function() end)"), "");
    EXPECT_NE(mGame.systemService->GetPrepareCallbackReference(), LUA_NOREF);
    EXPECT_EQ(Run("TheSystemService:PrepareStorage('not a function')"), "");
    // Replacing the callback with a non-function is not an error. The old reference is released
    // and nothing takes its place.
    EXPECT_EQ(mGame.systemService->GetPrepareCallbackReference(), LUA_NOREF);
    EXPECT_EQ(Run("return TheSystemService:GetLastOperation()"), "4|7") << "no completion ever arrives";

    // Operation 3 erases a file of the storage root, and only one inside it.
    mData.Write("saves/profile", "bytes");
    mData.Write("outside", "bytes");
    EXPECT_EQ(Run("TheSystemService:RetryOperation(3, 'profile') TheSystemService:RetryOperation(3, '../outside') "
                  "TheSystemService:RetryOperation(7, 'outside')"),
              "");
    EXPECT_FALSE(std::filesystem::exists(mData.Path() / "saves/profile"));
    EXPECT_TRUE(std::filesystem::exists(mData.Path() / "outside"));
    EXPECT_EQ(Run("TheSystemService:RetryOperation('x', 'y')").rfind("error: ", 0), 0u);
    EXPECT_EQ(Run("TheSystemService:RetryOperation(3)").rfind("error: ", 0), 0u);
    EXPECT_NE(Run("TheSystemService:SetStalling(1)").find("Expected boolean"), std::string::npos);
}

TEST_F(PlatformLuaTest, TwitchOptionsActOnTheTwitchManager)
{
    ASSERT_EQ(Run("twitch = TheSim:CreateEntity():AddTwitchOptions() return twitch ~= nil"), "true");
    struct Case
    {
        const char* script;
        const char* expected;
    };
    // The rows are one sequence on one manager. Login switches broadcasting on, and Forget then
    // moves the state from "Uninitialized" to "Stream Logged Out", which counts as initialised but
    // not as past it. Moving a row changes what the following ones see.
    const Case cases[] = {
        {"return twitch:GetStreamingStateString(), twitch:GetStreamingState(), twitch:IsInitialized()",
         "Uninitialized|0|false"},
        {"return twitch:GetVisibleChatEnabled(), twitch:GetBroadcastingEnabled(), twitch:IsStreaming()",
         "true|false|false"},
        {"return twitch:Start(), twitch:SupportedByPlatform(), twitch:GetChannelURL(), twitch:GetChannelName()",
         "false|false||"},
        {"twitch:Login() return twitch:GetBroadcastingEnabled()", "true"},
        {"twitch:Forget() return twitch:GetStreamingStateString(), twitch:IsInitialized(), "
         "twitch:IsPastInitializedState()",
         "Stream Logged Out|true|false"},
        // Logged out is not uninitialised: a further login asks for nothing.
        {"twitch:Login() return twitch:GetBroadcastingEnabled()", "true"},
        {"return twitch:SetVisibleChatEnabled(false), twitch:GetVisibleChatEnabled()", "false|false"},
        {"return twitch:SetBroadcastingEnabled(true)", "true"},
        {"return select('#', twitch:ToggleStreaming()) + select('#', twitch:Stop()) + "
         "select('#', twitch:SaveSettings())",
         "0"},
    };
    // The state the rows leave behind belongs to the manager, not to the component. That is why a
    // new entity's proxy further down reads 1 where the first row read 0.
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.script), c.expected) << c.script;
    // The script's switch has arrived in the client document as text. A missing key would give the
    // default and not "false", so the check also proves that the key was written.
    EXPECT_STREQ(mClientIni.GetValue("TWITCH", "visible_chat", ""), "false");
    EXPECT_NE(Run("twitch:SetVisibleChatEnabled(1)").find("Expected boolean"), std::string::npos);
    EXPECT_NE(Run("twitch:SetBroadcastingEnabled('yes')").find("Expected boolean"), std::string::npos);

    // One component per entity: a second adder call hands out a proxy of the same one.
    EXPECT_EQ(Run("local e = TheSim:CreateEntity() local a = e:AddTwitchOptions() local b = e:AddTwitchOptions() "
                  "return a ~= b, select('#', a:GetStreamingState()), b:GetStreamingState()"),
              "true|0|1")
        << "the second proxy took the one component over";
    // "TwitchOptions (" is 13 letters plus a space and a bracket, 15 characters. The rest of the
    // text is left out of the comparison.
    EXPECT_EQ(Run("return tostring(twitch):sub(1, 15)"), "TwitchOptions (");
    EXPECT_EQ(Run("TwitchOptions.Login(TheSystemService)").rfind("error: ", 0), 0u);
}

TEST_F(PlatformLuaTest, AccountManagerAnswersTheAccountRequests)
{
    ASSERT_EQ(Run("account = TheSim:CreateEntity():AddAccountManager() return account ~= nil"), "true");
    struct Case
    {
        const char* script;
        const char* expected;
    };
    // CreateAccount checks the name, then the password, then the address, and reports the first
    // failure, so each row corrects one argument to reach the next message. 'short' has 5
    // characters and fails the minimum of 8, 'long enough' has 11. Near the end, the first Login
    // leaves a request waiting, so the second one is turned down while IsWaitingForResponse is
    // true.
    const Case cases[] = {
        {"return account:CreateAccount('', 'short', 'nomail')", "Username too short"},
        {"return account:CreateAccount('Ann', 'short', 'nomail')", "Password too short, must be at least 8 characters"},
        {"return account:CreateAccount('Ann', 'long enough', 'nomail')", "Invalid Email Format"},
        {"return account:CreateAccount('Ann', 'long enough', 'ann@example'), account:GetUsername()", "|Ann"},
        {"return account:RecoverPassword('Ann', 'ann@example')", ""},
        {"return account:HasAuthToken(), account:GetToken(), account:HasSteamTicket()", "false||false"},
        {"return account:IsBanned()", "false|"},
        {"return account:MustUpgradeClient(), account:CommunicationSucceeded(), account:CancelLogin()",
         "false|false|false"},
        {"return select('#', account:ValidateToken()), account:ValidateToken() == nil", "1|true"},
        {"return account:TokenPurpose('t')", ""},
        {"return account:IsWaitingForResponse()", "false"},
        {"return account:Login('Host')", ""},
        {"return account:Login('Host'), account:IsWaitingForResponse()", "Conflicting Steam State|true"},
        {"return select('#', account:Logout())", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.script), c.expected) << c.script;
    // A missing argument, or an object of another class as the receiver, raises a Lua error.
    // Rejected account data, by contrast, comes back as an ordinary message.
    EXPECT_EQ(Run("account:Login()").rfind("error: ", 0), 0u);
    EXPECT_EQ(Run("account:CreateAccount('a', 'b')").rfind("error: ", 0), 0u);
    EXPECT_EQ(Run("AccountManager.GetToken(TheSystemService)").rfind("error: ", 0), 0u);
}

TEST_F(PlatformLuaTest, TheAccountPageCarriesTheSteamIdAndIsLoggedWithoutTheTicket)
{
    ASSERT_EQ(Run("account = TheSim:CreateEntity():AddAccountManager() return account ~= nil"), "true");
    std::string console;
    // Without a configured site the script gets an empty result and no error. The reason appears
    // only in the log.
    EXPECT_EQ(RunLogged("return account:GetAccountURL()", console), "");
    EXPECT_NE(console.find("]: GetAccountURL: no account site is set\n"), std::string::npos) << console;

    // The setting is changed after the account manager was created and is still picked up, so the
    // site is read when the URL is asked for.
    mSettings.GetDocument().SetValue("ONLINE", "account_site", "https://accounts.example/");
    // The SteamTicket field stays in the URL even though no ticket is held, with nothing after its
    // equals sign. The returned and the logged URL are therefore the same text here.
    const std::string expected =
        "https://accounts.example/Register/Accounts/?Game=Vantermoor&SteamTicket=&SteamID=76561197960287930";
    EXPECT_EQ(RunLogged("return account:GetAccountURL()", console), expected);
    EXPECT_NE(console.find("]: GetAccountURL: " + expected + "\n"), std::string::npos) << console;
}

TEST_F(PlatformLuaTest, AccountEventsReachTheScriptsOnlyOnceTheComponentExists)
{
    Run("heard = {} function OnAccountEvent(ok, code, text) heard[#heard + 1] = tostring(ok) .. code .. text end");
    AccountLoginClient* client = gAccountManager->GetLoginClient();
    // Queueing delivers nothing yet. The event goes out in the manager's next Update, which is why
    // each queued request is followed by one.
    client->QueueCompletedRequest(std::make_unique<AccountSystemEvent>(2, true, 0, "early"));
    gAccountManager->Update(0.0f);
    // The handler already exists, so it is the missing component that keeps the event from the
    // scripts. It is not held back for later either, as the list checked after the next event
    // contains only "late".
    EXPECT_EQ(Run("return #heard"), "0");

    ASSERT_EQ(Run("account = TheSim:CreateEntity():AddAccountManager() return account ~= nil"), "true");
    client->QueueCompletedRequest(std::make_unique<AccountSystemEvent>(4, false, 0, "late"));
    gAccountManager->Update(0.0f);
    // The event's first two values reach the handler in swapped order: 4 and false become ok =
    // false and code = 4, which joined with the text gives "false4late".
    EXPECT_EQ(Run("return table.concat(heard, ',')"), "false4late");

    // Twitch events go to their own handlers, through the TwitchOptions component.
    Run("function OnTwitchMessageReceived(user, text, n) heard[#heard + 1] = user .. text .. n end "
        "function OnTwitchLoginAttempt(ok, code) heard[#heard + 1] = tostring(ok) .. code end "
        "function OnTwitchChatStatusUpdate(status) heard[#heard + 1] = 'chat' .. status end "
        "TheSim:CreateEntity():AddTwitchOptions()");
    SystemEventDispatcher& dispatcher = *mGame.GetSystemEventDispatcher();
    // Twitch events are sent straight to the dispatcher, and no Update is needed before the result
    // is checked. The message text is passed on unchanged, with its leading colon, hence
    // "ann:hello3".
    dispatcher.Dispatch(TwitchMessageSystemEvent("ann", ":hello", 3));
    dispatcher.Dispatch(TwitchLoginAttemptSystemEvent(true, 5));
    dispatcher.Dispatch(TwitchChatStatusSystemEvent(2));
    EXPECT_EQ(Run("return table.concat(heard, ',')"), "false4late,ann:hello3,true5,chat2");

    // Handlers the scripts leave undefined are skipped without an error.
    Run("OnAccountEvent = nil");
    client->QueueCompletedRequest(std::make_unique<AccountSystemEvent>(1, true, 0, "unheard"));
    gAccountManager->Update(0.0f);
    // Calling a nil global would have left an error here, so null shows that the call was never
    // attempted.
    EXPECT_EQ(cSimulation::GetLastLuaError(), nullptr);
}

} // namespace

namespace gametest
{
namespace
{

// The real game hands its own services, sound system and itself to its simulation.
TEST_F(GameTest, TheGamesSimulationIsBoundToTheGamesServices)
{
    // The fixture keeps the game and only lends it out, so the reference is good until
    // DestroyGame.
    TestGame& game = StartGame();
    cSimulation* simulation = game.GetSimulation();
    ASSERT_NE(simulation, nullptr);
    EXPECT_EQ(game.GetSystemService()->GetSimulation(), simulation);
    EXPECT_EQ(game.GetGameService()->GetSimulation(), simulation);

    lua_State* L = simulation->GetLuaState();
    lua_getglobal(L, "TheAudio");
    const cSoundLuaProxy* audio = Lunar<cSoundLuaProxy>::To(L, -1);
    lua_getglobal(L, "TheRawImgui");
    const ImguiLuaProxy* imgui = Lunar<ImguiLuaProxy>::To(L, -1);
    // Popping the values does not invalidate the two pointers: the globals still refer to the
    // objects and keep them from being collected.
    lua_pop(L, 2);
    ASSERT_NE(audio, nullptr);
    // The comparisons are by address: the proxies have to work on this game's own sound system and
    // on the game itself, not on separate instances.
    EXPECT_EQ(audio->GetSoundSystem(), game.GetSoundSystem());
    ASSERT_NE(imgui, nullptr);
    EXPECT_EQ(imgui->GetGame(), &game);
    EXPECT_EQ(game.GetNetworkManager(), gNetworkManager);

    // The Lua state goes with the game, and the proxies with it, so this comes after the last use
    // of the pointers above.
    DestroyGame();
}

} // namespace
} // namespace gametest
