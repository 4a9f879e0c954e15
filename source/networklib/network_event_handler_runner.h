#pragma once
// The handlers of one apply pass over received events run inside a single protected call into the scripts
// rather than one protected call each, which cost more than the handlers themselves.
//
// The pass is cut into steps; a step settles one received event and runs its Handle or HandleStop as ever. The
// Lua call that Handle makes is not made there: its arguments stay on the Lua stack and the runner makes the
// call once the step has returned, so that no C++ frame of the step is alive while a handler runs. A handler's
// error then unwinds nothing but the runner's own loop: it is reported as every script error is (through
// cSimulation::CallLua) and the pass goes on with the next step. The handler is looked up by name just before
// its call, in the same way as a single call does.
//
// Only the call of the event a step is about is left to the runner: a call made while a handler runs (an event
// a script makes meanwhile) is made at once, with its result. Main thread only.

#include "zarn_net/entity/entity_id.h"

#include <lua.hpp>

#include <cstdint>

class cSimulation;

class NetworkEventHandlerRunner
{
public:
    // Settles the next event of the pass; false once the pass is over.
    using Step = bool (*)(void* context);

    // Runs steps until one returns false. Without a Lua state the steps run one after the other.
    static void Run(cSimulation* simulation, Step step, void* context);

    // While one lives (inside a step), the Lua call of the event's handler is left to the runner; the entity is
    // the one the event concerns, already found here with its GUID (hasGUID false when the finder did not say).
    class Deferral
    {
    public:
        Deferral(EntityID entity, uint32_t guid, bool hasGUID);
        ~Deferral();
        Deferral(const Deferral&) = delete;
        Deferral& operator=(const Deferral&) = delete;
    };

    // For the handler call being set up: whether it is the one left to the runner (asked once, as the call
    // starts), and the GUID already found for its entity.
    static bool TakeDeferral(EntityID entity, uint32_t& guid, bool& hasGUID);
    // The handler call set up at that stack level (its function's place holds a stand-in) is the runner's to
    // make, with that many arguments above it.
    static void LeaveCall(const char* handlerName, int functionIndex, int arguments);
};
