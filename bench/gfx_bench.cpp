// The GPU layer's submission cost: draws with state, a texture and one uniform on the recording back end, and
// 10,000 textured quads a frame through transient buffers on the recording and the OpenGL back ends (the latter
// headless on Mesa's offscreen driver).

#include "platform/gfx/bgfx.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{

// A multiple of 100 x 100, so SubmitQuad fills its grid exactly once a frame. At 20 bytes a vertex
// and 2 an index, each transient frame asks for 800,000 bytes of vertices and 120,000 of indices.
constexpr uint32_t kQuadsPerFrame = 10000;
// No depth or culling bits are set, so quads blend in the order they are submitted and either
// winding is drawn.
constexpr uint64_t kState = BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A | BGFX_STATE_BLEND_ALPHA | BGFX_STATE_MSAA;

// Must stay in step with the layout built in Scene::Create: three position floats, then two
// texture coordinates, 20 bytes without padding.
struct Vertex
{
    float x, y, z, u, v;
};

// Call only after bgfx::init, since the folder follows the running renderer. The path climbs from
// this source file's compile-time location to the directory above bench, so the source tree has to
// be there at run time.
bgfx::ShaderHandle Shader(const char* name)
{
    const char* folder = bgfx::getRendererType() == bgfx::RendererType::OpenGL ? "glsl" : "dx11";
    const std::filesystem::path path = std::filesystem::path(__FILE__).parent_path().parent_path() / "data/shaders" /
                                       folder / (std::string(name) + ".bin");
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // bgfx::copy takes its own copy of the bytes, so the local vector may go when the function
    // returns.
    return bgfx::createShader(bgfx::copy(bytes.data(), uint32_t(bytes.size())));
}

// The resources every case draws with.
struct Scene
{
    bgfx::VertexLayout layout;
    bgfx::ProgramHandle program = BGFX_INVALID_HANDLE;
    bgfx::TextureHandle texture = BGFX_INVALID_HANDLE;
    bgfx::UniformHandle sampler = BGFX_INVALID_HANDLE;
    bgfx::UniformHandle tint = BGFX_INVALID_HANDLE;
    bgfx::VertexBufferHandle vertices = BGFX_INVALID_HANDLE;
    bgfx::IndexBufferHandle indices = BGFX_INVALID_HANDLE;

    // Needs an initialised bgfx; a false result means the caller must not draw.
    bool Create()
    {
        layout.begin()
            .add(bgfx::Attrib::Position, 3, bgfx::AttribType::Float)
            .add(bgfx::Attrib::TexCoord0, 2, bgfx::AttribType::Float)
            .end();
        // The final true hands both shaders to the program, which is why Destroy has no shader
        // handles to release.
        program = bgfx::createProgram(Shader("gfxtest_textured.vs"), Shader("gfxtest_textured.fs"), true);
        std::vector<uint8_t> pixels(16 * 16 * 4, 0xff);
        texture = bgfx::createTexture2D(16, 16, false, 1, bgfx::TextureFormat::BGRA8, 0,
                                        bgfx::copy(pixels.data(), uint32_t(pixels.size())));
        sampler = bgfx::createUniform("s_tex", bgfx::UniformType::Sampler);
        tint = bgfx::createUniform("u_tint", bgfx::UniformType::Vec4);
        const Vertex quad[4] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, -1, 0, 1, 1}, {-1, -1, 0, 0, 1}};
        const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
        vertices = bgfx::createVertexBuffer(bgfx::copy(quad, sizeof(quad)), layout);
        indices = bgfx::createIndexBuffer(bgfx::copy(order, sizeof(order)));
        bgfx::setViewRect(0, 0, 0, 256, 256);
        // The clear colour is packed as RGBA, so this is opaque black.
        bgfx::setViewClear(0, BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH, 0x000000ff);
        return bgfx::isValid(program) && bgfx::isValid(texture) && bgfx::isValid(vertices);
    }

    // Has to run before bgfx::shutdown. bgfx defers destruction to the end of a frame, hence the
    // closing frame call.
    void Destroy()
    {
        bgfx::destroy(indices);
        bgfx::destroy(vertices);
        bgfx::destroy(tint);
        bgfx::destroy(sampler);
        bgfx::destroy(texture);
        bgfx::destroy(program);
        bgfx::frame();
    }

    // One textured quad of 1/100 of the screen through transient buffers.
    void SubmitQuad(uint32_t i)
    {
        bgfx::TransientVertexBuffer tvb;
        bgfx::TransientIndexBuffer tib;
        // Leaving before any state is set means a quad that finds no transient space leaves
        // nothing behind for the next draw.
        if (!bgfx::allocTransientBuffers(&tvb, layout, 4, &tib, 6))
        {
            return;
        }
        // Maps the index to a 100 x 100 grid over clip space, -1 to 1. Quad 257 is column 57, row
        // 2, so x = 57 / 50 - 1 = 0.14 and y = 2 / 50 - 1 = -0.96. The side of 0.02 equals the
        // grid step, so neighbours touch without overlapping.
        const float x = float(i % 100) / 50.0f - 1.0f;
        const float y = float(i / 100 % 100) / 50.0f - 1.0f;
        const float s = 0.02f;
        Vertex* v = reinterpret_cast<Vertex*>(tvb.data);
        v[0] = {x, y + s, 0, 0, 0};
        v[1] = {x + s, y + s, 0, 1, 0};
        v[2] = {x + s, y, 0, 1, 1};
        v[3] = {x, y, 0, 0, 1};
        uint16_t* index = reinterpret_cast<uint16_t*>(tib.data);
        const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(index, order, sizeof(order));
        // Green climbs with the low eight bits of the index and returns to 0 at quad 256, so
        // consecutive draws carry different uniform values.
        const float colour[4] = {1.0f, float(i & 255) / 255.0f, 0.5f, 1.0f};
        bgfx::setVertexBuffer(0, &tvb);
        bgfx::setIndexBuffer(&tib);
        bgfx::setState(kState);
        bgfx::setTexture(0, sampler, texture, BGFX_SAMPLER_POINT);
        bgfx::setUniform(tint, colour);
        bgfx::submit(0, program);
    }
};

