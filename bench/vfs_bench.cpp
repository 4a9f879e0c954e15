// File-system speed: memory-stream growth, many small files through a mount, package indexing, inflation.

#include "support/test_support.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"
#include "zarn_sys/memory_stream.h"
#include "zarn_sys/tests/zip_builder.h"
#include "zarn_sys/zip_file_loader.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{

// Each iteration starts from an empty stream, so the whole growth to 16,777,216 bytes, and the
// release of the stream at the end of the body, falls inside the timed loop.
void BM_MemoryStreamGrowByteByByte(benchmark::State& state)
{
    const uint64_t size = 16u * 1024 * 1024;
    for (auto _ : state)
    {
        zarn::MemoryStream stream;
        for (uint64_t i = 0; i < size; ++i)
            stream.WriteByte(static_cast<uint8_t>(i));
        benchmark::DoNotOptimize(stream.GetData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_MemoryStreamGrowByteByByte)->Unit(benchmark::kMillisecond);

// Spreads the files over 100 folders, while the full number keeps each name unique: 1234 gives
// "d34/f1234.txt". Both the writing of the files and the list of paths to open take their names
// from here, so the two stay in step.
std::string SmallFileName(int i)
{
    std::string name = "d";
    name += std::to_string(i % 100);
    name += "/f";
    name += std::to_string(i);
    name += ".txt";
    return name;
}

void BM_OpenAndReadSmallFilesThroughAMount(benchmark::State& state)
{
    constexpr int kFiles = 10000;
    // Made once for all runs of the benchmark and removed at exit.
    static zarntest::TempDir folder;
    // The benchmark library may call this function several times while it settles the iteration
    // count. A static's initialiser runs only on the first call, so the 10,000 files are written
    // once. The folder must be declared before this, since the lambda writes into it.
    static const bool filled = []
    {
        for (int i = 0; i < kFiles; ++i)
            folder.Write(SmallFileName(i), std::string(100, 'x'));
        return true;
    }();
    benchmark::DoNotOptimize(filled);
    zarn::InitSys();
    zarn::UnmountAll();
    zarn::MountDirectory(folder.Str().c_str(), "BENCH", false);
    // Built ahead so that the loop times opening and reading, not string building.
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; ++i)
        paths.push_back("BENCH:" + SmallFileName(i));

    // Larger than the 100 bytes of a file, so a single Read has room for all of it.
    char buffer[256];
    for (auto _ : state)
    {
        for (const std::string& path : paths)
        {
            zarn::StreamPtr stream = zarn::OpenReadStream(path.c_str());
            benchmark::DoNotOptimize(stream->Read(buffer, sizeof(buffer)));
        }
    }
    zarn::UnmountAll();
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_OpenAndReadSmallFilesThroughAMount)->Unit(benchmark::kMillisecond);

void BM_IndexPackage(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    zarntest::TempDir dir;
    std::vector<ziptest::Entry> list;
    for (int i = 0; i < entries; ++i)
        list.push_back(ziptest::Stored("data/folder" + std::to_string(i % 200) + "/file" + std::to_string(i) + ".bin",
                                       std::string(16, 'e')));
    const std::string path = dir.Write("index.zip", ziptest::Build(list));
    for (auto _ : state)
    {
        // A new loader each pass, so no index is carried over from the pass before.
        zarn::ZipFileLoader loader;
        benchmark::DoNotOptimize(loader.Load(path.c_str(), true));
    }
    state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_IndexPackage)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_InflateEntry(benchmark::State& state)
{
    zarntest::TempDir dir;
    std::string text;
    // The fixed seed makes the text the same in every run. The upper half of the generator's value
    // is used because its low bits repeat after short periods: the first step yields 16838, so the
    // text begins with "token1838 ".
    unsigned seed = 1;
    while (text.size() < 32u * 1024 * 1024)
    {
        seed = seed * 1103515245u + 12345u;
        text += "token" + std::to_string((seed >> 16) % 5000) + ' ';
    }
    const std::string path = dir.Write("inflate.zip", ziptest::Build({ziptest::Deflated("big.txt", text)}));
    zarn::ZipFileLoader loader;
    loader.Load(path.c_str(), state.range(0) != 0);
    for (auto _ : state)
    {
        auto stream = loader.OpenReadStream("big.txt");
        benchmark::DoNotOptimize(stream->GetData());
    }
    // Counts inflated bytes, not the compressed ones in the package.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// 0: the package stays on disk and is read through the inflate buffer; the entry alone exceeds the
// in-memory limit either way.
BENCHMARK(BM_InflateEntry)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
