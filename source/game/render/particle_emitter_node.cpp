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
#include <utility>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>
#endif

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
// A fill of at least this many bytes of vertices bypasses the caches (see WordPhase).
constexpr size_t kStreamedVertexBytes = 64 * 1024;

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

#if defined(__SSE2__) || defined(_M_X64)
// How the vertex words go out 16 bytes at a time. A block on a 16-byte boundary (every GPU-layer block is) takes
// the groups of four words as they are, one anywhere else takes unaligned stores. The aligned stores of a large
// fill bypass the caches (Stream): its vertices are more than the caches keep until the GPU layer reads them, and
// such a store need not first read the line it fills. Where the processor has AVX, a large fill on a 16-byte
// boundary goes out 32 bytes a store (Wide), which the memory takes at a higher rate: its words are paired two
// groups at a time from a 32-byte boundary on. Where it has AVX-512, a fill of any size takes 64-byte stores made
// by permutes instead (WriteFullQuads), with a third of the instructions of the shuffles here.
enum class WordPhase
{
    Aligned,
    Unaligned,
    Wide,
};

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define ZARN_PARTICLE_WIDE_STORES 1
struct alignas(32) WideWords
{
    float mWords[8];
};
#else
#define ZARN_PARTICLE_WIDE_STORES 0
#endif

template <bool Stream> [[gnu::always_inline]] inline void StoreAligned(float* at, __m128 words)
{
    if constexpr (Stream)
        _mm_stream_ps(at, words);
    else
        _mm_store_ps(at, words);
}

// The words written so far end at out; a Wide stream holds every other group back in held.
template <WordPhase Phase, bool Stream>
[[gnu::always_inline]] inline void PutWords(float*& out, __m128& held, bool& started, __m128 words)
{
    if constexpr (Phase == WordPhase::Aligned)
    {
        StoreAligned<Stream>(out, words);
        out += 4;
    }
    else if constexpr (Phase == WordPhase::Unaligned)
    {
        _mm_storeu_ps(out, words);
        out += 4;
    }
#if ZARN_PARTICLE_WIDE_STORES
    else if constexpr (Phase == WordPhase::Wide)
    {
        // started: a group is held for the lower half of the next store.
        if (started)
        {
            // Written out by hand: the template is shared with the paths without AVX, and a compiler left to
            // itself splits a store of two halves into two 16-byte stores. The upper halves this leaves set are
            // cleared before any code outside the wide fill runs.
            __asm__("vinsertf128 $1, %[high], %t[low], %t[low]\n\tvmovntps %t[low], %[at]"
                    : [at] "=m"(*reinterpret_cast<WideWords*>(out)), [low] "+x"(held)
                    : [high] "x"(words));
            out += 8;
            started = false;
        }
        else
        {
            held = words;
            started = true;
        }
    }
#endif
}

