#include "networklib/network_event_handler_runner.h"

#include "simlib/simulation.h"

namespace
{

// What the runner of the pass under way knows: whether a step is about to set up its handler call, and the call
// it set up. Plain data: an error inside a step passes over the step's frames without their destructors, and
// the runner then starts each step from a clean state.
struct RunnerState
{
    bool running = false;
    bool armed = false;
    EntityID entity;
    uint32_t guid = 0;
    bool hasGUID = false;
    bool pending = false;
    const char* handlerName = nullptr;
    int functionIndex = 0;
    int arguments = 0;
};

RunnerState sState;

struct PassRun
{
    NetworkEventHandlerRunner::Step step;
    void* context;
    bool done = false;
    // Steps taken by the protected call under way.
    int steps = 0;
};

// The protected call's body: each step, then the handler call it left. The function's place held a stand-in;
// the handler is looked up here, where a metamethod of the globals table may raise without harm.
int RunSteps(lua_State* L)
{
    PassRun* run = static_cast<PassRun*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    for (;;)
    {
        sState.armed = false;
        sState.pending = false;
        if (!run->step(run->context))
            break;
        ++run->steps;
        if (!sState.pending)
            continue;
        sState.pending = false;
        lua_getglobal(L, sState.handlerName);
        lua_replace(L, sState.functionIndex);
        lua_call(L, sState.arguments, 0);
        if (lua_gettop(L) != 0)
            lua_settop(L, 0);
    }
    run->done = true;
    return 0;
}

} // namespace

void NetworkEventHandlerRunner::Run(cSimulation* simulation, Step step, void* context)
{
    lua_State* L = simulation != nullptr ? simulation->GetLuaState() : nullptr;
    // A pass started by a handler of another machine's pass (tests run two in one process) has a runner of its
    // own; the outer one's state comes back after it.
    const RunnerState outer = sState;
    sState = RunnerState();
    PassRun run{step, context};
    while (L != nullptr && !run.done && lua_checkstack(L, 3))
    {
        run.steps = 0;
        sState.running = true;
        lua_pushcfunction(L, &RunSteps);
        lua_pushlightuserdata(L, &run);
        const bool ok = simulation->CallLua(1, 0);
        sState.running = false;
        // An error before any step (the Lua stack or the C stack used up) would come back at every attempt: the
        // rest of the pass then calls each handler on its own.
        if (!ok && run.steps == 0)
            break;
    }
    sState = RunnerState();
    if (!run.done)
        while (step(context))
        {
        }
    sState = outer;
}

NetworkEventHandlerRunner::Deferral::Deferral(EntityID entity, uint32_t guid, bool hasGUID)
{
    if (!sState.running)
        return;
    sState.armed = true;
    sState.entity = entity;
    sState.guid = guid;
    sState.hasGUID = hasGUID;
}

NetworkEventHandlerRunner::Deferral::~Deferral()
{
    sState.armed = false;
}

bool NetworkEventHandlerRunner::TakeDeferral(EntityID entity, uint32_t& guid, bool& hasGUID)
{
    if (!sState.armed)
        return false;
    sState.armed = false;
    hasGUID = sState.hasGUID && sState.entity == entity;
    guid = hasGUID ? sState.guid : 0;
    return true;
}

void NetworkEventHandlerRunner::LeaveCall(const char* handlerName, int functionIndex, int arguments)
{
    sState.pending = true;
    sState.handlerName = handlerName;
    sState.functionIndex = functionIndex;
    sState.arguments = arguments;
}
