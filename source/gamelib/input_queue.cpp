#include "gamelib/input_queue.h"

#include "zarn/controller_inputs.h"
#include "zarn/window_state.h"

void ProcessInputEvents(std::vector<InputEvent>& queue, std::map<int32_t, std::string>& gamepadNames, float dt,
                        InputEventRouting& routing)
{
    // The queue is taken first: a handler that queues new input (or re-enters) sees an empty queue, and the
    // new events wait for the next frame.
    std::vector<InputEvent> offered;
    offered.swap(queue);
    std::vector<InputEvent> kept;
    kept.reserve(offered.size());
    for (const InputEvent& event : offered)
    {
        if (!routing.OfferToDeveloperWindows(event))
            kept.push_back(event);
    }

    int32_t renderWidth = 0;
    int32_t renderHeight = 0;
    zarn::GetWindowSize(renderWidth, renderHeight);
    routing.StartDeveloperFrame(dt, renderWidth, renderHeight);

    for (const InputEvent& event : kept)
    {
        if (event.GetType() == InputEventType::GamepadConnected)
        {
            const char* name = zarn::GetGamepadName(event.GetGamepadID());
            gamepadNames[event.GetGamepadID()] = name != nullptr ? name : "";
        }
        else if (event.GetType() == InputEventType::GamepadDisconnected)
        {
            gamepadNames.erase(event.GetGamepadID());
        }
        routing.ToSimulation(event);
    }
}
