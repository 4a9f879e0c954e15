// The game's start-up uniforms: the samplers with their two references each, the "default" texture they show
// while a texture slot is empty, and their release.

#include "engine_renderer_fixture.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/default_uniforms.h"
#include "renderlib/effect_manager.h"
#include "renderlib/vertex_description.h"
#include "zarn/shaders.h"
#include "zarn/textures.h"

#include "mathlib/matrix4.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{

using renderertest::EngineRendererTest;
using renderertest::UvVertex;

// Runs the defaults on the recording back end and checks both how they are counted and what a draw
// sees of them. CreateGameDefaults makes the uniforms and the texture, and ReleaseGameDefaults
// gives them back. The defaults are reached through static functions and so outlive a single test
// object, which is why the fixture releases them after each test. Uniforms are looked at through
// their references, the texture through the draw record of an executed frame.
class DefaultUniformsTest : public EngineRendererTest
{
protected:
    void TearDown() override
    {
        // Has to come before the base's TearDown, which shuts down the engine that holds the
        // uniforms and the texture. After the first test everything is already released, so the
        // call must also cope with nothing being left.
        DefaultUniforms::ReleaseGameDefaults();
        EngineRendererTest::TearDown();
    }
};

TEST_F(DefaultUniformsTest, EachSamplerHoldsTwoReferencesUntilReleased)
{
    const zarn::TextureID texture = DefaultUniforms::CreateGameDefaults();
    ASSERT_NE(texture, zarn::INVALID_ID);
    EXPECT_NE(texture, zarn::sDefaultTextureID) << "a texture of its own";
    int32_t width = 0, height = 0;
    zarn::GetTextureSize(texture, width, height);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 16);
    EXPECT_EQ(DefaultUniforms::GetDefaultUniformCount(), 14) << "six uniforms and eight sampler defaults";

    // A third reference of each sampler survives the release, which gives back exactly two.
    uint32_t samplers[DefaultUniforms::kSamplerCount];
    for (int32_t stage = 0; stage < DefaultUniforms::kSamplerCount; ++stage)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "SAMPLER%d", stage);
        // Creating a uniform under a name that exists gives the same id and one more reference.
        // The test holds that reference itself and must destroy it later.
        samplers[stage] = zarn::CreateUniform(name, bgfx::UniformType::Sampler, 0);
        EXPECT_EQ(int32_t(samplers[stage]), DefaultUniforms::GetSamplerUniform(stage)) << name;
    }
    const uint32_t lerp = zarn::CreateUniform("CC_LERP_PARAMS", bgfx::UniformType::Vec4, 0);
    DefaultUniforms::ReleaseGameDefaults();
    EXPECT_EQ(DefaultUniforms::GetDefaultUniformCount(), 0);
    for (int32_t stage = 0; stage < DefaultUniforms::kSamplerCount; ++stage)
    {
        EXPECT_EQ(DefaultUniforms::GetSamplerUniform(stage), -1);
        // Both directions are covered: giving back three references would make the sampler invalid
        // here, and giving back only one would keep it valid after the destroy below.
        EXPECT_TRUE(zarn::IsValidUniform(samplers[stage])) << stage;
        zarn::DestroyUniform(samplers[stage]);
        EXPECT_FALSE(zarn::IsValidUniform(samplers[stage])) << stage;
    }
    // The same check for a uniform that is not a sampler: only the test's own reference is left,
    // and one destroy ends it.
    EXPECT_TRUE(zarn::IsValidUniform(lerp));
    zarn::DestroyUniform(lerp);
    EXPECT_FALSE(zarn::IsValidUniform(lerp));
    EXPECT_FALSE(bgfx::isValid(zarn::GetBgfxTextureHandle(texture))) << "the default texture is gone too";
    // A second release finds nothing to give back.
    DefaultUniforms::ReleaseGameDefaults();
}

TEST_F(DefaultUniformsTest, AnEmptyTextureSlotShowsTheDefaultTextureClamped)
{
    const zarn::TextureID texture = DefaultUniforms::CreateGameDefaults();
    auto* layout = new VertexDescription();
    layout->AddAttribute(VertexAttribute_Position, VertexElement_Float, 3);
    layout->AddAttribute(VertexAttribute_TexCoord0, VertexElement_Float, 2);
    const ResourceHandle uvVd = mRenderer.GetVertexDescriptionManager()->InsertNamed(layout, "UvVD");
    const UvVertex quad[4] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {1, 1, 0, 1, 1}};
    mRenderer.SetVertexBuffer(mRenderer.CreateVertexBuffer(9, 4, sizeof(UvVertex), quad, "quad", uvVd));
    mData.Write("shaders/textured.qsh", "rendertest_textured.vs rendertest_textured.fs");
    mRenderer.SetEffect(mRenderer.GetEffectManager()->Load("shaders/textured.qsh", true, false));
    mRenderer.SetColorWrite(true);
    // No SetTexture comes before this draw, so slot 0 is empty and the default has to step in.
    mRenderer.DrawUntransformed(0, PrimitiveType_TriangleStrip);
    // Draws reach the log only once the frame has been executed, so the records are read after
    // this.
    Frame();

    ASSERT_EQ(Draws().size(), 1u);
    const bgfx::DrawBinding& bound = Draws()[0].bindings[0];
    EXPECT_EQ(bound.kind, bgfx::DrawBinding::Texture);
    // Compared by the handle of the back end, since the draw record knows nothing of the engine's
    // texture ids.
    EXPECT_EQ(bound.handle, zarn::GetBgfxTextureHandle(texture).idx);
    EXPECT_EQ(bound.flags, 10u);
}

} // namespace
