// The Physics component: shapes and sizes, growth, mass and its adoption from contacts, filters, motors,
// moves, the copy back into the Transform and the replicated section.

#include "component_test_support.h"

#include "game/components/physics_world.h"
#include "networklib/network_manager.h"
#include "util/string_builder.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{

using componenttest::ComponentTest;

struct FixtureShape
{
    int type;
    float radius;
    b2Vec2 centre;
    b2Vec2 halfExtents;
};

std::vector<FixtureShape> Fixtures(const cPhysicsComponent& physics)
{
    std::vector<FixtureShape> shapes;
    const b2Body* body = physics.GetBody();
    if (body == nullptr)
        return shapes;
    for (const b2Fixture* fixture = body->GetFixtureList(); fixture != nullptr; fixture = fixture->GetNext())
    {
        if (fixture->GetType() == b2Shape::e_circle)
        {
            const auto* circle = static_cast<const b2CircleShape*>(fixture->GetShape());
            shapes.push_back({b2Shape::e_circle, circle->m_radius, circle->m_p, {0, 0}});
        }
        else
        {
            const auto* box = static_cast<const b2PolygonShape*>(fixture->GetShape());
            // SetAsBox puts the upper right corner third.
            shapes.push_back({b2Shape::e_polygon, 0.0f, box->m_centroid, box->m_vertices[2]});
        }
    }
    std::reverse(shapes.begin(), shapes.end());
    return shapes;
}

// A default section of a circle but for the mass, sent as the given half float.
std::vector<uint8_t> SectionWithMassBits(uint16_t half)
{
    std::vector<uint8_t> bytes;
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamWriter writer(stream);
    writer.WriteBits(0, 33);
    writer.WriteBool(false);
    writer.WriteUInt16(half, 16);
    for (int i = 0; i < 3; ++i)
        writer.WriteBool(true);
    writer.WriteUInt8(cPhysicsComponent::kCircle, 3);
    writer.Flush();
    return bytes;
}

class PhysicsTest : public ComponentTest
{
protected:
    // A dynamic body of the given size and mass at (x, 0, z) with no damping.
    cPhysicsComponent* NewBody(float x, float z, float size = 0.5f, float mass = 1.0f)
    {
        cTransformComponent* transform = NewTransform();
        transform->SetLocalPosition(x, 0, z);
        cPhysicsComponent* physics = Add<cPhysicsComponent>(transform->GetEntity());
        physics->SetDamping(0);
        physics->SetMass(mass);
        physics->SetShape(cPhysicsComponent::kCircle, size);
        // Awake, as the simulation's move step takes only awake components.
        Manager().PostUpdate();
        return physics;
    }
    void Tick() { mSimulation->Update(cSimulation::kTickSeconds, true, true); }
    static zarn::Vector3 Where(const cPhysicsComponent* physics)
    {
        return physics->GetEntity()->GetCachedWorldPosition();
    }
};

