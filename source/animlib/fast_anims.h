#pragma once
// The batcher that collects the animation symbols drawn in a frame and draws them together at its flush.
// Every symbol draw is one instance: five 4x4 slots of instance data (its world matrix, then the tops of the
// bloom and colour matrix stacks, a row of the four vector stacks and the second matrix), and its vertices go
// into one streamed buffer tagged with the instance number. Consecutive draws under byte-identical render
// state form one batch, drawn with one call. The game renderer owns the one instance; the animation manager
// creates it once its vertex layout exists. Main thread only.
//
// With collation on, a streamed vertex is the pair (instance, index into the collated vertices); a build that
// has not been collated yet is drawn from its own vertices, copied into a buffer of the flush and bound in the
// collated buffer's place, so the effects read both the same way.

#include "mathlib/matrix4.h"
#include "mathlib/matrix4_planar.h"
#include "renderlib/buffer_block.h"
#include "systemlib/resource_manager.h"
#include "util/logger.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class AnimManager;
class Build;
class FrameRenderer;
struct BuildVertex;

struct FastAnimVector
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

// The animation drawing of one frame, which the game's frame render resets: the draws the batcher took, the
// vertex buffers it streamed and the batches it drew, and the frames the animation nodes drew through it (a
// follower drawn by its leader is a frame of its own; each copy of a pass counts), all and the primary pass's,
// and the draws taken that may have put a bloom into the world's second colour plane.
struct FastAnimStatistics
{
    uint32_t mAdds = 0;
    uint32_t mUniqueVertexBuffers = 0;
    uint32_t mBatchDraws = 0;
    uint32_t mFrameDraws = 0;
    uint32_t mPrimaryFrameDraws = 0;
    uint32_t mBloomDraws = 0;
};

class FastAnims
{
public:
    static constexpr uint32_t kMaxVertices = 32768;
    static constexpr uint32_t kMatrixSlots = 2048;
    static constexpr uint32_t kSlotsPerDraw = 5;
    static constexpr uint32_t kStackCapacity = 16;
    // The compute stages the effects read the instance data and the vertices from.
    static constexpr int32_t kInstanceStage = 8;
    static constexpr int32_t kVertexStage = 9;

    // Adds "FastAnimVD" (texture coordinate 0, four floats) to the renderer's vertex descriptions and keeps the
    // animation layout; the manager gives the collated vertices.
    FastAnims(FrameRenderer* renderer, ResourceHandle animLayout, AnimManager* animManager = nullptr);
    ~FastAnims();
    FastAnims(const FastAnims&) = delete;
    FastAnims& operator=(const FastAnims&) = delete;

    // Releases "FastAnimVD" and forgets what is queued; runs before the batcher is deleted.
    void Shutdown();
    // Queues one symbol draw: vertexCount vertices of the build from firstVertex, under the render state the
    // renderer holds now and the stack tops. A draw longer than the scratch area is queued in pieces of whole
    // triangles; vertices outside the build are not drawn.
    void AddDraw(const zarn::Matrix4& world, uint32_t firstVertex, uint32_t vertexCount, const Build* build);
    // The same draw with the world matrix node x the planar transform (see PlanarProducts), made where the
    // instance data takes it.
    void AddDraw(const zarn::PlanarProducts& node, const float transform[6], uint32_t firstVertex, uint32_t vertexCount,
                 const Build* build);
    // Draws everything queued since the last flush and leaves the batcher empty.
    void Flush();

    // Each stack holds 16 entries; a push onto a full stack or a pop of its last entry is reported and refused
    // (false), so the instance data never reads past them.
    bool PushBloomMatrix(const zarn::Matrix4& matrix)
    {
        ++mBloomChanges;
        return PushMatrix(mBloomMatrices, matrix);
    }
    bool PopBloomMatrix()
    {
        ++mBloomChanges;
        return Pop(mBloomMatrices);
    }
    bool PushColorMatrix(const zarn::Matrix4& matrix) { return PushMatrix(mColorMatrices, matrix); }
    bool PopColorMatrix() { return Pop(mColorMatrices); }
    bool PushSecondMatrix(const zarn::Matrix4& matrix) { return PushMatrix(mSecondMatrices, matrix); }
    bool PopSecondMatrix() { return Pop(mSecondMatrices); }
    bool PushColorParams(const FastAnimVector& value) { return Push(mColorParams, value); }
    bool PopColorParams() { return Pop(mColorParams); }
    bool PushInstanceFlags(const FastAnimVector& value) { return Push(mInstanceFlags, value); }
    bool PopInstanceFlags() { return Pop(mInstanceFlags); }
    const FastAnimVector& TopInstanceFlags() const { return mInstanceFlags.Top(); }
    bool PushDrawParams(const FastAnimVector& value) { return Push(mDrawParams, value); }
    bool PopDrawParams() { return Pop(mDrawParams); }
    bool PushShadowBlend(const FastAnimVector& value) { return Push(mShadowBlends, value); }
    bool PopShadowBlend() { return Pop(mShadowBlends); }
    // Entries on each stack, the initial one included, in the order bloom, colour, second matrix, colour
    // parameters, instance flags, draw parameters, shadow blend.
    void GetStackDepths(uint32_t out[7]) const;

