// One draw through a render target on the OpenGL back end, rendering for real under SDL's offscreen driver:
// a quad is drawn through the renderer into a target made from renderer textures, then the target's colour
// texture is drawn to the back buffer, which is read back.

#include "platform/gfx/tests/offscreen_gl.h"
#include "renderer_fixture.h"
#include "renderlib/default_uniforms.h"
#include "renderlib/draw_state_staging.h"
#include "renderlib/effect_manager.h"
#include "renderlib/hw_effect.h"
#include "renderlib/render_target_manager.h"
#include "renderlib/texture.h"
#include "renderlib/texture_manager.h"
#include "renderlib/vertex_description.h"
#include "support/test_support.h"
#include "zarn/engine.h"
#include "zarn/views.h"
#include "zarn_sys/file_system.h"

#include "mathlib/matrix4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

using renderertest::TestRenderer;
using systemlibtest::MainLogCapture;

constexpr uint16_t kWidth = 64;
constexpr uint16_t kHeight = 32;

// Keeps the captures; everything else is quiet.
class CaptureCallback final : public renderertest::QuietCallback
{
public:
    void screenShot(const char*, uint32_t width, uint32_t height, uint32_t pitch, const void* data, uint32_t size,
                    bool) override
    {
        mWidth = width;
        mHeight = height;
        mPitch = pitch;
        mPixels.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    }
    // B, G, R, A of column x of row y, row 0 the top row.
    const uint8_t* At(uint32_t x, uint32_t y) const { return mPixels.data() + size_t(y) * mPitch + size_t(x) * 4; }

    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mPitch = 0;
    std::vector<uint8_t> mPixels;
};

struct ColorVertex
{
    float x, y, z;
    uint32_t rgba; // bytes R, G, B, A
};

struct UvVertex
{
    float x, y, z;
    float u, v;
};

class GlDrawTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char name[] = "quorlan";
        char* argv[] = {name};
        zarn::PreInitialize(1, argv);
        mEngineStarted = true;
        const gfxtest::OffscreenGl gl = gfxtest::StartOffscreenGl("renderer test", kWidth, kHeight, &mCallback);
        mWindow = gl.window;
        if (gl.skip)
            GTEST_SKIP() << gl.problem;
        ASSERT_TRUE(gl.started) << gl.problem;
        mGraphicsStarted = true;
        ASSERT_TRUE(zarn::Initialize());
        zarn::MountDirectory(mData.Str().c_str(), nullptr, false);
        zarn::MountDirectory(ZARN_SOURCE_DIR "/data", nullptr, false);
        DrawStateStaging::ResetStaging();
        DefaultUniforms::InitSamplers();
        mRenderer.InitializeOffMainThread();
    }

    void TearDown() override
    {
        mRenderer.Shutdown();
        DefaultUniforms::ReleaseDefaultUniforms();
        if (mEngineStarted)
            zarn::Shutdown();
        if (mGraphicsStarted)
            bgfx::shutdown();
        if (mWindow != nullptr)
            SDL_DestroyWindow(mWindow);
    }

    ResourceHandle Effect(const char* path, const char* text)
    {
        mData.Write(path, text);
        return mRenderer.GetEffectManager()->Load(path, true, false);
    }

    MainLogCapture mLog;
    CaptureCallback mCallback;
    SDL_Window* mWindow = nullptr;
    bool mEngineStarted = false;
    bool mGraphicsStarted = false;
    zarntest::TempDir mData;
    TestRenderer mRenderer;
};

