// What the simulation keeps beside the scripts: the listeners on the game's two dispatchers, the Box2D world
// stepped by the ticks, the camera controllers, the profiler's capture header and the debug overlay.

#include "lua_test_support.h"

#include "game/components/physics_world.h"
#include "game/render/graph_renderer.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "systemlib/profiler.h"
#include "zarn/system_event.h"
#include "zarn/system_event_dispatcher.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{

// A game with both dispatchers, a screen-text graph renderer and a view.
class WorldGame : public luatest::TestGame
{
public:
    SystemEventDispatcher* GetSystemEventDispatcher() const override { return &systemEvents; }
    SystemEventDispatcher* GetGameEventDispatcher() const override { return &gameEvents; }
    bool IsDebugDrawEnabled() const override { return debugDraw; }
    bool IsDebugCameraEnabled() const override { return debugCamera; }
    void GetDebugRenderConfig(float& mainSize, float& perfSize, float& netSize) const override
    {
        mainSize = 20.0f;
        perfSize = 18.0f;
        // The parameter hides the member of the same name, so this-> is needed to read the member.
        netSize = this->netSize;
    }
    bool GetViewSize(float& width, float& height) const override
    {
        width = 800.0f;
        height = 600.0f;
        return true;
    }
    // Slot 8 gives the screen text and slot 6 the world lines; other slots have no renderer, so
    // callers must cope with null.
    GraphRenderer* GetGraphRenderer(int32_t slot) const override
    {
        return slot == 8 ? &screenText : slot == 6 ? &worldLines : nullptr;
    }
    std::string GetNetworkStatsText() const override { return "net stats"; }

    // Mutable because the getters are const but hand out pointers through which the simulation
    // adds listeners and text.
    mutable SystemEventDispatcher systemEvents;
    mutable SystemEventDispatcher gameEvents;
    mutable GraphRenderer screenText{nullptr};
    mutable GraphRenderer worldLines{nullptr};
    bool debugDraw = false;
    bool debugCamera = false;
    // At zero the overlay leaves out the network text; a test that wants it sets a size.
    float netSize = 0.0f;
};

// Notes each update it is given.
class RecordingController : public cCameraController
{
public:
    // The updates go into a vector kept by the test, which can still read them after the
    // controller has been handed to the simulation.
    explicit RecordingController(std::vector<float>* updates) : mUpdates(updates) {}
    void Update(float dt) override { mUpdates->push_back(dt); }

private:
    std::vector<float>* mUpdates;
};

class SimulationWorldTest : public luatest::SimulationTest
{
protected:
    // Starts the simulation on mWorldGame, so it finds dispatchers and renderers during its setup.
    // The extra script follows the recording functions and can replace them.
    bool StartWorld(const std::string& extra)
    {
        mData.Write("scripts/main.lua", std::string(luatest::kRecordingEntryPoints) + extra);
        mSimulation = std::make_unique<cSimulation>(&mWorldGame);
        return mSimulation->Reset();
    }
    // One frame of exactly one tick; the time scale is ignored, so a test may change it without
    // stopping this.
    void Tick() { mSimulation->Update(cSimulation::kTickSeconds, true, true); }
    // The GUID comes back from Lua as text and is parsed into a number again.
    uint32_t NewEntity() { return uint32_t(std::stoul(Run("return TheSim:CreateEntity():GetGUID()"))); }

    WorldGame mWorldGame;
};

// Gestures go into the call record, whose order matters. Collisions gather in a global that stays
// nil until the first one, so a test can tell none from some.
constexpr const char* kGestureAndCollisionRecorders = "function OnGesture(value) calls[#calls + 1] = 'gesture' .. value end\n"
                                                      "function OnPhysicsCollision(a, b) collided = (collided or '') .. "
                                                      "string.format('%d-%d ', a, b) end\n";

TEST_F(SimulationWorldTest, GameEventsWaitForTheNextTickAndAreNeverConsumed)
{
    ASSERT_TRUE(StartWorld(kGestureAndCollisionRecorders));
    // Before the first tick the scripts are not running: dropped.
    EXPECT_FALSE(mWorldGame.gameEvents.Dispatch(GameEvent(GameEvent_Gesture, 5)));
    Tick();
    Calls();

    // False means not consumed: the simulation only queues the value, and the dispatcher can go on
    // to other listeners.
    EXPECT_FALSE(mWorldGame.gameEvents.Dispatch(GameEvent(GameEvent_Gesture, 7)));
    EXPECT_FALSE(mWorldGame.gameEvents.Dispatch(GameEvent(GameEvent_Gesture, -3)));
    // An event of the number without its payload, and other numbers, are ignored.
    mWorldGame.gameEvents.Dispatch(SystemEvent(GameEvent_Gesture));
    mWorldGame.gameEvents.Dispatch(GameEvent(4, 9));
    // Nothing has reached the scripts yet, since the queue is emptied by a tick and not by
    // Dispatch.
    EXPECT_EQ(Calls(), "");
    Tick();
    // Handed over at the start of the tick, in the order they came.
    EXPECT_EQ(Calls(), "WallUpdate(0.0167) gesture7 gesture-3 PostPhysicsWallUpdate(0.0167) Update(0.0167) PostUpdate() "
                       "CameraUpdate(0.0167)");
}