// One particle's quad from its values p = (px py pz age), q = (hw hh rotation colour) and the corners' texels t:
// nine groups of four words, each word the same bits WriteQuad gives it, made by shuffles in registers.
template <WordPhase Phase, bool Stream>
[[gnu::always_inline]] inline void PutQuad(float*& out, __m128& held, bool& started, __m128 p, __m128 q, __m128 t)
{
    // (-hw -hh rotation colour)
    const __m128 n = _mm_xor_ps(q, _mm_castsi128_ps(_mm_setr_epi32(INT32_MIN, INT32_MIN, 0, 0)));
    // Pairs the groups take two words from; x marks a lane no group takes.
    const __m128 pzNhw = _mm_shuffle_ps(p, n, _MM_SHUFFLE(0, 0, 2, 2));      // pz x -hw x
    const __m128 ageUv0 = _mm_shuffle_ps(p, t, _MM_SHUFFLE(0, 0, 3, 3));     // age x uv0 x
    const __m128 colourPx = _mm_shuffle_ps(q, p, _MM_SHUFFLE(0, 0, 3, 3));   // colour x px x
    const __m128 turnAge = _mm_shuffle_ps(q, p, _MM_SHUFFLE(3, 3, 2, 2));    // rotation x age x
    const __m128 uv1Colour = _mm_shuffle_ps(t, q, _MM_SHUFFLE(3, 3, 1, 1));  // uv1 x colour x
    const __m128 pzHw = _mm_shuffle_ps(p, q, _MM_SHUFFLE(0, 0, 2, 2));       // pz x hw x
    const __m128 ageUv2 = _mm_shuffle_ps(p, t, _MM_SHUFFLE(2, 2, 3, 3));     // age x uv2 x
    const __m128 hwNhh = _mm_shuffle_ps(q, n, _MM_SHUFFLE(1, 1, 0, 0));      // hw x -hh x
    const __m128 uv3Colour = _mm_shuffle_ps(t, q, _MM_SHUFFLE(3, 3, 3, 3));  // uv3 x colour x
    PutWords<Phase, Stream>(out, held, started, _mm_shuffle_ps(p, pzNhw, _MM_SHUFFLE(2, 0, 1, 0)));          // px py pz -hw
    PutWords<Phase, Stream>(out, held, started, _mm_shuffle_ps(q, ageUv0, _MM_SHUFFLE(2, 0, 2, 1)));         // hh r a uv0
    PutWords<Phase, Stream>(out, held, started, _mm_shuffle_ps(colourPx, p, _MM_SHUFFLE(2, 1, 2, 0)));       // c px py pz
    PutWords<Phase, Stream>(out, held, started, _mm_shuffle_ps(n, turnAge, _MM_SHUFFLE(2, 0, 1, 0)));        // -hw -hh r a
    PutWords<Phase, Stream>(out, held, started, _mm_shuffle_ps(uv1Colour, p, _MM_SHUFFLE(1, 0, 2, 0)));      // uv1 c px py
    PutWords<Phase, Stream>(out, held, started, _mm_shuffle_ps(pzHw, q, _MM_SHUFFLE(2, 1, 2, 0)));           // pz hw hh r
    PutWords<Phase, Stream>(out, held, started, _mm_shuffle_ps(ageUv2, colourPx, _MM_SHUFFLE(2, 0, 2, 0)));  // a uv2 c px
    PutWords<Phase, Stream>(out, held, started, _mm_shuffle_ps(p, hwNhh, _MM_SHUFFLE(2, 0, 2, 1)));          // py pz hw -hh
    PutWords<Phase, Stream>(out, held, started, _mm_shuffle_ps(turnAge, uv3Colour, _MM_SHUFFLE(2, 0, 2, 0))); // r a uv3 c
}
#endif

struct VertexFill
{
    const cParticleEmitterComponent* mEmitter;
    uint32_t mCount;
    const float* mUV;
};

// What the fill reads, gathered once.
struct FillInputs
{
    const cParticleEmitterComponent* emitter;
    const ParticleStore* store;
    const Curve* scaleCurve;
    const Curve* aspectCurve;
    const ColorCurve* colours;
    uint32_t fixedColour;
    CornerTexels corners;
    // Held here: the emitter's fields would otherwise be read again from memory after every store.
    float scaleMin;
    float scaleRange;
    float scaleMultiplier;
    // The scale of every particle without a scale curve (that of g = 1), made once, outside the code compiled for
    // processors with fused multiply-adds, which would otherwise round it once instead of twice.
    float fixedScale;
};

constexpr uint32_t kFillBlock = 64;

// The half sizes, turn and colour of particles begin..begin+n-1, where the curves are read. Never inlined into
// the fills compiled for processors with fused multiply-adds: its sums of products would then round otherwise.
[[gnu::noinline]] void ShapeParticles(const FillInputs& in, uint32_t begin, uint32_t n, float* halfWidths,
                                      float* halfHeights, float* turns, uint32_t* tints)
{
    const cParticleEmitterComponent& e = *in.emitter;
    const ParticleStore& store = *in.store;
    const zarn::Vector3& facing = e.GetFacingSign();
    const float* ages = store.mAge.get();
    const float* rotations = store.mRotation.get();
    const zarn::Vector2* sizes = store.mSize.get();
    for (uint32_t j = 0; j < n; ++j)
    {
        const uint32_t k = begin + j;
        const float age = ages[k];
        const float scale = in.scaleCurve != nullptr
                                ? in.scaleMin + in.scaleRange * in.scaleCurve->Evaluate(age) * in.scaleMultiplier
                                : in.fixedScale;
        float rotation = rotations[k];
        float q = 1.0f;
        if (in.aspectCurve != nullptr)
        {
            const zarn::Vector3 velocity = store.mVelocity.Get(k);
            const float w = zarn::Length(velocity);
            if (w > 0.0f)
            {
                const zarn::Vector3 v{velocity.x * facing.x, velocity.y * facing.y, velocity.z * facing.z};
                const float length = zarn::Length(v);
                rotation += (std::atan2(v.y / length, v.x / length) + e.mWorldEmitterRotation * kPi / 180.0f) *
                            e.mAspectOverVelocityRotationFactor * facing.x;
                q = in.aspectCurve->Evaluate(std::min(1.0f, w / e.mAspectOverVelocitySpeedMax)) *
                        (e.mAspectOverVelocityMax - e.mAspectOverVelocityMin) +
                    e.mAspectOverVelocityMin;
            }
        }
        halfWidths[j] = scale * sizes[k].x * 0.5f;
        halfHeights[j] = scale * sizes[k].y * q * 0.5f;
        turns[j] = rotation;
        // The curve's colour goes in with the rest of the quad: a second pass over the written vertices would
        // bring every one of them back from memory.
        uint32_t colour = in.fixedColour;
        if (in.colours != nullptr)
        {
            const CurveColour c = in.colours->Evaluate(age);
            colour = PackColorBytes(ColorFromFloats(c.r, c.g, c.b, c.a));
        }
        tints[j] = colour;
    }
}

