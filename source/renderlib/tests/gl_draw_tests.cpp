// One draw through a render target on the OpenGL back end, rendering for real under SDL's offscreen driver:
// a quad is drawn through the renderer into a target made from renderer textures, then the target's colour
// texture is drawn to the back buffer, which is read back.

#include "gl_renderer_fixture.h"
#include "renderlib/effect_manager.h"
#include "renderlib/hw_effect.h"
#include "renderlib/render_target_manager.h"
#include "renderlib/texture.h"
#include "renderlib/texture_manager.h"
#include "renderlib/vertex_description.h"
#include "zarn/views.h"

#include "mathlib/matrix4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

constexpr uint16_t kWidth = renderertest::GlRendererTest::kWindowWidth;
constexpr uint16_t kHeight = renderertest::GlRendererTest::kWindowHeight;

using renderertest::ColorVertex;
using renderertest::UvVertex;

class GlDrawTest : public renderertest::GlRendererTest
{
protected:
    ResourceHandle Effect(const char* path, const char* text)
    {
        mData.Write(path, text);
        return mRenderer.GetEffectManager()->Load(path, true, false);
    }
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
