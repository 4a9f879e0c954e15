// The game's simulation: the Lua classes every state gets before the main script runs, the component pools
// and their block sizes, and the extra physics step at the end of a tick.

#include "gamelib/dkh_sim.h"

#include "sim_test_support.h"

#include "game/components/physics_component.h"
#include "game/components/physics_world.h"
#include "game/components/transform_component.h"
#include "game/components/video_widget_component.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/simulation_game.h"
#include "support/test_support.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>

namespace
{

// Collisions counted, and what the scripts see of the classes while the main script loads.
const char* kMainLines = R"lua(
function OnPhysicsCollision() collisions = (collisions or 0) + 1 end
local names = { "Transform", "Network", "UITransform", "SoundEmitter", "AnimState", "Model", "Physics", "Light",
    "Map", "Label", "Follower", "DebugRender", "PostProcessor", "ImageWidget", "VideoWidget", "TextWidget",
    "GraphicsOptions", "TwitchOptions", "AccountManager", "MapLayerManager", "HitBox", "NineSlice",
    "ParticleEmitter", "RadialProgress" }
missingAtLoad = {}
for _, name in ipairs(names) do
    if type(Entity["Add" .. name]) ~= "function" or type(_G[name]) ~= "table" or _G[name].new ~= nil then
        missingAtLoad[#missingAtLoad + 1] = name
    end
end
randomAtLoad = type(Random) == "table" and Random.new ~= nil
)lua";

class DKHSimTest : public gametest::SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        ASSERT_TRUE(StartSimulation(nullptr, kMainLines));
    }
    cEntityManager& Manager() { return *mSimulation->GetEntityManager(); }
};

TEST_F(DKHSimTest, EveryComponentClassAndRandomExistBeforeTheMainScriptRuns)
{
    EXPECT_EQ(Run("return table.concat(missingAtLoad, ',')"), "");
    EXPECT_EQ(Run("return randomAtLoad"), "true");
    EXPECT_EQ(Run("return Sim.new == nil and Entity.new == nil"), "true");
    // Every adder makes its component: each type has a pool.
    EXPECT_EQ(Run("local e = TheSim:CreateEntity() local made = 0 "
                  "for key, adder in pairs(Entity) do "
                  "  if key:sub(1, 3) == 'Add' and key ~= 'AddTag' and key ~= 'AddChild' and adder(e) ~= nil then "
                  "made = made + 1 end end "
                  "return made"),
              "24");
}

TEST_F(DKHSimTest, PoolsGrowByTheirTypesBlockSize)
{
    ComponentFactory& factory = Manager().GetComponentFactory();
    EXPECT_EQ(factory.GetPool<cTransformComponent>()->GetBlockSize(), 256u);
    EXPECT_EQ(factory.GetPool<cVideoWidget>()->GetBlockSize(), 1u);

    for (int i = 0; i < 257; ++i)
        ASSERT_NE(Manager().GetOrCreateComponent<cTransformComponent>(Manager().CreateEntity()), nullptr);
    EXPECT_EQ(factory.GetPool<cTransformComponent>()->GetBlockCount(), 2u);
    for (int i = 0; i < 2; ++i)
        ASSERT_NE(Manager().GetOrCreateComponent<cVideoWidget>(Manager().CreateEntity()), nullptr);
    EXPECT_EQ(factory.GetPool<cVideoWidget>()->GetBlockCount(), 2u);
}

TEST_F(DKHSimTest, ExtraPhysicsStepRunsOnlyInTheTickThatAskedForIt)
{
    cEntity* entity = Manager().CreateEntity();
    ASSERT_NE(Manager().GetOrCreateComponent<cPhysicsComponent>(entity), nullptr);
    PhysicsWorld& world = *mSimulation->GetPhysicsWorld();

    // Every tick steps once.
    mSimulation->Update(cSimulation::kTickSeconds, true, true);
    EXPECT_EQ(world.GetStepCount(), 1u);

    // Asked for the coming tick: one more step then, with the collision callbacks back on afterwards.
    mSimulation->SetExtraPhysicsStepTick(int32_t(mSimulation->GetTick() + 1));
    mSimulation->Update(cSimulation::kTickSeconds, true, true);
    EXPECT_EQ(world.GetStepCount(), 3u);
    EXPECT_TRUE(mSimulation->AreCollisionCallbacksEnabled());
    mSimulation->Update(cSimulation::kTickSeconds, true, true);
    EXPECT_EQ(world.GetStepCount(), 4u);

    // A reset forgets the request.
    mSimulation->SetExtraPhysicsStepTick(int32_t(mSimulation->GetTick() + 1));
    ASSERT_TRUE(mSimulation->ResetSubclass());
    EXPECT_EQ(mSimulation->GetExtraPhysicsStepTick(), -1);
}

