// The simulation's per-frame overhead and the cost of crossing into Lua.
//   an empty tick (no entities, empty entry points): under 10 us
//   CallLua: within 1.3 times a raw lua_pcall of the same function (the "ratio" counter)
//   a million calls of a bound method (TheSim:GetTick()): under 120 ms
//   an entity hook called by name (OnEntityWake): no Lua-heap allocation per call ("lua_allocs_per_call")
//     and within 1.5 times a CallLua of the same function by reference ("ratio")
//   the Lua allocator resizes blocks in place where the heap can ("moved_per_resize")

#include "simlib/lua_allocator.h"
#include "simlib/simulation.h"
#include "support/test_support.h"
#include "thread_clock.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

const char kEmptyEntryPoints[] = R"lua(
Updaters = { WallUpdate = function(dt) end, Update = function(dt) end }
function PostPhysicsWallUpdate(dt) end
function PostUpdate() end
function CameraUpdate(dt) end
function DisplayError(text) end
function Start() end
function Empty() end
hooked = 0
function OnEntityWake(guid) hooked = hooked + 1 end
function CallGetTick(n) for i = 1, n do TheSim:GetTick() end end
)lua";

// A simulation over a scratch data folder holding the empty entry points.
class BenchSimulation
{
public:
    BenchSimulation()
    {
        zarn::InitSys();
        zarn::UnmountAll();
        mData.Write("scripts/main.lua", kEmptyEntryPoints);
        zarn::MountDirectory(mData.Str().c_str(), nullptr, false);
        mSimulation = std::make_unique<cSimulation>(nullptr);
        mReady = mSimulation->Reset();
    }
    ~BenchSimulation()
    {
        mSimulation.reset();
        zarn::UnmountAll();
    }

    bool Ready() const { return mReady; }
    cSimulation& Simulation() { return *mSimulation; }
    lua_State* State() { return mSimulation->GetLuaState(); }

private:
    zarntest::TempDir mData;
    std::unique_ptr<cSimulation> mSimulation;
    bool mReady = false;
};

void BM_EmptyTick(benchmark::State& state)
{
    BenchSimulation bench;
    if (!bench.Ready())
    {
        state.SkipWithError("the simulation did not start");
        return;
    }
    for (auto _ : state)
        bench.Simulation().Update(cSimulation::kTickSeconds, false, false);
    if (bench.Simulation().GetTick() != state.iterations())
        state.SkipWithError("a frame did not run exactly one tick");
}
BENCHMARK(BM_EmptyTick);

void BM_RawPcall(benchmark::State& state)
{
    BenchSimulation bench;
    lua_State* L = bench.State();
    lua_getglobal(L, "Empty");
    const int function = luaL_ref(L, LUA_REGISTRYINDEX);
    const int handler = bench.Simulation().GetEntryPoint(cSimulation::kEntryTraceback);
    for (auto _ : state)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, handler);
        lua_rawgeti(L, LUA_REGISTRYINDEX, function);
        lua_pcall(L, 0, 0, -2);
        lua_pop(L, 1);
    }
}
BENCHMARK(BM_RawPcall);

void BM_CallLua(benchmark::State& state)
{
    BenchSimulation bench;
    lua_State* L = bench.State();
    lua_getglobal(L, "Empty");
    const int function = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, function);
        bench.Simulation().CallLua(0, 0);
    }
}
BENCHMARK(BM_CallLua);

// Both calls timed in alternating batches, so that the ratio holds on a busy machine too.
void BM_CallLuaOverRawPcall(benchmark::State& state)
{
    BenchSimulation bench;
    lua_State* L = bench.State();
    lua_getglobal(L, "Empty");
    const int function = luaL_ref(L, LUA_REGISTRYINDEX);
    const int handler = bench.Simulation().GetEntryPoint(cSimulation::kEntryTraceback);
    constexpr int kBatch = 1000;
    std::chrono::nanoseconds raw{0};
    std::chrono::nanoseconds host{0};
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, handler);
            lua_rawgeti(L, LUA_REGISTRYINDEX, function);
            lua_pcall(L, 0, 0, -2);
            lua_pop(L, 1);
        }
        const auto middle = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, function);
            bench.Simulation().CallLua(0, 0);
        }
        const auto end = std::chrono::steady_clock::now();
        raw += middle - start;
        host += end - middle;
    }
    state.counters["ratio"] = raw.count() > 0 ? double(host.count()) / double(raw.count()) : 0.0;
}
BENCHMARK(BM_CallLuaOverRawPcall);

void BM_MillionBoundMethodCalls(benchmark::State& state)
{
    BenchSimulation bench;
    lua_State* L = bench.State();
    for (auto _ : state)
    {
        lua_getglobal(L, "CallGetTick");
        lua_pushinteger(L, 1000000);
        bench.Simulation().CallLua(1, 0);
    }
}
BENCHMARK(BM_MillionBoundMethodCalls)->Unit(benchmark::kMillisecond);

// Counts the allocations a state makes through its allocator, handing them on.
class AllocationCounter
{
public:
    explicit AllocationCounter(lua_State* L) : mState(L)
    {
        mAllocator = lua_getallocf(L, &mUserData);
        lua_setallocf(L, &Count, this);
    }
    ~AllocationCounter() { lua_setallocf(mState, mAllocator, mUserData); }

