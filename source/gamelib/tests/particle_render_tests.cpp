// Particle emitters drawn by their render node in a started game on the recording back end: one vertex buffer a
// frame of 36-byte vertices, built in the rim pass and reused by the primary pass, each particle's quad shaped
// and coloured by its curves, the shared index buffer, the effect's constants, no draw without particles, a left-over buffer never drawn past its end, and the shared
// resources released with the last node.

#include "game_test_support.h"

#include "game/components/particle_emitter_component.h"
#include "game/render/particle_emitter_node.h"
#include "gamelib/game_renderer.h"
#include "platform/gfx/draw_log.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/effect_manager.h"
#include "renderlib/hw_buffer.h"
#include "renderlib/tests/renderer_fixture.h"
#include "simlib/curve.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/scene_look.h"
#include "zarn/engine.h"
#include "zarn/shaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

class ParticleRenderTest : public gametest::GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        for (const char* shader : {"particle.vs.bin", "particle.fs.bin"})
            mRoot.Write(std::string("data/shaders/dx11/") + shader,
                        zarntest::ReadFile(std::string(ZARN_SOURCE_DIR "/data/shaders/dx11/") + shader));
        mRoot.Write("data/shaders/particle.qsh",
                    zarntest::ReadFile(std::string(ZARN_SOURCE_DIR "/data/shaders/particle.qsh")));
        mRenderer = StartGame().GetRenderer();
        ASSERT_NE(mRenderer, nullptr);
        // The game leaves the GPU layer to its start-up; here it is the recording back end.
        ASSERT_TRUE(bgfx::init(bgfx::Init{}));
        mEffect = mRenderer->GetEffectManager()->Load("shaders/particle.qsh", true, false);
        ASSERT_NE(mEffect, INVALID_RESOURCE_HANDLE);
    }
    void TearDown() override
    {
        if (mRenderer != nullptr)
            mRenderer->GetEffectManager()->Release(mEffect);
        bgfx::shutdown();
        GameTest::TearDown();
    }

    // A world emitter whose particles all start at (1, 2, 3), white-orange, 0.5 wide and 2 high.
    cParticleEmitterComponent* NewEmitter()
    {
        EXPECT_EQ(Run("local ent = TheSim:CreateEntity() ent:AddTransform() local e = ent:AddParticleEmitter()"
                      "e:SetMaxParticles(16) e:SetSpawnTTL(100) e:SetSpawnSize(0.5) e:SetSpawnAspect(4)"
                      "e:SetSpawnPoint(1, 2, 3) e:SetSpawnColor(1, 0.5, 0, 1) e:SetEffect('shaders/particle.qsh')"
                      "e:SetRimEffect('shaders/particle.qsh') e:SetBloom(0.25) e:SetErodeBias(0.75)"
                      "e:SetEmissionRateLoop(5, false) e:SetBounceParameters(true, 0, -10)"
                      "emitters = emitters or {} emitters[#emitters + 1] = ent"),
                  "");
        const std::string guid = Run("return emitters[#emitters]:GetGUID()");
        cEntity* entity = mGame->GetSimulation()->GetEntityManager()->FindEntity(uint32_t(std::stoul(guid)));
        return entity != nullptr ? entity->GetComponent<cParticleEmitterComponent>() : nullptr;
    }
    // The emitter gains this many particles in one step.
    static void Emit(cParticleEmitterComponent* emitter, int32_t count)
    {
        emitter->mBurstCount = count;
        emitter->mBurstFired = 0;
        emitter->AdvanceTime(1.0f / 60.0f);
        emitter->PostUpdate();
    }
    // A colour curve from green-blue to a faint magenta over the first hundredth of a particle's life, so that
    // particles a few steps apart in age differ in colour.
    static const ColorCurve& SetTwoColours(cParticleEmitterComponent* emitter)
    {
        ColorCurve& colours = emitter->ColourCurve();
        colours.mCount = 2;
        colours.mTimes[0] = 0.0f;
        colours.mColours[0] = {0.0f, 1.0f, 0.5f, 1.0f};
        colours.mTimes[1] = 0.01f;
        colours.mColours[1] = {1.0f, 0.0f, 0.5f, 0.25f};
        return colours;
    }
    // Draws the node in the passes given, as one executed frame.
    void RenderFrame(ParticleEmitterNode& node, std::initializer_list<RenderPassType> passes)
    {
        mRenderer->BeginFrame();
        mRenderer->PushStage(5);
        for (RenderPassType pass : passes)
        {
            mRenderer->SetCurrentPassType(pass);
            node.Render(mRenderer, zarn::Matrix4(), SceneRenderView(), nullptr, 0, 0, false);
            if (pass == RenderPassType_Rim)
                mRimBuffer = node.GetFrameVertexBuffer();
        }
        mRenderer->PopStage();
        mRenderer->SetCurrentPassType(RenderPassType_Normal);
        mRenderer->EndFrame();
        zarninternal::Frame();
    }
    const std::vector<uint8_t>* VertexBytes(ResourceHandle handle)
    {
        const VertexBuffer* buffer = mRenderer->GetVertexBufferManager()->GetResource(handle);
        return buffer != nullptr ? bgfx::getVertexBufferBytes(buffer->GetVertexBufferHandle()) : nullptr;
    }
    // The values a uniform had at a draw of the last frame.
    std::vector<float> ValuesAtDraw(size_t draw, const char* name)
    {
        return renderertest::UniformAtDraw(bgfx::getDrawLog().draws.at(draw), name);
    }
    static size_t DrawCount() { return bgfx::getDrawLog().draws.size(); }

    GameRenderer* mRenderer = nullptr;
    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mRimBuffer = INVALID_RESOURCE_HANDLE;
};