TEST_F(GlDrawTest, AQuadDrawnIntoARenderTargetReachesTheBackBufferUpright)
{
    // The target: a colour texture of the window's size, made by the renderer and kept by the texture manager.
    auto* color = new Texture(&mRenderer, kWidth, kHeight, TextureFormat::BGRA8, TextureUsage::RenderTarget);
    ASSERT_TRUE(mRenderer.InitializeTexture(color, 0, nullptr));
    const ResourceHandle colorHandle = mRenderer.GetTextureManager()->AddByName(color, "TargetColour");
    const ResourceHandle target = mRenderer.CreateRenderTarget(&colorHandle, 1, "TestRT");
    ASSERT_NE(mRenderer.GetRenderTargetManager()->GetResource(target)->GetEngineId(), -1);

    auto* colorLayout = new VertexDescription();
    colorLayout->AddAttribute(VertexAttribute_Position, VertexElement_Float, 3);
    colorLayout->AddAttribute(VertexAttribute_Color0, VertexElement_Uint8Normalized, 4);
    const ResourceHandle colorVd = mRenderer.GetVertexDescriptionManager()->InsertNamed(colorLayout, "ColorVD");
    auto* uvLayout = new VertexDescription();
    uvLayout->AddAttribute(VertexAttribute_Position, VertexElement_Float, 3);
    uvLayout->AddAttribute(VertexAttribute_TexCoord0, VertexElement_Float, 2);
    const ResourceHandle uvVd = mRenderer.GetVertexDescriptionManager()->InsertNamed(uvLayout, "UvVD");

    // A red quad over the top half of the target, in clip space (y up).
    const uint32_t red = 0xFF0000FFu;
    const ColorVertex topHalf[4] = {{-1, 0, 0, red}, {1, 0, 0, red}, {-1, 1, 0, red}, {1, 1, 0, red}};
    const ResourceHandle quad = mRenderer.CreateVertexBuffer(9, 4, sizeof(ColorVertex), topHalf, "top", colorVd);
    const UvVertex screen[4] = {{-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}, {-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}};
    const ResourceHandle full = mRenderer.CreateVertexBuffer(9, 4, sizeof(UvVertex), screen, "screen", uvVd);
    const ResourceHandle colorFx = Effect("shaders/color.qsh", "rendertest_color.vs rendertest_color.fs");
    const ResourceHandle texturedFx = Effect("shaders/textured.qsh", "rendertest_textured.vs rendertest_textured.fs");
    ASSERT_NE(colorFx, INVALID_RESOURCE_HANDLE);
    ASSERT_NE(texturedFx, INVALID_RESOURCE_HANDLE);

    for (int frame = 0; frame < 2; ++frame)
    {
        mRenderer.BeginFrame();
        zarn::SetViewRect(0, 0, kWidth, kHeight);
        mRenderer.SetColorWrite(true);
        mRenderer.SetBlendMode(BlendMode_None);
        // Cleared to (0x20, 0x40, 0xC0, 0xFF): the stored bytes are R, G, B, A in memory.
        mRenderer.SetClearColor(0xFFC04020u);
        mRenderer.PushRenderTarget(target, RenderTargetClear_All);
        mRenderer.SetEffect(colorFx);
        mRenderer.SetVertexBuffer(quad);
        mRenderer.DrawUntransformed(0, PrimitiveType_TriangleStrip);
        mRenderer.PopRenderTarget();

        mRenderer.SetEffect(texturedFx);
        mRenderer.SetVertexBuffer(full);
        mRenderer.SetTexture(0, colorHandle, 0);
        mRenderer.DrawUntransformed(0, PrimitiveType_TriangleStrip);
        if (frame == 1)
            bgfx::requestScreenShot(BGFX_INVALID_HANDLE, "frame");
        mRenderer.EndFrame();
        zarninternal::Frame();
    }

    ASSERT_EQ(mCallback.mWidth, kWidth);
    ASSERT_EQ(mCallback.mHeight, kHeight);
    // The top rows are the quad's red, the bottom rows the target's clear colour.
    const uint8_t* top = mCallback.At(kWidth / 2, 4);
    const uint8_t* bottom = mCallback.At(kWidth / 2, kHeight - 4);
    EXPECT_GT(top[2], 200) << "red at the top";
    EXPECT_LT(top[0], 50);
    EXPECT_NEAR(bottom[2], 0x20, 2) << "the clear colour at the bottom, red";
    EXPECT_NEAR(bottom[1], 0x40, 2) << "green";
    EXPECT_NEAR(bottom[0], 0xC0, 2) << "blue";

    mRenderer.GetRenderTargetManager()->Release(target);
    mRenderer.GetTextureManager()->Release(colorHandle);
}

// Every effect file of the game's data names shaders the build compiled and that compile and link for real;
// the anim effects are drawn only once the batcher has queued symbols, so a broken one would go unseen.
TEST_F(GlDrawTest, EveryEffectOfTheGameDataLinksItsProgram)
{
    std::vector<std::string> effects;
    for (const auto& entry : std::filesystem::directory_iterator(ZARN_SOURCE_DIR "/data/shaders"))
        if (entry.path().extension() == ".qsh")
            effects.push_back("shaders/" + entry.path().filename().string());
    ASSERT_GE(effects.size(), 16u) << "the sky gradient and the fifteen anim effects";
    for (const std::string& path : effects)
    {
        const ResourceHandle handle = mRenderer.GetEffectManager()->Load(path.c_str(), true, false);
        ASSERT_NE(handle, INVALID_RESOURCE_HANDLE) << path;
        const auto* effect = mRenderer.GetEffectManager()->GetResource(handle);
        ASSERT_NE(effect, nullptr) << path;
        EXPECT_FALSE(effect->IsFailed()) << path;
        EXPECT_GE(effect->GetProgramId(), 0) << path;
        mRenderer.GetEffectManager()->Release(handle);
    }
    for (const std::string& line : mLog.Lines())
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
}

} // namespace
