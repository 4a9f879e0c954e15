#pragma once
// A simulation with the pools and update lists of the gameplay components and their Lua classes, over a data
// folder whose main script the test writes, with a game camera whose heading the test sets.

#include "simlib/tests/lua_test_support.h"

#include "game/components/anim_state_component.h"
#include "game/components/follower_component.h"
#include "game/components/network_component.h"
#include "game/components/physics_component.h"
#include "game/components/transform_component.h"
#include "game/components/transform_lua_proxy.h"
#include "game/render/camera_controller.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"

#include <cmath>
#include <memory>
#include <string>

namespace componenttest
{

class ComponentSimulation : public cSimulation
{
public:
    explicit ComponentSimulation(cSimulationGame* game) : cSimulation(game)
    {
        cEntityManager& manager = *GetEntityManager();
        ComponentFactory& factory = manager.GetComponentFactory();
        factory.RegisterPool<cTransformComponent>(16);
        factory.RegisterPool<cNetworkComponent>(16);
        factory.RegisterPool<cAnimStateComponent>(16);
        factory.RegisterPool<cPhysicsComponent>(16);
        factory.RegisterPool<cFollowerComponent>(16);
        for (uint32_t id : {cTransformComponent::ComponentID(), cNetworkComponent::ComponentID(),
                            cAnimStateComponent::ComponentID(), cPhysicsComponent::ComponentID(),
                            cFollowerComponent::ComponentID()})
            manager.CreateUpdateList(id);
        manager.RegisterUpdate(cTransformComponent::ComponentID(), true);
    }
    void RegisterLua() override { TransformLuaProxy::RegisterLuaClass(GetLuaState()); }
    bool ResetSubclass() override
    {
        SetGameCamera(new cCameraController);
        return true;
    }
};

// Scripts record the stack traces asked for while they run.
inline const char* kComponentScript = R"lua(
Ents = {}
traces = 0
function StackTraceToLog() traces = traces + 1 end
)lua";

class ComponentTest : public luatest::DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        mData.Write("scripts/main.lua", std::string(luatest::kRecordingEntryPoints) + kComponentScript);
        mSimulation = std::make_unique<ComponentSimulation>(&mGame);
        ASSERT_TRUE(mSimulation->Reset());
        zarntest::ClearCapturedLog();
    }
    void TearDown() override
    {
        mSimulation.reset();
        cSimulation::ClearLuaError();
        DataFolderTest::TearDown();
    }

    std::string Run(const std::string& code) { return luatest::Run(mSimulation->GetLuaState(), code); }
    cEntityManager& Manager() { return *mSimulation->GetEntityManager(); }
    template <class T> T* Add(cEntity* entity) { return Manager().GetOrCreateComponent<T>(entity); }
    cEntity* NewEntity() { return Manager().CreateEntity(); }
    cTransformComponent* NewTransform() { return Add<cTransformComponent>(NewEntity()); }
    // An entity that another machine owns.
    cEntity* NewRemoteEntity()
    {
        cEntity* entity = NewEntity();
        Add<cNetworkComponent>(entity)->mIsLocal = false;
        return entity;
    }

    // Turns the active camera so that its heading is the given number of degrees.
    void SetCameraHeading(float degrees)
    {
        const float radians = (degrees - 180.0f) * 0.017453292f;
        mSimulation->GetActiveCamera()->SetDirection(std::cos(radians), 0.0f, std::sin(radians));
    }

    luatest::TestGame mGame;
    std::unique_ptr<ComponentSimulation> mSimulation;
};

} // namespace componenttest
