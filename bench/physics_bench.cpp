// The physics world's step and wall rebuild, and the hit-box query, against what they stand on.
//   Step(1) with the copy back: within 1.7 times a bare b2World::Step of the same bodies in the same run
//     (BM_BareWorldStep), with 1,000 and 4,000 awake circles
//   a wall rebuild of 10,000 segments: under 10 ms
//   a radius-4 hit-box query among 10,000 entities: under 10 us

#include "game/components/hitbox_component.h"
#include "game/components/physics_component.h"
#include "game/components/physics_world.h"
#include "game/components/transform_component.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/simulation.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <memory>
#include <vector>

namespace
{

constexpr float kSpacing = 3.0f;

// A simulation with the components the benchmarks place; no scripts run.
class Population
{
public:
    Population()
    {
        mSimulation = std::make_unique<cSimulation>(nullptr);
        ComponentFactory& factory = Manager().GetComponentFactory();
        factory.RegisterPool<cTransformComponent>(1024);
        factory.RegisterPool<cPhysicsComponent>(1024);
        factory.RegisterPool<cHitBoxComponent>(1024);
        for (uint32_t id : {cTransformComponent::ComponentID(), cPhysicsComponent::ComponentID(),
                            cHitBoxComponent::ComponentID()})
            Manager().CreateUpdateList(id);
    }

    cEntityManager& Manager() { return *mSimulation->GetEntityManager(); }
    PhysicsWorld& World() { return *mSimulation->GetPhysicsWorld(); }

    cEntity* Place(float x, float z)
    {
        cEntity* entity = Manager().CreateEntity();
        Manager().GetOrCreateComponent<cTransformComponent>(entity)->SetLocalPosition(x, 0, z);
        return entity;
    }

    // Circles on a grid, apart from each other, all moving so that none sleeps.
    void AddMovingCircles(int count)
    {
        const int side = 64;
        for (int i = 0; i < count; ++i)
        {
            cPhysicsComponent* physics =
                Manager().GetOrCreateComponent<cPhysicsComponent>(Place(float(i % side) * kSpacing,
                                                                         float(i / side) * kSpacing));
            physics->SetMass(1);
            physics->SetDamping(0);
            physics->SetCollisionMask(1);
            physics->SetShape(cPhysicsComponent::kCircle, 0.5f);
            physics->SetMotorVelocity({1, 0, 0.5f});
        }
    }

private:
    std::unique_ptr<cSimulation> mSimulation;
};

// The same circles straight in a Box2D world of their own.
void BM_BareWorldStep(benchmark::State& state)
{
    b2World world(b2Vec2(0.0f, 0.0f));
    const int side = 64;
    for (int i = 0; i < int(state.range(0)); ++i)
    {
        b2BodyDef definition;
        definition.type = b2_dynamicBody;
        definition.fixedRotation = true;
        definition.position.Set(float(i % side) * kSpacing, float(i / side) * kSpacing);
        definition.linearVelocity.Set(1.0f, 0.5f);
        b2Body* body = world.CreateBody(&definition);
        b2CircleShape circle;
        circle.m_radius = 0.5f;
        body->CreateFixture(&circle, 1.0f);
    }
    for (auto _ : state)
        world.Step(PhysicsWorld::kStepSeconds, PhysicsWorld::kVelocityIterations, PhysicsWorld::kPositionIterations);
}
BENCHMARK(BM_BareWorldStep)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

void BM_StepWithCopyBack(benchmark::State& state)
{
    Population population;
    population.AddMovingCircles(int(state.range(0)));
    for (auto _ : state)
        population.World().Step(1);
}
BENCHMARK(BM_StepWithCopyBack)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

void BM_WallRebuildOfTenThousandSegments(benchmark::State& state)
{
    Population population;
    // A zigzag wall, each segment starting where the last one ended.
    std::vector<zarn::Vector2> points;
    for (int i = 0; i < 10000; ++i)
    {
        points.push_back({float(i), float(i % 2)});
        points.push_back({float(i + 1), float((i + 1) % 2)});
    }
    cEntity* map = population.Place(0, 0);
    for (auto _ : state)
    {
        population.World().SetCollisionEdges(points, 0x0010, map);
        // The game steps between rebuilds, and the step files the new walls in the broad phase; unstepped,
        // each wall destroyed would search the broad phase's list of walls not yet filed.
        state.PauseTiming();
        population.World().Step(1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WallRebuildOfTenThousandSegments)->Unit(benchmark::kMillisecond);

void BM_HitBoxQueryAmongTenThousand(benchmark::State& state)
{
    Population population;
    std::vector<cHitBoxComponent*> hitBoxes;
    for (int i = 0; i < 10000; ++i)
    {
        cHitBoxComponent* hitBox =
            population.Manager().GetOrCreateComponent<cHitBoxComponent>(population.Place(float(i % 100) * 2.0f,
                                                                                          float(i / 100) * 2.0f));
        hitBox->SetShape(cHitBoxComponent::kCircle, 0.5f);
        hitBox->SetHitGroup(1);
        hitBox->SetHitFlags(1);
        hitBoxes.push_back(hitBox);
    }
    // Wakes the entities, which files them in the spatial grid.
    population.Manager().PostUpdate();
    cHitBoxComponent* querier = hitBoxes[5050];
    std::vector<HitBoxResult> results;
    results.reserve(16);
    size_t found = 0;
    for (auto _ : state)
    {
        results.clear();
        querier->FindHitBoxesInCircle(100.0f, 100.0f, 4.0f, 1.0f, results);
        found = results.size();
    }
    state.counters["found"] = double(found);
}
BENCHMARK(BM_HitBoxQueryAmongTenThousand)->Unit(benchmark::kMicrosecond);

} // namespace
