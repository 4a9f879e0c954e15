// The GPU resource objects: vertex descriptions mapping the engine's attribute and element codes, compute
// buffers of four-float elements, and render targets made on the engine from renderer textures.

#include "engine_renderer_fixture.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/render_target_manager.h"
#include "renderlib/texture_manager.h"
#include "renderlib/vertex_description.h"
#include "zarn/render_targets.h"
#include "zarn/views.h"

#include <gtest/gtest.h>

namespace
{

using renderertest::EngineRendererTest;
using systemlibtest::MainLogCapture;

// Checks that vertex, compute buffer and render target objects end up with the GPU-side state
// their callers asked for. A plain test feeds attribute and element codes to a vertex description
// and decodes the resulting layout. The fixture tests go through the renderer's create calls, look
// the resource up by handle, and follow a render target's engine id into the engine's own
// registry. An id of -1 marks a target or texture with no engine object, so the tests follow it
// from creation through push, release and the frames after.
TEST(VertexDescriptionCodes, UnknownCodesAreReportedAndReplaced)
{
    // The first three numbers go to AddAttribute, the next four fields are what the layout must
    // decode to, and notFound is how many "Not found" lines the call may log.
    struct Case
    {
        int32_t attribute, kind, count;
        bgfx::Attrib::Enum gpuAttribute;
        bgfx::AttribType::Enum type;
        bool normalized, asInt;
        size_t notFound;
    };
    // The last two rows pass raw numbers where the others pass named codes: attribute 5 ends up as
    // Position and element 1 as plain Uint8, with one log line for each. Int16 shows how the flags
    // exclude each other: unnormalized it decodes with asInt set, normalized with asInt clear.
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
        // A new capture for each row keeps the count per row; one shared capture would carry the
        // line of the attribute 5 row into the row after it.
        MainLogCapture log;
        VertexDescription description;
        description.AddAttribute(c.attribute, c.kind, c.count);
        const bgfx::VertexLayout& layout = description.GetLayout();
        // Decoding an attribute the layout lacks gives no meaningful values, so the test stops
        // here instead of comparing them.
        ASSERT_TRUE(layout.has(c.gpuAttribute)) << c.attribute;
        uint8_t num = 0;
        // No row expects a count of 0 or the type Count, so a decode that left these untouched
        // would fail the checks below.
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
    size_t AssertReports() const
    {
        // Searching backwards from position 0 can match only at the start of the line, so a line
        // that merely mentions the phrase further in is not counted.
        size_t count = 0;
        for (const std::string& line : mLog.Lines())
            count += line.rfind("Assert failure", 0) == 0 ? 1 : 0;
        return count;
    }
    ResourceHandle TargetTexture(const char* name)
    {
        // The GPU side is made before the texture is registered, so a target over it can be made
        // at once. The test keeps only the handle and gives the texture back through the manager's
        // Release.
        auto* texture = new Texture(&mRenderer, 16, 8, TextureFormat::BGRA8, TextureUsage::RenderTarget);
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a handle.
        EXPECT_TRUE(mRenderer.InitializeTexture(texture, 0, nullptr)) << name;
        return mRenderer.GetTextureManager()->AddByName(texture, name);
    }
};

TEST_F(GpuResourcesTest, AComputeBufferHoldsFourFloatElements)
{
    // Ten elements of four floats are 40 floats, or 10 x 16 = 160 bytes, the size checked below.
    const float data[40] = {};
    const ResourceHandle handle = mRenderer.CreateComputeBuffer(10, 10, 16, data, "compute");
    const VertexBuffer* buffer = mRenderer.GetComputeBufferManager()->GetResource(handle);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetKind(), HWBufferKind_Compute);
    // Checking the product fixes the total size without saying how the buffer splits it into count
    // and stride.
    EXPECT_EQ(buffer->GetCount() * buffer->GetStride(), 160u);
    EXPECT_NE(buffer->GetHandle(), bgfx::kInvalidHandle);
    // A stride of 16 bytes leaves room for one four-float attribute and nothing else, and
    // TexCoord0 is that attribute.
    EXPECT_EQ(GetComputeBufferLayout().getStride(), 16u);
    EXPECT_TRUE(GetComputeBufferLayout().has(bgfx::Attrib::TexCoord0));
    mRenderer.GetComputeBufferManager()->Release(handle);
}

