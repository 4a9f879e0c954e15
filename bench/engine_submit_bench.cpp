// One engine draw submission (a value set for the draw, then zarn::Submit of a program with four uniforms) on
// the recording back end, with 20 and with 200 uniforms registered in all. After a draw only the uniforms it
// gave to the graphics layer are reset, so the two should cost about the same. The frames that execute the
// draws are not timed.

#include "platform/gfx/bgfx.h"
#include "platform/gfx/shader_container.h"
#include "support/test_support.h"
#include "zarn/engine.h"
#include "zarn/shaders.h"
#include "zarn/views.h"
#include "zarn_sys/file_system.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{

constexpr int kDrawsPerFrame = 1000;

void WriteShader(const zarntest::TempDir& data, const std::string& name, zarn::gfx::ShaderStage stage)
{
    zarn::gfx::ShaderContainer container;
    container.stage = stage;
    for (const char* uniform : {"u_a", "u_b", "u_c"})
        container.uniforms.push_back({uniform, uint8_t(bgfx::UniformType::Vec4), 1});
    container.uniforms.push_back({"s_tex", uint8_t(bgfx::UniformType::Sampler), 1});
    const std::vector<uint8_t> bytes = zarn::gfx::WriteShaderContainer(container);
    data.Write("shaders/dx11/" + name + ".bin", std::string(bytes.begin(), bytes.end()));
}

void BM_EngineSubmit(benchmark::State& state)
{
    const int registered = int(state.range(0));
    zarntest::TempDir data;
    WriteShader(data, "bench.vs", zarn::gfx::ShaderStage::Vertex);
    WriteShader(data, "bench.fs", zarn::gfx::ShaderStage::Fragment);
    char name[] = "bench";
    char* argv[] = {name};
    zarn::PreInitialize(1, argv);
    bgfx::Init init;
    init.type = bgfx::RendererType::Direct3D11;
    if (!bgfx::init(init) || !zarn::Initialize())
    {
        state.SkipWithError("the recording back end did not start");
        return;
    }
    zarn::MountDirectory(data.Str().c_str(), nullptr, false);
    const uint32_t program = zarn::LoadShader("bench", "bench.vs", "bench.fs");
    const uint32_t value = zarn::CreateUniform("u_a", bgfx::UniformType::Vec4, 1);
    const float defaults[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    for (const char* uniform : {"u_b", "u_c"})
    {
        const uint32_t id = zarn::CreateUniform(uniform, bgfx::UniformType::Vec4, 1);
        zarn::SetUniformDefaultValue(id, defaults, 4);
        zarn::DestroyUniform(id);
    }
    // The program's four and the rest up to the count.
    std::vector<uint32_t> others;
    for (int i = 4; i < registered; ++i)
    {
        others.push_back(zarn::CreateUniform(("u_other" + std::to_string(i)).c_str(), bgfx::UniformType::Vec4, 1));
        zarn::SetUniformDefaultValue(others.back(), defaults, 4);
    }

    const float once[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    int drawn = 0;
    zarn::SetViewRect(0, 0, 1280, 720);
    for (auto _ : state)
    {
        zarn::SetUniform(value, once);
        zarn::Submit(program);
        if (++drawn == kDrawsPerFrame)
        {
            state.PauseTiming();
            zarninternal::Frame();
            zarn::SetViewRect(0, 0, 1280, 720);
            drawn = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));

    for (uint32_t id : others)
        zarn::DestroyUniform(id);
    zarn::DestroyUniform(value);
    zarn::DestroyShader(program);
    zarninternal::Frame();
    zarn::Shutdown();
    zarn::UnmountAll();
    bgfx::shutdown();
}
BENCHMARK(BM_EngineSubmit)->Arg(20)->Arg(200);

} // namespace