// The quads of particles first..count-1, block by block: each block's shapes first, then its vertices in one
// pass, four particles at a time in vector registers where the machine has them, the last few one by one.
template <int Phase, bool Stream>
[[gnu::always_inline]] inline void WriteQuadsFrom(const FillInputs& in, ParticleVertex* vertices, uint32_t first,
                                                  uint32_t count)
{
    const ParticleStore& store = *in.store;
    const float* x = store.mPosition.mX.get();
    const float* y = store.mPosition.mY.get();
    const float* z = store.mPosition.mZ.get();
    const float* ages = store.mAge.get();
    alignas(16) float halfWidths[kFillBlock];
    alignas(16) float halfHeights[kFillBlock];
    alignas(16) float turns[kFillBlock];
    alignas(16) uint32_t tints[kFillBlock];
#if defined(__SSE2__) || defined(_M_X64)
    constexpr WordPhase kPhase = WordPhase(Phase);
    const __m128 texels = _mm_castsi128_ps(_mm_setr_epi32(int32_t(in.corners.mWords[0]), int32_t(in.corners.mWords[1]),
                                                          int32_t(in.corners.mWords[2]), int32_t(in.corners.mWords[3])));
    float* out = reinterpret_cast<float*>(vertices + size_t(first) * 4);
    __m128 held = _mm_setzero_ps();
    bool started = false;
#endif
    // Without curves a particle's shape is its size and turn alone, made here in registers; the curves are read
    // for a block at a time, before its vertices.
    const bool plain = in.scaleCurve == nullptr && in.aspectCurve == nullptr && in.colours == nullptr;
#if defined(__SSE2__) || defined(_M_X64)
    const float* rotations = store.mRotation.get();
    const float* sizes = &store.mSize.get()[0].x;
    const __m128 fixedScale = _mm_set1_ps(in.fixedScale);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 fixedColour = _mm_castsi128_ps(_mm_set1_epi32(int32_t(in.fixedColour)));
#endif
    for (uint32_t begin = first; begin < count; begin += kFillBlock)
    {
        const uint32_t n = std::min(kFillBlock, count - begin);
        uint32_t j = 0;
#if defined(__SSE2__) || defined(_M_X64)
        if (!plain)
        {
#if ZARN_PARTICLE_WIDE_STORES
            if constexpr (kPhase == WordPhase::Wide)
                __asm__ volatile("vzeroupper");
#endif
            ShapeParticles(in, begin, n, halfWidths, halfHeights, turns, tints);
        }
        for (; j + 4 <= n; j += 4)
        {
            // Four quads are 18 wide stores: none is left held between them.
            if constexpr (kPhase == WordPhase::Wide)
                started = false;
            const uint32_t k = begin + j;
            __m128 p0 = _mm_loadu_ps(x + k), p1 = _mm_loadu_ps(y + k), p2 = _mm_loadu_ps(z + k),
                   p3 = _mm_loadu_ps(ages + k);
            _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
            __m128 q0, q1, q2, q3;
            if (plain)
            {
                // Widths and heights of four particles, then as ShapeParticles makes them, with q = 1.
                const __m128 first = _mm_loadu_ps(sizes + 2 * k);
                const __m128 second = _mm_loadu_ps(sizes + 2 * k + 4);
                const __m128 widths = _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
                const __m128 heights = _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
                q0 = _mm_mul_ps(_mm_mul_ps(fixedScale, widths), half);
                q1 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(fixedScale, heights), one), half);
                q2 = _mm_loadu_ps(rotations + k);
                q3 = fixedColour;
            }
            else
            {
                q0 = _mm_load_ps(halfWidths + j);
                q1 = _mm_load_ps(halfHeights + j);
                q2 = _mm_load_ps(turns + j);
                q3 = _mm_load_ps(reinterpret_cast<const float*>(tints + j));
            }
            _MM_TRANSPOSE4_PS(q0, q1, q2, q3);
            PutQuad<kPhase, Stream>(out, held, started, p0, q0, texels);
            PutQuad<kPhase, Stream>(out, held, started, p1, q1, texels);
            PutQuad<kPhase, Stream>(out, held, started, p2, q2, texels);
            PutQuad<kPhase, Stream>(out, held, started, p3, q3, texels);
        }
        // Only the last block has particles left over.
        if (j < n)
        {
            if (plain)
            {
#if ZARN_PARTICLE_WIDE_STORES
                if constexpr (kPhase == WordPhase::Wide)
                    __asm__ volatile("vzeroupper");
#endif
                ShapeParticles(in, begin, n, halfWidths, halfHeights, turns, tints);
            }
        }