TEST_F(GpuResourcesTest, ARenderTargetIsMadeOnTheEngineFromItsTexturesAndDestroyedWithIt)
{
    const ResourceHandle color = TargetTexture("colour");
    const ResourceHandle second = TargetTexture("second");
    // The position in this array is the attachment index: color is read back as texture 0 and
    // second as texture 1.
    const ResourceHandle both[2] = {color, second};
    const ResourceHandle handle = mRenderer.CreateRenderTarget(both, 2, "TwoRT");
    const RenderTarget* target = mRenderer.GetRenderTargetManager()->GetResource(handle);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetTexture(0), color);
    EXPECT_EQ(target->GetTexture(1), second);
    // This must hold before the cast below, since -1 as uint32_t becomes 4294967295 and would be
    // looked up as if it were an id.
    ASSERT_NE(target->GetEngineId(), -1);
    // The id is copied out because it is needed after the target has been released.
    const uint32_t engineId = uint32_t(target->GetEngineId());
    ASSERT_NE(zarninternal::FindRenderTarget(engineId), nullptr);
    EXPECT_EQ(zarninternal::FindRenderTarget(engineId)->GetName(), "TwoRT");

    // A texture without its GPU side makes no engine target yet; the handle stays, with id -1, until the
    // target is first drawn into.
    const ResourceHandle bare = mRenderer.GetTextureManager()->AddByName(
        new Texture(&mRenderer, 16, 8, TextureFormat::BGRA8, TextureUsage::RenderTarget), "bare");
    // One attachment without its GPU side is enough to put the whole target off, even though color
    // is ready.
    const ResourceHandle mixed[2] = {color, bare};
    const ResourceHandle deferred = mRenderer.CreateRenderTarget(mixed, 2, "MixedRT");
    ASSERT_NE(deferred, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mRenderer.GetRenderTargetManager()->GetResource(deferred)->GetEngineId(), -1);
    // Creating the target leaves the attachment as it was; its GPU side is not made along the way.
    EXPECT_EQ(mRenderer.GetTextureManager()->GetTexture(bare)->GetTextureId(), -1);

    mRenderer.GetRenderTargetManager()->Release(handle);
    mRenderer.GetRenderTargetManager()->Release(deferred);
    // Release does not have to remove the engine target within the call, so frames are run before
    // the registry is asked again.
    Frame();
    Frame();
    EXPECT_EQ(zarninternal::FindRenderTarget(engineId), nullptr) << "gone with the renderer's target";
    // The attachments go last, after both targets that refer to them.
    for (ResourceHandle texture : {color, second, bare})
        mRenderer.GetTextureManager()->Release(texture);
}

// Buffers registered without their GPU side, as the game makes its frame buffers, get it at the first push:
// the attachments first, then the engine target, so that the frame draws into a real target.
TEST_F(GpuResourcesTest, ATargetOverTexturesWithoutTheirGpuSideIsMadeWhenFirstPushed)
{
    TextureManager& textures = *mRenderer.GetTextureManager();
    const ResourceHandle colour =
        textures.AddByName(new Texture(&mRenderer, 16, 8, TextureFormat::BGRA8, TextureUsage::RenderTarget), "lazy");
    const ResourceHandle depth =
        textures.AddByName(new Texture(&mRenderer, 16, 8, TextureFormat::D24S8, TextureUsage::Default), "lazyDepth");
    const ResourceHandle both[2] = {colour, depth};
    const ResourceHandle handle = mRenderer.CreateRenderTarget(both, 2, "LazyRT");
    const RenderTarget* target = mRenderer.GetRenderTargetManager()->GetResource(handle);
    ASSERT_NE(target, nullptr);
    // If the target already existed here, the push below would prove nothing about making it late.
    ASSERT_EQ(target->GetEngineId(), -1);

    // The back buffer's rectangle, set before any target as the frame does, for the pop to return to.
    zarn::SetViewRect(0, 0, 16, 8);
    mRenderer.PushRenderTarget(handle, RenderTargetClear_All);
    mRenderer.PopRenderTarget();
    // The pointer taken before the push sees the new id, so the record is updated in place and the
    // handle stays the same.
    EXPECT_NE(target->GetEngineId(), -1);
    EXPECT_NE(textures.GetTexture(colour)->GetTextureId(), -1);
    EXPECT_NE(textures.GetTexture(depth)->GetTextureId(), -1);
    EXPECT_EQ(AssertReports(), 0u);
    const uint32_t engineId = uint32_t(target->GetEngineId());
    ASSERT_NE(zarninternal::FindRenderTarget(engineId), nullptr);
    EXPECT_EQ(zarninternal::FindRenderTarget(engineId)->GetName(), "LazyRT");

    mRenderer.GetRenderTargetManager()->Release(handle);
    Frame();
    Frame();
    for (ResourceHandle texture : {colour, depth})
        textures.Release(texture);
}

// A target the GPU cannot make (here an attachment without a size) is reported at its first push and never
// tried again: the frames after it push and pop it without reaching the engine and without reports.
TEST_F(GpuResourcesTest, ATargetThatCannotBeMadeIsReportedOnceAndNotRetried)
{
    TextureManager& textures = *mRenderer.GetTextureManager();
    const ResourceHandle empty =
        textures.AddByName(new Texture(&mRenderer, 0, 8, TextureFormat::BGRA8, TextureUsage::RenderTarget), "empty");
    const ResourceHandle handle = mRenderer.CreateRenderTarget(&empty, 1, "EmptyRT");
    // The first push makes the attempt; the second and third show that it is not repeated, since
    // three attempts would give three reports.
    for (int push = 0; push < 3; ++push)
    {
        mRenderer.PushRenderTarget(handle, RenderTargetClear_All);
        // A failed target still goes on the stack. If the push were dropped, the pop that follows
        // would take off someone else's entry.
        EXPECT_EQ(mRenderer.GetCurrentRenderTarget(), handle) << "the stack still pairs";
        mRenderer.PopRenderTarget();
    }
    const RenderTarget* target = mRenderer.GetRenderTargetManager()->GetResource(handle);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetEngineId(), -1);
    // An id of -1 alone also describes a target still waiting for its first push; this flag tells
    // the failed one apart.
    EXPECT_TRUE(target->HasFailed());
    EXPECT_EQ(mLog.Count("Render target EmptyRT could not be made on the GPU"), 1u);
    EXPECT_EQ(AssertReports(), 1u) << "one report for the first push only";
    mRenderer.GetRenderTargetManager()->Release(handle);
    textures.Release(empty);
}

} // namespace
