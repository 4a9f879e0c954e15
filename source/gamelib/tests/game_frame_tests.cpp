// The game object's frame: pending pauses, restarts, quitting, power saving, system events, the stencil
// state it hands the renderer and the animation statistics it starts afresh.

#include "game_test_support.h"

#include "animlib/anim_optimization.h"
#include "animlib/fast_anims.h"
#include "gamelib/game_renderer.h"
#include "gamelib/imgui_glue.h"
#include "gamelib/light_buffer.h"
#include "gamelib/system_awake.h"
#include "gameservicelib/game_service.h"
#include "platform/gfx/bgfx.h"
#include "renderlib/reatlasser.h"
#include "renderlib/texture.h"
#include "renderlib/texture_manager.h"
#include "support/anim_fixtures.h"
#include "support/texture_files.h"
#include "zarn/system_event.h"
#include "zarn/views.h"

namespace gametest
{
namespace
{

TEST_F(GameTest, AFrameRunsTheSimulationAndTheManagers)
{
    TestGame& game = StartGame();
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    // Two frames must leave all three counters at exactly 2, which catches a part that is skipped
    // in the first frame as well as one that runs twice in a frame.
    EXPECT_EQ(ScriptCount("wall"), 2);
    EXPECT_EQ(game.GetGameService()->GetUpdateCount(), 2u);
    EXPECT_EQ(game.mGameSpecificUpdates, 2);
    EXPECT_FALSE(game.QuitOnFailure());
}

TEST_F(GameTest, ARequestedResetRestartsAtTheNextFrameBeforeAnythingRuns)
{
    TestGame& game = StartGame();
    ASSERT_TRUE(Frame());
    const cSimulation* first = game.GetSimulation();
    // Kept as a baseline, so the restart frame can be shown to add nothing to the count.
    const unsigned long serviceUpdates = game.GetGameService()->GetUpdateCount();

    // The request is a mere flag until the next frame picks it up, so code that runs later in the
    // same frame can still use the current simulation.
    game.RequestReset();
    EXPECT_EQ(game.GetSimulation(), first) << "nothing changes before the next frame";
    ASSERT_TRUE(Frame());

    EXPECT_EQ(CountLogLines("cGame::StartPlaying"), 2u);
    EXPECT_FALSE(game.IsResetRequested());
    EXPECT_EQ(game.GetState(), GameState_Running);
    EXPECT_EQ(game.GetGameService()->GetUpdateCount(), serviceUpdates) << "the restart frame runs no manager";
    EXPECT_EQ(ScriptCount("wall"), 0) << "the new simulation has not run yet";
    // The log holds two starts by now but the script counter reads 1: the counters live in the
    // scripts' own state, which the restart makes anew. For the same reason "wall" is back at 0
    // after having reached 1.
    EXPECT_EQ(ScriptCount("starts"), 1);
    EXPECT_FALSE(game.GetRunGlobalInit());
    ASSERT_TRUE(Frame());
    EXPECT_EQ(ScriptCount("wall"), 1);
}

TEST_F(GameTest, WhileTheSimulationResetsTheFrameDrawsNothingButClosesTheDeveloperFrame)
{
    TestGame& game = StartGame();
    ASSERT_TRUE(Frame());
    EXPECT_FALSE(game.IsRenderSkipped());

    game.GetSimulation()->SetResetPending();
    // Input, update and render are called one by one here, because the states of interest lie
    // between the update and the render, where a whole Frame() would hide them.
    game.ProcessInput(1.0f / 60.0f);
    // The qualified name calls cApplication's own Update directly, past any override in the
    // derived game classes.
    ASSERT_TRUE(game.cApplication::Update(1.0f / 60.0f));
    EXPECT_TRUE(game.IsRenderSkipped());
    EXPECT_TRUE(ImGui_IsFrameOpen());
    // Render has to run even when the frame is marked as skipped. It closes the ImGui frame that
    // was opened earlier, and without that the frame would still be open when the next one begins.
    game.Render(1.0f / 60.0f);
    EXPECT_FALSE(ImGui_IsFrameOpen());
}

TEST_F(GameTest, TheFirstGameSeesGlobalInitAndARestartedOneDoesNot)
{
    TestGame& game = StartGame();
    cSimulation* simulation = game.GetSimulation();
    // lua_getglobal pushes the value onto the Lua stack, so the pop that follows the check is
    // needed to leave the stack as it was found.
    lua_getglobal(simulation->GetLuaState(), "firstGame");
    EXPECT_TRUE(lua_toboolean(simulation->GetLuaState(), -1));
    lua_pop(simulation->GetLuaState(), 1);

    game.RequestReset();
    ASSERT_TRUE(Frame());
    // Asked for again after the restart, since the earlier pointer belongs to the simulation that
    // the restart replaced.
    simulation = game.GetSimulation();
    lua_getglobal(simulation->GetLuaState(), "firstGame");
    EXPECT_FALSE(lua_toboolean(simulation->GetLuaState(), -1));
    lua_pop(simulation->GetLuaState(), 1);
}

TEST_F(GameTest, AFailedRestartReportsAndQuitsAsAFailure)
{
    TestGame& game = StartGame();
    // The broken script is written after the first start has succeeded, so it is the restart alone
    // that meets the error.
    WriteScript("error('the new game cannot start')");
    game.RequestReset();
    // The frame that carries out the restart is also the one that answers false. The failure is
    // told in the log and in an error box, and QuitOnFailure keeps it for the caller.
    EXPECT_FALSE(Frame());
    EXPECT_EQ(CountLogLines("Error during game restart!"), 1u);
    EXPECT_NE(zarntest::CapturedLogText().find(
                  "BOX Error: An error occurred while starting the game. Check your log for details."),
              std::string::npos);
    EXPECT_TRUE(game.QuitOnFailure());
}

TEST_F(GameTest, QuittingFromTheScriptsIsNotAFailure)
{
    // Appended behind the counting script, so this WallUpdate replaces the counting one when the
    // file runs from top to bottom.
    WriteScript(std::string(kCountingScript) + "Updaters.WallUpdate = function() TheSim:Quit() end\n");
    TestGame& game = StartGame();
    bool running = true;
    // Bounded at five frames, so a quit that does not take effect fails the check below and does
    // not hang the test run.
    for (int frame = 0; frame < 5 && running; ++frame)
        running = Frame();
    EXPECT_FALSE(running);
    EXPECT_FALSE(game.QuitOnFailure());
}

TEST_F(GameTest, AQuitAskedForAfterARestartEndsTheGameInsteadOfRestartingIt)
{
    // The restart is asked for in one frame, the quit (a key, say) before the next one runs.
    WriteScript(std::string(kCountingScript) + "Updaters.WallUpdate = function() TheSim:Reset() end\n");
    TestGame& game = StartGame();
    // The script asks for the reset during this frame, yet the frame still ends normally and
    // leaves the request pending for the next one.
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(game.IsResetRequested());
    game.GetSimulation()->RequestQuit();
    // Both requests are now pending in the same frame and the quit must be looked at first. The
    // other order would start a new game and log a second cGame::StartPlaying.
    EXPECT_FALSE(Frame());
    EXPECT_EQ(CountLogLines("cGame::StartPlaying"), 1u) << "no restart";
    EXPECT_FALSE(game.QuitOnFailure());
}

TEST_F(GameTest, AnAbortEndsTheGameAsAFailureAndAsksTheScripts)
{
    TestGame& game = StartGame();
    // Dispatch answers true because the game handles the event. The game does not end inside the
    // dispatch but at the next frame, which returns false.
    ASSERT_TRUE(game.GetSystemEventDispatcher()->Dispatch(SystemEvent(SystemEvent_Abort)));
    EXPECT_FALSE(Frame());
    EXPECT_TRUE(game.QuitOnFailure());
    // The count covers the dispatch and the frame together, so the scripts must be asked once over
    // the whole way out and not once in each.
    EXPECT_EQ(ScriptCount("shutdown"), 1);
}

TEST_F(GameTest, AnAbortWithoutASimulationStillEndsTheGame)
{
    // Initialize without StartPlaying leaves the game with no simulation. GameUpdate is called
    // directly so that its own result can be checked, where Frame() would give just a bool.
    TestGame& game = MakeGame();
    ASSERT_TRUE(game.Initialize(0, 1280, 720));
    game.GetSystemEventDispatcher()->Dispatch(SystemEvent(SystemEvent_Abort));
    EXPECT_EQ(game.GameUpdate(0.016f), GameUpdate_Quit);
    EXPECT_TRUE(game.QuitOnFailure());
}

TEST_F(GameTest, ShutdownAsksTheScriptsOnlyWhenThereAreAny)
{
    TestGame& game = MakeGame();
    EXPECT_TRUE(game.RequestShutdown()) << "without a simulation nothing objects";
    ASSERT_TRUE(game.Initialize(0, 1280, 720));
    ASSERT_TRUE(game.StartPlaying());
    // With scripts running, the answer turns to false and their shutdown counter goes to 1, so the
    // caller must not take the request itself as permission to end at once.
    EXPECT_FALSE(game.RequestShutdown());
    EXPECT_EQ(ScriptCount("shutdown"), 1);
}

TEST_F(GameTest, DebugPauseWaitsForTheNextUpdateUnlessImmediate)
{
    struct Case
    {
        bool paused;
        bool immediate;
        uint32_t before;
        uint32_t after;
    };
    // The two rows differ in the state seen right after the call: the plain request still reads
    // Running until GameUpdate applies it, the immediate one reads DebugPaused already. After the
    // update both agree.
    const Case cases[] = {
        {true, false, GameState_Running, GameState_DebugPaused},
        {true, true, GameState_DebugPaused, GameState_DebugPaused},
    };
    for (const Case& c : cases)
    {
        TestGame& game = StartGame();
        game.SetDebugPause(c.paused, c.immediate);
        EXPECT_EQ(game.GetState(), c.before) << "immediate " << c.immediate;
        game.GameUpdate(1.0f / 60.0f);
        EXPECT_EQ(game.GetState(), c.after) << "immediate " << c.immediate;
        EXPECT_EQ(game.mGameSpecificUpdates, 0) << "a paused game runs no game-specific update";
        // Leaving the pause is not immediate either. The next update applies it first and then
        // runs the game-specific part in the same call, which takes the counter from 0 to 1.
        game.SetDebugPause(false, false);
        game.GameUpdate(1.0f / 60.0f);
        EXPECT_EQ(game.GetState(), GameState_Running);
        EXPECT_EQ(game.mGameSpecificUpdates, 1);
        // A new game for the next row, so that its update counter starts from 0 again.
        DestroyGame();
    }
}

TEST_F(GameTest, GameplayPauseReachesTheSimulationAtTheNextUpdate)
{
    TestGame& game = StartGame();
    // The game keeps the wish and passes it on in GameUpdate, in both directions, so code that
    // reads the simulation's flag right after this call still gets the old value.
    game.SetGameplayPause(true);
    EXPECT_FALSE(game.GetSimulation()->IsGameplayPaused());
    game.GameUpdate(1.0f / 60.0f);
    EXPECT_TRUE(game.GetSimulation()->IsGameplayPaused());
    game.SetGameplayPause(false);
    game.GameUpdate(1.0f / 60.0f);
    EXPECT_FALSE(game.GetSimulation()->IsGameplayPaused());
}

TEST_F(GameTest, PowerSavingIsReassertedWhenItsTimerRunsOut)
{
    TestGame& game = StartGame();
    // Taken after the start, because constructing a game already makes a request of its own. The
    // table counts from here.
    const uint64_t before = GetSystemAwakeRequestCount();
    // 180 s go in three frames of 60 s; the fourth re-arms without counting its own time.
    const struct
    {
        uint64_t requests;
        float timer;
    } expected[] = {{0, 120.0f}, {0, 60.0f}, {0, 0.0f}, {1, 180.0f}, {1, 120.0f}};
    for (const auto& step : expected)
    {
        // Calls the base update with a time step of a whole minute, so the timer can be run down
        // in a few calls without waiting.
        ASSERT_TRUE(game.cApplication::Update(60.0f));
        EXPECT_EQ(GetSystemAwakeRequestCount() - before, step.requests);
        EXPECT_FLOAT_EQ(game.GetPowerSaveTimerValue(), step.timer);
    }
}

TEST_F(GameTest, SystemEventsTheGameRegisteredForAreHandled)
{
    // The light texture is rebuilt on a resize, on the GPU layer.
    ASSERT_TRUE(bgfx::init(bgfx::Init{}));
    // The GPU layer must be up before the game makes its resources and must outlast them, which is
    // why the test destroys the game itself ahead of bgfx::shutdown.
    TestGame& game = StartGame();
    SystemEventDispatcher& dispatcher = *game.GetSystemEventDispatcher();
    // A true result from Dispatch means that a listener took the event, so this run of checks
    // covers the game's registrations as well as its handlers.
    EXPECT_TRUE(dispatcher.Dispatch(LoginSystemEvent("ANONYMOUS", true)));
    EXPECT_TRUE(dispatcher.Dispatch(SizeSystemEvent(1920, 1080)));
    EXPECT_TRUE(dispatcher.Dispatch(BoolSystemEvent(SystemEvent_BloomChanged, true)));
    EXPECT_TRUE(dispatcher.Dispatch(BoolSystemEvent(SystemEvent_RimLightingChanged, true)));
    EXPECT_TRUE(dispatcher.Dispatch(BoolSystemEvent(SystemEvent_ShadowsChanged, true)));
    EXPECT_TRUE(dispatcher.Dispatch(SystemEvent(SystemEvent_ScreenCaptureReady)));
    EXPECT_TRUE(dispatcher.Dispatch(PathSystemEvent(SystemEvent_FileDropped, "/tmp/dropped.txt")));
    EXPECT_FALSE(dispatcher.Dispatch(PositionSystemEvent(10, 20))) << "nobody listens to window moves";
    // Called on the game directly, past the dispatcher, to show that the handler itself turns down
    // an event it has no case for.
    EXPECT_FALSE(game.OnSystemEvent(SystemEvent(SystemEvent_FocusLost)));
    // None of the events above may be mistaken for an abort, which would end the game at the
    // Frame() below.
    EXPECT_FALSE(game.IsQuitRequestedByAbort());

    // A resize rebuilt the targets at the new size, the light texture at half of it.
    EXPECT_EQ(game.GetRenderer()->GetBackBufferWidth(), 1920u);
    EXPECT_NE(game.GetPrimaryRenderTarget(), INVALID_RESOURCE_HANDLE);
    const Texture* light =
        game.GetRenderer()->GetTextureManager()->GetTexture(game.GetLightBuffer()->GetLightTexture());
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetWidth(), 960);
    EXPECT_EQ(light->GetHeight(), 540);
    EXPECT_TRUE(Frame());
    DestroyGame();
    bgfx::shutdown();
}

TEST_F(GameTest, AtTheReatlasLevelTheFrameHandsThePackedPagesToTheAnimationBatcher)
{
    // The optimisation level is global and would carry over into later tests. A destructor puts it
    // back even when a failing ASSERT leaves the test early.
    struct LevelReset
    {
        ~LevelReset() { SetAnimOptimizationLevel(0); }
    } levelReset;
    SetAnimOptimizationLevel(2);
    // A loaded build with a BC7 material, which the re-atlas pass packs onto the first page.
    zarntest::BuildFixture build = zarntest::MakeBuildFixture("hero", 1);
    // The build and the animation are written in pieces under one folder and tied together by the
    // hash of "hero". The texture takes the name hero-0.tex beside them.
    mRoot.Write("data/anim/hero/build.bin", zarntest::WriteBuildFixture(build));
    mRoot.Write("data/anim/hero/anim.bin",
                zarntest::WriteAnimFixture(zarntest::MakeAnimFixture("idle", HashString("hero"), 1, 1)));
    mRoot.Write("data/anim/hero/hero-0.tex",
                zarntest::QtexContainer(3, 8, 8, zarntest::DdsFile(zarntest::BlockLayout(8, 8, 4, 98))));
    ASSERT_TRUE(bgfx::init(bgfx::Init{}));
    TestGame& game = StartGame();
    AnimManager& anims = *game.GetAnimManager();
    const ResourceHandle file = anims.Load("anim/hero", true, false);
    ASSERT_NE(file, INVALID_RESOURCE_HANDLE);
    FastAnims* batcher = game.GetRenderer()->GetFastAnims();
    ASSERT_NE(batcher, nullptr);
    // Before the first frame the batcher holds no page, so the handle found afterwards must have
    // been set during that frame.
    EXPECT_EQ(batcher->GetReatlasPage(0), INVALID_RESOURCE_HANDLE);

    zarn::SetViewRect(0, 0, 1280, 720);
    ASSERT_TRUE(Frame());
    EXPECT_NE(Reatlasser::GetCollatedPage(0), INVALID_RESOURCE_HANDLE);
    // Compared with what the re-atlasser holds and not with fixed handles. For page 1 this holds
    // whether or not a second page was needed.
    EXPECT_EQ(batcher->GetReatlasPage(0), Reatlasser::GetCollatedPage(0));
    EXPECT_EQ(batcher->GetReatlasPage(1), Reatlasser::GetCollatedPage(1));
    EXPECT_EQ(anims.FindBuild(HashString("hero"))->GetCollatedOffset(), 0) << "collated by the re-atlas pass";
    // The reference taken by Load is given back while the manager still exists, and the game goes
    // before the GPU layer does.
    anims.Release(file);
    DestroyGame();
    bgfx::shutdown();
}

TEST_F(GameTest, TheFrameRenderStartsTheAnimationStatisticsAfresh)
{
    ASSERT_TRUE(bgfx::init(bgfx::Init{}));
    TestGame& game = StartGame();
    FastAnims* batcher = game.GetRenderer()->GetFastAnims();
    ASSERT_NE(batcher, nullptr);
    // What an earlier frame drew.
    batcher->CountFrameDraw(true);
    batcher->CountFrameDraw(false);
    // Confirmed before the frame, so the zeros afterwards show a reset and not counters that were
    // empty all along.
    ASSERT_EQ(batcher->GetStatistics().mFrameDraws, 2u);
    // The script scene adds no animation draws, so the counters stay at 0 to the end of the frame
    // after being cleared.
    ASSERT_TRUE(Frame());
    EXPECT_EQ(batcher->GetStatistics().mFrameDraws, 0u);
    EXPECT_EQ(batcher->GetStatistics().mPrimaryFrameDraws, 0u);
    EXPECT_EQ(batcher->GetStatistics().mAdds, 0u);
    DestroyGame();
    bgfx::shutdown();
}

TEST_F(GameTest, StencilStateReachesTheRendererOnlyWhenItChanges)
{
    struct Stencil
    {
        int32_t fail, depthFail, pass, function, reference, mask;
    };
    struct Case
    {
        uint8_t ref;
        int32_t write;
        bool test;
        Stencil expected;
    };
    // The third row shows that the renderer's reference need not be the caller's: the game is
    // given 4 but passes on 0. In the first row, testing with writing off, the caller's 3 goes
    // through together with function 2. With neither testing nor writing, the function becomes 8.
    const Case cases[] = {
        {3, int32_t(StencilWriteMode::Off), true, {0, 0, 2, 2, 3, -1}},
        {4, int32_t(StencilWriteMode::Write), false, {2, 2, 2, 7, 4, -1}},
        {4, int32_t(StencilWriteMode::Clear), false, {2, 2, 2, 7, 0, -1}},
        {0, int32_t(StencilWriteMode::Off), false, {2, 2, 2, 8, 0, -1}},
    };
    TestGame& game = StartGame();
    GameRenderer& renderer = *game.GetRenderer();
    // Reads the state back from the renderer, which is what drawing uses, and not from the game's
    // own copy.
    auto current = [&renderer]
    {
        Stencil s{};
        renderer.GetStencilOp(s.fail, s.depthFail, s.pass);
        renderer.GetStencilFunc(s.function, s.reference, s.mask);
        return s;
    };
    for (const Case& c : cases)
    {
        game.SetStencilState(c.ref, c.write, c.test);
        const Stencil s = current();
        EXPECT_EQ(s.fail, c.expected.fail) << int(c.ref) << " " << c.write << " " << c.test;
        EXPECT_EQ(s.depthFail, c.expected.depthFail);
        EXPECT_EQ(s.pass, c.expected.pass);
        EXPECT_EQ(s.function, c.expected.function);
        EXPECT_EQ(s.reference, c.expected.reference);
        EXPECT_EQ(s.mask, c.expected.mask);
        uint8_t ref = 0;
        int32_t write = -1;
        bool test = false;
        // The game gives back the arguments as they were set, even where the renderer got
        // something else: in the third row it answers 4 while the renderer holds reference 0.
        game.GetStencilState(ref, write, test);
        EXPECT_EQ(ref, c.ref);
        EXPECT_EQ(write, c.write);
        EXPECT_EQ(test, c.test);
    }
    // The same state again leaves whatever the renderer holds.
    game.SetStencilState(1, int32_t(StencilWriteMode::Write), false);
    // Written behind the game's back as a marker. If the repeated call passed its state on again,
    // function 7 and reference 1 would replace the 5 and 9, as the table's Write row shows.
    renderer.SetStencilFunc(5, 9, 1);
    game.SetStencilState(1, int32_t(StencilWriteMode::Write), false);
    EXPECT_EQ(current().function, 5);
    EXPECT_EQ(current().reference, 9);
}

} // namespace
} // namespace gametest