#else
        ShapeParticles(in, begin, n, halfWidths, halfHeights, turns, tints);
#endif
        for (; j < n; ++j)
        {
            const uint32_t k = begin + j;
            WriteQuad(vertices + size_t(k) * 4, x[k], y[k], z[k], halfWidths[j], halfHeights[j], turns[j], ages[k],
                      in.corners, tints[j]);
        }
    }
}

template <int Phase, bool Stream> void WriteQuads(const FillInputs& in, ParticleVertex* vertices, uint32_t count)
{
    WriteQuadsFrom<Phase, Stream>(in, vertices, 0, count);
}

#if ZARN_PARTICLE_WIDE_STORES
// A particle's quad is 144 bytes, four and a half wide stores: a block 16 bytes past a 32-byte boundary has its
// first quad written alone, and every four after it start on a boundary.
__attribute__((target("avx"))) void WriteWideQuads(const FillInputs& in, ParticleVertex* vertices, uint32_t count)
{
    uint32_t first = 0;
    if (count > 0 && reinterpret_cast<uintptr_t>(vertices) % 32 != 0)
    {
        float halfWidth, halfHeight, turn;
        uint32_t tint;
        ShapeParticles(in, 0, 1, &halfWidth, &halfHeight, &turn, &tint);
        const ParticleStore& store = *in.store;
        WriteQuad(vertices, store.mPosition.mX[0], store.mPosition.mY[0], store.mPosition.mZ[0], halfWidth,
                  halfHeight, turn, store.mAge[0], in.corners, tint);
        first = 1;
    }
    WriteQuadsFrom<int(WordPhase::Wide), true>(in, vertices, first, count);
    __asm__ volatile("vzeroupper");
}

bool DetectWideStores()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}

// A fill made before this is initialised takes the 16-byte stores, which write the same bytes.
const bool sWideStores = DetectWideStores();
#endif

#if ZARN_PARTICLE_WIDE_STORES
// Four particles' quads are 144 words, nine 64-byte stores. Each store's sixteen words are one two-table permute
// of the four particles' values: the first table their px, py, pz and age (four lanes each), the second their
// half sizes, turns and colours. The half sizes lie as the plain fill reads them from the particles' sizes
// (width and height of each particle in turn) or as the curves' fill shapes them (the four widths, then the four
// heights). The texel words are no particle's: their lanes of the permute are cleared and they come in with the
// sign bits of the negated corners, in one three-way bit operation.
struct QuadGroupLayout
{
    int32_t mIndex[9][16];
    // The corner whose texel a lane takes (-1: none), and whether its value is negated.
    int8_t mTexel[9][16];
    bool mNegated[9][16];
};

