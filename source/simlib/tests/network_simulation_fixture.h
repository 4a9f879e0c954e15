#pragma once
// The game and simulation of the simulation's network tests: the game answers with the test's network manager
// and simulation, and the simulation's entities can carry a Network component, from C++ and from Lua
// ("AddNetwork").

#include "lua_test_support.h"

#include "game/components/network_component.h"
#include "game/components/network_component_lua_proxy.h"
#include "networklib/network_manager.h"
#include "simlib/entity_manager.h"

namespace luatest
{

class NetworkGame : public TestGame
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
    explicit NetworkedSimulation(cSimulationGame* game, uint32_t poolSize = 8) : cSimulation(game)
    {
        GetEntityManager()->GetComponentFactory().RegisterPool<cNetworkComponent>(poolSize);
        GetEntityManager()->CreateUpdateList(cNetworkComponent::ComponentID());
    }
    void RegisterLua() override { RegisterNetworkComponentLua(GetLuaState()); }
};

} // namespace luatest
