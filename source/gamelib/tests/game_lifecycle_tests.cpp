// Construction, initialisation, the start of play and destruction of the game object.

#include "game_test_support.h"

#include "game/render/partitioned_scene_graph_node.h"
#include "game/render/scene_graph_node.h"
#include "gamelib/imgui_glue.h"
#include "gamelib/process_objects.h"
#include "gamelib/system_awake.h"
#include "gameservicelib/account_manager.h"
#include "gameservicelib/twitch_manager.h"
#include "networklib/network_manager.h"
#include "platform/gfx/bgfx.h"
#include "platform/fmod/fmod_studio.h"
#include "soundlib/sound_system.h"
#include "systemlib/settings_registry.h"
#include "util/string_hash.h"
#include "zarn/views.h"

#include <imgui.h>

namespace gametest
{
namespace
{

TEST_F(GameTest, InitialisationAndStartLogInTheirOrder)
{
    // The banks are loaded during initialisation, so their files have to be on disk before
    // StartGame.
    WriteSoundBanks();
    StartGame();
    // The lines must appear in this order, though others may stand between them. The two bank
    // lines sit between the game-specific initialisation's start and its "Okay", which ties the
    // loading to that step and puts it ahead of the scripts.
    const std::vector<long> found = FindInOrder({
        "cGame::InitializeInternal",
        "[FMOD] Init complete. Version: v20220",
        "Renderer initialize: Okay",
        "AnimManager initialize: Okay",
        "ModelManager initialize: Okay",
        "Buffers initialize: Okay",
        "cDuskHollowGame::DoGameSpecificInitialize()",
        "Loading bank sound/Master.bank",
        "Loading bank sound/Master.strings.bank",
        "GameSpecific initialize: Okay",
        "cGame::StartPlaying",
        "LOADING LUA",
        "LOADING LUA SUCCESS",
    });
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_GE(found[i], 0) << "line " << i << " missing or out of order";
}

TEST_F(GameTest, MasterBanksLoadWithTheirBusesLocked)
{
    WriteSoundBanks();
    TestGame& game = StartGame();
    ASSERT_NE(game.GetSoundSystem(), nullptr);
    FMOD::Studio::Bank* master = game.GetMasterBank();
    ASSERT_NE(master, nullptr);
    ASSERT_NE(game.GetMasterStringsBank(), nullptr);
    int strings = 0;
    ASSERT_EQ(game.GetMasterStringsBank()->getStringCount(&strings), FMOD_OK);
    EXPECT_EQ(strings, 3);
    // Four slots for two expected buses, so that a surplus bus would raise the count instead of
    // being cut off by the array. The count is asserted before the slots are used.
    FMOD::Studio::Bus* buses[4] = {};
    int count = 0;
    ASSERT_EQ(master->getBusList(buses, 4, &count), FMOD_OK);
    ASSERT_EQ(count, 2);
    EXPECT_TRUE(buses[0]->IsChannelGroupLocked());
    EXPECT_TRUE(buses[1]->IsChannelGroupLocked());
    const std::string summary = zarntest::CapturedLogText();
    EXPECT_NE(summary.find("Loaded 'sound/Master.bank' ["), std::string::npos);
    // The two groups agree with the two buses counted above. The master bank itself reports 0
    // strings, as the three strings sit in the separate strings bank.
    EXPECT_NE(summary.find("] with 1 vcas, 2 groups, 1 events, 0 strings."), std::string::npos);
}

TEST_F(GameTest, WithoutSoundThereIsNoSoundSystemAndNoBank)
{
    // The files are there on purpose: the null bank below must come from the option and not from
    // files that could not be found.
    WriteSoundBanks();
    // Set before the game starts, since the sound system is made or left out during the start.
    gCommandLineOptions.mNoSound = true;
    TestGame& game = StartGame();
    EXPECT_EQ(game.GetSoundSystem(), nullptr);
    EXPECT_EQ(game.GetMasterBank(), nullptr);
    EXPECT_EQ(CountLogLines("Loading bank sound/Master.bank"), 0u);
    // The sound-project manager still hands out records, holding no bank.
    const ResourceHandle project = game.GetSoundProjectManager()->Load("sound/Master.bank", true, false);
    ASSERT_NE(project, INVALID_RESOURCE_HANDLE);
    // The handle is valid while the bank inside is null, so code that loads a sound project must
    // check mBank and cannot rely on the handle alone.
    EXPECT_EQ(game.GetSoundProjectManager()->GetResource(project)->mBank, nullptr);
    game.GetSoundProjectManager()->Release(project);
    EXPECT_TRUE(Frame());
}

TEST_F(GameTest, MissingBanksAreReportedAndTheGameStillStarts)
{
    // No banks are written in this test, so the load fails. That costs one error line and a null
    // bank, while initialisation still reports success.
    TestGame& game = StartGame();
    EXPECT_EQ(game.GetMasterBank(), nullptr);
    EXPECT_EQ(CountLogLines("--- ERROR LOADING sound/Master.bank"), 1u);
    EXPECT_EQ(CountLogLines("GameSpecific initialize: Okay"), 1u);
}

TEST_F(GameTest, StartPlayingMakesTheSceneRootsAndTheSimulation)
{
    // The steps are taken one by one, where StartGame would run them together, so that the state
    // can be read before initialisation and after the start.
    TestGame& game = MakeGame();
    EXPECT_EQ(game.GetState(), GameState_Constructed);
    EXPECT_TRUE(game.GetRunGlobalInit());
    ASSERT_TRUE(game.Initialize(0, 1280, 720));
    ASSERT_TRUE(game.StartPlaying());

    EXPECT_EQ(game.GetState(), GameState_Running);
    ASSERT_NE(game.GetUISceneGraph(), nullptr);
    EXPECT_EQ(game.GetUISceneGraph()->GetName().GetHash(), HashString("UI_ROOT"));
    EXPECT_EQ(game.GetUISceneGraph()->mRenderStage, 7);
    ASSERT_NE(game.GetWorldSceneGraph(), nullptr);
    EXPECT_EQ(game.GetWorldSceneGraph()->GetName().GetHash(), HashString("ROOT"));
    EXPECT_EQ(game.GetSkyGradientCount(), 2);
    EXPECT_FLOAT_EQ(game.mSkyGradient[1][3], 1.0f);
    EXPECT_EQ(game.GetClearColour(), 0xFF000000u);
    ASSERT_NE(game.GetSimulation(), nullptr);
    EXPECT_EQ(ScriptCount("starts"), 1);
    // The flag is true from construction and is cleared by a successful start, so a later restart
    // in the same process finds it false.
    EXPECT_FALSE(game.GetRunGlobalInit());
}

TEST_F(GameTest, AFailedSimulationResetFailsTheStart)
{
    // A syntax error, so the script fails to load before a single line of it runs.
    WriteScript("this is not Lua");
    TestGame& game = MakeGame();
    ASSERT_TRUE(game.Initialize(0, 1280, 720));
    EXPECT_FALSE(game.StartPlaying());
    EXPECT_EQ(CountLogLines("Failed mSimulation->Reset()"), 1u);
    // A failed start leaves the flag set: global initialisation still counts as not done for the
    // next attempt.
    EXPECT_TRUE(game.GetRunGlobalInit());
}

TEST_F(GameTest, DestructionLeavesNoProcessObjectOrResourceBehind)
{
    WriteSoundBanks();
    WriteGameEffects();
    // The game's GPU resources (the light texture among them) are made on the GPU layer, as in the program.
    ASSERT_TRUE(bgfx::init(bgfx::Init{}));
    StartGame();
    // The globals are checked while the game lives, since the null checks after its destruction
    // would prove nothing had they not been set before.
    EXPECT_NE(gNetworkManager, nullptr);
    EXPECT_NE(gAccountManager, nullptr);
    EXPECT_NE(gTwitchManager, nullptr);
    EXPECT_NE(gSimplexNoise, nullptr);
    EXPECT_NE(ImGui::GetCurrentContext(), nullptr);
    // Several frames run first, so the destruction is tested on a game that has updated and drawn,
    // not on one fresh from its start.
    for (int i = 0; i < 3; ++i)
    {
        // As the program's frame callback does before the game's frame.
        zarn::SetViewRect(0, 0, 1280, 720);
        ASSERT_TRUE(Frame());
    }
    // The game's GPU resources must be released while the layer that made them is still up, so the
    // order of these two calls matters.
    DestroyGame();
    bgfx::shutdown();

    EXPECT_EQ(gNetworkManager, nullptr);
    EXPECT_EQ(gAccountManager, nullptr);
    EXPECT_EQ(gTwitchManager, nullptr);
    EXPECT_EQ(gSimplexNoise, nullptr);
    EXPECT_EQ(gRenderItems, nullptr);
    EXPECT_EQ(gSettingsRegistry, nullptr);
    EXPECT_EQ(gMetricsLogger, nullptr);
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    EXPECT_EQ(CountLogLines("Shutting down"), 1u);
    // A resource manager tells of leftovers in the log and not through a return value, so the
    // lines are searched. The search is case-sensitive, hence both spellings.
    for (const std::string& line : LogLines())
    {
        EXPECT_EQ(line.find("ORPHANED"), std::string::npos) << line;
        EXPECT_EQ(line.find("Orphaned"), std::string::npos) << line;
        EXPECT_EQ(line.find("Assert failure"), std::string::npos) << line;
    }
}

TEST_F(GameTest, AHashLookupMadeByTheStartUpOutlivesTheGame)
{
    // The test owns the lookup and the global holds a plain pointer to it. A game that deleted it
    // on the way out would lead to a second deletion here.
    auto lookup = std::make_unique<HashStringLookup>();
    gHashStringLookup = lookup.get();
    StartGame();
    DestroyGame();
    EXPECT_EQ(gHashStringLookup, lookup.get());
    // Cleared before the unique_ptr goes out of scope, or the global would be left pointing at
    // freed memory for the tests that follow.
    gHashStringLookup = nullptr;
}

TEST_F(GameTest, ConstructionAsksToKeepTheSystemAwakeOnce)
{
    const uint64_t before = GetSystemAwakeRequestCount();
    MakeGame();
    // Measured as a difference, because the counter belongs to the process and may already stand
    // above 0 from earlier tests.
    EXPECT_EQ(GetSystemAwakeRequestCount(), before + 1);
}

TEST_F(GameTest, GameDataSizesComeFromTheArchivesBesideTheWorkingFolder)
{
    mRoot.Write("data.zip", "12345");
    mRoot.Write("data_scripts.zip", "1234567");
    // Two sizes share one 64-bit number: data_scripts.zip in the upper 32 bits, data.zip in the
    // lower. With 7 and 5 bytes that makes 7 * 4294967296 + 5 = 30064771077.
    EXPECT_EQ(MakeGame().GetGameDataSizes(), (7ull << 32) + 5ull);
    DestroyGame();
    std::filesystem::remove(mRoot.Path() / "data.zip");
    std::filesystem::remove(mRoot.Path() / "data_scripts.zip");
    std::filesystem::current_path(mRoot.Path() / "bin");
    // Missing archives count as size 0 and are no error, so both halves come out empty.
    EXPECT_EQ(MakeGame().GetGameDataSizes(), 0u);
}

TEST_F(GameTest, SettersKeepTheirRanges)
{
    TestGame& game = MakeGame();
    float main = 0;
    float perf = 0;
    float net = 0;
    // Just the main size has a lower limit here: its 8 is raised to 12, while the same 8 for the
    // second size is kept as given.
    game.SetDebugRenderConfig(8.0f, 8.0f, 30.0f);
    game.GetDebugRenderConfig(main, perf, net);
    EXPECT_FLOAT_EQ(main, 12.0f);
    EXPECT_FLOAT_EQ(perf, 8.0f);
    EXPECT_FLOAT_EQ(net, 30.0f);

    // Layers 9 and -1 lie outside the range. Setting them changes nothing, as the loop below shows
    // for the real layers, and reading them answers false, so "hidden" and "no such layer" look
    // alike to a caller.
    game.SetRenderLayerVisible(9, false);
    game.SetRenderLayerVisible(-1, false);
    EXPECT_FALSE(game.GetRenderLayerVisible(9));
    for (int32_t layer = 0; layer < cGame::kRenderLayerCount; ++layer)
        EXPECT_TRUE(game.GetRenderLayerVisible(layer)) << layer;
    game.SetRenderLayerVisible(5, false);
    EXPECT_FALSE(game.GetRenderLayerVisible(5));

    // The toggle returns the new state, so the caller learns the result without asking again.
    EXPECT_TRUE(game.ToggleDebugCamera());
    EXPECT_FALSE(game.ToggleDebugCamera());
}

} // namespace
} // namespace gametest