constexpr QuadGroupLayout MakeQuadGroupLayout(bool interleavedSizes)
{
    QuadGroupLayout layout{};
    for (int word = 0; word < 144; ++word)
    {
        const int store = word / 16;
        const int lane = word % 16;
        const int particle = word / 36;
        const int corner = word % 36 / 9;
        int index = 0;
        bool negated = false;
        int texel = -1;
        switch (word % 9)
        {
        case 0:
            index = particle;
            break;
        case 1:
            index = 4 + particle;
            break;
        case 2:
            index = 8 + particle;
            break;
        case 3:
            index = 16 + (interleavedSizes ? 2 * particle : particle);
            negated = corner < 2;
            break;
        case 4:
            index = 16 + (interleavedSizes ? 2 * particle + 1 : 4 + particle);
            negated = corner % 2 == 1;
            break;
        case 5:
            index = 24 + particle;
            break;
        case 6:
            index = 12 + particle;
            break;
        case 7:
            texel = corner;
            break;
        default:
            index = 28 + particle;
            break;
        }
        layout.mIndex[store][lane] = index;
        layout.mTexel[store][lane] = int8_t(texel);
        layout.mNegated[store][lane] = negated;
    }
    return layout;
}

constexpr QuadGroupLayout kInterleavedGroup = MakeQuadGroupLayout(true);
constexpr QuadGroupLayout kSeparateGroup = MakeQuadGroupLayout(false);

template <bool Stream>
[[gnu::always_inline]] __attribute__((target("avx512f"))) inline void StoreFull(float* at, __m512 words)
{
    if constexpr (Stream)
        _mm512_stream_ps(at, words);
    else
        _mm512_storeu_ps(at, words);
}

template <bool Stream, size_t... Store>
[[gnu::always_inline]] __attribute__((target("avx512f"))) inline void
PutQuadGroup(float* out, __m512 values, __m512 shapes, const __m512i* indices, const __m512i* kept,
             const __m512i* flips, std::index_sequence<Store...>)
{
    // (word & kept) ^ flip, bit by bit: 0x6A is the truth table of (a & b) ^ c.
    (StoreFull<Stream>(out + 16 * Store,
                       _mm512_castsi512_ps(_mm512_ternarylogic_epi32(
                           _mm512_castps_si512(_mm512_permutex2var_ps(values, indices[Store], shapes)), kept[Store],
                           flips[Store], 0x6A))),
     ...);
}

