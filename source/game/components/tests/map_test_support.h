#pragma once
// The components' simulation with the Map and MapLayerManager pools and Lua classes as well, for the map tests.

#include "component_test_support.h"

#include "game/components/map_layer_manager_lua_proxy.h"
#include "game/components/map_lua_proxy.h"

#include <memory>

namespace maptest
{

class MapSimulation : public componenttest::ComponentSimulation
{
public:
    explicit MapSimulation(cSimulationGame* game) : ComponentSimulation(game)
    {
        cEntityManager& manager = *GetEntityManager();
        manager.GetComponentFactory().RegisterPool<cMapComponent>(2);
        manager.GetComponentFactory().RegisterPool<cMapLayerManagerComponent>(2);
        manager.CreateUpdateList(cMapComponent::ComponentID());
        manager.CreateUpdateList(cMapLayerManagerComponent::ComponentID());
    }
    void RegisterLua() override
    {
        ComponentSimulation::RegisterLua();
        MapLuaProxy::RegisterLuaClass(GetLuaState());
        MapLayerManagerLuaProxy::RegisterLuaClass(GetLuaState());
    }
};

// The component test with the map simulation in place of the plain one.
class MapTest : public componenttest::ComponentTest
{
protected:
    void SetUp() override
    {
        ComponentTest::SetUp();
        mSimulation.reset();
        mSimulation = std::make_unique<MapSimulation>(&mGame);
        ASSERT_TRUE(mSimulation->Reset());
        zarntest::ClearCapturedLog();
    }
};

} // namespace maptest
