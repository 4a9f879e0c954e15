// Reading animation data and collating build vertices, each beside the plain work it is bounded by: parsing
// 1 MB of "anim.bin" and "build.bin" bytes against reading the same bytes as 32-bit values through
// BinaryReader, and collating 1 million build vertices against copying them once.

#include "animlib/anim_file.h"
#include "animlib/anim_file_reader.h"
#include "animlib/anim_manager.h"
#include "support/anim_fixtures.h"
#include "zarn_sys/binary_reader.h"
#include "zarn_sys/memory_stream.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// About half a megabyte of each file: 1,300 frames of 5 coloured elements, and 3,000 symbols of 6 vertices.
const std::string& AnimBytes()
{
    // A function-local static is built once, on the first call. Both parsing benchmarks take their
    // reference before the timed loop, so making the fixture costs them no measured time, and both
    // work on identical bytes.
    static const std::string bytes = [] {
        zarntest::AnimFixture fixture = zarntest::MakeAnimFixture("walk", 1, 1300, 5);
        fixture.names = {{1, "walk"}};
        return zarntest::WriteAnimFixture(fixture);
    }();
    return bytes;
}

const std::string& BuildBytes()
{
    static const std::string bytes = zarntest::WriteBuildFixture(zarntest::MakeBuildFixture("hero", 3000));
    return bytes;
}

void BM_ParseAnimAndBuild(benchmark::State& state)
{
    const std::string& anim = AnimBytes();
    const std::string& build = BuildBytes();
    for (auto _ : state)
    {
        // A fresh file each pass means parsing starts from an empty object. Its construction and
        // destruction, with the Build it owns, fall inside the measured time.
        AnimationFile file;
        std::string error;
        // The cast is there because the stream takes a non-const pointer. The strings are const
        // objects, so these streams must only be read from. Being static, the strings also outlive
        // every stream made over them.
        auto animStream = zarn::MemoryStream::CreateBorrowed(const_cast<char*>(anim.data()), anim.size());
        auto buildStream = zarn::MemoryStream::CreateBorrowed(const_cast<char*>(build.data()), build.size());
        file.mBuild = std::make_unique<Build>(&file);
        if (ReadAnimFile(*animStream, file, nullptr, error) != AnimFileStatus::Loaded ||
            ReadBuildFile(*buildStream, file, nullptr, error) != BuildFileStatus::Loaded)
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(file.mElements.data());
    }
    // The same byte total is reported by the plain reading benchmark, so the two throughput
    // figures compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(anim.size() + build.size()));
}
BENCHMARK(BM_ParseAnimAndBuild)->Unit(benchmark::kMicrosecond);

void BM_ReadSameBytesThroughBinaryReader(benchmark::State& state)
{
    const std::string& anim = AnimBytes();
    const std::string& build = BuildBytes();
    for (auto _ : state)
    {
        uint32_t sum = 0;
        for (const std::string* bytes : {&anim, &build})
        {
            auto stream = zarn::MemoryStream::CreateBorrowed(const_cast<char*>(bytes->data()), bytes->size());
            zarn::BinaryReader reader(*stream);
            // Written as i + 4 <= size, so that a size under 4 gives no reads; size - 4 would wrap
            // round in size_t. Up to three trailing bytes stay unread: 10 bytes give reads at 0
            // and 4, and the last 2 are left.
            for (size_t i = 0; i + 4 <= bytes->size(); i += 4)
                sum += reader.ReadUInt32();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(anim.size() + build.size()));
}
BENCHMARK(BM_ReadSameBytesThroughBinaryReader)->Unit(benchmark::kMicrosecond);

// Keep this a multiple of 10: AddBuilds divides it among ten builds, while the item counts use it
// whole.
constexpr uint32_t kCollatedVertices = 1000000;

// Ten builds of 100,000 vertices each, filed in the manager as loaded folders.
void AddBuilds(AnimManager& manager)
{
    std::vector<FileBuildVertex> vertices(kCollatedVertices / 10, FileBuildVertex{1, 2, 0, 0.5f, 0.5f, 0});
    for (int i = 0; i < 10; ++i)
    {
        // The raw pointer is handed to the manager below and nothing here deletes it;
        // BM_CollateVertices gives the files up again through Release.
        auto* file = new AnimationFile();
        file->mBuild = std::make_unique<Build>(file);
        file->mBuild->CreateVertices(static_cast<uint32_t>(vertices.size()), vertices.data());
        manager.AddByName(file, ("anim/build" + std::to_string(i)).c_str());
    }
}

void BM_CollateVertices(benchmark::State& state)
{
    AnimManager manager(nullptr);
    AddBuilds(manager);
    for (auto _ : state)
    {
        // Marked dirty on every pass, because the collation that follows is conditional and one
        // pass must not live off the previous one's result.
        manager.SetCollationDirty();
        manager.CollateIfDirty();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCollatedVertices);
    // AddBuilds keeps no handles, so this relies on a new manager numbering its files 0 to 9 in
    // the order they were added.
    for (int i = 0; i < 10; ++i)
        manager.Release(i);
}
BENCHMARK(BM_CollateVertices)->Unit(benchmark::kMillisecond);

void BM_CopyVerticesOnce(benchmark::State& state)
{
    std::vector<BuildVertex> source(kCollatedVertices);
    for (auto _ : state)
    {
        // Allocating and freeing the buffer is timed along with the copy. This form of new leaves
        // the bytes uninitialised, so no zeroing is added to the cost.
        std::unique_ptr<unsigned char[]> copy(new unsigned char[source.size() * sizeof(BuildVertex)]);
        std::memcpy(copy.get(), source.data(), source.size() * sizeof(BuildVertex));
        // Letting the pointer escape and then clobbering memory makes the copied bytes count as
        // used; otherwise the compiler could drop a copy into a buffer that is freed straight
        // away.
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCollatedVertices);
}
BENCHMARK(BM_CopyVerticesOnce)->Unit(benchmark::kMillisecond);

} // namespace
