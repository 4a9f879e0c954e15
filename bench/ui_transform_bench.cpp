// The UITransform component's layout: one update of an anchored, proportionally scaled transform against the
// bare T x R x S product, inverse and window-rectangle work it stands on, and the relayout of a panel with
// 1,000 child transforms that a window resize sets off. No figures are asked for; these are for the note.

#include "game/components/ui_transform_component.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"

#include <benchmark/benchmark.h>

namespace
{

class Population
{
public:
    Population()
    {
        mManager.GetComponentFactory().RegisterPool<cUITransformComponent>(1024);
        mManager.CreateUpdateList(cUITransformComponent::ComponentID());
    }

    cUITransformComponent* Create(cEntity* parent = nullptr)
    {
        cEntity* entity = mManager.CreateEntity();
        if (parent != nullptr)
            entity->SetParent(parent, -1);
        return mManager.GetOrCreateComponent<cUITransformComponent>(entity);
    }

private:
    cEntityManager mManager{nullptr, nullptr};
};

void BM_BareLayoutMatrixWork(benchmark::State& state)
{
    float degrees = 0.0f;
    for (auto _ : state)
    {
        degrees += 1.0f;
        zarn::Matrix4 t;
        zarn::Matrix4 r;
        zarn::Matrix4 s;
        zarn::Matrix4::MakeTranslationXYZ(t, 640.0f + 10.0f, 360.0f + 20.0f, 0.0f);
        zarn::Matrix4::MakeRotationZ(r, degrees);
        zarn::Matrix4::MakeScaleXYZ(s, 1.5f, 1.5f, 1.0f);
        zarn::Matrix4 local;
        zarn::Matrix4::Multiply(local, t, r);
        zarn::Matrix4::Multiply(local, local, s);
        zarn::Matrix4 inverse;
        zarn::Matrix4::Inverse(inverse, local);
        benchmark::DoNotOptimize(local);
        benchmark::DoNotOptimize(inverse);
    }
}
BENCHMARK(BM_BareLayoutMatrixWork);

void BM_UpdateOfAnAnchoredScaledTransform(benchmark::State& state)
{
    Population population;
    cUITransformComponent* t = population.Create();
    t->SetHAnchor(cUITransformComponent::kAnchorCentre);
    t->SetVAnchor(cUITransformComponent::kAnchorCentre);
    t->SetScaleMode(cUITransformComponent::ScaleMode_Proportional);
    t->SetScissor(-50, -50, 100, 100);
    float degrees = 0.0f;
    for (auto _ : state)
    {
        degrees += 1.0f;
        t->SetRotation(degrees);
        benchmark::DoNotOptimize(t->GetWorldMatrix());
    }
}
BENCHMARK(BM_UpdateOfAnAnchoredScaledTransform);

void BM_RelayoutOfAPanelWithChildren(benchmark::State& state)
{
    Population population;
    cUITransformComponent* panel = population.Create();
    for (int64_t i = 0; i < state.range(0); ++i)
        population.Create(panel->GetEntity())->SetPosition(float(i % 40) * 10.0f, float(i / 40) * 10.0f);
    for (auto _ : state)
        panel->UpdateTransform();
    state.SetItemsProcessed(state.iterations() * (state.range(0) + 1));
}
BENCHMARK(BM_RelayoutOfAPanelWithChildren)->Arg(1000);

} // namespace
