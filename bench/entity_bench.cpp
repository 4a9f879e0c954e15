// The entity manager under a full population: what a crowded room costs each tick, and how the costs grow
// with the population. The scaled benchmarks take the population as their argument (1k, 10k, 100k, 300k)
// and report the cost per entity or per query ("ns_per_entity", "ns_per_query") and its ratio to the same
// work on a reference population timed in the same run ("ratio"), so that the ratio holds on a busy machine.
// Their times are the thread's processor time.
//   10,000 entities created from one Lua call, with their wake: under 25 ms
//   retiring and destroying them: under 10 ms
//   no engine heap allocation per entity once the pool blocks exist (counter engine_allocs_per_entity)
//   the update and post-update phases over 10,000 awake entities with four component types: under 0.4 ms a
//     tick; per entity at 100k and 300k within 2 times that at 1k
//   engine create + wake + destroy, and create + wake from one Lua call: per entity at 300k within 1.5 times
//     that at 1k
//   8 retirements and 8 creations a tick: under 50 us at 300k
//   filling a world at 10,000 entities per square km: per entity flat within 1.5 times from 10k to 300k
//   range queries of radius 20 at that density (about 12 hits): per query at 300k within 2 times that at 1k
//   100,000 range queries of radius 20 over 10,000 entities on a 1 km square: under 150 ms
//   moving all 10,000 within their cells: under 0.5 ms a tick; with their world nodes placed again in the
//     world root's cells at the next collection, under 0.5 ms together and without an allocation

#include "game/components/transform_component.h"
#include "game/render/partitioned_scene_graph_node.h"
#include "simlib/component.h"
#include "simlib/entity.h"
#include "simlib/entity_host.h"
#include "simlib/entity_manager.h"
#include "simlib/lua_allocator.h"
#include "simlib/simulation.h"
#include "support/test_support.h"
#include "systemlib/memory_accounting.h"
#include "thread_clock.h"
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
constexpr int kSmallPopulation = 1000;
// Entities per square metre in the scaled spatial benchmarks: 10,000 per square km.
constexpr float kDensity = 0.01f;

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

// The processor time of the measured work (reported as the benchmark's own time) and of the reference work,
// each with the units (entities, queries) it covered.
class Ratio
{
public:
    template <class Work> void TimeSubject(Work&& work, double units)
    {
        mSubject += Time(work);
        mSubjectUnits += units;
    }
    template <class Work> void TimeReference(Work&& work, double units)
    {
        mReference += Time(work);
        mReferenceUnits += units;
    }
    double SubjectSeconds() const { return mLastSubject; }

    void Report(benchmark::State& state, const char* perUnit) const
    {
        const double subject = mSubjectUnits > 0 ? mSubject / mSubjectUnits : 0.0;
        const double reference = mReferenceUnits > 0 ? mReference / mReferenceUnits : 0.0;
        state.counters[perUnit] = subject * 1e9;
        state.counters["ref_ns"] = reference * 1e9;
        state.counters["ratio"] = reference > 0 ? subject / reference : 0.0;
    }

private:
    template <class Work> double Time(Work& work)
    {
        const double start = ThreadSeconds();
        work();
        const double seconds = ThreadSeconds() - start;
        mLastSubject = seconds;
        return seconds;
    }

    double mSubject = 0.0;
    double mSubjectUnits = 0.0;
    double mReference = 0.0;
    double mReferenceUnits = 0.0;
    double mLastSubject = 0.0;
};

void ScaleArguments(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(1000)->Arg(10000)->Arg(100000)->Arg(300000)->UseManualTime();
}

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

    void Spawn(int count) { Call("Spawn", count); }
    void RetireAll() { Call("RetireAll", -1); }
    void Collect() { Call("Collect", -1); }
    cEntityManager& Manager() { return *mSimulation->GetEntityManager(); }

    void SpawnAndWake(int count)
    {
        Spawn(count);
        Manager().PostUpdate();
    }
    void RetireAndCollect()
    {
        RetireAll();
        Manager().PostUpdate();
        Collect();
    }

private:
    zarntest::TempDir mData;
    std::unique_ptr<cSimulation> mSimulation;
};

