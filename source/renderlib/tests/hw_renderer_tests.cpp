// Draws through the back end on the recording GPU layer: what each draw is submitted with (state, stencil,
// transform, buffers, ranges, uniforms from the shader constants, texture slots, compute buffers), and the
// draws that are skipped.

#include "engine_renderer_fixture.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/default_uniforms.h"
#include "renderlib/effect_manager.h"
#include "renderlib/shader_constant_set.h"
#include "renderlib/texture_manager.h"
#include "renderlib/vertex_description.h"
#include "util/string_hash.h"
#include "zarn/shaders.h"

#include "mathlib/matrix4.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using renderertest::EngineRendererTest;
using testing::ElementsAre;
using testing::StartsWith;

using renderertest::ColorVertex;

// Records state, buffers and constants on the renderer, draws, and then reads back what the GPU
// layer logged for the frame. SetUp leaves a coloured quad and a simple effect bound, so a test
// changes only what it is about. Draw records are read after Frame(), which also resets the
// bindings and pushed constants, so a test that draws in a later frame has to bind again. Uniform
// checks follow a value from a pushed constant, found by index or by name hash, to the uniform of
// the effect that reads it.
class HWRendererTest : public EngineRendererTest
{
protected:
    // The order matters: the vertex buffer needs the description's handle, and Bind needs both the
    // buffer and the effect.
    void SetUp() override
    {
        EngineRendererTest::SetUp();
        auto* description = new VertexDescription();
        // Three floats and then four bytes, in the order in which the ColorVertex initializers
        // below give position and colour.
        description->AddAttribute(VertexAttribute_Position, VertexElement_Float, 3);
        description->AddAttribute(VertexAttribute_Color0, VertexElement_Uint8Normalized, 4);
        mDescription = mRenderer.GetVertexDescriptionManager()->InsertNamed(description, "ColorVD");
        const ColorVertex vertices[4] = {{0, 0, 0, 0xFF0000FFu}, {1, 0, 0, 0xFF00FF00u}, {0, 1, 0, 0xFFFF0000u},
                                         {1, 1, 0, 0xFFFFFFFFu}};
        mVertices = mRenderer.CreateVertexBuffer(9, 4, sizeof(ColorVertex), vertices, "quad", mDescription);
        mEffect = LoadEffect("shaders/color.qsh", "rendertest_color.vs rendertest_color.fs");
        Bind(mEffect);
    }

    ResourceHandle LoadEffect(const char* path, const char* text)
    {
        // The text names the vertex and fragment programs of the effect. It is written first
        // because the load reads it back from that path.
        mData.Write(path, text);
        const ResourceHandle handle = mRenderer.GetEffectManager()->Load(path, true, false);
        EXPECT_NE(handle, INVALID_RESOURCE_HANDLE) << path;
        return handle;
    }

    // What a frame's reset takes away: the buffer, the effect and colour writes.
    void Bind(ResourceHandle effect)
    {
        // Without a vertex buffer or an effect a draw is skipped and leaves no record, so a test
        // that omitted this after a frame would find fewer draws than it made.
        mRenderer.SetVertexBuffer(mVertices);
        mRenderer.SetEffect(effect);
        mRenderer.SetColorWrite(true);
    }

    // The values a uniform of the only draw of the last frame had.
    std::vector<float> ValuesAtDraw(const char* name, bgfx::UniformType::Enum type = bgfx::UniformType::Vec4)
    {
        const bgfx::DrawLog& log = bgfx::getDrawLog();
        // With no draw, or more than one, the result is empty. An ElementsAre check then fails
        // plainly instead of reading a missing record or the wrong one.
        return log.draws.size() == 1 ? renderertest::UniformAtDraw(log.draws[0], name, type) : std::vector<float>{};
    }

    ResourceHandle mDescription = -1;
    ResourceHandle mVertices = -1;
    ResourceHandle mEffect = -1;
};

