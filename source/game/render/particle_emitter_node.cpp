#include "game/render/particle_emitter_node.h"

#include "game/components/particle_emitter_component.h"
#include "game/render/atlas.h"
#include "game/render/atlas_manager.h"
#include "gamelib/game.h"
#include "gamelib/game_renderer.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/effect_manager.h"
#include "renderlib/texture_manager.h"
#include "renderlib/vertex_description.h"
#include "simlib/scene_look.h"
#include "systemlib/profiler.h"
#include "util/logger.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

ParticleModelShared* gParticleModelShared = nullptr;

namespace
{

constexpr float kPi = 3.14159265f;
// Named shader constants of the particle effects, by the hashes of their names.
constexpr uint32_t kBloomConstant = 0xD87443A3u;
constexpr uint32_t kErodeBiasConstant = 0x4E0D7815u;
constexpr uint32_t kEmitterPositionConstant = 0xF4912DDAu;
constexpr uint32_t kParamsConstant = 8;
constexpr int32_t kDepthTestOff = 8;
constexpr int32_t kIndexBufferUsage = 9;
constexpr int32_t kVertexBufferUsage = 10;
constexpr int32_t kTriangleList = PrimitiveType_Triangles;

// The layout and the indices in the renderer's managers.
void CreateSharedResources(GameRenderer* renderer)
{
    gParticleModelShared->mRenderer = renderer;
    if (renderer == nullptr)
        return;
    if (VertexDescriptionManager* descriptions = renderer->GetVertexDescriptionManager())
    {
        auto* description = new VertexDescription();
        description->AddAttribute(VertexAttribute_Position, VertexElement_Float, 3);
        description->AddAttribute(VertexAttribute_TexCoord1, VertexElement_Float, 4);
        description->AddAttribute(VertexAttribute_TexCoord0, VertexElement_Int16Normalized, 2);
        description->AddAttribute(VertexAttribute_Color0, VertexElement_Uint8Normalized, 4);
        gParticleModelShared->mVertexDescription = descriptions->AddByName(description, "ParticleModelSharedVD");
    }
    std::vector<uint32_t> indices(ParticleEmitterNode::kIndexCount);
    for (uint32_t k = 0; k < MAX_PARTICLES; ++k)
    {
        uint32_t* quad = &indices[6 * k];
        quad[0] = 4 * k;
        quad[1] = 4 * k + 1;
        quad[2] = 4 * k + 2;
        quad[3] = 4 * k + 2;
        quad[4] = 4 * k + 1;
        quad[5] = 4 * k + 3;
    }
    gParticleModelShared->mIndexBuffer = renderer->CreateIndexBuffer(
        kIndexBufferUsage, ParticleEmitterNode::kIndexCount, 4, indices.data(), "ParticleModelSharedIB");
}

void CreateShared(GameRenderer* renderer)
{
    gParticleModelShared = new ParticleModelShared();
    CreateSharedResources(renderer);
}

void ReleaseShared()
{
    if (GameRenderer* renderer = gParticleModelShared->mRenderer)
    {
        if (IndexBufferManager* buffers = renderer->GetIndexBufferManager())
            buffers->Release(gParticleModelShared->mIndexBuffer);
        if (VertexDescriptionManager* descriptions = renderer->GetVertexDescriptionManager())
            descriptions->Release(gParticleModelShared->mVertexDescription);
    }
    delete gParticleModelShared;
    gParticleModelShared = nullptr;
}

int16_t UVToShort(float value)
{
    // Truncated as the vertex format wants; clamped first so an atlas value past 1 cannot wrap around.
    const float scaled = value * 32767.0f;
    if (!(scaled > -32767.0f))
        return -32767;
    if (scaled > 32767.0f)
        return 32767;
    return int16_t(scaled);
}

} // namespace

ParticleEmitterNode::ParticleEmitterNode(cGame* owner, cParticleEmitterComponent* emitter)
    : SceneGraphNode(owner, HashedString("particleemitter")), mEmitter(emitter),
      mRenderer(owner != nullptr ? owner->GetRenderer() : nullptr), mGame(owner)
{
    mParticleBounds.min = {FLT_MAX, FLT_MAX, FLT_MAX};
    mParticleBounds.max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    if (gParticleModelShared == nullptr)
        CreateShared(mRenderer);
    ++gParticleModelShared->mReferenceCount;
}

