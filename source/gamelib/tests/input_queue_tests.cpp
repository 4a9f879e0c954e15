// Routing of the queued input: the developer windows first, then the gamepad list and the simulation.

#include "gamelib/input_queue.h"
#include "zarn/controller_inputs.h"
#include "zarn/window_state.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{

// Records what each side saw, in one sequence: "imgui:<type>", "frame:<w>x<h>", "sim:<type>".
class RecordingRouting : public InputEventRouting
{
public:
    // The event is logged whether or not it is captured, so mCalls shows each offer, and the
    // return value alone decides whether the windows keep it.
    bool OfferToDeveloperWindows(const InputEvent& event) override
    {
        mCalls.push_back("imgui:" + std::to_string(static_cast<uint32_t>(event.GetType())));
        // Grows the caller's queue while it is being routed, as a developer window would if it
        // raised input of its own.
        if (mRequeueInto != nullptr)
            mRequeueInto->push_back(InputEvent::MakeMouseWheel(1));
        return mCaptured.count(event.GetType()) != 0;
    }
    // The time step is not part of the logged string, so a test checks mDt separately.
    void StartDeveloperFrame(float dt, int32_t renderWidth, int32_t renderHeight) override
    {
        mDt = dt;
        mCalls.push_back("frame:" + std::to_string(renderWidth) + "x" + std::to_string(renderHeight));
    }
    void ToSimulation(const InputEvent& event) override
    {
        mCalls.push_back("sim:" + std::to_string(static_cast<uint32_t>(event.GetType())));
        mToSimulation.push_back(event);
    }

    // Only the presence of a type counts: an entry set to false would capture as well.
    std::map<InputEventType, bool> mCaptured;
    // Not owned; null turns the requeueing off.
    std::vector<InputEvent>* mRequeueInto = nullptr;
    std::vector<std::string> mCalls;
    std::vector<InputEvent> mToSimulation;
    float mDt = 0.0f;
};

class InputQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The window state is global, so it is reset here and again in TearDown to keep one test's
        // size out of the next.
        zarninternal::GetWindowState() = zarninternal::WindowState{};
        zarninternal::GetWindowState().windowed.width = 1280;
        zarninternal::GetWindowState().windowed.height = 720;
    }
    void TearDown() override { zarninternal::GetWindowState() = zarninternal::WindowState{}; }

    std::vector<InputEvent> mQueue;
    std::map<int32_t, std::string> mGamepads;
    RecordingRouting mRouting;
};

TEST_F(InputQueueTest, DeveloperWindowsSeeEverythingFirstAndKeepWhatTheyCapture)
{
    mRouting.mCaptured[InputEventType::KeyboardKeyDown] = true;
    mRouting.mCaptured[InputEventType::GamepadConnected] = true;
    // Listed beforehand so that the disconnection of 3 has an entry to remove.
    mGamepads[3] = "Old Pad";
    mQueue = {InputEvent::MakeKey(InputEventType::KeyboardKeyDown, 60, 0), InputEvent::MakeMouseMove(1, 2),
              InputEvent::MakeGamepadConnected(4), InputEvent::MakeKey(InputEventType::KeyboardKeyUp, 60, 0),
              InputEvent::MakeGamepadDisconnected(3)};
    ProcessInputEvents(mQueue, mGamepads, 0.25f, mRouting);

    // All five offers come first, then one frame start, then the uncaptured events in queue order.
    // Types 1 and 10 are captured, which leaves 6, 3 and 11 for the simulation.
    const std::vector<std::string> expected = {"imgui:1",        "imgui:6", "imgui:10", "imgui:3", "imgui:11",
                                               "frame:1280x720", "sim:6",   "sim:3",    "sim:11"};
    EXPECT_EQ(mRouting.mCalls, expected);
    EXPECT_FLOAT_EQ(mRouting.mDt, 0.25f);
    EXPECT_TRUE(mQueue.empty());
    // The captured connection never reached the list; the removal that went through took its entry off.
    EXPECT_TRUE(mGamepads.empty());
}

TEST_F(InputQueueTest, AConnectedGamepadIsListedWithTheNameTheEngineKnows)
{
    // The test opens no window, and SDL by default drops joystick input while the program has no
    // focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_VirtualJoystickDesc desc{};
    // SDL refuses a description whose version does not match its own.
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Queue Pad";
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(device, 0) << SDL_GetError();
    {
        SdlControllerInputs controllers;
        zarninternal::SetControllerInputs(&controllers);
        controllers.UpdateWithTimeStep(0.016f); // opens it as gamepad 1

        // Nothing was opened as gamepad 9, so looking up its name finds nothing, yet the event
        // must still be listed and passed on.
        mQueue = {InputEvent::MakeGamepadConnected(1), InputEvent::MakeGamepadConnected(9)};
        ProcessInputEvents(mQueue, mGamepads, 0.016f, mRouting);
        const std::map<int32_t, std::string> expected = {{1, "Queue Pad"}, {9, ""}};
        EXPECT_EQ(mGamepads, expected) << "a gamepad the engine no longer knows is listed without a name";
        ASSERT_EQ(mRouting.mToSimulation.size(), 2u);
        EXPECT_EQ(mRouting.mToSimulation[1].GetGamepadID(), 9);
        zarninternal::SetControllerInputs(nullptr);
    }
    // Comes after the controllers object has left its scope and before SDL_Quit, which ends the
    // joystick subsystem this call needs.
    SDL_JoystickDetachVirtual(device);
    SDL_Quit();
}

TEST_F(InputQueueTest, InputQueuedWhileTheQueueIsRoutedWaitsForTheNextFrame)
{
    // Every offer now appends to mQueue. A hundred appended events can outgrow the vector's
    // storage, so a reference or iterator into it held across an offer would become invalid.
    mRouting.mRequeueInto = &mQueue;
    for (int i = 0; i < 100; ++i)
        mQueue.push_back(InputEvent::MakeMouseMove(i, i));
    ProcessInputEvents(mQueue, mGamepads, 0.016f, mRouting);
    EXPECT_EQ(mRouting.mToSimulation.size(), 100u);
    // The last move is still the last event delivered, so no wheel event slipped in behind it.
    EXPECT_EQ(mRouting.mToSimulation.back().GetMouseX(), 99);
    EXPECT_EQ(mQueue.size(), 100u) << "one wheel event per offered event, all for the next frame";

    // Left on, the second pass would queue another hundred events and the queue would not end
    // empty.
    mRouting.mRequeueInto = nullptr;
    mRouting.mToSimulation.clear();
    ProcessInputEvents(mQueue, mGamepads, 0.016f, mRouting);
    EXPECT_EQ(mRouting.mToSimulation.size(), 100u);
    EXPECT_EQ(mRouting.mToSimulation[0].GetType(), InputEventType::MouseWheel);
    EXPECT_TRUE(mQueue.empty());
}

} // namespace
