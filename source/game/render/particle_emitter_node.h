#pragma once
// The scene-graph node that draws one particle emitter: each frame the emitter's live particles become
// textured quads in one vertex buffer, drawn with one indexed draw over an index buffer every particle node
// shares. It draws in the rim pass and the primary pass, without depth, and builds the buffer in the first of
// the two that reaches it; the primary pass lets it go.

#include "game/render/scene_graph_node.h"
#include "mathlib/aabb.h"
#include "systemlib/resource_manager.h"
#include "util/string_hash.h"

#include <cstdint>

class cGame;
class cParticleEmitterComponent;
class GameRenderer;

// The vertex layout and the index buffer of all particle nodes, made by the first node and released with the
// last.
struct ParticleModelShared
{
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mIndexBuffer = INVALID_RESOURCE_HANDLE;
    int32_t mReferenceCount = 0;
    GameRenderer* mRenderer = nullptr;
};

extern ParticleModelShared* gParticleModelShared;

// One vertex of a particle quad: 36 bytes.
struct ParticleVertex
{
    float mPosition[3];
    // Corner x and y offsets, rotation in radians, normalised age.
    float mCorner[4];
    int16_t mUV[2];
    uint8_t mColour[4];
};
static_assert(sizeof(ParticleVertex) == 36);

// The widest vector stores a fill may take: 16 bytes, 32 bytes (AVX, in a large fill) or 64 bytes (AVX-512).
enum class ParticleFillStores : uint8_t
{
    Narrow,
    Wide,
    Full,
};

// The quads of the emitter's first count live particles, four vertices each in storage order, written at out,
// which has room for them at any alignment; uv holds the texture's corners (u0, v0, u1, v1).
void WriteParticleQuads(const cParticleEmitterComponent& emitter, uint32_t count, const float uv[4], void* out);
// The same with the stores limited to widest; a kind is taken only where the processor has it, and whichever is
// taken the bytes written are the same.
void WriteParticleQuads(const cParticleEmitterComponent& emitter, uint32_t count, const float uv[4], void* out,
                        ParticleFillStores widest);
// The widest stores a fill takes on this processor.
ParticleFillStores ParticleFillWidestStores();

class ParticleEmitterNode final : public SceneGraphNode
{
public:
    static constexpr uint32_t kIndexCount = 6 * 4096;
    static constexpr uint32_t kSamplerFlags = 42;

    ParticleEmitterNode(cGame* owner, cParticleEmitterComponent* emitter);
    ~ParticleEmitterNode() override;

    // Scene-graph queries: particles are always drawn as transparent.
    bool IsTransparent() const override { return true; }
    int8_t GetPassBias() const override { return mPassBias; }
    // The particles' box as the emitter's last step left it, wherever the node is.
    zarn::AABB ComputeBounds(const zarn::Matrix4&, const zarn::Matrix4&) const override { return mParticleBounds; }

    // Draws in the rim and the primary pass only; the particles are in world space already.
    void Render(GameRenderer* renderer, const zarn::Matrix4& world, const SceneRenderView& view,
                const SceneScissorRect* scissor, uint8_t stencilRef, int32_t stencilWriteMode, bool stencilTest) override;

    // Among the renderer's loaded effects; true when none has the name (the node then draws nothing).
    bool SetEffect(const char* name);
    bool SetRimEffect(const char* name);
    // 0: found; 1: no such texture (or atlas); 2: the atlas lacks the region.
    int32_t SetTexture(const char* file, const char* region);

    void SetParticleBounds(const zarn::AABB& bounds) { mParticleBounds = bounds; }
    void SetLightOverride(float value)
    {
        if (mLightOverride != value)
            mLightOverride = value;
    }
    float GetLightOverride() const { return mLightOverride; }
    ResourceHandle GetEffect() const { return mEffect; }
    ResourceHandle GetRimEffect() const { return mRimEffect; }
    ResourceHandle GetTexture() const { return mTexture; }
    ResourceHandle GetAtlas() const { return mAtlas; }
    ResourceHandle GetFrameVertexBuffer() const { return mFrameVertexBuffer; }

    int32_t mBlendMode = 3;
    float mBloom = 0.0f;
    float mErodeBias = 1.0f;
    int8_t mPassBias = 0;

private:
    void FillVertexBuffer(GameRenderer& renderer, uint32_t count, const float uv[4]);

    zarn::AABB mParticleBounds;
    cParticleEmitterComponent* mEmitter;
    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mRimEffect = INVALID_RESOURCE_HANDLE;
    GameRenderer* mRenderer = nullptr;
    cGame* mGame = nullptr;
    ResourceHandle mAtlas = INVALID_RESOURCE_HANDLE;
    ResourceHandle mTexture = INVALID_RESOURCE_HANDLE;
    HashedString mRegion;
    float mLightOverride = 0.0f;
    ResourceHandle mFrameVertexBuffer = INVALID_RESOURCE_HANDLE;
    // The particles the frame vertex buffer holds: a buffer left over from an earlier frame is never drawn
    // past its end.
    uint32_t mFrameVertexParticles = 0;
};