ParticleEmitterNode::~ParticleEmitterNode()
{
    if (mFrameVertexBuffer != INVALID_RESOURCE_HANDLE && mRenderer != nullptr &&
        mRenderer->GetVertexBufferManager() != nullptr)
        mRenderer->GetVertexBufferManager()->Release(mFrameVertexBuffer);
    if (gParticleModelShared != nullptr && --gParticleModelShared->mReferenceCount <= 0)
        ReleaseShared();
}

bool ParticleEmitterNode::SetEffect(const char* name)
{
    EffectManager* effects = mRenderer != nullptr ? mRenderer->GetEffectManager() : nullptr;
    mEffect = effects != nullptr && name != nullptr ? effects->FindHandle(name) : INVALID_RESOURCE_HANDLE;
    return mEffect == INVALID_RESOURCE_HANDLE;
}

bool ParticleEmitterNode::SetRimEffect(const char* name)
{
    EffectManager* effects = mRenderer != nullptr ? mRenderer->GetEffectManager() : nullptr;
    mRimEffect = effects != nullptr && name != nullptr ? effects->FindHandle(name) : INVALID_RESOURCE_HANDLE;
    return mRimEffect == INVALID_RESOURCE_HANDLE;
}

int32_t ParticleEmitterNode::SetTexture(const char* file, const char* region)
{
    if (region == nullptr)
    {
        TextureManager* textures = mRenderer != nullptr ? mRenderer->GetTextureManager() : nullptr;
        mTexture = textures != nullptr ? textures->FindHandle(file) : INVALID_RESOURCE_HANDLE;
        if (mTexture == INVALID_RESOURCE_HANDLE)
            return 1;
        mAtlas = INVALID_RESOURCE_HANDLE;
        return 0;
    }
    AtlasManager* atlases = mGame != nullptr ? mGame->GetAtlasManager() : nullptr;
    mAtlas = atlases != nullptr ? atlases->FindHandleByHash(HashString(file)) : INVALID_RESOURCE_HANDLE;
    if (mAtlas == INVALID_RESOURCE_HANDLE)
        return 1;
    mTexture = INVALID_RESOURCE_HANDLE;
    mRegion = HashedString(region);
    const Atlas* atlas = atlases->GetResource(mAtlas);
    return atlas != nullptr && atlas->FindRegion(mRegion.GetHash()) != nullptr ? 0 : 2;
}