void BM_CreateAndWakeFromOneLuaCall(benchmark::State& state)
{
    const int count = int(state.range(0));
    ScriptedWorld world;
    ScriptedWorld reference;
    // One round grows the pools, the vectors and the Lua tables to their working size.
    world.SpawnAndWake(count);
    world.RetireAndCollect();
    reference.SpawnAndWake(kSmallPopulation);
    reference.RetireAndCollect();
    int64_t allocations = 0;
    int64_t luaBytes = 0;
    Ratio ratio;
    for (auto _ : state)
    {
        const int64_t before = GetLiveAllocationCount();
        const int64_t luaBefore = GetLuaBytesInUse();
        ratio.TimeSubject([&] { world.SpawnAndWake(count); }, count);
        allocations = GetLiveAllocationCount() - before;
        luaBytes = GetLuaBytesInUse() - luaBefore;
        state.SetIterationTime(ratio.SubjectSeconds());
        world.RetireAndCollect();
        // The same number of entities in rounds of the small population.
        for (int done = 0; done < count; done += kSmallPopulation)
        {
            ratio.TimeReference([&] { reference.SpawnAndWake(kSmallPopulation); }, kSmallPopulation);
            reference.RetireAndCollect();
        }
    }
    // What the scripts keep per entity (its userdata and its table in Ents) lies in the simulation's pool of
    // small Lua blocks: none of it is left on the heap one object at a time, and its bytes are counted apart.
    state.counters["heap_allocs_per_entity"] = double(allocations) / count;
    state.counters["lua_bytes_per_entity"] = double(luaBytes) / count;
    ratio.Report(state, "ns_per_entity");
}
BENCHMARK(BM_CreateAndWakeFromOneLuaCall)->Apply(ScaleArguments)->Unit(benchmark::kMillisecond);