// Call after the timing loop, when the iteration count is final. The rate is draws times
// iterations over elapsed time, and kInvert turns it into seconds per draw: 50 iterations of
// 10,000 draws in one second give 2 microseconds.
void PerDrawCounter(benchmark::State& state, uint32_t drawsPerIteration)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * drawsPerIteration);
    state.counters["time_per_draw"] = benchmark::Counter(
        double(drawsPerIteration), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// On false the case is already marked as skipped and the caller just returns, with nothing to shut
// down.
bool StartRecording(benchmark::State& state)
{
    bgfx::Init init;
    // Selecting Direct3D11 is what gives the recording back end here, and it also steers Shader to
    // the dx11 folder.
    init.type = bgfx::RendererType::Direct3D11;
    if (!bgfx::init(init))
    {
        state.SkipWithError("the recording back end did not start");
        return false;
    }
    return true;
}

// A draw as the engine's back end makes it: static buffers, the state word, a texture and one uniform.
// The frame that executes (and logs) the draws is part of the measured time.
void BM_RecordingDrawCall(benchmark::State& state)
{
    if (!StartRecording(state))
    {
        return;
    }
    Scene scene;
    if (!scene.Create())
    {
        state.SkipWithError("scene resources");
        bgfx::shutdown();
        return;
    }
    const float colour[4] = {1, 0.5f, 0.25f, 1};
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kQuadsPerFrame; ++i)
        {
            // submit discards the bound buffers, state and texture by default, so they are set
            // again for each draw.
            bgfx::setVertexBuffer(0, scene.vertices);
            bgfx::setIndexBuffer(scene.indices);
            bgfx::setState(kState);
            bgfx::setTexture(0, scene.sampler, scene.texture, BGFX_SAMPLER_POINT);
            bgfx::setUniform(scene.tint, colour);
            bgfx::submit(0, scene.program);
        }
        bgfx::frame();
    }
    PerDrawCounter(state, kQuadsPerFrame);
    scene.Destroy();
    bgfx::shutdown();
}
BENCHMARK(BM_RecordingDrawCall)->Unit(benchmark::kMillisecond);

// Unlike the static-buffer case, this also times the transient allocation, the vertex and index
// writes and a changing colour.
void BM_RecordingTransientQuads(benchmark::State& state)
{
    if (!StartRecording(state))
    {
        return;
    }
    Scene scene;
    if (!scene.Create())
    {
        state.SkipWithError("scene resources");
        bgfx::shutdown();
        return;
    }
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kQuadsPerFrame; ++i)
        {
            scene.SubmitQuad(i);
        }
        bgfx::frame();
    }
    PerDrawCounter(state, kQuadsPerFrame);
    scene.Destroy();
    bgfx::shutdown();
}
BENCHMARK(BM_RecordingTransientQuads)->Unit(benchmark::kMillisecond);

// The same frame rendered for real: the time includes Mesa's software rasteriser.
void BM_OpenGLTransientQuads(benchmark::State& state)
{
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // SDL picks its video driver during this call, so the variable has to be set before it. The 0
    // passed to setenv keeps a driver the user has already chosen.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        state.SkipWithError("no SDL video");
        return;
    }
    // The size matches the back buffer resolution below and the view rectangle in Scene::Create.
    SDL_Window* window = SDL_CreateWindow("gfx bench", 0, 0, 256, 256, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    bgfx::Init init;
    init.type = bgfx::RendererType::OpenGL;
    init.platformData.nwh = window;
    init.resolution.width = 256;
    init.resolution.height = 256;
    // The null test comes first so that init is not tried without a window; this path then undoes
    // only what was set up.
    if (window == nullptr || !bgfx::init(init))
    {
        state.SkipWithError("no OpenGL context");
        if (window != nullptr)
        {
            SDL_DestroyWindow(window);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    Scene scene;
    if (scene.Create())
    {
        for (auto _ : state)
        {
            for (uint32_t i = 0; i < kQuadsPerFrame; ++i)
            {
                scene.SubmitQuad(i);
            }
            bgfx::frame();
        }
        PerDrawCounter(state, kQuadsPerFrame);
    }
    else
    {
        // No return here: the failed case falls through to the same teardown as a finished one.
        state.SkipWithError("scene resources");
    }
    scene.Destroy();
    // bgfx shuts down while the window its OpenGL context belongs to still exists; the window and
    // then the video subsystem follow.
    bgfx::shutdown();
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_OpenGLTransientQuads)->Unit(benchmark::kMillisecond);

} // namespace