TEST_F(ParticleRenderTest, TheRimPassBuildsOneBufferOfQuadsThatThePrimaryPassDrawsAgainAndReleases)
{
    cParticleEmitterComponent* emitter = NewEmitter();
    ASSERT_NE(emitter, nullptr);
    ParticleEmitterNode& node = *emitter->GetNode();
    Emit(emitter, 3);
    ASSERT_EQ(emitter->GetNumParticles(), 3u);

    RenderFrame(node, {RenderPassType_Shadow, RenderPassType_Rim, RenderPassType_Silhouette, RenderPassType_Normal});
    EXPECT_EQ(node.GetFrameVertexBuffer(), INVALID_RESOURCE_HANDLE) << "the primary pass lets the buffer go";
    ASSERT_EQ(DrawCount(), 2u) << "drawn in the rim and the primary pass only";
    for (size_t i = 0; i < 2; ++i)
    {
        const bgfx::DrawRecord& draw = bgfx::getDrawLog().draws[i];
        EXPECT_TRUE(draw.indexed);
        EXPECT_EQ(draw.startIndex, 0u);
        EXPECT_EQ(draw.numIndices, 18u);
        EXPECT_EQ(draw.state & BGFX_STATE_DEPTH_TEST_MASK, 0u) << "no depth test";
        EXPECT_EQ(draw.state & BGFX_STATE_WRITE_Z, 0u);
        EXPECT_EQ(ValuesAtDraw(i, "bloom"), (std::vector<float>{0.25f, 0, 0, 0}));
        EXPECT_EQ(ValuesAtDraw(i, "erode_bias"), (std::vector<float>{0.75f, 0, 0, 0}));
        EXPECT_EQ(ValuesAtDraw(i, "emitter_position"), (std::vector<float>{0, 0, 0, 0}));
    }

    const std::vector<uint8_t>* bytes = VertexBytes(mRimBuffer);
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(bytes->size(), 3u * 4u * 36u);
    std::vector<ParticleVertex> vertices(12);
    std::memcpy(vertices.data(), bytes->data(), bytes->size());
    // Corners of a quad: (-w, +h), (-w, -h), (+w, +h), (+w, -h) with the texture's corners to match.
    const float corners[4][2] = {{-0.25f, 1.0f}, {-0.25f, -1.0f}, {0.25f, 1.0f}, {0.25f, -1.0f}};
    const int16_t uvs[4][2] = {{0, 0}, {0, 32767}, {32767, 0}, {32767, 32767}};
    for (size_t v = 0; v < 12; ++v)
    {
        const ParticleVertex& vertex = vertices[v];
        EXPECT_FLOAT_EQ(vertex.mPosition[0], 1.0f) << v;
        EXPECT_FLOAT_EQ(vertex.mPosition[1], 2.0f) << v;
        EXPECT_FLOAT_EQ(vertex.mPosition[2], 3.0f) << v;
        EXPECT_FLOAT_EQ(vertex.mCorner[0], corners[v % 4][0]) << v;
        EXPECT_FLOAT_EQ(vertex.mCorner[1], corners[v % 4][1]) << v;
        EXPECT_EQ(vertex.mUV[0], uvs[v % 4][0]) << v;
        EXPECT_EQ(vertex.mUV[1], uvs[v % 4][1]) << v;
        EXPECT_EQ(vertex.mColour[0], 255);
        EXPECT_EQ(vertex.mColour[1], 128);
        EXPECT_EQ(vertex.mColour[2], 0);
        EXPECT_EQ(vertex.mColour[3], 255);
    }

    ASSERT_NE(gParticleModelShared, nullptr);
    const IndexBuffer* indexBuffer = mRenderer->GetIndexBufferManager()->GetResource(gParticleModelShared->mIndexBuffer);
    ASSERT_NE(indexBuffer, nullptr);
    const std::vector<uint8_t>* indexBytes = bgfx::getIndexBufferBytes(indexBuffer->GetIndexBufferHandle());
    ASSERT_NE(indexBytes, nullptr);
    ASSERT_EQ(indexBytes->size(), 24576u * 4u);
    std::vector<uint32_t> indices(24576);
    std::memcpy(indices.data(), indexBytes->data(), indexBytes->size());
    for (uint32_t k : {0u, 1u, 2u, 4095u})
    {
        const std::vector<uint32_t> quad(indices.begin() + 6 * k, indices.begin() + 6 * k + 6);
        EXPECT_EQ(quad, (std::vector<uint32_t>{4 * k, 4 * k + 1, 4 * k + 2, 4 * k + 2, 4 * k + 1, 4 * k + 3})) << k;
    }
}