TEST_F(DKHSimTest, ContactsOfTheExtraStepReachNoScript)
{
    for (float x : {0.0f, 0.5f})
    {
        cEntity* entity = Manager().CreateEntity();
        Manager().GetOrCreateComponent<cTransformComponent>(entity)->SetLocalPosition(x, 0, 0);
        cPhysicsComponent* physics = Manager().GetOrCreateComponent<cPhysicsComponent>(entity);
        physics->SetMass(1);
        physics->SetShape(cPhysicsComponent::kCircle, 0.5f);
        physics->SetCollisionMask(1);
        physics->SetCollisionCallback(true);
    }
    mSimulation->SetExtraPhysicsStepTick(int32_t(mSimulation->GetTick()));
    mSimulation->DoPostUpdate();
    EXPECT_EQ(mSimulation->GetPhysicsWorld()->GetStepCount(), 1u);
    EXPECT_EQ(Run("return tostring(collisions)"), "nil");
    // The touch goes on into the next tick, whose own step reports it.
    mSimulation->Update(cSimulation::kTickSeconds, true, true);
    EXPECT_NE(Run("return tostring(collisions)"), "nil");
}

// A game whose debug camera is on while it is paused for debugging: the debug controller is the active one and
// sets its camera on every tick.
class DebugCameraGame : public cSimulationGame
{
public:
    bool IsDebugCameraEnabled() const override { return true; }
    uint32_t GetState() const override { return cSimulation::kStateDebugPaused; }
};

TEST(DKHSimCameraTest, OnlyATurnOfTheActiveCameraTurnsTheTransforms)
{
    zarntest::TempDir data;
    zarn::InitSys();
    zarn::UnmountAll();
    zarn::MountDirectory(data.Str().c_str(), nullptr, false);
    data.Write("scripts/main.lua", gametest::SimMainScript(kMainLines));
    DebugCameraGame game;
    DKHSim simulation(&game);
    ASSERT_TRUE(simulation.Reset());
    ASSERT_NE(simulation.GetGameCamera(), nullptr);
    EXPECT_FLOAT_EQ(simulation.GetGameCamera()->GetPosition().z, -10.0f);
    EXPECT_EQ(simulation.GetActiveCameraController(), simulation.GetDebugCameraController());

    // The debug camera orbits at its own heading and sets its camera on every tick of the pause: it is turned
    // through the simulation's forward to its controller. Controller heading 270 - h gives camera heading h (just off 270,
    // so that the camera's heading comes out near 0 rather than near 360).
    simulation.SetDebugCameraRotation(269.99f);
    simulation.Update(cSimulation::kTickSeconds, true, true);
    const cCamera* active = simulation.GetActiveCamera();
    ASSERT_NE(active, nullptr);
    EXPECT_NEAR(active->GetHeading(), 0.0f, 0.1f);

    // Two TwoFaced entities turned 90 degrees: facing left seen from heading 0. A turn of the camera by half a
    // turn makes them face right, but only once the active camera turns.
    cEntityManager& manager = *simulation.GetEntityManager();
    cTransformComponent* a = manager.GetOrCreateComponent<cTransformComponent>(manager.CreateEntity());
    cTransformComponent* b = manager.GetOrCreateComponent<cTransformComponent>(manager.CreateEntity());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (cTransformComponent* transform : {a, b})
    {
        transform->SetFacingMode(TwoFaced);
        transform->SetRotation(90.0f, false);
        EXPECT_EQ(transform->GetFacing(), 2);
    }
    simulation.Update(cSimulation::kTickSeconds, true, true);
    EXPECT_EQ(a->GetFacing(), 2);

    // The game camera is not the active one: turning it changes nothing.
    simulation.GetGameCamera()->SetDirection({-1.0f, 0.0f, 0.0f});
    simulation.Update(cSimulation::kTickSeconds, true, true);
    EXPECT_EQ(a->GetFacing(), 2);

    // Half a turn of the active camera, to heading 180.
    simulation.SetDebugCameraRotation(90.0f);
    simulation.Update(cSimulation::kTickSeconds, true, true);
    EXPECT_NEAR(active->GetHeading(), 180.0f, 0.1f);
    EXPECT_EQ(a->GetFacing(), 0);
    EXPECT_EQ(b->GetFacing(), 0);
    zarn::UnmountAll();
}

TEST_F(DKHSimTest, ScreenPointsMeetTheLevelPlaneOnlyAhead)
{
    // The game camera sits at z = -10 looking along +z: the centre's ray runs level.
    zarn::Vector3 hit;
    EXPECT_FALSE(mSimulation->ScreenToWorldXZ({640.0f, 360.0f}, hit, 0.0f));
    // The bottom edge looks down: a plane below is met ahead, one above lies behind.
    ASSERT_TRUE(mSimulation->ScreenToWorldXZ({640.0f, 720.0f}, hit, -1.0f));
    EXPECT_NEAR(hit.y, -1.0f, 1e-5f);
    EXPECT_NEAR(hit.x, 0.0f, 1e-5f);
    EXPECT_GT(hit.z, -10.0f);
    EXPECT_FALSE(mSimulation->ScreenToWorldXZ({640.0f, 720.0f}, hit, 1.0f));
}

} // namespace
