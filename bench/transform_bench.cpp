// The Transform component's rebuilds, against the bare matrix work they stand on.
//   UpdateTransform of a child: within 2 times the bare T x S x R product, inverse and parent product done with
//   the math library (BM_BareMatrixWork), and at least 5,000 a millisecond
//   moving a root with 1,000 descendants: under 0.3 ms
//   ReapplyRotation over 10,000 Transforms: under 3 ms

#include "game/components/transform_component.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

class Population
{
public:
    Population()
    {
        mManager.GetComponentFactory().RegisterPool<cTransformComponent>(1024);
        mManager.CreateUpdateList(cTransformComponent::ComponentID());
    }

    cTransformComponent* Create(cEntity* parent = nullptr)
    {
        cEntity* entity = mManager.CreateEntity();
        if (parent != nullptr)
            entity->SetParent(parent, -1);
        return mManager.GetOrCreateComponent<cTransformComponent>(entity);
    }

private:
    cEntityManager mManager{nullptr, nullptr};
};

void BM_BareMatrixWork(benchmark::State& state)
{
    zarn::Matrix4 parentWorld;
    zarn::Matrix4::MakeTranslationXYZ(parentWorld, 10, 0, 0);
    zarn::Matrix4 parentInverse;
    zarn::Matrix4::Inverse(parentInverse, parentWorld);
    float degrees = 0.0f;
    for (auto _ : state)
    {
        degrees += 1.0f;
        zarn::Matrix4 t;
        zarn::Matrix4 s;
        zarn::Matrix4 r;
        zarn::Matrix4::MakeTranslationXYZ(t, 1, 2, 3);
        zarn::Matrix4::MakeScaleXYZ(s, 2, 2, 2);
        zarn::Matrix4::MakeRotationY(r, degrees);
        zarn::Matrix4 local;
        zarn::Matrix4::Multiply(local, t, s);
        zarn::Matrix4::Multiply(local, local, r);
        zarn::Matrix4 inverse;
        zarn::Matrix4::Inverse(inverse, local);
        zarn::Matrix4 world;
        zarn::Matrix4 inverseWorld;
        zarn::Matrix4::Multiply(world, parentWorld, local);
        zarn::Matrix4::Multiply(inverseWorld, inverse, parentInverse);
        benchmark::DoNotOptimize(world);
        benchmark::DoNotOptimize(inverseWorld);
    }
}
BENCHMARK(BM_BareMatrixWork);

void BM_UpdateTransformOfAChild(benchmark::State& state)
{
    Population population;
    cTransformComponent* parent = population.Create();
    parent->SetLocalPosition(10, 0, 0);
    cTransformComponent* child = population.Create(parent->GetEntity());
    child->SetLocalPosition(1, 2, 3);
    child->SetScale(2, 2, 2);
    float degrees = 0.0f;
    for (auto _ : state)
    {
        degrees += 1.0f;
        // SetRotation of NoFaced stores the rotation and rebuilds: the rebuild is what is measured.
        child->SetRotation(degrees, false);
        benchmark::DoNotOptimize(child->GetWorld());
    }
}
BENCHMARK(BM_UpdateTransformOfAChild);

void BM_MoveARootWithAThousandDescendants(benchmark::State& state)
{
    Population population;
    cTransformComponent* root = population.Create();
    // Ten chains of a hundred: depth as well as breadth.
    for (int chain = 0; chain < 10; ++chain)
    {
        cEntity* parent = root->GetEntity();
        for (int i = 0; i < 100; ++i)
        {
            cTransformComponent* link = population.Create(parent);
            link->SetLocalPosition(1, 0, 0);
            parent = link->GetEntity();
        }
    }
    float x = 0.0f;
    for (auto _ : state)
    {
        x += 1.0f;
        root->SetLocalPosition(x, 0, 0);
    }
}
BENCHMARK(BM_MoveARootWithAThousandDescendants)->Unit(benchmark::kMicrosecond);

void BM_ReapplyRotationOverTenThousand(benchmark::State& state)
{
    Population population;
    std::vector<cTransformComponent*> transforms;
    const FacingMode modes[] = {TwoFaced, FourFaced, DiagonalFaced, SixFaced, EightFaced, NoFaced};
    for (int i = 0; i < 10000; ++i)
    {
        cTransformComponent* transform = population.Create();
        transform->SetFacingMode(modes[i % 6]);
        transform->SetRotation(float(i % 360), false);
        transforms.push_back(transform);
    }
    for (auto _ : state)
        for (cTransformComponent* transform : transforms)
            transform->ReapplyRotation();
}
BENCHMARK(BM_ReapplyRotationOverTenThousand)->Unit(benchmark::kMillisecond);

} // namespace
