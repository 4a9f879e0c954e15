// The entity manager under a full population: what a crowded room costs each tick.
//   10,000 entities created from one Lua call, with their wake: under 25 ms
//   retiring and destroying them: under 10 ms
//   no engine heap allocation per entity once the pool blocks exist (counter engine_allocs_per_entity)
//   the update and post-update phases over 10,000 awake entities with four component types: under 0.4 ms a tick
//   100,000 range queries of radius 20 over 10,000 entities on a 1 km square: under 150 ms
//   moving all 10,000 within their cells: under 0.5 ms a tick

#include "game/components/transform_component.h"
#include "simlib/component.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/simulation.h"
#include "support/test_support.h"
#include "systemlib/memory_accounting.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{

constexpr int kPopulation = 10000;

template <uint32_t Id> class Ticker : public cComponent
{
public:
    ZARN_COMPONENT_TYPE("Ticker", Id)
    void Update(float dt) override { mElapsed += dt; }
    void PostUpdate() override { ++mTicks; }

private:
    float mElapsed = 0.0f;
    uint32_t mTicks = 0;
};

using Ticker1 = Ticker<0x101u>;
using Ticker2 = Ticker<0x102u>;
using Ticker3 = Ticker<0x103u>;
using Ticker4 = Ticker<0x104u>;

// A simulation whose scripts make and retire entities in bulk, with wake handlers of the usual shape.
class ScriptedWorld
{
public:
    ScriptedWorld()
    {
        zarn::InitSys();
        zarn::UnmountAll();
        mData.Write("scripts/main.lua", R"lua(
woken = 0
function Start() end
function OnEntityWake(guid) woken = woken + 1 end
function PushEntityEvent(guid, name, data) end
function RemoveEntity(guid) Ents[guid].Entity:Retire() end
function Spawn(n) for i = 1, n do TheSim:CreateEntity() end end
function Collect() collectgarbage() end
function RetireAll()
    for guid, entry in pairs(Ents) do
        entry.Entity:Retire()
        Ents[guid] = nil
    end
end
)lua");
        zarn::MountDirectory(mData.Str().c_str(), nullptr, false);
        mSimulation = std::make_unique<cSimulation>(nullptr);
        mSimulation->Reset();
    }

    ~ScriptedWorld()
    {
        mSimulation.reset();
        zarn::UnmountAll();
    }

    void Call(const char* function, int argument)
    {
        lua_State* L = mSimulation->GetLuaState();
        lua_getglobal(L, function);
        if (argument >= 0)
            lua_pushinteger(L, argument);
        mSimulation->CallLua(argument >= 0 ? 1 : 0, 0);
    }

    void Spawn() { Call("Spawn", kPopulation); }
    void RetireAll() { Call("RetireAll", -1); }
    void Collect() { Call("Collect", -1); }
    cEntityManager& Manager() { return *mSimulation->GetEntityManager(); }

private:
    zarntest::TempDir mData;
    std::unique_ptr<cSimulation> mSimulation;
};

void BM_CreateAndWakeFromOneLuaCall(benchmark::State& state)
{
    ScriptedWorld world;
    // One round grows the pools, the vectors and the Lua tables to their working size.
    world.Spawn();
    world.Manager().PostUpdate();
    world.RetireAll();
    world.Manager().PostUpdate();
    world.Collect();
    int64_t allocations = 0;
    for (auto _ : state)
    {
        const int64_t before = GetLiveAllocationCount();
        world.Spawn();
        world.Manager().PostUpdate();
        allocations = GetLiveAllocationCount() - before;
        state.PauseTiming();
        world.RetireAll();
        world.Manager().PostUpdate();
        world.Collect();
        state.ResumeTiming();
    }
    // What remains per entity is the scripts' own: the userdata and the entity's table in Ents.
    state.counters["lua_allocs_per_entity"] = double(allocations) / kPopulation;
}
BENCHMARK(BM_CreateAndWakeFromOneLuaCall)->Unit(benchmark::kMillisecond);

void BM_RetireAndDestroyFromOneLuaCall(benchmark::State& state)
{
    ScriptedWorld world;
    for (auto _ : state)
    {
        state.PauseTiming();
        world.Collect();
        world.Spawn();
        world.Manager().PostUpdate();
        state.ResumeTiming();
        world.RetireAll();
        world.Manager().PostUpdate();
    }
}
BENCHMARK(BM_RetireAndDestroyFromOneLuaCall)->Unit(benchmark::kMillisecond);

// A manager with four component types in the update and post phases.
class Population
{
public:
    Population()
    {
        ComponentFactory& factory = mManager.GetComponentFactory();
        factory.RegisterPool<Ticker1>(256);
        factory.RegisterPool<Ticker2>(256);
        factory.RegisterPool<Ticker3>(256);
        factory.RegisterPool<Ticker4>(256);
        factory.RegisterPool<cTransformComponent>(256);
        for (uint32_t id :
             {Ticker1::ComponentID(), Ticker2::ComponentID(), Ticker3::ComponentID(), Ticker4::ComponentID()})
        {
            mManager.RegisterUpdate(id, true);
            mManager.RegisterPostUpdate(id, true);
        }
        mManager.CreateUpdateList(cTransformComponent::ComponentID());
    }

