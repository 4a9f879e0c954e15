// The game object's input step: queued events go to the developer windows first, their frame opens, and
// what they did not take goes on to the simulation.

#include "gamelib/game.h"

#include "gamelib/imgui_glue.h"
#include "gamelib/input_queue.h"

namespace
{

class GameInputRouting final : public InputEventRouting
{
public:
    explicit GameInputRouting(cGame& game) : mGame(game) {}

    bool OfferToDeveloperWindows(const InputEvent& event) override { return ImGui_ProcessInputEvent(event); }
    void StartDeveloperFrame(float dt, int32_t renderWidth, int32_t renderHeight) override
    {
        ImGui_NewFrame(dt, renderWidth, renderHeight);
    }
    void ToSimulation(const InputEvent& event) override { mGame.RouteInputToSimulation(event); }

private:
    cGame& mGame;
};

} // namespace

void cGame::QueueInputEvent(const InputEvent& event)
{
    mInputQueue.push_back(event);
}

void cGame::ProcessInput(float dt)
{
    GameInputRouting routing(*this);
    ProcessInputEvents(mInputQueue, mGamepadNames, dt, routing);
}

void cGame::RouteInputToSimulation(const InputEvent& event)
{
    ProcessSimulationInput(event);
}
