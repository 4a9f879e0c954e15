// Hashing, name registration and log throughput: the costs every subsystem pays for names and log lines.
//   hashing: at least 600 MB/s, under 25 ns for a 16-byte name
//   registering 30,000 names: under 50 ms
//   logging to the file: at least 200,000 lines a second

#include "support/test_support.h"
#include "util/logger.h"
#include "util/string_hash.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// Builds repeatable text by stepping 31 places through the 65 characters, plus one more for each
// seven characters written. As 31 and 65 share no factor, the walk doesn't settle into a few
// letters: i = 0 gives 'a', i = 1 gives 'F' (index 31), i = 7 gives 'x' (218 % 65 = 23).
std::string MixedCaseText(size_t length)
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_/.";
    std::string text;
    text.reserve(length);
    // The modulus leaves out the array's terminating zero; picking it would put a zero inside the
    // text and cut it short for callers that pass c_str().
    for (size_t i = 0; i < length; ++i)
        text += kChars[(i * 31 + i / 7) % (sizeof(kChars) - 1)];
    return text;
}

void BM_HashString_Throughput(benchmark::State& state)
{
    const std::string text = MixedCaseText(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(HashString(text.c_str()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_HashString_Throughput)->Arg(256)->Arg(4096)->Arg(65536);

void BM_HashString_SixteenByteName(benchmark::State& state)
{
    const char* name = "SoundEmitter_01a";
    for (auto _ : state)
    {
        // Makes the compiler treat the pointer as possibly changed on each pass, so that it can't
        // hash the literal once and reuse the result.
        benchmark::DoNotOptimize(name);
        benchmark::DoNotOptimize(HashString(name));
    }
}
BENCHMARK(BM_HashString_SixteenByteName);

void BM_HashBytes_Throughput(benchmark::State& state)
{
    const std::string bytes = MixedCaseText(4096);
    for (auto _ : state)
        benchmark::DoNotOptimize(HashBytes(bytes.data(), uint32_t(bytes.size()), 0));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_HashBytes_Throughput);

void BM_HashLookup_Register30000(benchmark::State& state)
{
    std::vector<std::string> names;
    // The products are distinct and reach 237,562,081 at most, which fits an int, so no name
    // repeats.
    for (int i = 0; i < 30000; ++i)
        names.push_back("prefabs/creature_" + std::to_string(i * 7919) + "_idle");
    // Hashed ahead of the loop, so that the timing covers Register alone.
    std::vector<uint32_t> hashes;
    for (const std::string& name : names)
        hashes.push_back(HashString(name.c_str()));
    for (auto _ : state)
    {
        // Each pass starts with a new table, since a second pass over the same one would meet
        // names already registered. Building and destroying it stay outside the timing.
        state.PauseTiming();
        auto lookup = std::make_unique<HashStringLookup>();
        state.ResumeTiming();
        for (size_t i = 0; i < names.size(); ++i)
            benchmark::DoNotOptimize(lookup->Register(hashes[i], names[i].c_str(), false));
        state.PauseTiming();
        lookup.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}
BENCHMARK(BM_HashLookup_Register30000)->Unit(benchmark::kMillisecond);

void BM_Logger_LinesToFile(benchmark::State& state)
{
    zarntest::TempDir dir;
    zarn::InitSys();
    // Must come before SetLogFile, whose path names this mount.
    zarn::MountDirectory(dir.Str().c_str(), "LOGGING", false);
    {
        // The inner scope destroys the logger before its directory is unmounted and the TempDir
        // goes.
        cLogger logger;
        logger.mConsoleThreshold = 3; // the file alone
        logger.SetLogFile("LOGGING:client_log.txt");
        int64_t line = 0;
        for (auto _ : state)
            logger.Printf(LogLevel_Normal, LogChannel_General, "[zarn_net] connection %d state %s after %lld ms", 7,
                          "Connected", static_cast<long long>(line++));
        state.SetItemsProcessed(state.iterations());
    }
    zarn::UnmountAll();
}
BENCHMARK(BM_Logger_LinesToFile);

} // namespace