    cEntity* Create()
    {
        cEntity* entity = mManager.CreateEntity();
        mManager.GetOrCreateComponent<Ticker1>(entity);
        mManager.GetOrCreateComponent<Ticker2>(entity);
        mManager.GetOrCreateComponent<Ticker3>(entity);
        mManager.GetOrCreateComponent<Ticker4>(entity);
        return entity;
    }

    cEntityManager& Manager() { return mManager; }

private:
    cEntityManager mManager{nullptr, nullptr};
};

void BM_EngineCreateWakeAndDestroy(benchmark::State& state)
{
    Population population;
    std::vector<cEntity*> entities;
    entities.reserve(kPopulation);
    int64_t allocations = 0;
    for (auto _ : state)
    {
        const int64_t before = GetLiveAllocationCount();
        for (int i = 0; i < kPopulation; ++i)
            entities.push_back(population.Create());
        population.Manager().PostUpdate();
        allocations = GetLiveAllocationCount() - before;
        for (cEntity* entity : entities)
            entity->Retire();
        population.Manager().PostUpdate();
        entities.clear();
    }
    // From the second round on this is 0.
    state.counters["engine_allocs_per_entity"] = double(allocations) / kPopulation;
}
BENCHMARK(BM_EngineCreateWakeAndDestroy)->Unit(benchmark::kMillisecond);

void BM_UpdateAndPostUpdatePhases(benchmark::State& state)
{
    Population population;
    for (int i = 0; i < kPopulation; ++i)
        population.Create();
    population.Manager().PostUpdate();
    for (auto _ : state)
    {
        population.Manager().Update(1.0f / 60.0f);
        population.Manager().PostUpdate();
    }
}
BENCHMARK(BM_UpdateAndPostUpdatePhases)->Unit(benchmark::kMicrosecond);

// 10,000 entities with transforms scattered over a square kilometre.
std::vector<cTransformComponent*> Scatter(Population& population, std::mt19937& random)
{
    std::uniform_real_distribution<float> coordinate(0.0f, 1000.0f);
    std::vector<cTransformComponent*> transforms;
    for (int i = 0; i < kPopulation; ++i)
    {
        cEntity* entity = population.Manager().CreateEntity();
        cTransformComponent* transform = population.Manager().GetOrCreateComponent<cTransformComponent>(entity);
        transform->SetPosition(coordinate(random), 0.0f, coordinate(random));
        transforms.push_back(transform);
    }
    population.Manager().PostUpdate();
    return transforms;
}

void BM_RangeQueries(benchmark::State& state)
{
    Population population;
    std::mt19937 random(7);
    Scatter(population, random);
    std::uniform_real_distribution<float> coordinate(0.0f, 1000.0f);
    std::vector<zarn::Vector3> centres;
    for (int i = 0; i < 100000; ++i)
        centres.push_back({coordinate(random), 0.0f, coordinate(random)});
    std::vector<cEntity*> found;
    found.reserve(64);
    size_t hits = 0;
    for (auto _ : state)
    {
        hits = 0;
        for (const zarn::Vector3& centre : centres)
        {
            found.clear();
            population.Manager().FindEntitiesInRange(centre, nullptr, nullptr, nullptr, 20.0f, found);
            hits += found.size();
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits_per_query"] = double(hits) / double(centres.size());
}
BENCHMARK(BM_RangeQueries)->Unit(benchmark::kMillisecond);

void BM_MoveWithinCells(benchmark::State& state)
{
    Population population;
    std::mt19937 random(11);
    std::vector<cTransformComponent*> transforms = Scatter(population, random);
    // Each entity goes back and forth by a hundredth of a unit around the middle of its cell.
    std::vector<zarn::Vector3> homes;
    for (cTransformComponent* transform : transforms)
    {
        const zarn::Vector3 p = transform->GetWorldPosition();
        const zarn::Vector3 home{std::floor(p.x / 16.0f) * 16.0f + 8.0f, 0.0f, std::floor(p.z / 16.0f) * 16.0f + 8.0f};
        transform->SetPosition(home.x, home.y, home.z);
        homes.push_back(home);
    }
    float offset = 0.01f;
    for (auto _ : state)
    {
        for (size_t i = 0; i < transforms.size(); ++i)
            transforms[i]->SetPosition(homes[i].x + offset, 0.0f, homes[i].z - offset);
        offset = -offset;
    }
}
BENCHMARK(BM_MoveWithinCells)->Unit(benchmark::kMicrosecond);

} // namespace
