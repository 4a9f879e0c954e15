// The animation texture re-atlasser: one re-atlas of sixteen 512 x 512 BC7 build textures (placement, the
// page's creation and its fill from the packed cache, the remap) beside a plain copy of the same bytes in
// the same run. Recording back end.

#include "bench_renderer.h"
#include "platform/gfx/bgfx.h"
#include "renderlib/dds_data.h"
#include "renderlib/reatlasser.h"
#include "renderlib/texture_manager.h"
#include "support/test_support.h"
#include "zarn/engine.h"
#include "zarn_sys/file_system.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Both benchmarks build this many textures from the same seeds, 0 to 15, so the re-atlas and the
// plain copy handle identical bytes.
constexpr int kTextures = 16;

using benchsupport::BenchRenderer;

// Reports every texture the scene has added and keeps only the size of the remap it is handed; no
// animation is changed.
class AllBuilds final : public ReatlasAnimSource
{
public:
    void CollectBuildTextures(std::set<ResourceHandle>& handles) override
    {
        handles.insert(mTextures.begin(), mTextures.end());
    }
    bool IsCollationDirty() const override { return false; }
    void RemapAnims(const ReatlasRemapMap& remap) override { mRemapped = remap.size(); }

    std::set<ResourceHandle> mTextures;
    // Overwritten at each remap, so it holds the latest count and not a sum over the iterations.
    size_t mRemapped = 0;
};

// Animation atlases are mostly drawn cells with blank space between them: a third of the blocks blank.
std::unique_ptr<DDSData> BuildTexture(uint32_t seed)
{
    auto image = std::make_unique<DDSData>();
    image->Init(TextureFormat::BC7, nullptr, 0, 512, 512, 1);
    const uint8_t blank[16] = {0x40, 0x40, 0x00, 0x10, 0x00, 0x04};
    // Seed 0 starts the generator at 1. The multiplier is odd, so different seeds give different
    // starting states even after the 32-bit product wraps.
    uint32_t state = seed * 2654435761u + 1;
    // A BC7 block is 16 bytes for 4 x 4 pixels: 512 x 512 makes 128 x 128 = 16384 blocks, or
    // 262144 bytes.
    for (int32_t block = 0; block < image->m_DataSize / 16; ++block)
    {
        uint8_t* at = image->mData + size_t(block) * 16;
        // Blocks 0, 3, 6 and so on are blank, and the generator does not advance for them.
        if (block % 3 == 0)
        {
            std::memcpy(at, blank, 16);
            continue;
        }
        for (int i = 0; i < 16; ++i)
        {
            state = state * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of a generator modulo a power of two
            // repeat after short periods.
            at[i] = uint8_t(state >> 24);
        }
    }
    return image;
}

struct Scene
{
    Scene()
    {
        char program[] = "bench";
        char* argv[] = {program};
        zarn::PreInitialize(1, argv);
        bgfx::init(bgfx::Init{});
        zarn::Initialize();
        renderer.InitializeOffMainThread();
        // This frame stays open when the constructor returns. The timed loop closes and reopens
        // one each iteration, and the destructor closes the last.
        renderer.BeginFrame();
        for (int i = 0; i < kTextures; ++i)
        {
            // The scene owns the images until its destructor body has finished; the re-atlasser is
            // given a plain pointer.
            images.push_back(BuildTexture(uint32_t(i)));
            const std::string name = "anim/build" + std::to_string(i) + "/atlas-0.tex";
            builds.mTextures.insert(Reatlasser::AddAnimTexture(&renderer, images.back().get(), name.c_str()));
            bytes += size_t(images.back()->m_DataSize);
        }
    }
    ~Scene()
    {
        for (ResourceHandle handle : builds.mTextures)
        {
            // Taken out of the re-atlasser while the handle is still held, then released.
            Reatlasser::RemoveAnimTexture(handle);
            renderer.GetTextureManager()->Release(handle);
        }
        renderer.ReleaseReatlasTextures();
        renderer.EndFrame();
        renderer.Shutdown();
        zarn::Shutdown();
        bgfx::shutdown();
    }

    BenchRenderer renderer;
    AllBuilds builds;
    std::vector<std::unique_ptr<DDSData>> images;
    size_t bytes = 0;
};

void BM_ReatlasSixteenBc7Textures(benchmark::State& state)
{
    Scene scene;
    // Declared after the scene, so it is destroyed first, while the renderer and the source it was
    // given still exist.
    Reatlasser reatlasser(&scene.renderer, scene.renderer.GetTextureManager(), &scene.builds, 2048, 2048, 1);
    for (auto _ : state)
    {
        reatlasser.ReAtlas();
        state.PauseTiming();
        // The replaced pages go at the frame boundaries, as in a running game.
        scene.renderer.EndFrame();
        zarninternal::Frame();
        scene.renderer.BeginFrame();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(scene.bytes));
    state.counters["remapped"] = double(scene.builds.mRemapped);
    // Target: under 20 ms a re-atlas.
}
BENCHMARK(BM_ReatlasSixteenBc7Textures)->Unit(benchmark::kMillisecond);

void BM_CopySixteenBc7Textures(benchmark::State& state)
{
    std::vector<std::unique_ptr<DDSData>> images;
    size_t bytes = 0;
    for (int i = 0; i < kTextures; ++i)
    {
        images.push_back(BuildTexture(uint32_t(i)));
        bytes += size_t(images.back()->m_DataSize);
    }
    std::vector<uint8_t> target(bytes);
    for (auto _ : state)
    {
        uint8_t* to = target.data();
        for (const auto& image : images)
        {
            std::memcpy(to, image->mData, size_t(image->m_DataSize));
            // The images land end to end and fill the target exactly, as its size is their sum.
            to += image->m_DataSize;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_CopySixteenBc7Textures)->Unit(benchmark::kMillisecond);

} // namespace
