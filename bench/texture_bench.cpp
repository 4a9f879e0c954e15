// Textures from file to GPU: how many 256 x 256 BC3 preloads the frame step turns into textures within its
// 10 ms budget, and the compressed-chain work of a 2048 x 2048 BC7 texture (decoding it from its file,
// packing and unpacking its blocks) beside a plain copy of the same bytes. Recording back end.

#include "platform/gfx/bgfx.h"
#include "renderlib/block_packing.h"
#include "renderlib/dds_data.h"
#include "support/test_support.h"
#include "support/texture_files.h"
#include "zarn/engine.h"
#include "zarn/texture_loading.h"
#include "zarn/textures.h"
#include "zarn_sys/file_system.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr int kPreloadFiles = 512;

std::string Bc3File256()
{
    zarntest::DdsLayout layout;
    layout.width = layout.height = 256;
    layout.mips = 9;
    return zarntest::QtexContainer(2, 256, 256, zarntest::DdsFile(layout));
}

// A BC7 chain as atlases have it: a third of the blocks blank, the rest distinct.
std::string Bc7File2048()
{
    zarntest::DdsLayout layout;
    layout.fourCC = "DX10";
    layout.dxgiFormat = 98;
    layout.width = layout.height = 2048;
    layout.mips = 12;
    const uint64_t bytes = zarntest::ChainBytes(2048, 2048, 1, 12, 4, 16);
    std::string payload = zarntest::PatternBytes(bytes, 5);
    const char blank[16] = {0x40, 0x40, 0x00, 0x10, 0x00, 0x04};
    for (uint64_t block = 0; block < bytes / 16; block += 3)
        std::memcpy(&payload[block * 16], blank, 16);
    layout.payload = payload;
    return zarntest::QtexContainer(2, 2048, 2048, zarntest::DdsFile(layout));
}

void BM_PreloadsMadePerFrameBudget(benchmark::State& state)
{
    zarntest::TempDir data;
    const std::string file = Bc3File256();
    std::vector<std::string> names;
    for (int i = 0; i < kPreloadFiles; ++i)
    {
        names.push_back("preload/" + std::to_string(i) + ".tex");
        data.Write(names.back(), file);
    }
    char program[] = "bench";
    char* argv[] = {program};
    zarn::PreInitialize(1, argv);
    bgfx::init(bgfx::Init{});
    zarn::Initialize();
    zarn::MountDirectory(data.Str().c_str(), nullptr, false);

    double made = 0;
    double seconds = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<zarn::TextureID> ids;
        for (const std::string& name : names)
            ids.push_back(zarn::LoadTextureAsync(name.c_str()));
        // Every file read on the loading thread before the frame step starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        zarninternal::UpdatePreloads(10);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        state.PauseTiming();
        for (zarn::TextureID id : ids)
        {
            const zarninternal::TextureEntry* entry = zarninternal::FindTextureEntry(id);
            made += entry != nullptr && entry->GetTexture() != nullptr ? 1 : 0;
        }
        zarninternal::UpdatePreloads(100000);
        for (zarn::TextureID id : ids)
            zarn::DestroyTexture(id);
        bgfx::frame();
        state.ResumeTiming();
    }
    state.counters["made_per_10ms"] = made / double(state.iterations());
    state.counters["ms_per_call"] = seconds * 1000.0 / double(state.iterations());

    zarn::Shutdown();
    zarn::UnmountAll();
    bgfx::shutdown();
    // Target: as many as the budget allows (one file is ~87 KB; each check follows a texture).
}
BENCHMARK(BM_PreloadsMadePerFrameBudget)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Bc7ChainCopy(benchmark::State& state)
{
    const std::string file = Bc7File2048();
    const size_t bytes = zarntest::ChainBytes(2048, 2048, 1, 12, 4, 16);
    std::vector<uint8_t> target(bytes);
    for (auto _ : state)
    {
        std::memcpy(target.data(), file.data() + file.size() - bytes, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_Bc7ChainCopy)->Unit(benchmark::kMillisecond);

void BM_Bc7ChainDecode(benchmark::State& state)
{
    const std::string file = Bc7File2048();
    int64_t bytes = 0;
    for (auto _ : state)
    {
        std::unique_ptr<DDSData> data = DDSData::CreateFromTexFile(file.data(), int32_t(file.size()), 0);
        bytes = data != nullptr ? data->m_DataSize : 0;
        benchmark::DoNotOptimize(data.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    // Target: at least 1 GB/s.
}
BENCHMARK(BM_Bc7ChainDecode)->Unit(benchmark::kMillisecond);

void BM_Bc7ChainPack(benchmark::State& state)
{
    const std::string file = Bc7File2048();
    std::unique_ptr<DDSData> data = DDSData::CreateFromTexFile(file.data(), int32_t(file.size()), 0);
    for (auto _ : state)
    {
        BlockBuffer packed;
        PackBlocks(TextureFormat::BC7, data->mData, uint32_t(data->m_DataSize), packed);
        benchmark::DoNotOptimize(packed.data.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * data->m_DataSize);
    // Target: at least 1 GB/s.
}
BENCHMARK(BM_Bc7ChainPack)->Unit(benchmark::kMillisecond);

void BM_Bc7ChainUnpack(benchmark::State& state)
{
    const std::string file = Bc7File2048();
    std::unique_ptr<DDSData> data = DDSData::CreateFromTexFile(file.data(), int32_t(file.size()), 0);
    BlockBuffer packed;
    PackBlocks(TextureFormat::BC7, data->mData, uint32_t(data->m_DataSize), packed);
    for (auto _ : state)
    {
        BlockBuffer unpacked;
        UnpackBlocks(TextureFormat::BC7, packed.data.get(), packed.size, unpacked);
        benchmark::DoNotOptimize(unpacked.data.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * data->m_DataSize);
    // Target: at least 2 GB/s.
}
BENCHMARK(BM_Bc7ChainUnpack)->Unit(benchmark::kMillisecond);

} // namespace