TEST_F(SimulationWorldTest, ListensToBothDispatchersUntilItGoes)
{
    ASSERT_TRUE(StartWorld("function OnFocusLost() calls[#calls + 1] = 'lost' end\n"));
    Tick();
    Calls();
    // Focus events are passed on at once, without waiting for a tick, and unlike the game events
    // they report true.
    EXPECT_TRUE(mWorldGame.systemEvents.Dispatch(SystemEvent(SystemEvent_FocusLost)));
    EXPECT_EQ(Calls(), "lost");
    // The simulation listens only for events it handles: screen captures have one listener, window
    // resizes none.
    EXPECT_EQ(mWorldGame.systemEvents.GetListeners(SystemEvent_ScreenCaptureReady).size(), 1u);
    EXPECT_TRUE(mWorldGame.systemEvents.GetListeners(SystemEvent_WindowResized).empty());

    // The dispatchers belong to the game and live on, so the simulation has to take its listeners
    // away when destroyed; one left behind would point to a dead object.
    mSimulation.reset();
    EXPECT_TRUE(mWorldGame.gameEvents.GetListeners(GameEvent_Gesture).empty());
    EXPECT_TRUE(mWorldGame.systemEvents.GetListeners(SystemEvent_FocusLost).empty());
    // With no listener left, nobody handles the event and the result turns to false.
    EXPECT_FALSE(mWorldGame.systemEvents.Dispatch(SystemEvent(SystemEvent_FocusLost)));
}

TEST_F(SimulationWorldTest, EveryNormalTickStepsTheWorldOnce)
{
    ASSERT_TRUE(StartWorld(kGestureAndCollisionRecorders));
    PhysicsWorld* world = mSimulation->GetPhysicsWorld();
    ASSERT_NE(world, nullptr);
    Tick();
    EXPECT_EQ(world->GetStepCount(), 1u);
    // Frames of three ticks step three times.
    mSimulation->Update(3 * cSimulation::kTickSeconds, true, false);
    // One step from the first tick and three from the long frame.
    EXPECT_EQ(world->GetStepCount(), 4u);
}

TEST_F(SimulationWorldTest, CollisionsReachTheScriptsOnlyWhileCallbacksAreOn)
{
    ASSERT_TRUE(StartWorld(kGestureAndCollisionRecorders));
    const uint32_t a = NewEntity();
    const uint32_t b = NewEntity();
    mSimulation->SetCollisionCallbacksEnabled(false);
    // Dropped, not held back: once callbacks are on again this pair does not turn up in the text
    // below.
    mSimulation->OnPhysicsCollision(a, b);
    EXPECT_EQ(Run("return tostring(collided)"), "nil");
    mSimulation->SetCollisionCallbacksEnabled(true);
    mSimulation->OnPhysicsCollision(b, a);
    // The scripts are called directly, without a tick, and get the two GUIDs in the order given,
    // here b before a.
    EXPECT_EQ(Run("return collided"), std::to_string(b) + "-" + std::to_string(a) + " ");
}

TEST_F(SimulationWorldTest, NoStepWhileAResetIsPending)
{
    ASSERT_TRUE(StartWorld(""));
    // With a reset pending, the frame leaves the physics world untouched.
    mSimulation->SetResetPending();
    Tick();
    EXPECT_EQ(mSimulation->GetPhysicsWorld()->GetStepCount(), 0u);
}

TEST_F(SimulationWorldTest, RenderScreenSizeAndDroppedFilesReachTheScripts)
{
    ASSERT_TRUE(StartWorld("function Render(dt) calls[#calls + 1] = string.format('Render(%.4f)', dt) end\n"
                           "TheSim:SetScreenSizeChangeFn(function(w, h) calls[#calls + 1] = 'size' .. w .. 'x' .. h end)\n"
                           "TheSim:SetDropFileFn(function(path) calls[#calls + 1] = 'drop ' .. path end)\n"));
    Calls();
    // Render gets the fixed tick length, although no frame has run yet.
    mSimulation->luaRender();
    mSimulation->OnScreenSizeChanged(640.0f, 480.0f);
    mSimulation->OnDropFile("mods/level.zip");
    // A null path arrives as an empty string, so the callback can join it to its text without a
    // check.
    mSimulation->OnDropFile(nullptr);
    EXPECT_EQ(Calls(), "Render(0.0167) size640.0x480.0 drop mods/level.zip drop ");
}