TEST_F(HWRendererTest, ADrawCarriesTheRecordedStateAndItsWorldMatrix)
{
    mRenderer.SetBlendMode(BlendMode_Alpha);
    mRenderer.SetDepthFunc(TestFunction_LessEqual);
    mRenderer.SetDepthWrite(true);
    mRenderer.SetStencilFunc(TestFunction_Equal, 1, 0xFF);
    mRenderer.SetStencilOp(StencilOp_Keep, StencilOp_Keep, StencilOp_Replace);
    mRenderer.SetCullMode(CullMode_Clockwise);
    zarn::Matrix4 world;
    zarn::Matrix4::MakeTranslationXYZ(world, 10, 20, 30);
    // The draw pushes its world matrix as a constant for its own duration. The same free index
    // afterwards shows that the push was undone; otherwise each draw would use up one more
    // constant.
    const uint32_t freeBefore = mRenderer.GetShaderConstantSet()->GetFreeConstantIdx();
    mRenderer.Draw(world, 0, PrimitiveType_TriangleStrip);
    EXPECT_EQ(mRenderer.GetShaderConstantSet()->GetFreeConstantIdx(), freeBefore) << "matrixw is popped again";
    Frame();

    ASSERT_EQ(Draws().size(), 1u);
    const bgfx::DrawRecord& draw = Draws()[0];
    // The whole state word is compared, so a stray extra bit fails as well as a missing one. The
    // strip flag comes from the draw call and the cull flag from SetCullMode.
    EXPECT_EQ(draw.state, 0x0100000000000000ull | BGFX_STATE_PT_TRISTRIP | BGFX_STATE_CULL_CW | 0x4000000020ull |
                              0x6565000ull | 0xFull);
    // The low byte is the reference 1 and the byte above it the mask 0xFF, both from
    // SetStencilFunc.
    EXPECT_EQ(draw.stencilFront, 0x2113FF01u);
    // Zero is the GPU layer's "none" for back faces, which makes the front setting apply to both
    // sides.
    EXPECT_EQ(draw.stencilBack, 0u);
    ASSERT_TRUE(draw.transformSet);
    // The translation 10, 20, 30 lands in elements 12, 13 and 14.
    EXPECT_EQ(draw.transform[12], 10.0f) << "the GPU layer takes the matrix transposed";
    EXPECT_EQ(draw.transform[14], 30.0f);
    EXPECT_FALSE(draw.indexed);
    EXPECT_EQ(draw.numVertices, 4u);
    // The test sets no tint, so these are the neutral defaults: multiplying by one and adding zero
    // leave a colour unchanged.
    EXPECT_THAT(ValuesAtDraw("tint_mult"), ElementsAre(1, 1, 1, 1));
    EXPECT_THAT(ValuesAtDraw("tint_add"), ElementsAre(0, 0, 0, 0));
}