// Each particle's four vertices carry its own age, rotation, curve scale and curve colour, particle by particle
// in storage order.
TEST_F(ParticleRenderTest, TheCurvesShapeAndColourEveryParticleByItsOwnAge)
{
    cParticleEmitterComponent* emitter = NewEmitter();
    ASSERT_NE(emitter, nullptr);
    Curve& scale = emitter->ScaleCurve();
    scale.mCount = 1;
    scale.mTimes[0] = 0.0f;
    scale.mValues[0] = 3.0f;
    const ColorCurve& colours = SetTwoColours(emitter);
    Emit(emitter, 2);
    for (int i = 0; i < 30; ++i)
    {
        emitter->AdvanceTime(1.0f / 60.0f);
        emitter->PostUpdate();
    }
    Emit(emitter, 1);
    ASSERT_EQ(emitter->GetNumParticles(), 3u);
    const ParticleStore& store = emitter->GetStore();
    ASSERT_NE(store.mAge[0], store.mAge[2]) << "particles of two ages";

    RenderFrame(*emitter->GetNode(), {RenderPassType_Rim, RenderPassType_Normal});
    const std::vector<uint8_t>* bytes = VertexBytes(mRimBuffer);
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(bytes->size(), 3u * 4u * 36u);
    std::vector<ParticleVertex> vertices(12);
    std::memcpy(vertices.data(), bytes->data(), bytes->size());
    for (uint32_t k = 0; k < 3; ++k)
    {
        const CurveColour c = colours.Evaluate(store.mAge[k]);
        const SceneLookColor colour = ColorFromFloats(c.r, c.g, c.b, c.a);
        const float corners[4][2] = {{-0.75f, 3.0f}, {-0.75f, -3.0f}, {0.75f, 3.0f}, {0.75f, -3.0f}};
        for (uint32_t v = 0; v < 4; ++v)
        {
            const ParticleVertex& vertex = vertices[4 * k + v];
            EXPECT_FLOAT_EQ(vertex.mCorner[0], corners[v][0]) << k << " " << v;
            EXPECT_FLOAT_EQ(vertex.mCorner[1], corners[v][1]) << k << " " << v;
            EXPECT_EQ(vertex.mCorner[2], store.mRotation[k]) << k << " " << v;
            EXPECT_EQ(vertex.mCorner[3], store.mAge[k]) << k << " " << v;
            EXPECT_EQ(vertex.mPosition[1], store.mPosition.mY[k]) << k << " " << v;
            EXPECT_EQ(vertex.mColour[0], colour.r) << k << " " << v;
            EXPECT_EQ(vertex.mColour[1], colour.g) << k << " " << v;
            EXPECT_EQ(vertex.mColour[2], colour.b) << k << " " << v;
            EXPECT_EQ(vertex.mColour[3], colour.a) << k << " " << v;
        }
    }
    EXPECT_NE(vertices[0].mColour[0], vertices[8].mColour[0]) << "the two ages have their own colours";
}

