#pragma once
// A game that answers with a test's network manager and simulation, and a simulation whose entities can carry a
// Network component, from C++ and from Lua ("AddNetwork"): what the tests, benchmarks and fuzz targets of a
// network game's simulation run in. The game keeps the settings of the base a test gives it (the engine's bare
// game unless a test needs settings of its own); a test sizes the Network pool for the entities its scripts
// spawn and names the globals its scripts reach besides.

#include "game/components/network_component.h"
#include "game/components/network_component_lua_proxy.h"
#include "simlib/entity_manager.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"

#include <cstdint>
#include <functional>
#include <utility>

struct lua_State;
class cNetworkManager;

namespace zarntest
{

template <class Base = cSimulationGame>
class NetworkGameOf : public Base
{
public:
    cNetworkManager* GetNetworkManager() const override { return manager; }
    cSimulation* GetSimulation() const override { return simulation; }
    cNetworkManager* manager = nullptr;
    cSimulation* simulation = nullptr;
};

class NetworkedSimulation : public cSimulation
{
public:
    // Registered after the Network component's rows, each time the scripts' state is made.
    using Globals = std::function<void(lua_State*, cSimulation*)>;

    explicit NetworkedSimulation(cSimulationGame* game, uint32_t poolSize = 8, Globals globals = nullptr)
        : cSimulation(game), mGlobals(std::move(globals))
    {
        GetEntityManager()->GetComponentFactory().RegisterPool<cNetworkComponent>(poolSize);
        GetEntityManager()->CreateUpdateList(cNetworkComponent::ComponentID());
    }
    void RegisterLua() override
    {
        RegisterNetworkComponentLua(GetLuaState());
        if (mGlobals)
            mGlobals(GetLuaState(), this);
    }

private:
    Globals mGlobals;
};

} // namespace zarntest