TEST_F(HWRendererTest, RangesIndicesAndPrimitivesReachTheGpuLayer)
{
    const uint16_t small[6] = {0, 1, 2, 2, 1, 3};
    const uint32_t wide[3] = {0, 1, 2};
    // The buffer takes the index count and then the bytes per index: six of 2 bytes here, three of
    // 4 bytes below.
    const ResourceHandle indices16 = mRenderer.CreateIndexBuffer(9, 6, 2, small, "small");
    const ResourceHandle indices32 = mRenderer.CreateIndexBuffer(9, 3, 4, wide, "wide");
    const zarn::Matrix4 identity;
    // Start 1 and count 3 take vertices 1 to 3, the last three of the quad's four.
    mRenderer.DrawRange(identity, 1, 3, PrimitiveType_Lines);
    mRenderer.SetIndexBuffer(indices16);
    // Start 3 and count 3 take the second triangle of the six indices: 2, 1, 3.
    mRenderer.DrawIndexedRange(identity, 3, 3, PrimitiveType_Triangles);
    mRenderer.SetIndexBuffer(indices32);
    mRenderer.DrawIndexed(identity, PrimitiveType_Points);
    // The 2 is a raw number where the other draws pass a named primitive type. It tests the
    // fallback and causes the assertion looked for at the end.
    mRenderer.DrawUntransformed(0, 2);
    // Going back from 32-bit to 16-bit indices shows that the index size follows the bound buffer
    // and does not stick from an earlier draw.
    mRenderer.SetIndexBuffer(indices16);
    mRenderer.DrawIndexed(identity, PrimitiveType_Triangles);
    Frame();

    ASSERT_EQ(Draws().size(), 5u);
    EXPECT_EQ(Draws()[0].startVertex, 1u);
    EXPECT_EQ(Draws()[0].numVertices, 3u);
    EXPECT_EQ(Draws()[0].state & BGFX_STATE_PT_MASK, BGFX_STATE_PT_LINES);
    EXPECT_TRUE(Draws()[1].indexed);
    EXPECT_EQ(Draws()[1].startIndex, 3u);
    EXPECT_EQ(Draws()[1].numIndices, 3u);
    // A triangle list is the GPU layer's default and has no primitive bits, so zero is the
    // expected value.
    EXPECT_EQ(Draws()[1].state & BGFX_STATE_PT_MASK, 0u);
    EXPECT_EQ(Draws()[2].numIndices, 3u) << "32-bit indices";
    EXPECT_EQ(Draws()[2].state & BGFX_STATE_PT_MASK, BGFX_STATE_PT_POINTS);
    EXPECT_EQ(Draws()[3].state & BGFX_STATE_PT_MASK, 0u) << "an unsupported type draws a triangle list";
    EXPECT_FALSE(Draws()[3].transformSet);
    EXPECT_EQ(Draws()[4].numIndices, 6u) << "16-bit indices";
    const std::vector<std::string> reported = LinesFrom("Assert failure 'false' at ");
    // This guards the access to reported[0] below, which would be out of range on an empty list.
    ASSERT_FALSE(reported.empty());
    EXPECT_THAT(reported[0], testing::HasSubstr("hw_renderer.cpp"));
}

TEST_F(HWRendererTest, DrawsWithoutAnEffectOrBuffersAreSkipped)
{
    // The vertex buffer from SetUp is still bound, so the missing effect is the one reason to skip
    // the next two draws.
    mRenderer.SetEffect(-1);
    mRenderer.DrawUntransformed(0, PrimitiveType_Triangles);
    mRenderer.Draw(zarn::Matrix4(), 0, PrimitiveType_Triangles);
    EXPECT_EQ(mLog.Count("Effect not found [1]!"), 1u) << "only the untransformed form says so";

    mRenderer.SetEffect(mEffect);
    // Now the effect is back and the vertex buffer is missing.
    mRenderer.SetVertexBuffer(-1);
    mRenderer.Draw(zarn::Matrix4(), 0, PrimitiveType_Triangles);
    mRenderer.SetVertexBuffer(mVertices);
    // The vertex buffer is restored so that the index buffer alone is at fault; 42 is a handle
    // this test did not create.
    mRenderer.SetIndexBuffer(42);
    mRenderer.DrawIndexed(zarn::Matrix4(), PrimitiveType_Triangles);

    // An effect whose reload failed keeps its handle but has nothing to draw with.
    mData.Write("shaders/color.qsh", "broken");
    mRenderer.GetEffectManager()->HotReload(true);
    // This draw uses no indices, and both the vertex buffer and the effect handle are still set,
    // so the bad index handle above plays no part in its being skipped.
    mRenderer.Draw(zarn::Matrix4(), 0, PrimitiveType_Triangles);
    // A single frame collects all five attempts, so one record from any of them fails the check.
    Frame();
    EXPECT_TRUE(Draws().empty());
}