// The fill writes a block's quads four particles at a time, in stores that depend on where the block starts and,
// past 64 KiB, bypass the caches, 32 or 64 bytes a store where the processor allows; the last few particles (and a
// streamed 64-byte fill's first few) go one by one. Whatever the count, the block's alignment and the stores
// taken, every particle's four vertices are its own values in storage order, the same bytes as the 16-byte stores
// write, and no byte around the block is touched.
TEST_F(ParticleRenderTest, EveryCountOfParticlesAtEveryAlignmentIsWrittenAsItsOwnQuads)
{
    cParticleEmitterComponent* emitter = NewEmitter();
    ASSERT_NE(emitter, nullptr);
    std::srand(5);
    emitter->SetMaxParticles(1000);
    emitter->SetSpawnAABB({-3.0f, 0.0f, -3.0f}, {3.0f, 2.0f, 3.0f});
    emitter->mSpawnVelocity = {{-1.0f, 0.0f, -1.0f}, {1.0f, 2.0f, 1.0f}, true};
    emitter->mSpawnSize = {0.2f, 1.5f, true};
    emitter->mSpawnRotation = {-3.0f, 3.0f, true};
    emitter->mSpawnRotationSpeed = {-2.0f, 2.0f, true};
    emitter->mSpawnLifetime = {50.0f, 100.0f, true};
    // Four waves some steps apart, so that the particles differ in age too.
    for (const uint32_t wave : {333u, 333u, 333u, 1u})
    {
        const uint32_t target = emitter->GetNumParticles() + wave;
        for (int tick = 0; tick < 4 && emitter->GetNumParticles() < target; ++tick)
            Emit(emitter, int32_t(wave));
        emitter->mBurstCount = 0;
        for (int tick = 0; tick < 6; ++tick)
            Emit(emitter, 0);
        ASSERT_EQ(emitter->GetNumParticles(), target);
    }
    const ParticleStore& store = emitter->GetStore();
    const float uv[4] = {0.125f, 0.25f, 0.5f, 1.0f};
    const int16_t u[2] = {int16_t(0.125f * 32767.0f), int16_t(0.5f * 32767.0f)};
    const int16_t v[2] = {int16_t(0.25f * 32767.0f), 32767};

    constexpr size_t kMargin = 64;
    constexpr uint8_t kUntouched = 0xA5;
    const ParticleFillStores widest = ParticleFillWidestStores();
    enum class Shape
    {
        Plain,
        // A scale and a colour curve over the particles' ages.
        Curved,
        // Stretched and turned along their velocities too: checked against the 16-byte stores alone.
        Stretched,
    };
    for (const Shape shape : {Shape::Plain, Shape::Curved, Shape::Stretched})
    for (const uint32_t count : {1u, 3u, 4u, 5u, 8u, 63u, 64u, 65u, 67u, 455u, 456u, 457u, 458u, 459u, 460u, 1000u})
    {
        const bool curved = shape != Shape::Plain;
        if (curved)
        {
            Curve& scale = emitter->ScaleCurve();
            scale.mCount = 2;
            scale.mTimes[0] = 0.0f;
            scale.mValues[0] = 0.5f;
            scale.mTimes[1] = 0.01f;
            scale.mValues[1] = 2.0f;
            SetTwoColours(emitter);
        }
        if (shape == Shape::Stretched)
        {
            Curve& aspect = emitter->AspectOverVelocityCurve();
            aspect.mCount = 2;
            aspect.mTimes[0] = 0.0f;
            aspect.mValues[0] = 0.5f;
            aspect.mTimes[1] = 1.0f;
            aspect.mValues[1] = 3.0f;
            emitter->mAspectOverVelocitySpeedMax = 2.0f;
        }
        // Each particle's vertices as the vertex format defines them.
        std::vector<ParticleVertex> expected(size_t(count) * 4);
        for (uint32_t k = 0; k < count; ++k)
        {
            const float scale = curved ? emitter->GetScaleCurve()->Evaluate(store.mAge[k]) : 1.0f;
            const float hw = scale * store.mSize[k].x * 0.5f;
            const float hh = scale * store.mSize[k].y * 0.5f;
            const float corners[4][2] = {{-hw, hh}, {-hw, -hh}, {hw, hh}, {hw, -hh}};
            SceneLookColor colour = ColorFromFloats(1.0f, 0.5f, 0.0f, 1.0f);
            if (curved)
            {
                const CurveColour c = emitter->GetColourCurve()->Evaluate(store.mAge[k]);
                colour = ColorFromFloats(c.r, c.g, c.b, c.a);
            }
            for (int i = 0; i < 4; ++i)
            {
                ParticleVertex& vertex = expected[4 * k + i];
                vertex = {{store.mPosition.mX[k], store.mPosition.mY[k], store.mPosition.mZ[k]},
                          {corners[i][0], corners[i][1], store.mRotation[k], store.mAge[k]},
                          {u[i / 2], v[i % 2]},
                          {colour.r, colour.g, colour.b, colour.a}};
            }
        }
        const size_t bytes = expected.size() * sizeof(ParticleVertex);
        // The 16-byte stores' bytes, in a block of their own.
        std::vector<uint8_t> narrow(bytes + 16);
        uint8_t* narrowBlock = narrow.data() + (16 - reinterpret_cast<uintptr_t>(narrow.data()) % 16) % 16;
        WriteParticleQuads(*emitter, count, uv, narrowBlock, ParticleFillStores::Narrow);
        for (const ParticleFillStores stores :
             {ParticleFillStores::Narrow, ParticleFillStores::Wide, ParticleFillStores::Full})
        for (const size_t offset : {0, 4, 8, 12, 16, 24, 32, 40, 48, 60})
        {
            if (stores > widest)
                continue;
            SCOPED_TRACE(std::to_string(count) + " particles " +
                         (shape == Shape::Plain ? "plain" : shape == Shape::Curved ? "curved" : "stretched") +
                         " in stores of " + std::to_string(16 << int(stores)) + " bytes, " + std::to_string(offset) +
                         " bytes past a 64-byte boundary");
            std::vector<uint8_t> room(bytes + 2 * kMargin + 64, kUntouched);
            uint8_t* base = room.data() + (64 - reinterpret_cast<uintptr_t>(room.data()) % 64) % 64;
            uint8_t* block = base + kMargin + offset;
            WriteParticleQuads(*emitter, count, uv, block, stores);
            constexpr size_t kQuad = 4 * sizeof(ParticleVertex);
            for (uint32_t k = 0; k < count; ++k)
            {
                ASSERT_EQ(std::memcmp(block + k * kQuad, narrowBlock + k * kQuad, kQuad), 0)
                    << "particle " << k << " as the 16-byte stores write it";
                if (shape != Shape::Stretched)
                    ASSERT_EQ(std::memcmp(block + k * kQuad, &expected[4 * k], kQuad), 0) << "particle " << k;
            }
            EXPECT_TRUE(std::all_of(room.data(), block, [](uint8_t b) { return b == kUntouched; }));
            EXPECT_TRUE(
                std::all_of(block + bytes, room.data() + room.size(), [](uint8_t b) { return b == kUntouched; }));
        }
    }
}