    // The render pass type the game renderer says is being drawn.
    int32_t GetCurrentPass() const { return mCurrentPass; }
    void SetCurrentPass(int32_t pass) { mCurrentPass = pass; }
    // The two packed texture pages that re-atlased draws sample, handed over after each frame's re-atlas
    // pass. Only new pages arm the missing-page report again: the same pages every frame would not.
    void SetReatlasPages(ResourceHandle first, ResourceHandle second)
    {
        if (mReatlasPages[0] != first || mReatlasPages[1] != second)
            mMissingPageReported = false;
        mReatlasPages[0] = first;
        mReatlasPages[1] = second;
    }
    ResourceHandle GetReatlasPage(int32_t page) const
    {
        return page >= 0 && page < 2 ? mReatlasPages[page] : INVALID_RESOURCE_HANDLE;
    }
    // Instance matrices go out transposed when the effects read them column by column; slot 3 holds four
    // vectors and stays as it is.
    void SetTransposeMatrices(bool transpose);
    // Draws of the bloom effect whose bloom is black take the plain effect until the frame's first bloom (see
    // AddPiece); off, they keep the bloom effect, as first written.
    void SetPlainBeforeBloomAllowed(bool allowed)
    {
        mPlainBeforeBloom = allowed;
        mEffectAnswer.mValid = false;
    }

    ResourceHandle GetVertexDescription() const { return mVertexDescription; }
    ResourceHandle GetAnimLayout() const { return mAnimLayout; }
    // What is queued for the next flush.
    uint32_t GetQueuedDraws() const { return mDrawsAdded; }
    uint32_t GetQueuedVertices() const { return mVerticesUsed; }
    // The instance data of a queued draw: kSlotsPerDraw matrices; null past the queued draws.
    const zarn::Matrix4* GetInstanceData(uint32_t draw) const;
    // The vertices the last flush streamed, GetStreamStride() bytes each: (instance, index) pairs of 8 bytes
    // with collation, else 32-byte records. They are the GPU layer's block: the recording back end keeps it as
    // long as the buffer lives, while the OpenGL one gives it back for reuse once it has copied it, within the
    // flush.
    const uint8_t* GetStreamedVertices() const { return mStreamed; }
    uint32_t GetStreamStride() const { return mStreamStride; }
    const FastAnimStatistics& GetStatistics() const { return mStatistics; }
    void ResetStatistics() { mStatistics = {}; }
    // One animation frame drawn through the batcher.
    void CountFrameDraw(bool primary)
    {
        ++mStatistics.mFrameDraws;
        if (primary)
            ++mStatistics.mPrimaryFrameDraws;
    }

    static bool IsBatchingEnabled() { return sAnimBatching.load(std::memory_order_relaxed); }
    static void SetBatchingEnabled(bool enabled) { sAnimBatching.store(enabled, std::memory_order_relaxed); }

private:
    // Compared byte for byte: it is zero-filled before it is captured.
    struct BatchState
    {
        int32_t mTextures[3];
        uint32_t mSamplerFlags[3];
        int32_t mEffect;
        int32_t mStencilReference;
        int32_t mStencilMask;
        int32_t mScissor[5];
        int32_t mDepthFunction;
        int32_t mBlendMode;
        int32_t mStencilOps[3];
        int32_t mStencilFunction;
        uint8_t mColorWrite;
        uint8_t mDepthWrite;
        uint8_t mStencilEnabled;
        // Collated drawing of a build without a collated offset: its vertices come from the flush's copy.
        uint8_t mCopiedVertices;
    };
    struct DrawRecord
    {
        const Build* mBuild;
        uint32_t mFirstVertex;
        uint32_t mVertexCount;
    };
    // Draws mFirstDraw to mEndDraw of the flush's draw list.
    struct Batch
    {
        uint32_t mFirstDraw = 0;
        uint32_t mEndDraw = 0;
        uint32_t mFirstStreamed = 0;
        uint32_t mStreamedCount = 0;
    };
    template <typename T> struct Stack
    {
        uint32_t mCount = 1;
        T mEntries[kStackCapacity];
        const T& Top() const { return mEntries[mCount - 1]; }
    };