TEST_F(SimulationWorldTest, TheGameCameraFollowsTheTicksOfAFrameAndTheDebugCameraEachPausedTick)
{
    ASSERT_TRUE(StartWorld(""));
    std::vector<float> game;
    std::vector<float> debug;
    mSimulation->SetGameCamera(new RecordingController(&game));
    mSimulation->SetDebugCamera(new RecordingController(&debug));

    // Two ticks in one frame give one camera update with their summed time, about 0.0333 s, and
    // not two short ones.
    mSimulation->Update(2 * cSimulation::kTickSeconds, true, false);
    ASSERT_EQ(game.size(), 1u);
    EXPECT_FLOAT_EQ(game[0], 2 * cSimulation::kTickSeconds);
    Calls();
    // No tick, no camera update (nor its script call).
    mSimulation->SetTimeScale(0.0f);
    mSimulation->Update(cSimulation::kTickSeconds, false, false);
    EXPECT_EQ(game.size(), 1u);
    EXPECT_EQ(CountCalls("CameraUpdate"), 0);

    mWorldGame.state = cSimulation::kStateDebugPaused;
    mSimulation->Update(cSimulation::kTickSeconds, false, false);
    // The first entry for the debug camera: the normal frames before did not update it.
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_FLOAT_EQ(debug[0], cSimulation::kTickSeconds);
    // The game camera is updated in the paused tick too, next to the debug camera.
    EXPECT_EQ(game.size(), 2u);
}

TEST_F(SimulationWorldTest, CaptureHeaderHoldsTheCalibrationsAndTheScriptsPairs)
{
    ASSERT_TRUE(StartWorld("function GetProfilerMetaData() return { level = 'cave', [3] = 4.5, odd = {} } end\n"));
    // The result is a flat list of names, each followed by its value. The first two pairs are the
    // calibrations; those from the scripts start at index 4.
    const std::vector<std::string> pairs = cSimulation::ProfilerMetaDataCallback(mSimulation.get());
    // Checked with an assertion because the indexing and the copy from the fourth entry on need at
    // least this many.
    ASSERT_GE(pairs.size(), 4u);
    EXPECT_EQ(pairs[0], "Profiler_CurIndex");
    EXPECT_EQ(pairs[2], "Profiler_StartIndex");
    EXPECT_EQ(pairs[1], "0.00"); // no profiler in this process
    std::vector<std::string> fromScripts(pairs.begin() + 4, pairs.end());
    ASSERT_EQ(fromScripts.size(), 6u);
    // Lua walks a table in no fixed order, so the pairs are looked up by name and not by position.
    std::map<std::string, std::string> map;
    for (size_t i = 0; i < fromScripts.size(); i += 2)
        map[fromScripts[i]] = fromScripts[i + 1];
    EXPECT_EQ(map["level"], "cave");
    // Number keys and values are turned into text.
    EXPECT_EQ(map["3"], "4.5");
    // A value that has no text form, here a table, keeps its name and gets an empty value.
    EXPECT_EQ(map["odd"], "");

    // Without the function (no script error for that), or when it fails, only the calibrations.
    Run("GetProfilerMetaData = nil");
    EXPECT_EQ(cSimulation::ProfilerMetaDataCallback(mSimulation.get()).size(), 4u);
    EXPECT_EQ(cSimulation::GetLastLuaError(), nullptr);
    Run("GetProfilerMetaData = function() error('no') end");
    // A failing function costs only its own pairs; the error is kept for GetLastLuaError.
    EXPECT_EQ(cSimulation::ProfilerMetaDataCallback(mSimulation.get()).size(), 4u);
    EXPECT_NE(cSimulation::GetLastLuaError(), nullptr);
    // The error is shared between simulations and would otherwise show up in a later test.
    cSimulation::ClearLuaError();
}

