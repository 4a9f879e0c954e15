// The physics world: walls with their ghost vertices, the walkable area, the step with the copy back, and the
// report of contacts to the scripts once the step is done.

#include "component_test_support.h"

#include "game/components/physics_world.h"
#include "systemlib/memory_accounting.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using componenttest::ComponentTest;

struct Edge
{
    b2Vec2 ghostBefore, start, end, ghostAfter;
};

std::vector<Edge> WallEdges(const PhysicsWorld& world)
{
    std::vector<Edge> edges;
    const b2Body* wall = world.GetWallBody();
    if (wall == nullptr)
        return edges;
    for (const b2Fixture* fixture = wall->GetFixtureList(); fixture != nullptr; fixture = fixture->GetNext())
    {
        const auto* edge = static_cast<const b2EdgeShape*>(fixture->GetShape());
        EXPECT_TRUE(edge->m_oneSided);
        EXPECT_EQ(fixture->GetFilterData().categoryBits, 0x0010);
        EXPECT_EQ(fixture->GetFilterData().maskBits, 0xFFFF);
        edges.push_back({edge->m_vertex0, edge->m_vertex1, edge->m_vertex2, edge->m_vertex3});
    }
    // Box2D lists the newest fixture first.
    std::reverse(edges.begin(), edges.end());
    return edges;
}

bool Same(const b2Vec2& a, const b2Vec2& b)
{
    return a.x == b.x && a.y == b.y;
}

class PhysicsWorldTest : public ComponentTest
{
protected:
    PhysicsWorld& World() { return *mSimulation->GetPhysicsWorld(); }
};

TEST_F(PhysicsWorldTest, EdgeListsMakeOneSidedWallsWithTheirNeighboursAsGhostVertices)
{
    cEntity* map = NewEntity();
    World().SetCollisionEdges({{0, 0}, {10, 0}, {10, 0}, {10, 10}}, 0x0010, map);
    std::vector<Edge> edges = WallEdges(World());
    ASSERT_EQ(edges.size(), 2u);
    // Where the two meet each sees the other's far end; the open ends see themselves.
    EXPECT_TRUE(Same(edges[0].ghostBefore, {0, 0}));
    EXPECT_TRUE(Same(edges[0].ghostAfter, {10, 10}));
    EXPECT_TRUE(Same(edges[1].ghostBefore, {0, 0}));
    EXPECT_TRUE(Same(edges[1].ghostAfter, {10, 10}));
    EXPECT_EQ(PhysicsBodyData::GetEntity(PhysicsBodyData::Of(World().GetWallBody())), map);
    EXPECT_EQ(PhysicsBodyData::GetComponent(PhysicsBodyData::Of(World().GetWallBody())), nullptr);

    // An odd last point is left out; the walls are rebuilt, not added to.
    World().SetCollisionEdges({{0, 0}, {5, 0}, {7, 7}}, 0x0010, map);
    edges = WallEdges(World());
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_TRUE(Same(edges[0].start, {0, 0}));
    EXPECT_TRUE(Same(edges[0].end, {5, 0}));
}

TEST_F(PhysicsWorldTest, LoopsCloseAndLeaveTheWalkableAreaAlone)
{
    World().SetCollisionEdges({{0, 0}, {4, 0}, {4, 0}, {4, 4}, {4, 4}, {0, 4}, {0, 4}, {0, 0}}, 0x0010, nullptr);
    const PhysicsWorld::Bounds before = World().GetWalkableBounds();
    EXPECT_EQ(before.maxX, 4.0f);
    EXPECT_TRUE(World().IsWalkableAt(2, 2));

    World().SetCollisionLoop({{0, 0}, {10, 0}, {10, 10}}, 0x0010, nullptr);
    const std::vector<Edge> edges = WallEdges(World());
    ASSERT_EQ(edges.size(), 3u);
    EXPECT_TRUE(Same(edges[0].start, {0, 0}) && Same(edges[0].end, {10, 0}));
    EXPECT_TRUE(Same(edges[1].start, {10, 0}) && Same(edges[1].end, {10, 10}));
    EXPECT_TRUE(Same(edges[2].start, {10, 10}) && Same(edges[2].end, {0, 0}));
    // Each edge's ghosts are its neighbours round the loop.
    EXPECT_TRUE(Same(edges[0].ghostBefore, {10, 10}));
    EXPECT_TRUE(Same(edges[0].ghostAfter, {10, 10}));
    EXPECT_EQ(World().GetWalkableBounds().maxX, 4.0f);
    EXPECT_TRUE(World().IsWalkableAt(2, 2));
    EXPECT_FALSE(World().IsWalkableAt(6, 2));
}

TEST_F(PhysicsWorldTest, TheWalkableAreaStartsEmpty)
{
    EXPECT_FALSE(World().IsWalkableAt(0, 0));
    EXPECT_EQ(World().GetWalkableBounds().minX, 3.4028235e38f);
    EXPECT_EQ(World().GetWalkableBounds().maxZ, -3.4028235e38f);
    World().SetCollisionEdges({{0, 0}, {4, 0}, {4, 0}, {4, 4}, {4, 4}, {0, 4}, {0, 4}, {0, 0}}, 0x0010, nullptr);
    zarn::Vector2 closest;
    EXPECT_FLOAT_EQ(World().FindClosestPointOnWalkableBoundary(1, 2, closest), 1.0f);
    EXPECT_EQ(closest, zarn::Vector2(0, 2));
    // No number that is not finite reaches Box2D.
    World().SetCollisionEdges({{0, 0}, {NAN, 0}}, 0x0010, nullptr);
    EXPECT_EQ(WallEdges(World()).size(), 4u);
}