    template <typename T> static bool Push(Stack<T>& stack, const T& value);
    // The matrix stacks hold their entries as the instance data takes them (transposed when the matrices go out
    // transposed): a stack top is pushed once for many draws, and every draw copies it.
    bool PushMatrix(Stack<zarn::Matrix4>& stack, const zarn::Matrix4& matrix);
    template <typename T> static bool Pop(Stack<T>& stack);
    void CaptureState(BatchState& state, bool copied);
    void ApplyState(const BatchState& state);
    // The manager's plain, shadow, rim and silhouette effects write the scene colour alone, and its bloom
    // effect writes the bloom as the texel times the bloom matrix: black when the matrix's colour columns (as
    // the effect takes them) are zero. Any other effect is not known to leave the bloom alone.
    bool MayDrawBloom(ResourceHandle effect) const;
    // The checks and pieces of a draw; write puts the world matrix into a piece's first slot.
    template <typename WriteWorld>
    void Queue(uint32_t firstVertex, uint32_t vertexCount, const Build* build, const WriteWorld& write);
    // Queues one piece with every slot but the world matrix's written; that slot, or null when it was not queued.
    zarn::Matrix4* AddPiece(uint32_t firstVertex, uint32_t vertexCount, const Build* build);
    bool IsBatchOpen() const { return mDraws.size() > mOpenBatchFirst; }
    void CloseBatch();
    void Reset();
    // Writes the streamed vertices of every batch to out, and the vertices of builds without a collated place
    // to the copied block.
    void StreamVertices(uint8_t* out);
    // The vertices queued by batches that draw from the copied block.
    uint32_t CountCopiedVertices() const;
    // The vertex buffer's fill: the GPU layer's block takes the stream as it is made.
    static void FillStream(void* out, uint32_t size, void* context);

    FrameRenderer* mRenderer;
    AnimManager* mAnimManager;
    ResourceHandle mAnimLayout;
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
    int32_t mCurrentPass = 3;
    ResourceHandle mReatlasPages[2] = {INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE};
    bool mTransposeMatrices = false;
    bool mPlainBeforeBloom = true;
    bool mMissingPageReported = false;
    uint32_t mStreamStride = 0;
    // The vertices the flush being made copies, for its watcher.
    uint32_t mCopiedCount = 0;

    const uint8_t* mStreamed = nullptr;
    // The flush's instance data and copied vertices are written straight into the GPU layer's memory, which
    // the flush hands over as its buffers: the instance block is reserved for every slot when the first draw
    // after a flush comes and handed over as long as the draws filled it.
    BufferBlock mInstanceBlock;
    zarn::Matrix4* mInstanceData = nullptr;
    BufferBlock mCopiedBlock;
    uint32_t mVerticesUsed = 0;
    uint32_t mSlotsUsed = 0;
    uint32_t mDrawsAdded = 0;
    // Every draw since the last flush, batch after batch; the open batch runs from mOpenBatchFirst to the end.
    std::vector<DrawRecord> mDraws;
    std::vector<Batch> mBatches;
    std::vector<BatchState> mBatchStates;
    size_t mOpenBatchFirst = 0;
    // The render state last read for a draw, and what it was read from: the renderer's versions and the
    // re-atlasing; invalid until the first draw, after a draw that found no room and after a shutdown.
    BatchState mCaptured{};
    bool mCaptureValid = false;
    bool mCapturedReatlas = false;
    uint64_t mCapturedRenderVersion = 0;
    uint64_t mCapturedScissorVersion = 0;
    ResourceHandle mCapturedPages[2] = {INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE};
    // The effect the last queued draw took: the capture's, or the plain one in its place before the first bloom.
    ResourceHandle mQueuedEffect = INVALID_RESOURCE_HANDLE;
    // A draw's effect and whether it may bloom, kept for the draws of one capture (the elements of a node): asked
    // again when the bloom stack changes or the frame's first bloom comes or goes; the manager's effects stay as
    // they are while a node draws.
    struct EffectAnswer
    {
        bool mValid = false;
        bool mBeforeFirstBloom = false;
        bool mMayBloom = true;
        uint32_t mBloomChanges = 0;
        ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    };
    EffectAnswer mEffectAnswer;
    // Counts every push and pop of the bloom stack.
    uint32_t mBloomChanges = 0;

    Stack<zarn::Matrix4> mBloomMatrices;
    Stack<zarn::Matrix4> mColorMatrices;
    Stack<zarn::Matrix4> mSecondMatrices;
    Stack<FastAnimVector> mColorParams;
    Stack<FastAnimVector> mInstanceFlags;
    Stack<FastAnimVector> mDrawParams;
    Stack<FastAnimVector> mShadowBlends;
    FastAnimStatistics mStatistics;

    static inline std::atomic<bool> sAnimBatching{true};
};

template <typename T> inline bool FastAnims::Push(Stack<T>& stack, const T& value)
{
    if (!ZARN_ASSERT(stack.mCount < kStackCapacity))
        return false;
    stack.mEntries[stack.mCount++] = value;
    return true;
}

template <typename T> inline bool FastAnims::Pop(Stack<T>& stack)
{
    // The first entry is the value outside every node; it never goes.
    if (!ZARN_ASSERT(stack.mCount > 1))
        return false;
    --stack.mCount;
    return true;
}

// What the batcher hangs on: the game renderer makes and destroys it for the animation manager.
class FastAnimsOwner
{
public:
    virtual void CreateFastAnims(ResourceHandle animLayout, AnimManager* animManager) = 0;
    virtual void DestroyFastAnims() = 0;
    virtual FastAnims* GetFastAnims() const = 0;

protected:
    ~FastAnimsOwner() = default;
};
