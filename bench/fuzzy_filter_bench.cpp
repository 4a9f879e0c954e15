// Filtering 1,000 combo items as the filtered combo does (score each by fuzzy match, keep and sort the matches)
// against a plain substring filter of the same items by the same typed text, without case as the fuzzy match.

#include "game/imgui/fuzzy_match.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr int kItems = 1000;
// What a developer types to find the camp spawners: a subsequence for the fuzzy match, a substring for the other.
constexpr const char* kTyped = "campl";

// Names like the ones a prefab or sound list holds: words joined by separators and camel case.
std::vector<std::string> MakeItems()
{
    const char* words[] = {"player", "Spawn", "tree", "Rock", "fx", "bandit", "Camp", "light", "sound", "menu"};
    std::vector<std::string> items;
    char name[96];
    for (int i = 0; i < kItems; ++i)
    {
        std::snprintf(name, sizeof(name), "%s_%s%s_%03d", words[i % 10], words[(i / 10) % 10], words[(i / 100) % 10],
                      i);
        items.push_back(name);
    }
    return items;
}

struct Scored
{
    int index;
    int32_t score;
};

void BM_FuzzyFilter1000(benchmark::State& state)
{
    const std::vector<std::string> items = MakeItems();
    std::vector<Scored> kept;
    kept.reserve(items.size());
    for (auto _ : state)
    {
        kept.clear();
        for (int i = 0; i < kItems; ++i)
        {
            const FuzzyMatchResult match = ScoreFuzzyMatch(kTyped, items[size_t(i)].c_str());
            if (match.matched)
                kept.push_back({i, match.score});
        }
        std::sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
        benchmark::DoNotOptimize(kept.data());
    }
    state.counters["kept"] = double(kept.size());
}
BENCHMARK(BM_FuzzyFilter1000);

void BM_SubstringFilter1000(benchmark::State& state)
{
    const std::vector<std::string> items = MakeItems();
    std::vector<int> kept;
    kept.reserve(items.size());
    for (auto _ : state)
    {
        kept.clear();
        for (int i = 0; i < kItems; ++i)
            if (strcasestr(items[size_t(i)].c_str(), kTyped) != nullptr)
                kept.push_back(i);
        benchmark::DoNotOptimize(kept.data());
    }
    state.counters["kept"] = double(kept.size());
}
BENCHMARK(BM_SubstringFilter1000);

} // namespace