TEST_F(PhysicsTest, DepthIsAStepFunctionOfSize)
{
    const struct
    {
        float size, depth;
    } cases[] = {{0.5f, 0.5f}, {0.89f, 0.89f}, {0.9f, 0.9f}, {1.2f, 0.9f}, {1.5f, 1.5f}, {2.0f, 1.5f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(PhysicsDepthForSize(c.size), c.depth) << c.size;
}

TEST_F(PhysicsTest, ShapesBuildTheirRoundedPrimitives)
{
    // A new component takes its first size at once.
    const auto built = [this](int32_t shape, float size)
    {
        cPhysicsComponent* physics = Add<cPhysicsComponent>(NewTransform()->GetEntity());
        physics->SetShape(shape, size);
        return physics;
    };
    // No shape, no body.
    EXPECT_EQ(Add<cPhysicsComponent>(NewTransform()->GetEntity())->GetBody(), nullptr);

    std::vector<FixtureShape> shapes = Fixtures(*built(cPhysicsComponent::kRoundLine, 0.8f));
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_FLOAT_EQ(shapes[0].radius, 0.8f);

    shapes = Fixtures(*built(cPhysicsComponent::kRoundLine, 2.0f));
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_FLOAT_EQ(shapes[0].radius, 1.5f);
    EXPECT_FLOAT_EQ(shapes[0].centre.x, 0.5f);
    EXPECT_FLOAT_EQ(shapes[1].centre.x, -0.5f);
    EXPECT_EQ(shapes[2].type, b2Shape::e_polygon);
    EXPECT_NEAR(shapes[2].halfExtents.x, 0.485f, 1e-6f);
    EXPECT_NEAR(shapes[2].halfExtents.y, 1.485f, 1e-6f);

    shapes = Fixtures(*built(cPhysicsComponent::kRoundColumn, 2.0f));
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_FLOAT_EQ(shapes[0].centre.y, 0.5f);
    EXPECT_NEAR(shapes[2].halfExtents.x, 1.485f, 1e-6f);

    EXPECT_EQ(Fixtures(*built(cPhysicsComponent::kRoundSquare, 2.0f)).size(), 6u);
    EXPECT_EQ(Fixtures(*built(cPhysicsComponent::kRoundRect, 2.0f)).size(), 6u);

    // Any other shape is no shape, and a body that had one goes.
    cPhysicsComponent* physics = built(cPhysicsComponent::kCircle, 2.0f);
    ASSERT_NE(physics->GetBody(), nullptr);
    physics->SetShape(9, 2.0f);
    EXPECT_EQ(physics->GetShape(), 0);
    EXPECT_EQ(physics->GetBody(), nullptr);
}

TEST_F(PhysicsTest, ABoxTooThinForAnAreaIsNotBuilt)
{
    cPhysicsComponent* physics = Add<cPhysicsComponent>(NewTransform()->GetEntity());
    physics->SetMass(1);
    // Its second box would be 0.015002 by 0.000001: Box2D aborts on such a polygon.
    physics->SetShape(cPhysicsComponent::kRoundRect, 0.030002f);
    size_t boxes = 0;
    for (const FixtureShape& shape : Fixtures(*physics))
        boxes += shape.type == b2Shape::e_polygon;
    EXPECT_EQ(boxes, 0u);
    mSimulation->GetPhysicsWorld()->Step(1);
}

TEST_F(PhysicsTest, IsPointInBodyFollowsEachShape)
{
    const struct
    {
        int32_t shape;
        float x, z;
        bool inside;
    } cases[] = {
        {cPhysicsComponent::kCircle, 0.9f, 0, true},        {cPhysicsComponent::kCircle, 0.8f, 0.8f, false},
        {cPhysicsComponent::kRoundSquare, 0.8f, 0.8f, true}, {cPhysicsComponent::kRoundSquare, 0.99f, 0.99f, false},
        {cPhysicsComponent::kRoundRect, 0.9f, 0.4f, true},   {cPhysicsComponent::kRoundRect, 0, 0.95f, false},
        {cPhysicsComponent::kRoundLine, 1.9f, 0, true},      {cPhysicsComponent::kRoundLine, 0, 1.6f, false},
        {cPhysicsComponent::kRoundColumn, 0, 1.9f, true},    {cPhysicsComponent::kRoundColumn, 1.6f, 0, false},
    };
    for (const auto& c : cases)
    {
        cTransformComponent* transform = NewTransform();
        transform->SetLocalPosition(10, 0, 10);
        cPhysicsComponent* physics = Add<cPhysicsComponent>(transform->GetEntity());
        physics->SetShape(c.shape, c.shape == cPhysicsComponent::kRoundLine || c.shape == cPhysicsComponent::kRoundColumn
                                       ? 2.0f
                                       : 1.0f);
        EXPECT_EQ(physics->IsPointInBody(10 + c.x, 5, 10 + c.z), c.inside) << c.shape << " " << c.x << "," << c.z;
    }
    cPhysicsComponent* bodiless = Add<cPhysicsComponent>(NewTransform()->GetEntity());
    EXPECT_FALSE(bodiless->IsPointInBody(0, 0, 0));
}

TEST_F(PhysicsTest, EnlargedBodiesGrowOverTicksAndShrinkAtOnce)
{
    cPhysicsComponent* physics = NewBody(0, 0, 1.0f);
    physics->SetSize(3);
    EXPECT_FLOAT_EQ(physics->GetCurrentSize(), 1.0f);
    EXPECT_FLOAT_EQ(physics->GetTargetSize(), 3.0f);
    EXPECT_TRUE(physics->IsOnPrePhysicsList());
    for (float expected : {1.85f, 2.7f, 2.925f, 3.0f})
    {
        Tick();
        EXPECT_FLOAT_EQ(physics->GetCurrentSize(), expected);
        EXPECT_FLOAT_EQ(Fixtures(*physics)[0].radius, expected);
    }
    EXPECT_FALSE(physics->IsOnPrePhysicsList());

    physics->SetSize(0.5f);
    EXPECT_FLOAT_EQ(physics->GetCurrentSize(), 0.5f);
    EXPECT_FLOAT_EQ(Fixtures(*physics)[0].radius, 0.5f);
}

TEST_F(PhysicsTest, GrowthStopsAtZeroForARetiredEntityAndAtTheTargetWhenDisabled)
{
    cPhysicsComponent* retired = NewBody(0, 0, 1.0f);
    retired->SetSize(3);
    retired->GetEntity()->Retire();
    EXPECT_FLOAT_EQ(retired->GetCurrentSize(), 0.0f);
    EXPECT_FALSE(retired->IsOnPrePhysicsList());
    EXPECT_FALSE(retired->GetBody()->IsEnabled());

    cPhysicsComponent* disabled = NewBody(10, 0, 1.0f);
    disabled->SetSize(3);
    disabled->SetEnabled(false);
    EXPECT_FLOAT_EQ(disabled->GetCurrentSize(), 3.0f);
    EXPECT_FALSE(disabled->IsOnPrePhysicsList());
    // Built at its full size for when it comes back.
    EXPECT_FLOAT_EQ(Fixtures(*disabled)[0].radius, 3.0f);
    Tick();
}

TEST_F(PhysicsTest, AComponentDestroyedInTheTickItsSizeChangedIsNeverUpdated)
{
    cPhysicsComponent* physics = NewBody(0, 0, 1.0f);
    physics->SetSize(3);
    physics->SetSize(0);
    physics->SetSize(2);
    physics->GetEntity()->Retire();
    // The retire pass destroys the component; the pre-physics pass of the next tick must not reach it.
    Tick();
    Tick();
    EXPECT_TRUE(Manager().GetPrePhysicsList().empty() || Manager().GetPrePhysicsList()[0] == nullptr);
}

TEST_F(PhysicsTest, LeavingPassThroughGrowsBackFromNothing)
{
    cPhysicsComponent* physics = NewBody(0, 0, 1.0f);
    physics->SetCollisionMask(0x00FF);
    physics->SetPassThrough(true);
    EXPECT_EQ(physics->GetBody()->GetFixtureList()->GetFilterData().maskBits, 0x00E0);
    physics->SetPassThrough(false);
    EXPECT_FLOAT_EQ(physics->GetCurrentSize(), 0.75f);
    EXPECT_EQ(physics->GetBody()->GetFixtureList()->GetFilterData().maskBits, 0x00FF);
    Tick();
    EXPECT_FLOAT_EQ(physics->GetCurrentSize(), 0.9375f);
    Tick();
    EXPECT_FLOAT_EQ(physics->GetCurrentSize(), 1.0f);
}

TEST_F(PhysicsTest, MassZeroIsStaticAndAnyOtherMassDynamic)
{
    cPhysicsComponent* physics = NewBody(0, 0);
    EXPECT_EQ(physics->GetBody()->GetType(), b2_dynamicBody);
    EXPECT_FLOAT_EQ(physics->GetBody()->GetMass(), 1.0f);
    physics->SetMass(0);
    EXPECT_EQ(physics->GetBody()->GetType(), b2_staticBody);
    EXPECT_TRUE(physics->GetBody()->IsEnabled());
    physics->SetMass(2);
    EXPECT_EQ(physics->GetBody()->GetType(), b2_dynamicBody);
    EXPECT_FLOAT_EQ(physics->GetBody()->GetMass(), 2.0f);
    EXPECT_TRUE(physics->GetBody()->IsEnabled());
}

// A light body against a wall, pushed by a heavy one.
class MassAdoptionTest : public PhysicsTest
{
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        // A wall along x = 1, facing -x: its right-hand side seen from (1, 5) to (1, -5).
        mSimulation->GetPhysicsWorld()->SetCollisionEdges({{1, 5}, {1, -5}}, 0x0010, NewEntity());
        light = NewBody(0.5f, 0, 0.5f, 1.0f);
        heavy = NewBody(-0.45f, 0, 0.5f, 10.0f);
        for (cPhysicsComponent* body : {light, heavy})
            body->SetCollisionMask(0x7FFF);
        heavy->SetVelocity({3, 0, 0});
    }

    cPhysicsComponent* light = nullptr;
    cPhysicsComponent* heavy = nullptr;
};

TEST_F(MassAdoptionTest, ABodyPressedAgainstAWallTakesTheMassOfItsPusherAfterTheStep)
{
    // A tick to touch the wall, one in which the stamp lets the pusher's mass over.
    Tick();
    Tick();
    EXPECT_NE(light->GetContactStamp(), 0u);
    EXPECT_FLOAT_EQ(light->GetEffectiveMass(), 10.0f);
    // Applied to the body once the step was over.
    EXPECT_FLOAT_EQ(light->GetBody()->GetMass(), 10.0f);
    // The scripted mass changes, the adopted one stays for now.
    light->SetMass(3);
    EXPECT_FLOAT_EQ(light->GetMass(), 3.0f);
    EXPECT_FLOAT_EQ(light->GetEffectiveMass(), 10.0f);

    // Nothing pushes any more: the next tick's update gives it back its own mass.
    heavy->GetEntity()->Retire();
    Tick();
    Tick();
    EXPECT_FLOAT_EQ(light->GetEffectiveMass(), 3.0f);
    EXPECT_FLOAT_EQ(light->GetBody()->GetMass(), 3.0f);
}

TEST_F(MassAdoptionTest, TheExemptGroupNeitherStampsNorAdopts)
{
    light->SetCollisionGroup(0x0200);
    Tick();
    Tick();
    EXPECT_EQ(light->GetContactStamp(), 0u);
    EXPECT_FLOAT_EQ(light->GetEffectiveMass(), 1.0f);
}

TEST_F(PhysicsTest, FiltersCombineGroupMaskLocalMaskAndPassThrough)
{
    cPhysicsComponent* physics = NewBody(0, 0);
    physics->SetCollisionGroup(0x0004);
    physics->SetCollisionMask(0x00F3);
    physics->SetLocalCollisionMask(0x0F0F);
    const b2Filter filter = physics->GetBody()->GetFixtureList()->GetFilterData();
    EXPECT_EQ(filter.categoryBits, 0x0004);
    EXPECT_EQ(filter.maskBits, 0x0003);
    EXPECT_EQ(filter.groupIndex, 0);

    // Bit 15 is beyond the 15 bits: reported, and kept all the same.
    zarntest::ClearCapturedLog();
    physics->SetCollisionGroup(0x8001);
    EXPECT_EQ(physics->GetCollisionGroup(), 0x8001);
    EXPECT_EQ(luatest::CountLogged("group <= COLLISION_GROUP_MAX"), 1u);
    physics->SetCollisionMask(0x8000);
    EXPECT_EQ(luatest::CountLogged("mask <= COLLISION_MASK_MAX"), 1u);
}

TEST_F(PhysicsTest, MotorsRunInTheEntitysFrameUntilPaused)
{
    cPhysicsComponent* physics = NewBody(0, 0);
    physics->GetEntity()->GetTransformComponent()->SetRotation(90, false);
    physics->SetMotorVelocity({2, 0, 0});
    EXPECT_TRUE(physics->HasActiveMotor());
    EXPECT_FLOAT_EQ(physics->GetMotorSpeed(), 2.0f);
    // Turned a quarter about y, the local x runs along -z.
    EXPECT_NEAR(physics->GetVelocity().x, 0.0f, 1e-5f);
    EXPECT_NEAR(physics->GetVelocity().z, -2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(physics->GetBody()->GetLinearDamping(), 0.0f);

    physics->SetPaused(true);
    EXPECT_FALSE(physics->HasActiveMotor());
    EXPECT_EQ(physics->GetVelocity(), zarn::Vector3(0, 0, 0));
    physics->SetPaused(false);
    EXPECT_NEAR(physics->GetVelocity().z, -2.0f, 1e-5f);

    physics->SetMotorVelocity({0, 3, 4});
    EXPECT_FLOAT_EQ(physics->GetMotorSpeed(), 5.0f);
    physics->SetMotorVelocity({-2, 0, 0});
    EXPECT_FLOAT_EQ(physics->GetMotorSpeed(), -2.0f);

    zarntest::ClearCapturedLog();
    physics->SetMotorVelocity({121, 0, 0});
    EXPECT_EQ(luatest::CountLogged("Warning: Physics speed (121.00) exeeds maximum of 120.00."), 1u);
    physics->SetMotorVelocity({0, 0, 0});
    physics->SetVelocity({0, 0, 200});
    EXPECT_EQ(luatest::CountLogged("Warning: Physics speed (200.00) exceeds maximum of 120.00."), 1u);
}

// The update walk reaches every body of a list longer than it looks ahead along, each with its own motor: a body
// whose velocity something else changed since has its motor's velocity back after one update.
TEST_F(PhysicsTest, EachMotorOfALongListIsHeldByTheUpdate)
{
    std::vector<cPhysicsComponent*> bodies;
    for (int i = 0; i < 30; ++i)
    {
        cPhysicsComponent* physics = NewBody(float(i) * 3.0f, 0);
        physics->SetMotorVelocity({1.0f + float(i) * 0.5f, 0, 0});
        bodies.push_back(physics);
    }
    for (cPhysicsComponent* physics : bodies)
        physics->GetBody()->SetLinearVelocity({0.0f, 7.0f});
    Manager().Update(cSimulation::kTickSeconds);
    for (size_t i = 0; i < bodies.size(); ++i)
    {
        const b2Vec2 velocity = bodies[i]->GetBody()->GetLinearVelocity();
        EXPECT_FLOAT_EQ(velocity.x, 1.0f + float(i) * 0.5f) << i;
        EXPECT_FLOAT_EQ(velocity.y, 0.0f) << i;
    }
}

// The update of a body reads past its component only when a contact or a running motor asks it to, and the walk
// asks ahead for those reads alone: over a list longer than the walk's look-ahead, each kind of body is
// updated as before, whatever kinds stand around it.
TEST_F(PhysicsTest, EachKindOfBodyInALongListIsUpdatedForItsContactAndItsMotor)
{
    enum Kind
    {
        kMotor,
        kPausedMotor,
        kDisabledMotor,
        kStill,
        kTouched,
    };
    Run("function Updaters.Update() end");
    // A contact stamps the tick it came in, and tick 0 stamps nothing.
    Tick();
    cPhysicsComponent* heavy = NewBody(-30.0f, 30.0f, 0.5f, 10.0f);
    std::vector<std::pair<Kind, cPhysicsComponent*>> bodies;
    for (int i = 0; i < 40; ++i)
    {
        const Kind kind = Kind((i * 7 / 3) % 5);
        cPhysicsComponent* physics = NewBody(float(i) * 3.0f, 0);
        if (kind == kMotor || kind == kPausedMotor || kind == kDisabledMotor)
            physics->SetMotorVelocity({1.0f + float(i) * 0.5f, 0, 0});
        if (kind == kPausedMotor)
            physics->SetPaused(true);
        if (kind == kDisabledMotor)
            physics->SetEnabled(false);
        if (kind == kTouched)
        {
            // Touched in this tick, by something and by the heavy body: it carries the heavy one's mass.
            physics->OnContact(nullptr);
            physics->OnContact(heavy->GetEntity());
            ASSERT_FLOAT_EQ(physics->GetBody()->GetMass(), 10.0f) << i;
        }
        bodies.emplace_back(kind, physics);
    }
    // Touched no more: the next ticks give each touched body its own mass back.
    Tick();
    for (const auto& [kind, physics] : bodies)
        physics->GetBody()->SetLinearVelocity({0.0f, 7.0f});
    Manager().Update(cSimulation::kTickSeconds);
    for (size_t i = 0; i < bodies.size(); ++i)
    {
        const auto& [kind, physics] = bodies[i];
        const b2Vec2 velocity = physics->GetBody()->GetLinearVelocity();
        if (kind == kMotor)
        {
            EXPECT_FLOAT_EQ(velocity.x, 1.0f + float(i) * 0.5f) << i;
            EXPECT_FLOAT_EQ(velocity.y, 0.0f) << i;
        }
        else
        {
            EXPECT_EQ(velocity.x, 0.0f) << i;
            EXPECT_EQ(velocity.y, 7.0f) << i;
        }
        EXPECT_EQ(physics->GetContactStamp(), 0u) << i;
        EXPECT_FLOAT_EQ(physics->GetEffectiveMass(), 1.0f) << i;
        EXPECT_FLOAT_EQ(physics->GetBody()->GetMass(), 1.0f) << i;
    }
}

TEST_F(PhysicsTest, MovesOfATickAddUpAndAreCoveredInItsMoveStep)
{
    cPhysicsComponent* physics = NewBody(0, 0);
    cPhysicsComponent* bystander = NewBody(5, 0);
    bystander->SetVelocity({1, 0, 0});
    Run("function Updaters.Update() end");
    physics->Move(0.5f, 7, 0.25f);
    physics->Move(0.25f, 0, 0.25f);
    EXPECT_EQ(physics->GetMoveRequest(), zarn::Vector3(0.75f, 0, 0.5f));
    const float bystanderBefore = Where(bystander).x;
    // The move step of this tick runs in its post-update.
    mSimulation->SetExtraPhysicsStepTick(int32_t(mSimulation->GetTick()));
    mSimulation->RunExtraPhysicsStep();
    EXPECT_NEAR(Where(physics).x, 0.75f, 1e-4f);
    EXPECT_NEAR(Where(physics).z, 0.5f, 1e-4f);
    // Everything else held still, and goes on as before.
    EXPECT_FLOAT_EQ(Where(bystander).x, bystanderBefore);
    EXPECT_NEAR(bystander->GetVelocity().x, 1.0f, 1e-5f);
    EXPECT_EQ(physics->GetMoveTick(), -1);
    EXPECT_EQ(physics->GetVelocity(), zarn::Vector3(0, 0, 0));
}

TEST_F(PhysicsTest, AMoveIntoAWallStopsAtTheWall)
{
    mSimulation->GetPhysicsWorld()->SetCollisionEdges({{1, 5}, {1, -5}}, 0x0010, NewEntity());
    cPhysicsComponent* physics = NewBody(0, 0);
    physics->SetCollisionMask(0x0010);
    physics->Move(1.5f, 0, 0);
    mSimulation->SetExtraPhysicsStepTick(int32_t(mSimulation->GetTick()));
    mSimulation->RunExtraPhysicsStep();
    EXPECT_LT(Where(physics).x, 0.6f);

    // From the wall's other side nothing stops it.
    cPhysicsComponent* behind = NewBody(3, 0);
    behind->SetCollisionMask(0x0010);
    behind->Move(-1.5f, 0, 0);
    mSimulation->RunExtraPhysicsStep();
    EXPECT_NEAR(Where(behind).x, 1.5f, 1e-3f);
}

TEST_F(PhysicsTest, SmallMovesBackFromTheBodyPutItToSleep)
{
    cPhysicsComponent* physics = NewBody(0, 0);
    physics->SyncFromBody({0.005f, 0, 0});
    EXPECT_FALSE(physics->GetBody()->IsAwake());
    EXPECT_EQ(Where(physics), zarn::Vector3(0, 0, 0));
    physics->SyncFromBody({0.5f, 0, 0});
    EXPECT_TRUE(physics->GetBody()->IsAwake());
    EXPECT_EQ(Where(physics), zarn::Vector3(0.5f, 0, 0));
    // Off the ground only when told.
    physics->GetEntity()->GetTransformComponent()->SetLocalPosition(0.5f, 3, 0);
    physics->SetSnapToGround(false);
    physics->SyncFromBody({1.5f, 0, 0});
    EXPECT_EQ(Where(physics), zarn::Vector3(1.5f, 3, 0));
}

TEST_F(PhysicsTest, NumbersThatAreNotFiniteNeverReachBox2D)
{
    cPhysicsComponent* physics = NewBody(0, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    physics->SetVelocity({nan, 0, 0});
    physics->SetMotorVelocity({0, 0, infinity});
    physics->SetMass(nan);
    physics->SetSize(infinity);
    physics->SetFriction(nan);
    physics->Move(nan, 0, 0);
    physics->Teleport({infinity, 0, 0});
    physics->SetHeight(nan);
    EXPECT_FLOAT_EQ(physics->GetMass(), 1.0f);
    EXPECT_FLOAT_EQ(physics->GetTargetSize(), 0.5f);
    EXPECT_EQ(physics->GetMoveTick(), -1);
    mSimulation->GetPhysicsWorld()->Step(1);
    EXPECT_TRUE(physics->GetBody()->GetPosition().IsValid());
    EXPECT_EQ(Where(physics), zarn::Vector3(0, 0, 0));
}

TEST_F(PhysicsTest, EveryShapeIsBuiltUpToTheLargestSizeAPeerCanSend)
{
    // Long shapes put circles far from the centre; built with rotation free, their turning inertia cancels
    // out to 0 in floats and Box2D aborts.
    for (int32_t shape = cPhysicsComponent::kCircle; shape <= cPhysicsComponent::kRoundColumn; ++shape)
    {
        for (float size : {5000.0f, 131008.0f})
        {
            cPhysicsComponent* physics = NewBody(0, 0);
            // A disabled body takes a new size at once, without growing to it.
            physics->SetEnabled(false);
            physics->SetShape(shape, size);
            ASSERT_EQ(physics->GetCurrentSize(), size);
            physics->SetEnabled(true);
            mSimulation->GetPhysicsWorld()->Step(1);
            ASSERT_NE(physics->GetBody(), nullptr) << shape << " " << size;
            EXPECT_TRUE(physics->GetBody()->IsFixedRotation());
            EXPECT_TRUE(physics->GetBody()->GetPosition().IsValid()) << shape << " " << size;
            physics->GetEntity()->Retire();
            Manager().PostUpdate();
        }
    }
}

TEST_F(PhysicsTest, PlacementMovesBodyAndTransformAndCountsTeleports)
{
    cPhysicsComponent* physics = NewBody(0, 0);
    cTransformComponent* transform = physics->GetEntity()->GetTransformComponent();
    physics->Teleport({3, 0, 4});
    EXPECT_EQ(Where(physics), zarn::Vector3(3, 0, 4));
    EXPECT_FLOAT_EQ(physics->GetBody()->GetPosition().x, 3.0f);
    EXPECT_FLOAT_EQ(physics->GetBody()->GetPosition().y, 4.0f);
    EXPECT_EQ(transform->GetTeleportCounter(), 1);
    physics->SetPosition({1, 0, 1});
    EXPECT_EQ(transform->GetTeleportCounter(), 1);
    physics->SetHeight(2);
    EXPECT_EQ(Where(physics), zarn::Vector3(1, 2, 1));

    // A short move goes through the move step; a long one is a jump.
    physics->MoveBy({1, 0, 1});
    EXPECT_EQ(physics->GetMoveRequest(), zarn::Vector3(1, 0, 1));
    EXPECT_EQ(Where(physics), zarn::Vector3(1, 2, 1));
    physics->MoveBy({3, 0, 0});
    EXPECT_EQ(Where(physics), zarn::Vector3(4, 2, 1));
    EXPECT_EQ(physics->GetMoveTick(), -1);
}

TEST_F(PhysicsTest, TheDefaultSectionIsFortyBitsAndReadsBack)
{
    cPhysicsComponent* source = Add<cPhysicsComponent>(NewTransform()->GetEntity());
    EXPECT_EQ(componenttest::SectionBits(*source), 40u);

    source->SetMass(2);
    source->SetFriction(0.5f);
    source->SetCollisionMask(0x0013);
    source->SetCollisionGroup(0x0004);
    source->SetShape(cPhysicsComponent::kRoundSquare, 1.5f);
    source->SetPaused(true);
    EXPECT_EQ(componenttest::SectionBits(*source), 40u + 3 * 16);

    cPhysicsComponent* copy = Add<cPhysicsComponent>(NewTransform()->GetEntity());
    const std::vector<uint8_t> bytes = componenttest::Section(*source);
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    ASSERT_TRUE(copy->Deserialize(reader));
    EXPECT_TRUE(copy->IsPaused());
    EXPECT_FLOAT_EQ(copy->GetMass(), 2.0f);
    EXPECT_FLOAT_EQ(copy->GetFriction(), 0.5f);
    EXPECT_EQ(copy->GetCollisionMask(), 0x0013);
    EXPECT_EQ(copy->GetCollisionGroup(), 0x0004);
    EXPECT_EQ(copy->GetShape(), cPhysicsComponent::kRoundSquare);
    EXPECT_FLOAT_EQ(copy->GetTargetSize(), 1.5f);
    ASSERT_NE(copy->GetBody(), nullptr);
    EXPECT_EQ(copy->GetBody()->GetType(), b2_dynamicBody);
}

TEST_F(PhysicsTest, AShortSectionNamesTheFieldItStoppedAt)
{
    componenttest::NetworkManagerScope network;
    // Sections cut to whole bytes. The fields not at their defaults decide where each cut falls: the zeros
    // after a cut read as "not the default", whose half float then runs past the end.
    const struct
    {
        float mass, friction, restitution, size;
        size_t bytes;
        const char* line;
    } cases[] = {
        {0, 0, 0, 1, 0, "1493: mPaused OnLoad Error"},
        {0, 0, 0, 1, 1, "1497: collisionMask OnLoad Error"},
        {0, 0, 0, 1, 3, "1500: collisionGroup OnLoad Error"},
        {0, 0, 0, 1, 4, "1503: passingThroughObjects OnLoad Error"},
        {2, 0, 0, 1, 5, "1506: Mass OnLoad Error"},
        {0, 2, 0, 1, 5, "1509: Friction OnLoad Error"},
        {0, 0, 2, 1, 5, "1512: Restitution OnLoad Error"},
        {0, 0, 0, 2, 5, "1515: Size OnLoad Error"},
    };
    for (const auto& c : cases)
    {
        cPhysicsComponent* source = Add<cPhysicsComponent>(NewTransform()->GetEntity());
        source->SetMass(c.mass);
        source->SetFriction(c.friction);
        source->SetRestitution(c.restitution);
        source->SetSize(c.size);
        std::vector<uint8_t> bytes = componenttest::Section(*source);
        bytes.resize(c.bytes);
        zarntest::ClearCapturedLog();
        cPhysicsComponent* copy = Add<cPhysicsComponent>(NewTransform()->GetEntity());
        zarn::StdVectorStream stream(std::as_const(bytes));
        zarn::BitStreamReader reader(stream);
        EXPECT_FALSE(copy->Deserialize(reader)) << c.line;
        EXPECT_EQ(luatest::CountLogged(std::string("source\\game\\components\\PhysicsComponent, ") + c.line), 1u)
            << c.line;
    }

    // The wire's largest half float is a finite number: the body takes it.
    const std::vector<uint8_t> largest = SectionWithMassBits(0x7FFF);
    cPhysicsComponent* copy = Add<cPhysicsComponent>(NewTransform()->GetEntity());
    zarn::StdVectorStream stream(largest);
    zarn::BitStreamReader reader(stream);
    EXPECT_TRUE(copy->Deserialize(reader));
    EXPECT_FLOAT_EQ(copy->GetMass(), 131008.0f);
    mSimulation->GetPhysicsWorld()->Step(1);
    ASSERT_NE(copy->GetBody(), nullptr);
    EXPECT_TRUE(copy->GetBody()->GetPosition().IsValid());
}

TEST_F(PhysicsTest, DebugStringAndOwnershipChangesShowTheFilterAndEndPassingThrough)
{
    componenttest::NetworkManagerScope network;
    cPhysicsComponent* physics = NewBody(0, 0);
    physics->SetCollisionGroup(0x0004);
    physics->SetCollisionMask(0x8011);
    physics->SetMotorVelocity({3, 0, 4});
    physics->SetPassThrough(true);
    StringBuilder text(0);
    physics->GetDebugString(text);
    EXPECT_EQ(std::string(text.GetText()),
              "Collision Group: 4 Mask: 1,16,32768, (ENABLED) Vel: 5.00 Passthrough: Y");

    // Whichever way the entity changes hands, a body passing through is stopped once, with its line.
    const struct
    {
        bool becomesLocal;
        const char* line;
    } cases[] = {
        {true, "[Physics] Entity became local set to pass through objects.  Resetting to disabled."},
        {false, "[Physics] Entity became remote last set to pass through objects.  Resetting to disabled."},
    };
    for (const auto& c : cases)
    {
        physics->SetPassThrough(true);
        zarntest::ClearCapturedLog();
        for (int twice = 0; twice < 2; ++twice)
        {
            if (c.becomesLocal)
                physics->GetEntity()->OnBecameLocal(false);
            else
                physics->GetEntity()->OnBecameRemote(false);
        }
        EXPECT_FALSE(physics->IsPassingThroughObjects()) << c.line;
        EXPECT_EQ(luatest::CountLogged(c.line), 1u);
    }
    physics->SetEnabled(false);
    StringBuilder after(0);
    physics->GetDebugString(after);
    EXPECT_NE(std::string(after.GetText()).find("(DISABLED) Vel: 5.00 Passthrough: N"), std::string::npos);
}

} // namespace