TEST_F(HWRendererTest, UniformsTakeTheConstantsThatFitThem)
{
    const ResourceHandle effect = LoadEffect("shaders/uniforms.qsh", "rendertest_uniforms.vs rendertest_color.fs");
    mRenderer.SetEffect(effect);
    const float params[4] = {1, 2, 3, 4};
    const float color[3] = {5, 6, 7};
    const float pair[2] = {3, 4};
    const float five[5] = {9, 9, 9, 9, 9};
    const float four[4] = {8, 8, 8, 8};
    // Index 8 feeds the uniform "params" and index 0 feeds "color_vec"; the constants below are
    // found by the hash of the uniform's name instead.
    mRenderer.PushShaderConstant(8, 4, params);
    mRenderer.PushShaderConstant(0, 3, color);
    mRenderer.PushNamedShaderConstant(HashString("pair_params"), 2, pair);
    mRenderer.PushNamedShaderConstant(HashString("mismatch_params"), 5, five);
    mRenderer.PushNamedShaderConstant(HashString("wrong_matrix"), 4, four);
    zarn::Matrix4 world;
    // A pure scale lies on the diagonal, so elements 0 and 5 are 2 and 3 whether or not the matrix
    // is transposed on its way.
    zarn::Matrix4::MakeScaleXYZ(world, 2, 3, 4);
    mRenderer.Draw(world, 0, PrimitiveType_Triangles);
    Frame();

    // ValuesAtDraw gives values only for a frame with exactly one draw, so this is settled first.
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_THAT(ValuesAtDraw("params"), ElementsAre(1, 2, 3, 4));
    // Three floats fit a vec4 and the rest is filled with zero: 5, 6, 7 becomes 5, 6, 7, 0. The
    // pair below gains two zeros in the same way.
    EXPECT_THAT(ValuesAtDraw("color_vec"), ElementsAre(5, 6, 7, 0));
    EXPECT_THAT(ValuesAtDraw("pair_params"), ElementsAre(3, 4, 0, 0));
    // The constant is refused whole rather than cut to its first four floats; a cut would show
    // nines here.
    EXPECT_THAT(ValuesAtDraw("mismatch_params"), ElementsAre(0, 0, 0, 0)) << "five floats fit no vec4";
    EXPECT_TRUE(mLog.Contains("ApplyUniform_bgfx - Not handled"));
    const std::vector<float> worldAtDraw = ValuesAtDraw("matrixw", bgfx::UniformType::Mat4);
    ASSERT_EQ(worldAtDraw.size(), 16u);
    EXPECT_EQ(worldAtDraw[0], 2.0f);
    EXPECT_EQ(worldAtDraw[5], 3.0f);
    const std::vector<float> wrong = ValuesAtDraw("wrong_matrix", bgfx::UniformType::Mat4);
    ASSERT_EQ(wrong.size(), 16u);
    EXPECT_EQ(wrong[0], 0.0f) << "a four-float constant is not read as a matrix";
    EXPECT_FALSE(LinesFrom("Assert failure 'numFloats == 16u * info.mCount'").empty());
}