TEST_F(ParticleRenderTest, NoParticlesDrawNothingAndBuildNoBuffer)
{
    cParticleEmitterComponent* emitter = NewEmitter();
    ASSERT_NE(emitter, nullptr);
    RenderFrame(*emitter->GetNode(), {RenderPassType_Rim, RenderPassType_Normal});
    EXPECT_EQ(DrawCount(), 0u);
    EXPECT_EQ(mRimBuffer, INVALID_RESOURCE_HANDLE);

    // Without a rim pass the primary pass builds the buffer itself.
    Emit(emitter, 2);
    RenderFrame(*emitter->GetNode(), {RenderPassType_Normal});
    ASSERT_EQ(DrawCount(), 1u);
    EXPECT_EQ(bgfx::getDrawLog().draws[0].numIndices, 12u);
}

TEST_F(ParticleRenderTest, ABufferLeftByARimPassIsNeverDrawnWithMoreParticlesThanItHolds)
{
    cParticleEmitterComponent* emitter = NewEmitter();
    ASSERT_NE(emitter, nullptr);
    ParticleEmitterNode& node = *emitter->GetNode();
    Emit(emitter, 2);
    RenderFrame(node, {RenderPassType_Rim});
    const ResourceHandle left = node.GetFrameVertexBuffer();
    ASSERT_NE(left, INVALID_RESOURCE_HANDLE);

    Emit(emitter, 3);
    ASSERT_EQ(emitter->GetNumParticles(), 5u);
    RenderFrame(node, {RenderPassType_Rim, RenderPassType_Normal});
    ASSERT_EQ(DrawCount(), 2u);
    EXPECT_EQ(bgfx::getDrawLog().draws[0].numIndices, 30u);
    const std::vector<uint8_t>* bytes = VertexBytes(mRimBuffer);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->size(), 5u * 4u * 36u) << "built again for the particles of this frame";
}

TEST_F(ParticleRenderTest, TheLastNodeReleasesTheSharedLayoutAndIndicesAndTheNextMakesThemAgain)
{
    NewEmitter();
    NewEmitter();
    ASSERT_NE(gParticleModelShared, nullptr);
    EXPECT_EQ(gParticleModelShared->mReferenceCount, 2);
    ASSERT_EQ(Run("emitters[1]:Retire()"), "");
    mGame->GetSimulation()->Update(cSimulation::kTickSeconds, true, true);
    ASSERT_NE(gParticleModelShared, nullptr);
    EXPECT_EQ(gParticleModelShared->mReferenceCount, 1);
    ASSERT_EQ(Run("emitters[2]:Retire() emitters = {}"), "");
    mGame->GetSimulation()->Update(cSimulation::kTickSeconds, true, true);
    EXPECT_EQ(gParticleModelShared, nullptr);
    ASSERT_NE(NewEmitter(), nullptr);
    ASSERT_NE(gParticleModelShared, nullptr);
    EXPECT_NE(gParticleModelShared->mIndexBuffer, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(gParticleModelShared->mReferenceCount, 1);
}

} // namespace