void ParticleEmitterNode::Render(GameRenderer* target, const zarn::Matrix4&, const SceneRenderView&,
                                 const SceneScissorRect*, uint8_t, int32_t, bool)
{
    if (target == nullptr)
        return;
    GameRenderer& renderer = *target;
    const RenderPassType pass = renderer.GetCurrentPass();
    if (pass != RenderPassType_Rim && pass != RenderPassType_Normal)
        return;
    ZARN_PROFILE_SCOPE("PARTICLE_RENDER");
    const uint32_t count = mEmitter != nullptr ? mEmitter->GetNumParticles() : 0;
    if (count == 0)
        return;
    // Nodes made in a simulation without a game had no renderer for the shared layout and indices.
    if (gParticleModelShared->mRenderer == nullptr)
        CreateSharedResources(&renderer);
    renderer.FlushFastAnims();
    renderer.SetDepthFunc(kDepthTestOff);
    renderer.SetDepthWrite(false);

    float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    if (mTexture != INVALID_RESOURCE_HANDLE)
    {
        renderer.SetTexture(0, mTexture, kSamplerFlags);
    }
    else if (mAtlas != INVALID_RESOURCE_HANDLE && mGame != nullptr && mGame->GetAtlasManager() != nullptr)
    {
        if (Atlas* atlas = mGame->GetAtlasManager()->GetResource(mAtlas))
        {
            renderer.SetTexture(0, atlas->GetTextureHandle(renderer.GetTextureManager()), kSamplerFlags);
            if (const AtlasRegion* region = atlas->FindRegion(mRegion.GetHash()))
                for (int i = 0; i < 4; ++i)
                    uv[i] = region->mUVParams[i];
        }
    }

    // A buffer left by a rim pass whose primary pass never came holds another frame's particles.
    if (mFrameVertexBuffer != INVALID_RESOURCE_HANDLE && mFrameVertexParticles != count)
    {
        renderer.GetVertexBufferManager()->Release(mFrameVertexBuffer);
        mFrameVertexBuffer = INVALID_RESOURCE_HANDLE;
    }
    if (mFrameVertexBuffer == INVALID_RESOURCE_HANDLE)
        FillVertexBuffer(renderer, count, uv);
    if (mFrameVertexBuffer == INVALID_RESOURCE_HANDLE)
        return;
    renderer.SetVertexBuffer(mFrameVertexBuffer);
    ZARN_ASSERT_TEXT(mEmitter->GetNumParticles() <= mEmitter->GetMaxParticles(), "mNumParticles <= mMaxParticles");
    ZARN_ASSERT(gParticleModelShared->mIndexBuffer != INVALID_RESOURCE_HANDLE);

    renderer.SetBlendMode(mBlendMode);
    const float bloom[4] = {mBloom, 0.0f, 0.0f, 0.0f};
    const float erode[4] = {mErodeBias, 0.0f, 0.0f, 0.0f};
    const float params[4] = {mLightOverride, 0.0f, 0.0f, 0.0f};
    float origin[4] = {0.0f, 0.0f, 0.0f, mEmitter->IsGroundProjected() ? 1.0f : 0.0f};
    if (mEmitter->UsesLocalReferenceFrame())
    {
        zarn::Matrix4 world;
        for (const SceneGraphNode* node = this; node != nullptr; node = node->GetParent())
            zarn::Matrix4::Multiply(world, node->GetLocalTransform(), world);
        origin[0] = world[3];
        origin[1] = world[7];
        origin[2] = world[11];
    }
    renderer.PushNamedShaderConstant(kBloomConstant, 4, bloom);
    renderer.PushNamedShaderConstant(kErodeBiasConstant, 4, erode);
    renderer.PushShaderConstant(kParamsConstant, 4, params);
    renderer.PushNamedShaderConstant(kEmitterPositionConstant, 4, origin);

    renderer.SetIndexBuffer(gParticleModelShared->mIndexBuffer);
    {
        ZARN_PROFILE_SCOPE("DRAW");
        renderer.SetEffect(pass == RenderPassType_Rim ? mRimEffect : mEffect);
        renderer.DrawIndexedRange(zarn::Matrix4(), 0, 6 * std::min(count, mFrameVertexParticles), kTriangleList);
    }

    renderer.PopNamedShaderConstant(kEmitterPositionConstant);
    renderer.PopShaderConstant(kParamsConstant);
    renderer.PopNamedShaderConstant(kErodeBiasConstant);
    renderer.PopNamedShaderConstant(kBloomConstant);

    if (pass == RenderPassType_Normal)
    {
        renderer.GetVertexBufferManager()->Release(mFrameVertexBuffer);
        mFrameVertexBuffer = INVALID_RESOURCE_HANDLE;
        mFrameVertexParticles = 0;
    }
}