// What a draw reads of a uniform is kept from draw to draw: each draw must still take the constants as they
// stand at it, through constants new in the frame and the reset of the next frame.
TEST_F(HWRendererTest, UniformsFollowTheirConstantsFromDrawToDrawAndFrameToFrame)
{
    const ResourceHandle effect = LoadEffect("shaders/uniforms.qsh", "rendertest_uniforms.vs rendertest_color.fs");
    mRenderer.SetEffect(effect);
    const uint32_t pairHash = HashString("pair_params");
    const float first[4] = {1, 2, 3, 4};
    const float second[4] = {5, 6, 7, 8};
    const float pair[2] = {3, 4};
    mRenderer.PushShaderConstant(8, 4, first);
    mRenderer.Draw(zarn::Matrix4(), 0, PrimitiveType_Triangles);
    // The first draw has already looked for this constant and found none. What it kept must be
    // refreshed, or the second draw would still read zeros.
    mRenderer.PushNamedShaderConstant(pairHash, 2, pair);
    // A second push at index 8 covers the first without replacing it; the pop before the third
    // draw uncovers 1, 2, 3, 4 again.
    mRenderer.PushShaderConstant(8, 4, second);
    mRenderer.Draw(zarn::Matrix4(), 0, PrimitiveType_Triangles);
    mRenderer.PopShaderConstant(8);
    mRenderer.PopNamedShaderConstant(pairHash);
    mRenderer.Draw(zarn::Matrix4(), 0, PrimitiveType_Triangles);
    // The last pop leaves index 8 with nothing pushed.
    mRenderer.PopShaderConstant(8);
    Frame();
    ASSERT_EQ(Draws().size(), 3u);
    EXPECT_THAT(renderertest::UniformAtDraw(Draws()[0], "params"), ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(renderertest::UniformAtDraw(Draws()[0], "pair_params"), ElementsAre(0, 0, 0, 0));
    EXPECT_THAT(renderertest::UniformAtDraw(Draws()[1], "params"), ElementsAre(5, 6, 7, 8));
    EXPECT_THAT(renderertest::UniformAtDraw(Draws()[1], "pair_params"), ElementsAre(3, 4, 0, 0))
        << "a constant made after the first draw";
    EXPECT_THAT(renderertest::UniformAtDraw(Draws()[2], "params"), ElementsAre(1, 2, 3, 4));

    // The next frame starts without "pair_params"; another constant now stands where it stood.
    Bind(effect);
    const float other[4] = {9, 9, 9, 9};
    const float pairAgain[2] = {7, 8};
    // This is pushed before "pair_params" so that it takes the place the pair had in the last
    // frame. A lookup remembered by position alone would now read nines for the pair.
    mRenderer.PushNamedShaderConstant(HashString("unrelated_params"), 4, other);
    const float before[4] = {6, 6, 6, 6};
    mRenderer.PushShaderConstant(8, 4, before);
    mRenderer.Draw(zarn::Matrix4(), 0, PrimitiveType_Triangles);
    // With its only value popped, index 8 has nothing pushed, so the second draw must read the
    // built-in zeros and not the sixes of the draw before.
    mRenderer.PopShaderConstant(8);
    mRenderer.PushNamedShaderConstant(pairHash, 2, pairAgain);
    mRenderer.Draw(zarn::Matrix4(), 0, PrimitiveType_Triangles);
    Frame();
    ASSERT_EQ(Draws().size(), 2u);
    EXPECT_THAT(renderertest::UniformAtDraw(Draws()[0], "params"), ElementsAre(6, 6, 6, 6));
    EXPECT_THAT(renderertest::UniformAtDraw(Draws()[0], "pair_params"), ElementsAre(3, 4, 0, 0))
        << "not given this frame, so it keeps what the GPU layer last had";
    EXPECT_THAT(renderertest::UniformAtDraw(Draws()[1], "params"), ElementsAre(0, 0, 0, 0)) << "the built-in value";
    EXPECT_THAT(renderertest::UniformAtDraw(Draws()[1], "pair_params"), ElementsAre(7, 8, 0, 0));
}

// A uniform name keeps its id for the run, but once every program using it has gone, a new one may declare it
// with another type: the draw must read it as what it now is.
TEST_F(HWRendererTest, AUniformDeclaredAgainWithAnotherTypeIsReadAsItNowIs)
{
    const ResourceHandle vectors = LoadEffect("shaders/uniforms.qsh", "rendertest_uniforms.vs rendertest_color.fs");
    const uint32_t pairHash = HashString("pair_params");
    const float pair[2] = {3, 4};
    mRenderer.SetEffect(vectors);
    mRenderer.PushNamedShaderConstant(pairHash, 2, pair);
    mRenderer.Draw(zarn::Matrix4(), 0, PrimitiveType_Triangles);
    Frame();
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_THAT(ValuesAtDraw("pair_params"), ElementsAre(3, 4, 0, 0));

    mRenderer.GetEffectManager()->Release(vectors);
    // The release takes effect over later frames. The old program has to be gone before the new
    // one loads, since until then the name is still in use as a vec4.
    for (int i = 0; i < 3; ++i)
        Frame();
    const ResourceHandle matrices = LoadEffect("shaders/retyped.qsh", "rendertest_retyped.vs rendertest_color.fs");
    Bind(matrices);
    zarn::Matrix4 scale;
    zarn::Matrix4::MakeScaleXYZ(scale, 2, 3, 4);
    // The same name hash now carries sixteen floats where the earlier frame gave two, so neither
    // the old size nor the old type may be reused.
    mRenderer.PushNamedShaderConstant(pairHash, 16, scale.mElements);
    mRenderer.Draw(zarn::Matrix4(), 0, PrimitiveType_Triangles);
    Frame();
    ASSERT_EQ(Draws().size(), 1u);
    const std::vector<float> values = ValuesAtDraw("pair_params", bgfx::UniformType::Mat4);
    ASSERT_EQ(values.size(), 16u);
    // Elements 0, 5 and 10 are the diagonal, so the scale 2, 3, 4 reads the same in either matrix
    // order.
    EXPECT_EQ(values[0], 2.0f);
    EXPECT_EQ(values[5], 3.0f);
    EXPECT_EQ(values[10], 4.0f);
    EXPECT_FALSE(mLog.Contains("ApplyUniform_bgfx - Not handled"));
}

TEST_F(HWRendererTest, SamplersTakeTheirTextureSlotAndComputeBuffersTheirStage)
{
    // The default samplers must exist before the draws and before GetSamplerUniform(0) is asked
    // below; the release at the end of the test pairs with this.
    DefaultUniforms::InitSamplers();
    const ResourceHandle effect = LoadEffect("shaders/textured.qsh", "rendertest_textured.vs rendertest_textured.fs");
    const ResourceHandle other = LoadEffect("shaders/sampler9.qsh", "rendertest_textured.vs rendertest_sampler9.fs");
    auto* texture = new Texture(&mRenderer, 4, 4, 1, TextureFormat::RGBA8, TextureUsage::Default, false);
    ASSERT_TRUE(mRenderer.InitializeTexture(texture, 0, nullptr));
    const ResourceHandle handle = mRenderer.GetTextureManager()->AddByName(texture, "images/slot.tex");
    // Eight floats make two elements of 16 bytes, the count and stride passed below.
    const float data[8] = {};
    const ResourceHandle compute = mRenderer.CreateComputeBuffer(9, 2, 16, data, "compute");

    mRenderer.SetEffect(effect);
    // The flags value 10 works as a marker: finding it in binding 0 proves that the binding came
    // from this call and not from a default.
    mRenderer.SetTexture(0, handle, 10);
    mRenderer.SetComputeBuffer(3, compute, 2);
    mRenderer.Draw(zarn::Matrix4(), 0, PrimitiveType_Triangles);
    mRenderer.SetEffect(other);
    // The slot is filled just as for the first draw, so the changed effect alone explains why the
    // marker is missing from the second.
    mRenderer.SetTexture(0, handle, 10);
    mRenderer.Draw(zarn::Matrix4(), 0, PrimitiveType_Triangles);
    mRenderer.SetEffect(effect);
    // The handle -1 empties the slot again, so the third draw has the first one's effect but no
    // texture of its own.
    mRenderer.SetTexture(0, -1, 0);
    mRenderer.Draw(zarn::Matrix4(), 0, PrimitiveType_Triangles);
    Frame();

    ASSERT_EQ(Draws().size(), 3u);
    const bgfx::DrawBinding& bound = Draws()[0].bindings[0];
    EXPECT_EQ(bound.kind, bgfx::DrawBinding::Texture);
    EXPECT_EQ(bound.flags, 10u);
    // The slot number leads to the default sampler uniform's engine id, and that id to the GPU
    // layer's handle, which the binding must carry.
    EXPECT_EQ(bound.sampler.idx, zarn::GetBgfxUniformHandle(uint32_t(DefaultUniforms::GetSamplerUniform(0))).idx);
    // The compute buffer was set at stage 3, so it is found at binding 3, beside the texture at 0.
    const bgfx::DrawBinding& buffer = Draws()[0].bindings[3];
    EXPECT_EQ(buffer.kind, bgfx::DrawBinding::Buffer);
    EXPECT_EQ(buffer.flags, uint32_t(bgfx::Access::Read)) << "read whatever access was recorded";
    EXPECT_EQ(buffer.handle, mRenderer.GetComputeBufferManager()->GetResource(compute)->GetHandle());
    EXPECT_NE(Draws()[1].bindings[0].flags, 10u) << "SAMPLER9 names no slot";
    EXPECT_NE(Draws()[2].bindings[0].flags, 10u) << "an empty slot leaves the sampler's default";
    DefaultUniforms::ReleaseDefaultUniforms();
}

} // namespace