TEST_F(PhysicsWorldTest, StepsOfNoneOrFewerStepAndCopyNothing)
{
    cTransformComponent* transform = NewTransform();
    cPhysicsComponent* physics = Add<cPhysicsComponent>(transform->GetEntity());
    physics->SetMass(1);
    physics->SetDamping(0);
    physics->SetShape(cPhysicsComponent::kCircle, 0.5f);
    physics->SetVelocity({6, 0, 0});
    for (int n : {0, -3})
    {
        World().Step(n);
        EXPECT_EQ(transform->GetCachedWorldPosition(), zarn::Vector3(0, 0, 0)) << n;
    }
    World().Step(2);
    EXPECT_NEAR(transform->GetCachedWorldPosition().x, 0.2f, 1e-4f);
}

// Box2D's own timers read no clock: its profile of a step over hundreds of islands, which would take it well
// over a microsecond, reads zero in every field.
TEST_F(PhysicsWorldTest, TheStepTimesNothing)
{
    for (int i = 0; i < 300; ++i)
    {
        cTransformComponent* transform = NewTransform();
        transform->SetWorldPosition(float(i % 20) * 3.0f, 0.0f, float(i / 20) * 3.0f);
        cPhysicsComponent* physics = Add<cPhysicsComponent>(transform->GetEntity());
        physics->SetMass(1);
        physics->SetShape(cPhysicsComponent::kCircle, 0.5f);
        physics->SetVelocity({1, 0, 2});
    }
    for (int step = 0; step < 3; ++step)
        World().Step(1);
    const b2Profile& profile = World().GetWorld().GetProfile();
    for (float time : {profile.step, profile.collide, profile.solve, profile.solveInit, profile.solveVelocity,
                       profile.solvePosition, profile.broadphase, profile.solveTOI})
        EXPECT_EQ(time, 0.0f);
}

// Bodies moving step after step are copied back to their transforms without an allocation of the world's own
// once the first steps have run.
TEST_F(PhysicsWorldTest, StepsCopyMovingBodiesBackWithoutAllocating)
{
    std::vector<cTransformComponent*> transforms;
    for (int i = 0; i < 40; ++i)
    {
        cTransformComponent* transform = NewTransform();
        transform->SetWorldPosition(float(i) * 3.0f, 0.0f, 0.0f);
        cPhysicsComponent* physics = Add<cPhysicsComponent>(transform->GetEntity());
        physics->SetMass(1);
        physics->SetDamping(0);
        physics->SetShape(cPhysicsComponent::kCircle, 0.5f);
        physics->SetVelocity({0, 0, 6});
        transforms.push_back(transform);
    }
    World().Step(1);
    World().Step(1);
    const int64_t before = GetAllocationCount();
    for (int step = 0; step < 10; ++step)
        World().Step(1);
    EXPECT_EQ(GetAllocationCount() - before, 0);
    for (cTransformComponent* transform : transforms)
        EXPECT_NEAR(transform->GetCachedWorldPosition().z, 1.2f, 1e-3f);
}

// Every kind of component in a list longer than the step looks ahead along: a moving body lands in its
// transform exactly where Box2D put it, a child without a body is carried by its parent, and a disabled body or a
// component without one leaves its transform where it stood. The first and last few are checked as closely as the
// middle ones.
TEST_F(PhysicsWorldTest, EachComponentOfALongListIsCopiedBackFromItsOwnBody)
{
    enum Kind
    {
        Moving,
        MovingWithChild,
        Disabled,
        NoBody,
        kKinds,
    };
    struct Placed
    {
        Kind kind;
        cTransformComponent* transform;
        cPhysicsComponent* physics;
        cTransformComponent* child;
        zarn::Vector3 start;
    };
    std::vector<Placed> placed;
    for (int i = 0; i < 45; ++i)
    {
        const Kind kind = Kind(i % kKinds);
        cTransformComponent* transform = NewTransform();
        const zarn::Vector3 start{float(i) * 3.0f, 0.0f, float(i % 7)};
        transform->SetWorldPosition(start.x, start.y, start.z);
        cPhysicsComponent* physics = Add<cPhysicsComponent>(transform->GetEntity());
        physics->SetMass(1);
        physics->SetDamping(0);
        if (kind != NoBody)
            physics->SetShape(cPhysicsComponent::kCircle, 0.5f);
        physics->SetVelocity({1.5f + float(i) * 0.25f, 0, 6.0f - float(i) * 0.1f});
        if (kind == Disabled)
            physics->SetEnabled(false);
        cTransformComponent* child = nullptr;
        if (kind == MovingWithChild)
        {
            child = NewTransform();
            child->GetEntity()->SetParent(transform->GetEntity(), -1);
            child->SetLocalPosition(0.5f, 1.0f, -0.25f);
        }
        placed.push_back({kind, transform, physics, child, start});
    }
    for (int step = 0; step < 3; ++step)
        World().Step(1);
    for (size_t i = 0; i < placed.size(); ++i)
    {
        const Placed& p = placed[i];
        const zarn::Vector3 at = p.transform->GetCachedWorldPosition();
        if (p.kind == Disabled || p.kind == NoBody)
        {
            EXPECT_EQ(at, p.start) << i;
            continue;
        }
        const b2Vec2 body = p.physics->GetBody()->GetPosition();
        EXPECT_EQ(at, zarn::Vector3(body.x, 0.0f, body.y)) << i;
        EXPECT_NE(at, p.start) << i;
        if (p.child != nullptr)
        {
            EXPECT_EQ(p.child->GetCachedWorldPosition(), zarn::Vector3(body.x + 0.5f, 1.0f, body.y - 0.25f)) << i;
        }
    }
}

} // namespace