namespace
{

// The texture coordinates of the four corners, each as the vertex holds them: u then v, 16 bits each.
struct CornerTexels
{
    uint32_t mWords[4];
};

uint32_t UVWord(int16_t u, int16_t v)
{
    return uint32_t(uint16_t(u)) | uint32_t(uint16_t(v)) << 16;
}

// The four vertices of a particle, 144 bytes: corners (-hw, hh), (-hw, -hh), (hw, hh), (hw, -hh).
inline void WriteQuad(ParticleVertex* quad, float px, float py, float pz, float hw, float hh, float rotation,
                      float age, const CornerTexels& texels, uint32_t colour)
{
    const float corners[4][2] = {{-hw, hh}, {-hw, -hh}, {hw, hh}, {hw, -hh}};
    for (int i = 0; i < 4; ++i)
    {
        ParticleVertex& vertex = quad[i];
        vertex.mPosition[0] = px;
        vertex.mPosition[1] = py;
        vertex.mPosition[2] = pz;
        vertex.mCorner[0] = corners[i][0];
        vertex.mCorner[1] = corners[i][1];
        vertex.mCorner[2] = rotation;
        vertex.mCorner[3] = age;
        std::memcpy(vertex.mUV, &texels.mWords[i], sizeof(uint32_t));
        std::memcpy(vertex.mColour, &colour, sizeof(uint32_t));
    }
}

struct VertexFill
{
    const cParticleEmitterComponent* mEmitter;
    uint32_t mCount;
    const float* mUV;
};

// Every byte of the quads of the live particles, in storage order, written where the GPU layer takes them.
void WriteParticleVertices(void* out, uint32_t size, void* context)
{
    const VertexFill& fill = *static_cast<const VertexFill*>(context);
    const cParticleEmitterComponent& e = *fill.mEmitter;
    const uint32_t count = std::min<uint32_t>(fill.mCount, size / (4 * sizeof(ParticleVertex)));
    auto* vertices = static_cast<ParticleVertex*>(out);
    const ParticleStore& store = e.GetStore();
    const Curve* scaleCurve =
        e.GetScaleCurve() != nullptr && e.GetScaleCurve()->mCount > 0 ? e.GetScaleCurve() : nullptr;
    const Curve* aspectCurve = e.GetAspectOverVelocityCurve() != nullptr &&
                                       e.GetAspectOverVelocityCurve()->mCount > 0 &&
                                       e.mAspectOverVelocitySpeedMax > 0.0f
                                   ? e.GetAspectOverVelocityCurve()
                                   : nullptr;
    const ColorCurve* colours =
        e.GetColourCurve() != nullptr && e.GetColourCurve()->mCount > 0 ? e.GetColourCurve() : nullptr;
    const float* first = e.mSpawnColour[0];
    const uint32_t fixedColour = PackColorBytes(ColorFromFloats(first[0], first[1], first[2], first[3]));
    const zarn::Vector3& facing = e.GetFacingSign();
    const int16_t ua = UVToShort(fill.mUV[0]);
    const int16_t va = UVToShort(fill.mUV[1]);
    const int16_t ub = UVToShort(fill.mUV[2]);
    const int16_t vb = UVToShort(fill.mUV[3]);
    const CornerTexels corners{{UVWord(ua, va), UVWord(ua, vb), UVWord(ub, va), UVWord(ub, vb)}};
    const float* x = store.mPosition.mX.get();
    const float* y = store.mPosition.mY.get();
    const float* z = store.mPosition.mZ.get();
    const float* ages = store.mAge.get();
    const float* rotations = store.mRotation.get();
    const zarn::Vector2* sizes = store.mSize.get();
    // Held here: every vertex is written through a float pointer, after which the emitter's fields would be read
    // again from memory for the next particle.
    const float scaleMin = e.mScaleMin;
    const float scaleRange = e.mScaleMax - e.mScaleMin;
    const float scaleMultiplier = e.mScaleMultiplier;

    for (uint32_t k = 0; k < count; ++k)
    {
        const float age = ages[k];
        const float g = scaleCurve != nullptr ? scaleCurve->Evaluate(age) : 1.0f;
        const float scale = scaleMin + scaleRange * g * scaleMultiplier;
        float rotation = rotations[k];
        float q = 1.0f;
        if (aspectCurve != nullptr)
        {
            const zarn::Vector3 velocity = store.mVelocity.Get(k);
            const float w = zarn::Length(velocity);
            if (w > 0.0f)
            {
                const zarn::Vector3 v{velocity.x * facing.x, velocity.y * facing.y, velocity.z * facing.z};
                const float length = zarn::Length(v);
                rotation += (std::atan2(v.y / length, v.x / length) + e.mWorldEmitterRotation * kPi / 180.0f) *
                            e.mAspectOverVelocityRotationFactor * facing.x;
                q = aspectCurve->Evaluate(std::min(1.0f, w / e.mAspectOverVelocitySpeedMax)) *
                        (e.mAspectOverVelocityMax - e.mAspectOverVelocityMin) +
                    e.mAspectOverVelocityMin;
            }
        }
        const float hw = scale * sizes[k].x * 0.5f;
        const float hh = scale * sizes[k].y * q * 0.5f;
        // The curve's colour goes in with the rest of the quad: a second pass over the written vertices would
        // bring every one of them back from memory.
        uint32_t colour = fixedColour;
        if (colours != nullptr)
        {
            const CurveColour c = colours->Evaluate(age);
            colour = PackColorBytes(ColorFromFloats(c.r, c.g, c.b, c.a));
        }
        WriteQuad(vertices + size_t(k) * 4, x[k], y[k], z[k], hw, hh, rotation, age, corners, colour);
    }
}

} // namespace

void ParticleEmitterNode::FillVertexBuffer(GameRenderer& renderer, uint32_t count, const float uv[4])
{
    ZARN_PROFILE_SCOPE("VERTEX_FILL");
    VertexFill fill{mEmitter, count, uv};
    mFrameVertexBuffer = renderer.CreateVertexBufferInPlace(kVertexBufferUsage, count * 4, sizeof(ParticleVertex),
                                                            &WriteParticleVertices, &fill, "ParticleEmitterVB",
                                                            gParticleModelShared->mVertexDescription);
    mFrameVertexParticles = mFrameVertexBuffer != INVALID_RESOURCE_HANDLE ? count : 0;
}
