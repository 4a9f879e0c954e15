// The sample scene's whole frame on OpenGL beside a minimal OpenGL 3.3 program (the anchor) that draws as many
// textured, alpha-blended quads as the sample's frame has (half its triangles, counted on the recording back
// end) tiling a window of the same size, all uploaded in one call and drawn in one. Both draw into shown windows
// of an X server (the display's, or a private Xvfb when there is none) on whatever OpenGL the machine has (Mesa's
// llvmpipe here, whose rasterising threads do most of the work), so a frame's cost is the whole process's
// processor time. The two run in alternating rounds of one run, and the ratio is taken round by round:
//   the stock sample (post-processing on, without colour cubes, so that it only copies): at most 3 times the
//     anchor's processor time a frame
//   with post-processing grading through a colour cube and bloom on: at most 5 times

#include "assets/image.h"
#include "assets/tex_writer.h"
#include "gamelib/post_processor.h"
#include "platform/gfx/bgfx.h"
#include "platform/gfx/draw_log.h"
#include "platform/gfx/gl_api.h"
#include "renderlib/renderer.h"
#include "sample_scene.h"
#include "support/x11_test_display.h"
#include "thread_clock.h"
#include "zarn/engine.h"
#include "zarn/system_event.h"

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace
{

using benchsupport::Backend;
using benchsupport::kSampleHeight;
using benchsupport::kSampleWidth;
using benchsupport::SampleScene;

constexpr int kWarmUpFrames = 30;
constexpr int kRoundFrames = 60;

// An X server for the windows: the display's when one is set, else a private Xvfb for the process.
bool HaveDisplay(std::string& problem)
{
    if (std::getenv("DISPLAY") != nullptr)
        return true;
    static zarntest::XvfbServer sServer(std::chrono::seconds(15), "1920x1080");
    if (!sServer.Started())
    {
        problem = sServer.Failure();
        return false;
    }
    ::setenv("DISPLAY", sServer.Display().c_str(), 1);
    return true;
}

// Half the triangles of the stock sample's frame as the recording back end executes it, once the scene plays.
uint32_t SampleQuadCount()
{
    static const uint32_t sQuads = []
    {
        SampleScene scene;
        for (int i = 0; i < 120 && scene.Started(); ++i)
        {
            scene.Frame();
            zarninternal::Frame();
        }
        uint64_t triangles = 0;
        for (const bgfx::DrawRecord& draw : bgfx::getDrawLog().draws)
            triangles += (draw.indexed ? draw.numIndices : draw.numVertices) / 3;
        return uint32_t(triangles / 2);
    }();
    return sQuads;
}

// The minimal program: one window and context of its own, a 64 x 64 texture, and each frame a clear, one upload
// of every quad's vertices, one draw and the swap.
class QuadAnchor
{
public:
    QuadAnchor(uint32_t quads, int width, int height) : mQuads(quads), mWidth(width), mHeight(height)
    {
        mWindow = SDL_CreateWindow("anchor", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        if (mWindow == nullptr)
            return;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        mContext = SDL_GL_CreateContext(mWindow);
        const char* missing = nullptr;
        if (mContext == nullptr || SDL_GL_MakeCurrent(mWindow, mContext) != 0 || !zarn::gfx::LoadGlApi(gl, missing))
            return;
        SDL_GL_SetSwapInterval(0);
        const char* vertexSource = "#version 330 core\n"
                                   "layout(location = 0) in vec2 position;\n"
                                   "layout(location = 1) in vec2 uv;\n"
                                   "out vec2 texel;\n"
                                   "void main() { texel = uv; gl_Position = vec4(position, 0.0, 1.0); }\n";
        const char* fragmentSource = "#version 330 core\n"
                                     "uniform sampler2D image;\n"
                                     "in vec2 texel;\n"
                                     "out vec4 colour;\n"
                                     "void main() { colour = texture(image, texel) * vec4(1.0, 1.0, 1.0, 0.8); }\n";
        mProgram = gl.CreateProgram();
        for (const auto& [type, source] : {std::pair{GL_VERTEX_SHADER, vertexSource},
                                           std::pair{GL_FRAGMENT_SHADER, fragmentSource}})
        {
            const GLuint shader = gl.CreateShader(type);
            gl.ShaderSource(shader, 1, &source, nullptr);
            gl.CompileShader(shader);
            gl.AttachShader(mProgram, shader);
            gl.DeleteShader(shader);
        }
        gl.LinkProgram(mProgram);
        GLint linked = 0;
        gl.GetProgramiv(mProgram, GL_LINK_STATUS, &linked);
        if (linked == 0)
            return;
        std::vector<uint8_t> pixels(64 * 64 * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t((i * 37) ^ (i >> 7));
        gl.GenTextures(1, &mTexture);
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, mTexture);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.GenVertexArrays(1, &mVertexArray);
        gl.BindVertexArray(mVertexArray);
        gl.GenBuffers(1, &mBuffer);
        gl.BindBuffer(GL_ARRAY_BUFFER, mBuffer);
        gl.EnableVertexAttribArray(0);
        gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
        gl.EnableVertexAttribArray(1);
        gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                               reinterpret_cast<const void*>(2 * sizeof(float)));
        gl.UseProgram(mProgram);
        gl.Uniform1i(gl.GetUniformLocation(mProgram, "image"), 0);
        gl.Enable(GL_BLEND);
        gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        // The quads tile the window in a grid of about the window's proportions.
        const uint32_t columns = std::max<uint32_t>(
            1, uint32_t(std::ceil(std::sqrt(double(quads) * double(width) / double(height)))));
        const uint32_t rows = (quads + columns - 1) / columns;
        const float w = 2.0f / float(columns);
        const float h = 2.0f / float(std::max<uint32_t>(rows, 1));
        for (uint32_t q = 0; q < quads; ++q)
        {
            const float x = -1.0f + w * float(q % columns);
            const float y = 1.0f - h * float(q / columns + 1);
            const float corners[6][4] = {{x, y, 0, 0},         {x + w, y, 1, 0}, {x + w, y + h, 1, 1},
                                         {x, y, 0, 0},         {x + w, y + h, 1, 1}, {x, y + h, 0, 1}};
            for (const auto& corner : corners)
                mVertices.insert(mVertices.end(), corner, corner + 4);
        }
        mReady = true;
    }
    ~QuadAnchor()
    {
        if (mContext != nullptr)
        {
            SDL_GL_MakeCurrent(mWindow, mContext);
            if (mReady)
            {
                gl.DeleteBuffers(1, &mBuffer);
                gl.DeleteVertexArrays(1, &mVertexArray);
                gl.DeleteTextures(1, &mTexture);
                gl.DeleteProgram(mProgram);
            }
            SDL_GL_MakeCurrent(mWindow, nullptr);
            SDL_GL_DeleteContext(mContext);
        }
        if (mWindow != nullptr)
            SDL_DestroyWindow(mWindow);
    }
    QuadAnchor(const QuadAnchor&) = delete;
    QuadAnchor& operator=(const QuadAnchor&) = delete;

    bool Ready() const { return mReady; }

    void Frame()
    {
        if (SDL_GL_GetCurrentContext() != mContext)
            SDL_GL_MakeCurrent(mWindow, mContext);
        gl.Viewport(0, 0, mWidth, mHeight);
        gl.ClearColor(0.1f, 0.2f, 0.3f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(mVertices.size() * sizeof(float)), mVertices.data(),
                      GL_STREAM_DRAW);
        gl.DrawArrays(GL_TRIANGLES, 0, GLsizei(mQuads * 6));
        SDL_GL_SwapWindow(mWindow);
    }
    // Waits until whatever context is current has done its work.
    void Finish() { gl.Finish(); }

private:
    zarn::gfx::cGlApi gl;
    uint32_t mQuads;
    int mWidth;
    int mHeight;
    SDL_Window* mWindow = nullptr;
    SDL_GLContext mContext = nullptr;
    GLuint mProgram = 0;
    GLuint mTexture = 0;
    GLuint mVertexArray = 0;
    GLuint mBuffer = 0;
    std::vector<float> mVertices;
    bool mReady = false;
};

// An identity colour cube: 32 slices of 32 x 32 side by side, red across each slice, green down, blue by slice.
std::string IdentityColorCube()
{
    zarnassets::Image image;
    image.width = 1024;
    image.height = 32;
    image.rgba.resize(size_t(image.width) * image.height * 4);
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
        {
            uint8_t* pixel = image.Pixel(x, y);
            pixel[0] = uint8_t((x % 32) * 255 / 31);
            pixel[1] = uint8_t(y * 255 / 31);
            pixel[2] = uint8_t((x / 32) * 255 / 31);
            pixel[3] = 255;
        }
    std::string bytes;
    std::string error;
    return zarnassets::WriteTex(image, zarnassets::TexEncoding::Bgra8, bytes, error) ? bytes : std::string();
}

// Grading through the identity cube (as both pairs the combine blends) and bloom, as a game's options do.
bool TurnPostProcessingOn(cDuskHollowGame& game)
{
    const std::string cube = IdentityColorCube();
    PostProcessor* post = game.GetPostProcessor();
    if (cube.empty() || post == nullptr)
        return false;
    const ResourceHandle texture =
        game.GetRenderer()->CreateTextureFromMemory(uint32_t(cube.size()), cube.data(), "images/bench_cc.tex");
    if (texture == INVALID_RESOURCE_HANDLE)
        return false;
    post->SetColorCubePair(0, texture, texture);
    post->SetColorCubePair(1, texture, texture);
    game.GetSystemEventDispatcher()->Dispatch(BoolSystemEvent(SystemEvent_BloomChanged, true));
    return post->IsBloomEnabled();
}

// Rounds of the anchor's frames and the sample's, each round's processor time a frame and their ratio.
void BM_SampleFrameAgainstTheAnchorOpenGL(benchmark::State& state)
{
    const bool postProcessing = state.range(0) != 0;
    std::string problem;
    if (!HaveDisplay(problem))
    {
        state.SkipWithError(("no X server: " + problem).c_str());
        return;
    }
    const uint32_t quads = SampleQuadCount();
    if (quads == 0)
    {
        state.SkipWithError("the sample scene drew nothing on the recording back end");
        return;
    }
    SampleScene scene(nullptr, Backend::DisplayGl);
    if (!scene.Started())
    {
        state.SkipWithError("the sample scene did not start on OpenGL");
        return;
    }
    if (postProcessing && !TurnPostProcessingOn(scene.Game()))
    {
        state.SkipWithError("post-processing could not be turned on");
        return;
    }
    QuadAnchor anchor(quads, kSampleWidth, kSampleHeight);
    if (!anchor.Ready())
    {
        state.SkipWithError("the anchor did not start");
        return;
    }
    const auto sceneFrame = [&scene] {
        scene.Frame();
        zarninternal::Frame();
    };
    for (int i = 0; i < kWarmUpFrames; ++i)
    {
        anchor.Frame();
        sceneFrame();
    }
    anchor.Finish();
    std::vector<double> anchorFrames;
    std::vector<double> sceneFrames;
    std::vector<double> ratios;
    for (auto _ : state)
    {
        double start = ProcessSeconds();
        for (int i = 0; i < kRoundFrames; ++i)
            anchor.Frame();
        anchor.Finish();
        const double anchorSeconds = (ProcessSeconds() - start) / kRoundFrames;
        start = ProcessSeconds();
        for (int i = 0; i < kRoundFrames; ++i)
            sceneFrame();
        anchor.Finish();
        const double sceneSeconds = (ProcessSeconds() - start) / kRoundFrames;
        state.SetIterationTime(sceneSeconds);
        anchorFrames.push_back(anchorSeconds);
        sceneFrames.push_back(sceneSeconds);
        ratios.push_back(sceneSeconds / anchorSeconds);
    }
    std::sort(ratios.begin(), ratios.end());
    const auto mean = [](const std::vector<double>& values) {
        double sum = 0.0;
        for (double value : values)
            sum += value;
        return values.empty() ? 0.0 : sum / double(values.size());
    };
    state.counters["quads"] = double(quads);
    state.counters["anchor_cpu_ms"] = mean(anchorFrames) * 1000.0;
    state.counters["frame_cpu_ms"] = mean(sceneFrames) * 1000.0;
    state.counters["ratio_median"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    state.counters["ratio_min"] = ratios.empty() ? 0.0 : ratios.front();
    state.counters["ratio_max"] = ratios.empty() ? 0.0 : ratios.back();
}
BENCHMARK(BM_SampleFrameAgainstTheAnchorOpenGL)
    ->ArgName("post_processing")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