// The quads of particles first..count-1 in nine 64-byte stores every four particles (the last few one by one);
// Plain as WriteQuadsFrom makes shapes without curves, in registers.
template <bool Plain, bool Stream>
__attribute__((target("avx512f"))) void WriteQuadGroups(const FillInputs& in, ParticleVertex* vertices, uint32_t first,
                                                        uint32_t count)
{
    const ParticleStore& store = *in.store;
    const float* x = store.mPosition.mX.get();
    const float* y = store.mPosition.mY.get();
    const float* z = store.mPosition.mZ.get();
    const float* ages = store.mAge.get();
    const float* rotations = store.mRotation.get();
    const float* sizes = &store.mSize.get()[0].x;
    constexpr const QuadGroupLayout& layout = Plain ? kInterleavedGroup : kSeparateGroup;
    __m512i indices[9];
    __m512i kept[9];
    __m512i flips[9];
    for (int s = 0; s < 9; ++s)
    {
        alignas(64) uint32_t masks[16];
        alignas(64) uint32_t words[16];
        for (int lane = 0; lane < 16; ++lane)
        {
            const int texel = layout.mTexel[s][lane];
            masks[lane] = texel >= 0 ? 0u : ~0u;
            words[lane] = (texel >= 0 ? in.corners.mWords[texel] : 0u) | (layout.mNegated[s][lane] ? 0x80000000u : 0u);
        }
        kept[s] = _mm512_load_si512(masks);
        flips[s] = _mm512_load_si512(words);
        indices[s] = _mm512_loadu_si512(layout.mIndex[s]);
    }
    const __m256 fixedScale = _mm256_set1_ps(in.fixedScale);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m128 fixedColour = _mm_castsi128_ps(_mm_set1_epi32(int32_t(in.fixedColour)));
    alignas(16) float halfWidths[kFillBlock];
    alignas(16) float halfHeights[kFillBlock];
    alignas(16) float turns[kFillBlock];
    alignas(16) uint32_t tints[kFillBlock];
    for (uint32_t begin = first; begin < count; begin += kFillBlock)
    {
        const uint32_t n = std::min(kFillBlock, count - begin);
        if constexpr (!Plain)
            ShapeParticles(in, begin, n, halfWidths, halfHeights, turns, tints);
        uint32_t j = 0;
        for (; j + 4 <= n; j += 4)
        {
            const uint32_t k = begin + j;
            __m512 values = _mm512_castps128_ps512(_mm_loadu_ps(x + k));
            values = _mm512_insertf32x4(values, _mm_loadu_ps(y + k), 1);
            values = _mm512_insertf32x4(values, _mm_loadu_ps(z + k), 2);
            values = _mm512_insertf32x4(values, _mm_loadu_ps(ages + k), 3);
            __m512 shapes;
            if constexpr (Plain)
            {
                // As ShapeParticles makes them with the scale of g = 1 and q = 1 (a product times one is itself).
                shapes = _mm512_castps256_ps512(
                    _mm256_mul_ps(_mm256_mul_ps(fixedScale, _mm256_loadu_ps(sizes + 2 * k)), half));
                shapes = _mm512_insertf32x4(shapes, _mm_loadu_ps(rotations + k), 2);
                shapes = _mm512_insertf32x4(shapes, fixedColour, 3);
            }
            else
            {
                shapes = _mm512_castps128_ps512(_mm_load_ps(halfWidths + j));
                shapes = _mm512_insertf32x4(shapes, _mm_load_ps(halfHeights + j), 1);
                shapes = _mm512_insertf32x4(shapes, _mm_load_ps(turns + j), 2);
                shapes = _mm512_insertf32x4(shapes, _mm_load_ps(reinterpret_cast<const float*>(tints + j)), 3);
            }
            PutQuadGroup<Stream>(reinterpret_cast<float*>(vertices + size_t(k) * 4), values, shapes, indices, kept,
                                 flips, std::make_index_sequence<9>());
        }
        if (j < n)
        {
            if constexpr (Plain)
                ShapeParticles(in, begin + j, n - j, halfWidths + j, halfHeights + j, turns + j, tints + j);
            for (; j < n; ++j)
            {
                const uint32_t k = begin + j;
                WriteQuad(vertices + size_t(k) * 4, x[k], y[k], z[k], halfWidths[j], halfHeights[j], turns[j], ages[k],
                          in.corners, tints[j]);
            }
        }
    }
}

// A streamed fill's stores each fill a 64-byte line: up to three first quads (144 bytes is 16 past a multiple of
// 64) are written alone so that the rest start on a line, in a block on a 16-byte boundary. Unstreamed stores
// take any alignment.
template <bool Stream>
__attribute__((target("avx512f"))) void WriteFullQuads(const FillInputs& in, ParticleVertex* vertices, uint32_t count)
{
    uint32_t first = 0;
    if constexpr (Stream)
    {
        first = std::min(count, uint32_t(4 - reinterpret_cast<uintptr_t>(vertices) % 64 / 16) % 4);
        float halfWidths[3], halfHeights[3], turns[3];
        uint32_t tints[3];
        ShapeParticles(in, 0, first, halfWidths, halfHeights, turns, tints);
        const ParticleStore& store = *in.store;
        for (uint32_t k = 0; k < first; ++k)
            WriteQuad(vertices + size_t(k) * 4, store.mPosition.mX[k], store.mPosition.mY[k], store.mPosition.mZ[k],
                      halfWidths[k], halfHeights[k], turns[k], store.mAge[k], in.corners, tints[k]);
    }
    const bool plain = in.scaleCurve == nullptr && in.aspectCurve == nullptr && in.colours == nullptr;
    if (plain)
        WriteQuadGroups<true, Stream>(in, vertices, first, count);
    else
        WriteQuadGroups<false, Stream>(in, vertices, first, count);
}

bool DetectFullStores()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
}

// As sWideStores.
const bool sFullStores = DetectFullStores();
#endif

// WriteQuads for a phase of aligned stores, streamed or not.
template <int Phase>
void WriteAlignedQuads(bool stream, const FillInputs& in, ParticleVertex* vertices, uint32_t count)
{
    if (stream)
        WriteQuads<Phase, true>(in, vertices, count);
    else
        WriteQuads<Phase, false>(in, vertices, count);
}

