#pragma once
// Textured quads that share one draw state, collected and drawn with a single call: the interface's images,
// text decorations and videos add quads, and a change of state between two quads splits the batch. The
// setters change the next state; the first quad added after a change draws what was queued before it.
// Main thread only.

#include "game/render/batch_vertex.h"
#include "mathlib/matrix4.h"
#include "systemlib/resource_manager.h"

#include <cstdint>
#include <memory>
#include <vector>

class BatchVertexPool;
class GameRenderer;
class cColorTransform;

struct BatchState
{
    static constexpr int32_t kSamplerCount = 4;
    // Clamped in U, V and W.
    static constexpr uint32_t kDefaultSamplerFlags = 0x2Au;

    ResourceHandle mTextures[kSamplerCount] = {-1, -1, -1, -1};
    uint32_t mSamplerFlags[kSamplerCount] = {kDefaultSamplerFlags, kDefaultSamplerFlags, kDefaultSamplerFlags,
                                              kDefaultSamplerFlags};
    int32_t mBlendMode = 3;
    ResourceHandle mEffect = -1;
    float mVec2Param[2] = {0.0f, 0.0f};
    bool mVec4ParamOn = false;
    float mVec4Param[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // An x of -1 means no scissor.
    int16_t mScissor[4] = {-1, -1, -1, -1};
    uint8_t mStencilRef = 0;
    int32_t mStencilWriteMode = 0;
    bool mStencilTest = false;
    bool mColorWrite = true;
    zarn::Matrix4 mColorMatrix;

    // Field by field: the padding between the fields holds nothing and never splits a batch.
    bool operator==(const BatchState& other) const = default;
};

class Batcher
{
public:
    static constexpr int32_t MAX_NUM_TEXTURES = BatchState::kSamplerCount;
    static constexpr uint32_t kReservedVertices = 1024;
    // The vertex lists the GPU layer gave back, kept for later batches: past this much capacity they are freed.
    static constexpr size_t kKeptVertexBytes = size_t(4) << 20;
    static constexpr const char* kVertexDescriptionName = "BatcherVD";
    static constexpr const char* kVertexBufferName = "BatcherVB";

    // The effect is the one the owner made the batcher with; every batch draws with the effect it was given.
    Batcher(GameRenderer* renderer, ResourceHandle effect);
    ~Batcher();
    Batcher(const Batcher&) = delete;
    Batcher& operator=(const Batcher&) = delete;

    // Samplers 0 to 3; another is reported and ignored.
    void SetTexture(int32_t sampler, ResourceHandle handle);
    void SetBlendMode(int32_t mode);
    // -1 is reported; such a batch is still flushed, and the back end skips its draw.
    void SetEffect(ResourceHandle handle);
    void SetVec2Param(float x, float y);
    // Switches the parameter on for the next batch that draws; later batches must set it again.
    void SetVec4Param(float x, float y, float z, float w);
    void SetScissor(int16_t x, int16_t y, int16_t width, int16_t height);
    void ClearScissor();
    void SetStencil(uint8_t reference, int32_t writeMode, bool test);
    void SetColorWrite(bool enabled);
    void SetColorMatrix(cColorTransform& transform);

    // The unit square centred on the origin through the transform (row-major, divided by w), as two
    // triangles; uvRect is (u min, v min, u max, v max) and the second rectangle defaults to it. The six new
    // vertices, valid until the next quad or flush.
    BatchVertex* AddQuad(const zarn::Matrix4& transform, uint32_t colour, const float uvRect[4],
                         const float* uvRect2 = nullptr);
    // Draws the queued quads with the batch's state and takes the next state up.
    void Flush();

    const BatchState& GetBatchState() const { return mBatchState; }
    const BatchState& GetNextState() const { return mNextState; }
    size_t GetQueuedVertexCount() const { return mVertices.size(); }
    // The quads not drawn yet, six vertices each.
    const BatchVertex* GetQueuedVertices() const { return mVertices.data(); }
    ResourceHandle GetVertexDescription() const { return mVertexDescription; }

private:
    GameRenderer* mRenderer;
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
    // A batch's list goes to the GPU layer as it is, and a list from the pool takes its place.
    std::shared_ptr<BatchVertexPool> mPool;
    std::vector<BatchVertex> mVertices;
    // The batch's state becomes the next one; the four-float parameter is switched off for the batch after.
    void TakeNextState();

    BatchState mBatchState;
    BatchState mNextState;
    // Set by every setter; AddQuad compares the two states only then.
    bool mStateChanged = true;
};