TEST_F(SimulationWorldTest, EntitiesDrawThroughTheGamesWorldAndScreenStages)
{
    ASSERT_TRUE(StartWorld(""));
    // The world drawers use the line renderer, while metrics and UI use the screen text.
    EXPECT_EQ(mSimulation->GetDebugDraw(), &mWorldGame.worldLines);
    EXPECT_EQ(mSimulation->GetMetricsGraphRenderer(), &mWorldGame.screenText);
    EXPECT_EQ(mSimulation->GetWorldDebugDrawer(), &mWorldGame.worldLines);
    EXPECT_EQ(mSimulation->GetUIDebugDrawer(), &mWorldGame.screenText);

    // Without a renderer there is nothing to draw with, and drawing the selection still works.
    luatest::TestGame bare;
    // This simulation is never reset; its entity manager is there from construction.
    cSimulation plain(&bare);
    EXPECT_EQ(plain.GetDebugDraw(), nullptr);
    // A selected entity gives DrawDebug something to draw, so the null renderer is really met.
    plain.GetEntityManager()->CreateEntity()->SetSelected(true);
    plain.DrawDebug();
}

TEST_F(SimulationWorldTest, OverlayShowsTheBuildLineAndWithDebugDrawTheFigures)
{
    ASSERT_TRUE(StartWorld("function GetDebugString() return 'from lua' end\n"
                           "function GetExtendedDebugString() return 'more', 31 end\n"));
    Tick();
    std::vector<GraphText> texts = mWorldGame.screenText.GetTexts();
    ASSERT_EQ(texts.size(), 1u);
    // A search from the end limited to position 0 is a test for a prefix. With debug drawing off
    // this line is the only text, in the main size of 20.
    EXPECT_EQ(texts[0].mText.rfind("REV. ", 0), 0u);
    EXPECT_FLOAT_EQ(texts[0].x, 10.0f);
    EXPECT_FLOAT_EQ(texts[0].y, 10.0f);
    EXPECT_FLOAT_EQ(texts[0].mSize, 20.0f);
    // Texts stay in the renderer until cleared; without this the next count would include the
    // first build line.
    mWorldGame.screenText.Clear();

    mWorldGame.debugDraw = true;
    // A size above zero brings in the network text as the fourth entry.
    mWorldGame.netSize = 14.0f;
    NewEntity();
    Tick();
    texts = mWorldGame.screenText.GetTexts();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_NE(texts[0].mText.find("Entity Count:1 ("), std::string::npos) << texts[0].mText;
    // The second tick puts the simulated time at 2/60 s, shown as 0.03. The script's text follows
    // the time scale, with a space before its line break.
    EXPECT_NE(texts[0].mText.find("Sim Tick:2\nSim Time:0.03\ntime scale = 1.00\nfrom lua \n"), std::string::npos)
        << texts[0].mText;
    // The figures are placed at the full view height of 600.
    EXPECT_FLOAT_EQ(texts[0].y, 600.0f);
    EXPECT_EQ(texts[1].mText, "more");
    // Half the view width of 800. The size of 31 is the second result of the script function.
    EXPECT_FLOAT_EQ(texts[1].x, 400.0f);
    EXPECT_FLOAT_EQ(texts[1].mSize, 31.0f);
    EXPECT_EQ(texts[2].mText, "net stats");
    // Ten units in from the right edge: 800 - 10.
    EXPECT_FLOAT_EQ(texts[2].x, 790.0f);
    EXPECT_FLOAT_EQ(texts[2].mSize, 14.0f);
    EXPECT_EQ(texts[3].mText.rfind("REV. ", 0), 0u);
}

TEST_F(SimulationWorldTest, OverlayWithoutTheScriptsFunctionsRaisesNoError)
{
    ASSERT_TRUE(StartWorld(""));
    mWorldGame.debugDraw = true;
    Tick();
    EXPECT_EQ(cSimulation::GetLastLuaError(), nullptr);
    // Figures, extended text and build line. The network text is missing because its size is zero,
    // while the missing script function still leaves an empty entry.
    ASSERT_EQ(mWorldGame.screenText.GetTexts().size(), 3u);
    EXPECT_EQ(mWorldGame.screenText.GetTexts()[1].mText, "");
}

TEST_F(SimulationWorldTest, OverlayTakesNothingButTextsFromTheScripts)
{
    ASSERT_TRUE(StartWorld("function GetDebugString() return {} end\n"
                           "function GetExtendedDebugString() return nil, 'big' end\n"));
    // The scripts return a table where a text belongs, then nil and a word where a text and a size
    // belong.
    mWorldGame.debugDraw = true;
    Tick();
    const std::vector<GraphText>& texts = mWorldGame.screenText.GetTexts();
    ASSERT_EQ(texts.size(), 3u);
    // The table counts as an empty text, so only the space and the line break remain after the
    // time scale.
    EXPECT_NE(texts[0].mText.find("time scale = 1.00\n \n"), std::string::npos) << texts[0].mText;
    EXPECT_EQ(texts[1].mText, "");
    // A size that is not a number falls back to the main size of 20.
    EXPECT_FLOAT_EQ(texts[1].mSize, 20.0f);
}

} // namespace
