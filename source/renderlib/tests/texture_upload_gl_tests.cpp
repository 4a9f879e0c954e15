// Textures loaded through the texture manager reach the GPU with their pixels: a block-compressed chain
// decoded by the renderer and a plain container decoded by the engine, drawn by the OpenGL back end under
// SDL's offscreen driver and read back.

#include "platform/gfx/tests/offscreen_gl.h"
#include "renderer_fixture.h"
#include "renderlib/texture_manager.h"
#include "support/test_support.h"
#include "support/texture_files.h"
#include "zarn/engine.h"
#include "zarn/textures.h"
#include "zarn_sys/file_system.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// Each of the two quads covers half the width, 32 x 32 pixels.
constexpr uint16_t kUploadWidth = 64;
constexpr uint16_t kUploadHeight = 32;

// Receives what bgfx reports: a fatal error fails the test, traces are gathered to explain other
// failures, and the last screenshot is kept for At. The shader cache is reported as empty, so
// nothing is carried over from earlier runs.
class Capture final : public bgfx::CallbackI
{
public:
    void fatal(const char*, uint16_t, bgfx::Fatal::Enum, const char* text) override { ADD_FAILURE() << text; }
    void traceVargs(const char*, uint16_t, const char* format, va_list args) override
    {
        // A longer trace is cut to fit, and the text is terminated either way.
        char text[1024];
        std::vsnprintf(text, sizeof(text), format, args);
        traces += text;
    }
    void profilerBegin(const char*, uint32_t, const char*, uint16_t) override {}
    void profilerBeginLiteral(const char*, uint32_t, const char*, uint16_t) override {}
    void profilerEnd() override {}
    uint32_t cacheReadSize(uint64_t) override { return 0; }
    bool cacheRead(uint64_t, void*, uint32_t) override { return false; }
    void cacheWrite(uint64_t, const void*, uint32_t) override {}
    void screenShot(const char*, uint32_t width, uint32_t, uint32_t pitch, const void* data, uint32_t size,
                    bool) override
    {
        shotPitch = pitch;
        shotWidth = width;
        // Copied, because the pixels belong to bgfx and are good only during the call.
        shot.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    }
    void captureBegin(uint32_t, uint32_t, uint32_t, bgfx::TextureFormat::Enum, bool) override {}
    void captureEnd() override {}
    void captureFrame(const void*, uint32_t) override {}

