// Loading a name the manager already holds: the path every shared asset takes after its first load.

#include "systemlib/resource_manager.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{

struct Asset
{
    int value = 0;
};

class AssetManager final : public ResourceManager<Asset>
{
protected:
    Asset* DoLoad(const char*, bool, bool) override { return new Asset; }
};

void BM_LoadFindsItsName(benchmark::State& state)
{
    AssetManager manager;
    std::vector<std::string> names;
    for (int i = 0; i < state.range(0); ++i)
        names.push_back("anim/character_" + std::to_string(i) + "/build.bin");
    for (const std::string& name : names)
        manager.Load(name.c_str(), true, false);

    size_t next = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(manager.Load(names[next].c_str(), true, false));
        if (++next == names.size())
            next = 0;
    }
    // Target: under 150 ns per load.
}
BENCHMARK(BM_LoadFindsItsName)->Arg(16)->Arg(1024)->Arg(16384);

} // namespace
