#pragma once
// The game's scripts as the network-game managers reach them: the current simulation's Lua state and its
// protected call, which reports a script error itself. The game's are those of its current simulation, looked
// up at each call, since the simulation is made again with each reset of the scripts; tests put a Lua state
// of their own in their place. Main thread only.

#include <lua.hpp>

#include <functional>
#include <memory>

class cSimulationGame;

class NetworkScripts
{
public:
    virtual ~NetworkScripts() = default;

    // Null while the game has no simulation.
    virtual lua_State* GetLuaState() = 0;
    // Calls the function below the nargs arguments on the stack top. On success the nresults results are left
    // on the stack; on failure (reported) nothing is, and the result is false.
    virtual bool CallLua(int nargs, int nresults) = 0;
};

// Calls the script global with the arguments push leaves (it returns their count) and, when the call
// succeeded, hands its nresults results to take (which must not raise) and pops them. False without a
// simulation, when the scripts define no such function, or when the call failed.
template <typename PushArgs, typename TakeResults>
bool CallNetworkScript(NetworkScripts* scripts, const char* function, int nresults, PushArgs push, TakeResults take)
{
    lua_State* L = scripts != nullptr ? scripts->GetLuaState() : nullptr;
    if (L == nullptr)
        return false;
    lua_getglobal(L, function);
    if (!lua_isfunction(L, -1))
    {
        lua_pop(L, 1);
        return false;
    }
    if (!scripts->CallLua(push(L), nresults))
        return false;
    take(L);
    lua_pop(L, nresults);
    return true;
}

// The same without results.
template <typename PushArgs> void CallNetworkScript(NetworkScripts* scripts, const char* function, PushArgs push)
{
    CallNetworkScript(scripts, function, 0, push, [](lua_State*) {});
}

class SimulationNetworkScripts final : public NetworkScripts
{
public:
    explicit SimulationNetworkScripts(cSimulationGame* game) : mGame(game) {}

    lua_State* GetLuaState() override;
    bool CallLua(int nargs, int nresults) override;

private:
    cSimulationGame* mGame;
};

// The scripts the managers of one game call, made with the game.
using NetworkScriptsMaker = std::function<std::shared_ptr<NetworkScripts>(cSimulationGame* game)>;

// The game's scripts: its current simulation.
std::shared_ptr<NetworkScripts> MakeSimulationNetworkScripts(cSimulationGame* game);