    int64_t Allocations() const { return mAllocations; }

private:
    static void* Count(void* self, void* block, size_t oldSize, size_t newSize)
    {
        AllocationCounter* counter = static_cast<AllocationCounter*>(self);
        if (newSize > 0 && (block == nullptr || newSize > oldSize))
            ++counter->mAllocations;
        return counter->mAllocator(counter->mUserData, block, oldSize, newSize);
    }

    lua_State* mState;
    lua_Alloc mAllocator;
    void* mUserData = nullptr;
    int64_t mAllocations = 0;
};

// The hook by name (as an entity's wake calls it) against the same function by reference, in alternating
// batches. Each batch is read on the steady clock and counted by its median over the iterations: a batch
// interrupted by another process then counts for nothing, where the thread's processor time is a call into the
// kernel costing more than a microsecond, a few hundredths of a batch, that adds to both sides alike. The mean
// processor time per call of each side is reported beside them ("cpu_ns_by_name", "cpu_ns_by_reference").
double MedianNanosecondsPerCall(std::vector<double>& seconds, int batch)
{
    if (seconds.empty())
        return 0.0;
    const auto middle = seconds.begin() + std::ptrdiff_t(seconds.size() / 2);
    std::nth_element(seconds.begin(), middle, seconds.end());
    return *middle * 1e9 / double(batch);
}

void BM_EntityHookByName(benchmark::State& state)
{
    BenchSimulation bench;
    lua_State* L = bench.State();
    lua_getglobal(L, "OnEntityWake");
    const int function = luaL_ref(L, LUA_REGISTRYINDEX);
    cSimulation& simulation = bench.Simulation();
    constexpr int kBatch = 1000;
    // The first call may make what the name's lookup keeps.
    simulation.CallEntityFunction(EntityHook::Wake, 1, nullptr, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCSTOP, 0);
    AllocationCounter counter(L);
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::time_point start)
    { return std::chrono::duration<double>(Clock::now() - start).count(); };
    std::vector<double> byName;
    std::vector<double> byReference;
    double cpuByName = 0.0;
    double cpuByReference = 0.0;
    int64_t calls = 0;
    int64_t allocations = 0;
    for (auto _ : state)
    {
        const int64_t before = counter.Allocations();
        const double cpuStart = ThreadSeconds();
        Clock::time_point start = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            simulation.CallEntityFunction(EntityHook::Wake, uint32_t(i), nullptr, 0);
        byName.push_back(seconds(start));
        const double cpuMiddle = ThreadSeconds();
        allocations += counter.Allocations() - before;
        start = Clock::now();
        for (int i = 0; i < kBatch; ++i)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, function);
            lua_pushinteger(L, i);
            simulation.CallLua(1, 0);
        }
        byReference.push_back(seconds(start));
        const double cpuEnd = ThreadSeconds();
        cpuByName += cpuMiddle - cpuStart;
        cpuByReference += cpuEnd - cpuMiddle;
        calls += kBatch;
        // Whatever garbage there is goes between batches, outside the timing.
        state.PauseTiming();
        lua_gc(L, LUA_GCCOLLECT, 0);
        lua_gc(L, LUA_GCSTOP, 0);
        state.ResumeTiming();
    }
    lua_gc(L, LUA_GCRESTART, 0);
    const double nameNs = MedianNanosecondsPerCall(byName, kBatch);
    const double referenceNs = MedianNanosecondsPerCall(byReference, kBatch);
    state.counters["ns_by_name"] = nameNs;
    state.counters["ns_by_reference"] = referenceNs;
    state.counters["ratio"] = referenceNs > 0.0 ? nameNs / referenceNs : 0.0;
    state.counters["cpu_ns_by_name"] = calls > 0 ? cpuByName * 1e9 / double(calls) : 0.0;
    state.counters["cpu_ns_by_reference"] = calls > 0 ? cpuByReference * 1e9 / double(calls) : 0.0;
    state.counters["cpu_ratio"] = cpuByReference > 0.0 ? cpuByName / cpuByReference : 0.0;
    state.counters["lua_allocs_per_call"] = calls > 0 ? double(allocations) / double(calls) : 0.0;
}
BENCHMARK(BM_EntityHookByName);

// A buffer that grows by doubling to 1 MiB and shrinks back, as Lua's tables, strings and stacks do, with
// another block made between the steps.
void BM_LuaAllocatorResize(benchmark::State& state)
{
    int64_t resizes = 0;
    int64_t moved = 0;
    std::vector<void*> others;
    for (auto _ : state)
    {
        size_t size = 32;
        void* block = LuaAlloc(nullptr, nullptr, 0, size);
        std::memset(block, 1, size);
        while (size < (1u << 20))
        {
            void* next = LuaAlloc(nullptr, block, size, size * 2);
            moved += next != block ? 1 : 0;
            ++resizes;
            block = next;
            size *= 2;
            others.push_back(LuaAlloc(nullptr, nullptr, 0, 48));
        }
        while (size > 32)
        {
            void* next = LuaAlloc(nullptr, block, size, size / 2);
            moved += next != block ? 1 : 0;
            ++resizes;
            block = next;
            size /= 2;
        }
        LuaAlloc(nullptr, block, size, 0);
        for (void* other : others)
            LuaAlloc(nullptr, other, 48, 0);
        others.clear();
    }
    state.counters["moved_per_resize"] = resizes > 0 ? double(moved) / double(resizes) : 0.0;
    state.counters["ns_per_resize"] =
        benchmark::Counter(double(resizes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LuaAllocatorResize);

} // namespace
