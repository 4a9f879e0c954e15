// The GPU resource objects: vertex descriptions mapping the engine's attribute and element codes, compute
// buffers of four-float elements, and render targets made on the engine from renderer textures.

#include "engine_renderer_fixture.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/render_target_manager.h"
#include "renderlib/texture_manager.h"
#include "renderlib/vertex_description.h"
#include "zarn/render_targets.h"

#include <gtest/gtest.h>

namespace
{

using renderertest::EngineRendererTest;
using systemlibtest::MainLogCapture;

TEST(VertexDescriptionCodes, UnknownCodesAreReportedAndReplaced)
{
    struct Case
    {
        int32_t attribute, kind, count;
        bgfx::Attrib::Enum gpuAttribute;
        bgfx::AttribType::Enum type;
        bool normalized, asInt;
        size_t notFound;
    };
    const Case cases[] = {
        {VertexAttribute_TexCoord7, VertexElement_Float, 2, bgfx::Attrib::TexCoord7, bgfx::AttribType::Float, false,
         false, 0},
        {VertexAttribute_Color1, VertexElement_Uint8Normalized, 4, bgfx::Attrib::Color1, bgfx::AttribType::Uint8, true,
         false, 0},
        {VertexAttribute_Normal, VertexElement_Int16, 3, bgfx::Attrib::Normal, bgfx::AttribType::Int16, false, true, 0},
        {VertexAttribute_TexCoord1, VertexElement_Int16Normalized, 2, bgfx::Attrib::TexCoord1,
         bgfx::AttribType::Int16, true, false, 0},
        {5, VertexElement_Float, 3, bgfx::Attrib::Position, bgfx::AttribType::Float, false, false, 1},
        {VertexAttribute_TexCoord0, 1, 4, bgfx::Attrib::TexCoord0, bgfx::AttribType::Uint8, false, false, 1},
    };
    for (const Case& c : cases)
    {
        MainLogCapture log;
        VertexDescription description;
        description.AddAttribute(c.attribute, c.kind, c.count);
        const bgfx::VertexLayout& layout = description.GetLayout();
        ASSERT_TRUE(layout.has(c.gpuAttribute)) << c.attribute;
        uint8_t num = 0;
        bgfx::AttribType::Enum type = bgfx::AttribType::Count;
        bool normalized = false, asInt = false;
        layout.decode(c.gpuAttribute, num, type, normalized, asInt);
        EXPECT_EQ(num, c.count) << c.attribute;
        EXPECT_EQ(type, c.type) << c.attribute;
        EXPECT_EQ(normalized, c.normalized) << c.attribute;
        EXPECT_EQ(asInt, c.asInt) << c.attribute;
        EXPECT_EQ(log.Count("Not found"), c.notFound) << c.attribute << " " << c.kind;
    }
}

class GpuResourcesTest : public EngineRendererTest
{
protected:
    ResourceHandle TargetTexture(const char* name)
    {
        auto* texture = new Texture(&mRenderer, 16, 8, TextureFormat::BGRA8, TextureUsage::RenderTarget);
        EXPECT_TRUE(mRenderer.InitializeTexture(texture, 0, nullptr)) << name;
        return mRenderer.GetTextureManager()->AddByName(texture, name);
    }
};

TEST_F(GpuResourcesTest, AComputeBufferHoldsFourFloatElements)
{
    const float data[40] = {};
    const ResourceHandle handle = mRenderer.CreateComputeBuffer(10, 10, 16, data, "compute");
    const VertexBuffer* buffer = mRenderer.GetComputeBufferManager()->GetResource(handle);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetKind(), HWBufferKind_Compute);
    EXPECT_EQ(buffer->GetCount() * buffer->GetStride(), 160u);
    EXPECT_NE(buffer->GetHandle(), bgfx::kInvalidHandle);
    EXPECT_EQ(GetComputeBufferLayout().getStride(), 16u);
    EXPECT_TRUE(GetComputeBufferLayout().has(bgfx::Attrib::TexCoord0));
    mRenderer.GetComputeBufferManager()->Release(handle);
}

TEST_F(GpuResourcesTest, ARenderTargetIsMadeOnTheEngineFromItsTexturesAndDestroyedWithIt)
{
    const ResourceHandle color = TargetTexture("colour");
    const ResourceHandle second = TargetTexture("second");
    const ResourceHandle both[2] = {color, second};
    const ResourceHandle handle = mRenderer.CreateRenderTarget(both, 2, "TwoRT");
    const RenderTarget* target = mRenderer.GetRenderTargetManager()->GetResource(handle);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetTexture(0), color);
    EXPECT_EQ(target->GetTexture(1), second);
    ASSERT_NE(target->GetEngineId(), -1);
    const uint32_t engineId = uint32_t(target->GetEngineId());
    ASSERT_NE(zarninternal::FindRenderTarget(engineId), nullptr);
    EXPECT_EQ(zarninternal::FindRenderTarget(engineId)->GetName(), "TwoRT");

    // A texture without its GPU side makes no engine target; the handle stays, with id -1.
    const ResourceHandle bare = mRenderer.GetTextureManager()->AddByName(
        new Texture(&mRenderer, 16, 8, TextureFormat::BGRA8, TextureUsage::RenderTarget), "bare");
    const ResourceHandle mixed[2] = {color, bare};
    const ResourceHandle refused = mRenderer.CreateRenderTarget(mixed, 2, "MixedRT");
    ASSERT_NE(refused, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mRenderer.GetRenderTargetManager()->GetResource(refused)->GetEngineId(), -1);
    EXPECT_TRUE(mLog.Contains("Render target MixedRT: attachment 1 has no GPU texture"));

    mRenderer.GetRenderTargetManager()->Release(handle);
    mRenderer.GetRenderTargetManager()->Release(refused);
    Frame();
    Frame();
    EXPECT_EQ(zarninternal::FindRenderTarget(engineId), nullptr) << "gone with the renderer's target";
    for (ResourceHandle texture : {color, second, bare})
        mRenderer.GetTextureManager()->Release(texture);
}

} // namespace
