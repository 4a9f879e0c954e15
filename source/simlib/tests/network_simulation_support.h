#pragma once
// What the tests of a simulation in a network game share: a game whose network manager and simulation the test
// sets, and a simulation whose entities can carry a Network component, from C++ and from Lua ("AddNetwork").

#include "game/components/network_component.h"
#include "game/components/network_component_lua_proxy.h"
#include "simlib/entity_manager.h"
#include "simlib/tests/lua_test_support.h"

class cNetworkManager;

namespace luatest
{

class NetworkTestGame : public TestGame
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
    explicit NetworkedSimulation(cSimulationGame* game) : cSimulation(game)
    {
        GetEntityManager()->GetComponentFactory().RegisterPool<cNetworkComponent>(8);
        GetEntityManager()->CreateUpdateList(cNetworkComponent::ComponentID());
    }
    void RegisterLua() override { RegisterNetworkComponentLua(GetLuaState()); }
};

} // namespace luatest
