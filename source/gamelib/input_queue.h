#pragma once
// Routing of the input events queued since the last frame. The developer windows see every event first
// and may capture it; what they leave goes, in order, to the simulation. Connection and removal events
// also keep the game's list of connected gamepads. Main thread only.
//
// The game object keeps the queue and the gamepad list and calls, once per frame before its update:
//
//     void cGame::QueueInputEvent(const InputEvent& event) { mInputQueue.push_back(event); }
//     void cGame::ProcessInput(float dt) { ProcessInputEvents(mInputQueue, mGamepadNames, dt, routing); }
//
// where routing forwards to the ImGui context and to the simulation (which may not exist yet).

#include "zarn/input_event.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class InputEventRouting
{
public:
    virtual ~InputEventRouting() = default;
    // True when the developer windows captured the event.
    virtual bool OfferToDeveloperWindows(const InputEvent& event) = 0;
    // Starts the developer windows' frame, after they have seen this frame's events.
    virtual void StartDeveloperFrame(float dt, int32_t renderWidth, int32_t renderHeight) = 0;
    virtual void ToSimulation(const InputEvent& event) = 0;
};

// Empties the queue. A connected gamepad is listed under its id with the name the engine knows for it
// (empty when the engine no longer knows it); a removed one is taken off the list.
void ProcessInputEvents(std::vector<InputEvent>& queue, std::map<int32_t, std::string>& gamepadNames, float dt,
                        InputEventRouting& routing);