    // B, G, R, A of a pixel, row 0 at the top.
    std::vector<int> At(uint32_t x, uint32_t y) const
    {
        // Rows are stepped by the pitch, which may be larger than the width times four. With a
        // pitch of 256, pixel (8, 16) starts at byte 4128.
        const uint8_t* p = shot.data() + size_t(y) * shotPitch + size_t(x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    std::string traces;
    std::vector<uint8_t> shot;
    uint32_t shotPitch = 0;
    uint32_t shotWidth = 0;
};

// Loads a compiled shader from the source tree. A missing file is recorded as a failure but does
// not stop here; the test stops at its check of the program. bgfx gets its own copy of the bytes,
// as the vector ends with the function.
bgfx::ShaderHandle LoadShader(const char* name)
{
    const std::string path = std::string(ZARN_SOURCE_DIR) + "/data/shaders/glsl/" + name + ".bin";
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << path;
    return bgfx::createShader(bgfx::copy(bytes.data(), uint32_t(bytes.size())));
}

class TextureUploadGlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bool skip = false;
        std::string problem;
        // A machine that cannot run the test skips it, while a real fault fails it; the same split
        // is made for the window and the context below.
        if (!gfxtest::StartOffscreenVideo(skip, problem))
        {
            if (skip)
                GTEST_SKIP() << problem;
            FAIL() << problem;
        }
        mWindow = SDL_CreateWindow("upload", 0, 0, kUploadWidth, kUploadHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (mWindow == nullptr)
            GTEST_SKIP() << "no OpenGL window: " << SDL_GetError();
        char program[] = "quorlan";
        char* argv[] = {program};
        // Comes before bgfx starts, whereas zarn::Initialize has to wait until bgfx is running.
        zarn::PreInitialize(1, argv);
        bgfx::Init init;
        init.type = bgfx::RendererType::OpenGL;
        init.platformData.nwh = mWindow;
        init.resolution.width = kUploadWidth;
        init.resolution.height = kUploadHeight;
        init.callback = &mCapture;
        if (!bgfx::init(init))
        {
            // Finds out whose fault the failed start was: if plain SDL gets no context either, the
            // machine has no OpenGL and the test is skipped; otherwise the back end is to blame.
            SDL_GLContext probe = SDL_GL_CreateContext(mWindow);
            if (probe == nullptr)
                GTEST_SKIP() << "no OpenGL context: " << SDL_GetError();
            SDL_GL_DeleteContext(probe);
            FAIL() << "the OpenGL back end did not start";
        }
        // Set before the engine starts, so that bgfx is shut down even if the next assertion
        // fails.
        mStarted = true;
        ASSERT_TRUE(zarn::Initialize());
        zarn::MountDirectory(mData.Str().c_str(), nullptr, false);
        mRenderer.InitializeOffMainThread();
    }

    // Runs after a skipped or failed setup too, hence both checks. The order reverses the start:
    // renderer, engine, then bgfx, and last the window bgfx was drawing to.
    void TearDown() override
    {
        if (mStarted)
        {
            mRenderer.Shutdown();
            zarn::Shutdown();
            zarn::UnmountAll();
            bgfx::shutdown();
        }
        if (mWindow != nullptr)
            SDL_DestroyWindow(mWindow);
    }

    zarntest::TempDir mData;
    Capture mCapture;
    SDL_Window* mWindow = nullptr;
    bool mStarted = false;
    renderertest::TestRenderer mRenderer;
};

TEST_F(TextureUploadGlTest, DecodedChainsAndEngineLoadsDrawTheirPixels)
{
    // The compressed path: a BC3 chain whose top mip is red and whose smaller mips are green.
    zarntest::DdsLayout bc3;
    bc3.width = bc3.height = 8;
    bc3.mips = 4;
    std::string chain;
    // An 8 x 8 mip is 2 x 2 blocks, so the top one needs four. The mips of 4, 2 and 1 texels take
    // one block each, seven in all.
    for (int block = 0; block < 4; ++block)
        chain += zarntest::SolidBc3Block(0xf800);
    for (int mip = 1; mip < 4; ++mip)
        chain += zarntest::SolidBc3Block(0x07e0);
    bc3.payload = chain;
    mData.Write("images/red.tex", zarntest::QtexContainer(2, 8, 8, zarntest::DdsFile(bc3)));
    // The engine path: a bare DDS of two BGRA texels side by side.
    zarntest::DdsLayout bgra = zarntest::PixelLayout(0x41, 32, 0xff0000, 0xff00, 0xff, 0xff000000, 4);
    bgra.width = 2;
    bgra.height = 1;
    // The bytes are in B, G, R, A order, the same order in which At returns them.
    bgra.payload = std::string("\x10\x20\x30\xff\x40\x50\x60\xff", 8);
    mData.Write("images/pair.tex", zarntest::DdsFile(bgra));

    TextureManager& textures = *mRenderer.GetTextureManager();
    const ResourceHandle red = textures.Load("images/red.tex", true, false);
    const ResourceHandle pair = textures.Load("images/pair.tex", true, false);
    ASSERT_NE(red, INVALID_RESOURCE_HANDLE);
    ASSERT_NE(pair, INVALID_RESOURCE_HANDLE);
    // Three steps lead to the GPU: the manager's handle gives the Texture, that gives the engine's
    // id, and the engine gives the bgfx handle.
    const bgfx::TextureHandle redHandle =
        zarn::GetBgfxTextureHandle(static_cast<zarn::TextureID>(textures.GetTexture(red)->GetTextureId()));
    const bgfx::TextureHandle pairHandle =
        zarn::GetBgfxTextureHandle(static_cast<zarn::TextureID>(textures.GetTexture(pair)->GetTextureId()));
    ASSERT_TRUE(bgfx::isValid(redHandle) && bgfx::isValid(pairHandle));

    // The last argument hands both shaders to the program, so destroying the program frees them
    // too.
    const bgfx::ProgramHandle program =
        bgfx::createProgram(LoadShader("startuplogo.vs"), LoadShader("startuplogo.ps"), true);
    const bgfx::UniformHandle sampler = bgfx::createUniform("SAMPLER_LOGO", bgfx::UniformType::Sampler);
    ASSERT_TRUE(bgfx::isValid(program));
    bgfx::VertexLayout layout;
    layout.begin()
        .add(bgfx::Attrib::Position, 2, bgfx::AttribType::Float)
        .add(bgfx::Attrib::TexCoord0, 2, bgfx::AttribType::Float)
        .end();

    bgfx::setViewRect(0, 0, 0, kUploadWidth, kUploadHeight);
    // Opaque black matches none of the expected colours, so a quad that was not drawn cannot pass.
    bgfx::setViewClear(0, BGFX_CLEAR_COLOR, 0x000000ff, 1.0f, 0);
    bgfx::touch(0);
    // Left half: the red texture; right half: the two texels.
    const struct
    {
        float x0, x1;
        bgfx::TextureHandle texture;
    } quads[] = {{-1.0f, 0.0f, redHandle}, {0.0f, 1.0f, pairHandle}};
    for (const auto& quad : quads)
    {
        // Transient buffers last only for the current frame, so they are filled and submitted
        // before bgfx::frame.
        bgfx::TransientVertexBuffer vertices;
        bgfx::TransientIndexBuffer indices;
        ASSERT_TRUE(bgfx::allocTransientBuffers(&vertices, layout, 4, &indices, 6));
        // Each vertex is x, y, u, v. The top edge, y = 1, has v = 0, which keeps the image
        // upright.
        const float data[16] = {quad.x0, 1, 0, 0, quad.x1, 1, 1, 0, quad.x1, -1, 1, 1, quad.x0, -1, 0, 1};
        const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(vertices.data, data, sizeof(data));
        std::memcpy(indices.data, order, sizeof(order));
        bgfx::setVertexBuffer(0, &vertices);
        bgfx::setIndexBuffer(&indices);
        // Point sampling keeps the two texels from blending where they meet, so the exact values
        // can be compared.
        bgfx::setTexture(0, sampler, quad.texture, BGFX_SAMPLER_POINT | BGFX_SAMPLER_UVW_CLAMP);
        // Blending, culling and depth test all stay off: texels reach the target unchanged and the
        // winding does not matter.
        bgfx::setState(BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A);
        bgfx::submit(0, program);
    }
    // Has to be asked for before bgfx::frame, which renders the view; the picture is expected to
    // be there when that call returns.
    bgfx::requestScreenShot(BGFX_INVALID_HANDLE, "upload");
    bgfx::frame();
    ASSERT_FALSE(mCapture.shot.empty()) << mCapture.traces;
    // Both points lie in the left quad, pixels 0 to 31. It enlarges the 8 x 8 texture, so the top
    // mip is used; green here would mean that the mips were mixed up.
    EXPECT_EQ(mCapture.At(8, 16), (std::vector<int>{0, 0, 255, 255})) << mCapture.traces;
    EXPECT_EQ(mCapture.At(24, 16), (std::vector<int>{0, 0, 255, 255}));
    // In the right quad each texel is 16 pixels wide: pixel 36 has u of about 0.14 and falls in
    // the first, pixel 60 about 0.89 and falls in the second.
    EXPECT_EQ(mCapture.At(36, 16), (std::vector<int>{0x10, 0x20, 0x30, 0xff}));
    EXPECT_EQ(mCapture.At(60, 16), (std::vector<int>{0x40, 0x50, 0x60, 0xff}));

    EXPECT_TRUE(mRenderer.mErrors.empty());
    bgfx::destroy(program);
    bgfx::destroy(sampler);
    textures.Release(red);
    textures.Release(pair);
    EXPECT_EQ(mCapture.traces.find("OpenGL: error"), std::string::npos) << mCapture.traces;
}

} // namespace