#if defined(__SSE2__) || defined(_M_X64)
// The fill in 64- or 32-byte stores, where they are allowed and the processor has them; false when neither is
// taken. The 32-byte stores serve a large fill on a 16-byte boundary only.
bool WriteWiderQuads(ParticleFillStores widest, bool stream, bool aligned, const FillInputs& in,
                     ParticleVertex* vertices, uint32_t count)
{
#if ZARN_PARTICLE_WIDE_STORES
    if (widest == ParticleFillStores::Full && sFullStores)
    {
        // Only a block on a 16-byte boundary reaches a 64-byte one between quads.
        if (stream && aligned)
            WriteFullQuads<true>(in, vertices, count);
        else
            WriteFullQuads<false>(in, vertices, count);
        return true;
    }
    if (widest != ParticleFillStores::Narrow && stream && aligned && sWideStores)
    {
        WriteWideQuads(in, vertices, count);
        return true;
    }
#else
    (void)widest, (void)stream, (void)aligned, (void)in, (void)vertices, (void)count;
#endif
    return false;
}
#endif

} // namespace

ParticleFillStores ParticleFillWidestStores()
{
#if ZARN_PARTICLE_WIDE_STORES
    if (sFullStores)
        return ParticleFillStores::Full;
    if (sWideStores)
        return ParticleFillStores::Wide;
#endif
    return ParticleFillStores::Narrow;
}

void WriteParticleQuads(const cParticleEmitterComponent& e, uint32_t count, const float uv[4], void* out)
{
    WriteParticleQuads(e, count, uv, out, ParticleFillWidestStores());
}

void WriteParticleQuads(const cParticleEmitterComponent& e, uint32_t count, const float uv[4], void* out,
                        ParticleFillStores widest)
{
    count = std::min(count, e.GetNumParticles());
    auto* vertices = static_cast<ParticleVertex*>(out);
    FillInputs in;
    in.emitter = &e;
    in.store = &e.GetStore();
    in.scaleCurve = e.GetScaleCurve() != nullptr && e.GetScaleCurve()->mCount > 0 ? e.GetScaleCurve() : nullptr;
    in.aspectCurve = e.GetAspectOverVelocityCurve() != nullptr && e.GetAspectOverVelocityCurve()->mCount > 0 &&
                             e.mAspectOverVelocitySpeedMax > 0.0f
                         ? e.GetAspectOverVelocityCurve()
                         : nullptr;
    in.colours = e.GetColourCurve() != nullptr && e.GetColourCurve()->mCount > 0 ? e.GetColourCurve() : nullptr;
    const float* first = e.mSpawnColour[0];
    in.fixedColour = PackColorBytes(ColorFromFloats(first[0], first[1], first[2], first[3]));
    const int16_t ua = UVToShort(uv[0]);
    const int16_t va = UVToShort(uv[1]);
    const int16_t ub = UVToShort(uv[2]);
    const int16_t vb = UVToShort(uv[3]);
    in.corners = CornerTexels{{UVWord(ua, va), UVWord(ua, vb), UVWord(ub, va), UVWord(ub, vb)}};
    in.scaleMin = e.mScaleMin;
    in.scaleRange = e.mScaleMax - e.mScaleMin;
    in.scaleMultiplier = e.mScaleMultiplier;
    in.fixedScale = in.scaleMin + in.scaleRange * 1.0f * in.scaleMultiplier;
#if defined(__SSE2__) || defined(_M_X64)
    const bool stream = size_t(count) * 4 * sizeof(ParticleVertex) >= kStreamedVertexBytes;
    const bool aligned = reinterpret_cast<uintptr_t>(out) % 16 == 0;
    if (!WriteWiderQuads(widest, stream, aligned, in, vertices, count))
    {
        if (aligned)
            WriteAlignedQuads<int(WordPhase::Aligned)>(stream, in, vertices, count);
        else
            WriteQuads<int(WordPhase::Unaligned), false>(in, vertices, count);
    }
    // The streamed stores reach memory before whatever reads the block next.
    if (stream)
        _mm_sfence();
#else
    (void)widest;
    WriteQuads<0, false>(in, vertices, count);
#endif
}

namespace
{

// Every byte of the quads of the live particles, written where the GPU layer takes them.
void WriteParticleVertices(void* out, uint32_t size, void* context)
{
    const VertexFill& fill = *static_cast<const VertexFill*>(context);
    const uint32_t count = std::min<uint32_t>(fill.mCount, size / (4 * sizeof(ParticleVertex)));
    WriteParticleQuads(*fill.mEmitter, count, fill.mUV, out);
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