void BM_RetireAndDestroyFromOneLuaCall(benchmark::State& state)
{
    ScriptedWorld world;
    for (auto _ : state)
    {
        state.PauseTiming();
        world.Collect();
        world.SpawnAndWake(kPopulation);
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
    explicit Population(IEntityHost* host = nullptr) : mManager(nullptr, host)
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

    void Fill(int count)
    {
        for (int i = 0; i < count; ++i)
            Create();
        mManager.PostUpdate();
    }

    // The pending pass alone: no list is registered in the wall phase.
    void ProcessPending() { mManager.WallUpdate(1.0f / 60.0f); }

    void Tick()
    {
        mManager.Update(1.0f / 60.0f);
        mManager.PostUpdate();
    }

    cEntityManager& Manager() { return mManager; }

private:
    cEntityManager mManager;
};

// Creates count entities with their four components, wakes them, retires them all and destroys them.
void CreateWakeAndDestroy(Population& population, std::vector<cEntity*>& entities, int count)
{
    for (int i = 0; i < count; ++i)
        entities.push_back(population.Create());
    population.ProcessPending();
    for (cEntity* entity : entities)
        entity->Retire();
    population.ProcessPending();
    entities.clear();
}

void BM_EngineCreateWakeAndDestroy(benchmark::State& state)
{
    const int count = int(state.range(0));
    Population population;
    Population reference;
    std::vector<cEntity*> entities;
    entities.reserve(count);
    // The first round makes the pool blocks; from then on nothing is allocated.
    CreateWakeAndDestroy(population, entities, count);
    CreateWakeAndDestroy(reference, entities, kSmallPopulation);
    int64_t allocations = 0;
    Ratio ratio;
    for (auto _ : state)
    {
        const int64_t before = GetLiveAllocationCount();
        ratio.TimeSubject([&] { CreateWakeAndDestroy(population, entities, count); }, count);
        allocations = GetLiveAllocationCount() - before;
        state.SetIterationTime(ratio.SubjectSeconds());
        for (int done = 0; done < count; done += kSmallPopulation)
            ratio.TimeReference([&] { CreateWakeAndDestroy(reference, entities, kSmallPopulation); }, kSmallPopulation);
    }
    state.counters["engine_allocs_per_entity"] = double(allocations) / count;
    ratio.Report(state, "ns_per_entity");
}
BENCHMARK(BM_EngineCreateWakeAndDestroy)->Apply(ScaleArguments)->Unit(benchmark::kMillisecond);

void BM_UpdateAndPostUpdatePhases(benchmark::State& state)
{
    const int count = int(state.range(0));
    Population population;
    population.Fill(count);
    Population reference;
    reference.Fill(kSmallPopulation);
    Ratio ratio;
    for (auto _ : state)
    {
        ratio.TimeSubject([&] { population.Tick(); }, count);
        state.SetIterationTime(ratio.SubjectSeconds());
        for (int done = 0; done < count; done += kSmallPopulation)
            ratio.TimeReference([&] { reference.Tick(); }, kSmallPopulation);
    }
    ratio.Report(state, "ns_per_entity");
}
BENCHMARK(BM_UpdateAndPostUpdatePhases)->Apply(ScaleArguments)->Unit(benchmark::kMicrosecond);

// Every tick, 8 entities picked at random are retired and 8 new ones made, then the pending pass runs.
void BM_Churn(benchmark::State& state)
{
    const int count = int(state.range(0));
    Population population;
    std::vector<cEntity*> live;
    live.reserve(count);
    for (int i = 0; i < count; ++i)
        live.push_back(population.Create());
    population.ProcessPending();
    std::mt19937 random(5);
    for (auto _ : state)
    {
        const double start = ThreadSeconds();
        for (int i = 0; i < 8; ++i)
        {
            const size_t pick = std::uniform_int_distribution<size_t>(0, live.size() - 1)(random);
            live[pick]->Retire();
            live[pick] = live.back();
            live.pop_back();
        }
        for (int i = 0; i < 8; ++i)
            live.push_back(population.Create());
        population.ProcessPending();
        state.SetIterationTime(ThreadSeconds() - start);
    }
}
BENCHMARK(BM_Churn)->Apply(ScaleArguments)->Unit(benchmark::kMicrosecond);

// The side of the square that holds count entities at the scaled benchmarks' density.
float SquareSide(int count)
{
    return std::sqrt(float(count) / kDensity);
}

// Entities with transforms scattered over a square, woken.
std::vector<cTransformComponent*> Scatter(Population& population, std::mt19937& random, int count, float side)
{
    std::uniform_real_distribution<float> coordinate(0.0f, side);
    std::vector<cTransformComponent*> transforms;
    transforms.reserve(count);
    for (int i = 0; i < count; ++i)
    {
        cEntity* entity = population.Manager().CreateEntity();
        cTransformComponent* transform = population.Manager().GetOrCreateComponent<cTransformComponent>(entity);
        transform->SetLocalPosition(coordinate(random), 0.0f, coordinate(random));
        transforms.push_back(transform);
    }
    population.ProcessPending();
    return transforms;
}

// Filling a world whose area grows with its population, so that the number of cells grows too.
void BM_FillAtConstantDensity(benchmark::State& state)
{
    const int count = int(state.range(0));
    constexpr int kReference = 10000;
    Population population;
    Population reference;
    std::mt19937 random(3);
    // One round grows the pools to their working size.
    Scatter(population, random, count, SquareSide(count));
    population.Manager().Clear();
    Scatter(reference, random, kReference, SquareSide(kReference));
    reference.Manager().Clear();
    Ratio ratio;
    for (auto _ : state)
    {
        ratio.TimeSubject([&] { Scatter(population, random, count, SquareSide(count)); }, count);
        state.SetIterationTime(ratio.SubjectSeconds());
        population.Manager().Clear();
        for (int done = 0; done < count; done += kReference)
        {
            ratio.TimeReference([&] { Scatter(reference, random, kReference, SquareSide(kReference)); }, kReference);
            reference.Manager().Clear();
        }
    }
    ratio.Report(state, "ns_per_entity");
}
BENCHMARK(BM_FillAtConstantDensity)->Apply(ScaleArguments)->Unit(benchmark::kMillisecond);

// Queries of radius 20 away from the edges, so that each expects the same number of hits.
std::vector<zarn::Vector3> QueryCentres(std::mt19937& random, float side, int count)
{
    std::uniform_real_distribution<float> coordinate(20.0f, side - 20.0f);
    std::vector<zarn::Vector3> centres;
    centres.reserve(count);
    for (int i = 0; i < count; ++i)
        centres.push_back({coordinate(random), 0.0f, coordinate(random)});
    return centres;
}

size_t RunQueries(cEntityManager& manager, const std::vector<zarn::Vector3>& centres, std::vector<cEntity*>& found)
{
    size_t hits = 0;
    for (const zarn::Vector3& centre : centres)
    {
        found.clear();
        manager.FindEntitiesInRange(centre, nullptr, nullptr, nullptr, 20.0f, found);
        hits += found.size();
    }
    return hits;
}

void BM_RangeQueriesAtConstantDensity(benchmark::State& state)
{
    const int count = int(state.range(0));
    constexpr int kQueries = 20000;
    std::mt19937 random(7);
    Population population;
    Scatter(population, random, count, SquareSide(count));
    Population reference;
    Scatter(reference, random, kSmallPopulation, SquareSide(kSmallPopulation));
    const std::vector<zarn::Vector3> centres = QueryCentres(random, SquareSide(count), kQueries);
    const std::vector<zarn::Vector3> referenceCentres = QueryCentres(random, SquareSide(kSmallPopulation), kQueries);
    std::vector<cEntity*> found;
    found.reserve(64);
    size_t hits = 0;
    Ratio ratio;
    for (auto _ : state)
    {
        ratio.TimeSubject([&] { hits = RunQueries(population.Manager(), centres, found); }, kQueries);
        state.SetIterationTime(ratio.SubjectSeconds());
        ratio.TimeReference([&] { benchmark::DoNotOptimize(RunQueries(reference.Manager(), referenceCentres, found)); },
                            kQueries);
    }
    state.counters["hits_per_query"] = double(hits) / kQueries;
    ratio.Report(state, "ns_per_query");
}
BENCHMARK(BM_RangeQueriesAtConstantDensity)->Apply(ScaleArguments)->Unit(benchmark::kMillisecond);

void BM_RangeQueries(benchmark::State& state)
{
    Population population;
    std::mt19937 random(7);
    Scatter(population, random, kPopulation, 1000.0f);
    std::uniform_real_distribution<float> coordinate(0.0f, 1000.0f);
    std::vector<zarn::Vector3> centres;
    for (int i = 0; i < 100000; ++i)
        centres.push_back({coordinate(random), 0.0f, coordinate(random)});
    std::vector<cEntity*> found;
    found.reserve(64);
    size_t hits = 0;
    for (auto _ : state)
    {
        hits = RunQueries(population.Manager(), centres, found);
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits_per_query"] = double(hits) / double(centres.size());
}
BENCHMARK(BM_RangeQueries)->Unit(benchmark::kMillisecond);

void BM_MoveWithinCells(benchmark::State& state)
{
    Population population;
    std::mt19937 random(11);
    std::vector<cTransformComponent*> transforms = Scatter(population, random, kPopulation, 1000.0f);
    // Each entity goes back and forth by a hundredth of a unit around the middle of its cell.
    std::vector<zarn::Vector3> homes;
    for (cTransformComponent* transform : transforms)
    {
        const zarn::Vector3 p = transform->GetWorldPosition();
        const zarn::Vector3 home{std::floor(p.x / 16.0f) * 16.0f + 8.0f, 0.0f, std::floor(p.z / 16.0f) * 16.0f + 8.0f};
        transform->SetLocalPosition(home.x, home.y, home.z);
        homes.push_back(home);
    }
    float offset = 0.01f;
    for (auto _ : state)
    {
        for (size_t i = 0; i < transforms.size(); ++i)
            transforms[i]->SetLocalPosition(homes[i].x + offset, 0.0f, homes[i].z - offset);
        offset = -offset;
    }
}
BENCHMARK(BM_MoveWithinCells)->Unit(benchmark::kMicrosecond);

// A host whose world root takes the entities' world nodes, as the game's does.
class WorldHost final : public IEntityHost
{
public:
    PartitionedSceneGraphNode* GetWorldRoot() override { return &mRoot; }
    PartitionedSceneGraphNode& Root() { return mRoot; }

private:
    PartitionedSceneGraphNode mRoot{nullptr, HashedString("ROOT")};
};

// The same moves of entities with world nodes, each node then placed again by the world root as the next
// collection starts: the moves and the placing timed apart in processor time, with the allocations both make.
void BM_MoveWithinCellsInTheWorld(benchmark::State& state)
{
    WorldHost host;
    {
        Population population(&host);
        std::mt19937 random(11);
        std::vector<cTransformComponent*> transforms = Scatter(population, random, kPopulation, 1000.0f);
        std::vector<zarn::Vector3> homes;
        for (cTransformComponent* transform : transforms)
        {
            // A quarter into the grid's 16-unit cell, which is also a leaf of the world root's tree: a leaf's
            // middle is where its neighbours' loose bounds end, so a move across it could change the leaf
            // that takes the node first.
            const zarn::Vector3 p = transform->GetWorldPosition();
            const zarn::Vector3 home{std::floor(p.x / 16.0f) * 16.0f + 4.0f, 0.0f,
                                     std::floor(p.z / 16.0f) * 16.0f + 4.0f};
            transform->SetLocalPosition(home.x, home.y, home.z);
            homes.push_back(home);
        }
        const zarn::Matrix4 view;
        host.Root().ProcessReinserts(view);
        // Two rounds untimed, so that the queue's two buffers have grown to the whole population.
        float offset = 0.01f;
        for (int round = 0; round < 2; ++round, offset = -offset)
        {
            for (size_t i = 0; i < transforms.size(); ++i)
                transforms[i]->SetLocalPosition(homes[i].x + offset, 0.0f, homes[i].z - offset);
            host.Root().ProcessReinserts(view);
        }
        double moving = 0.0;
        double placing = 0.0;
        int64_t allocations = 0;
        for (auto _ : state)
        {
            const int64_t before = GetAllocationCount();
            const double start = ThreadSeconds();
            for (size_t i = 0; i < transforms.size(); ++i)
                transforms[i]->SetLocalPosition(homes[i].x + offset, 0.0f, homes[i].z - offset);
            const double moved = ThreadSeconds();
            host.Root().ProcessReinserts(view);
            const double end = ThreadSeconds();
            allocations += GetAllocationCount() - before;
            moving += moved - start;
            placing += end - moved;
            state.SetIterationTime(end - start);
            offset = -offset;
        }
        const double frames = double(state.iterations());
        state.counters["move_us"] = moving * 1e6 / frames;
        state.counters["place_us"] = placing * 1e6 / frames;
        state.counters["allocs_per_frame"] = double(allocations) / frames;
    }
}
BENCHMARK(BM_MoveWithinCellsInTheWorld)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace
