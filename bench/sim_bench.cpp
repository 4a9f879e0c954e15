// The simulation's per-frame overhead and the cost of crossing into Lua.
//   an empty tick (no entities, empty entry points): under 10 us
//   CallLua: within 1.3 times a raw lua_pcall of the same function (the "ratio" counter)
//   a million calls of a bound method (TheSim:GetTick()): under 120 ms

#include "simlib/simulation.h"
#include "support/test_support.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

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

} // namespace
