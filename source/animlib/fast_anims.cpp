#include "animlib/fast_anims.h"
#include "animlib/fast_anims_watch.h"

#include "animlib/anim_build.h"
#include "animlib/anim_manager.h"
#include "animlib/anim_optimization.h"
#include "mathlib/matrix4_transpose.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/frame_renderer.h"
#include "renderlib/vertex_description.h"
#include "systemlib/profiler.h"
#include "util/logger.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace
{

// A streamed vertex without collation: the build's vertex, the instance, then bytes the effects ignore.
constexpr uint32_t kPlainStride = 32;
// With collation: the instance and the index of the vertex in the buffer bound on the vertex stage.
constexpr uint32_t kCollatedStride = 8;

FastAnimsFlushWatcher sFlushWatcher = nullptr;
void* sFlushWatcherContext = nullptr;

// Pieces of an oversized draw end on whole triangles.
constexpr uint32_t kLargestPiece = FastAnims::kMaxVertices - FastAnims::kMaxVertices % 3;

// The collated stream of one draw: (instance, index + v) for each of its vertices. A symbol has a handful of
// vertices, so two pairs go out in each 16-byte store rather than a loop of single words.
void WritePairs(uint32_t* out, uint32_t instance, uint32_t index, uint32_t count)
{
    uint32_t v = 0;
#if defined(__SSE2__) || defined(_M_X64)
    __m128i pairs = _mm_set_epi32(int32_t(index + 1), int32_t(instance), int32_t(index), int32_t(instance));
    const __m128i step = _mm_set_epi32(2, 0, 2, 0);
    for (; v + 2 <= count; v += 2)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(v) * 2), pairs);
        pairs = _mm_add_epi32(pairs, step);
    }
#endif
    for (; v < count; ++v)
    {
        out[size_t(v) * 2] = instance;
        out[size_t(v) * 2 + 1] = index + v;
    }
}

} // namespace

void SetFastAnimsFlushWatcher(FastAnimsFlushWatcher watcher, void* context)
{
    sFlushWatcher = watcher;
    sFlushWatcherContext = context;
}

FastAnims::FastAnims(FrameRenderer* renderer, ResourceHandle animLayout, AnimManager* animManager)
    : mRenderer(renderer), mAnimManager(animManager), mAnimLayout(animLayout)
{
    mShadowBlends.mEntries[0] = {1.0f, 1.0f, 1.0f, 1.0f};
    VertexDescriptionManager* descriptions = mRenderer != nullptr ? mRenderer->GetVertexDescriptionManager() : nullptr;
    if (descriptions == nullptr)
        return;
    auto* description = new VertexDescription();
    description->AddAttribute(VertexAttribute_TexCoord0, VertexElement_Float, 4);
    description->End();
    mVertexDescription = descriptions->AddByName(description, "FastAnimVD");
}

FastAnims::~FastAnims() = default;

void FastAnims::Shutdown()
{
    VertexDescriptionManager* descriptions = mRenderer != nullptr ? mRenderer->GetVertexDescriptionManager() : nullptr;
    if (descriptions != nullptr && mVertexDescription != INVALID_RESOURCE_HANDLE)
        descriptions->Release(mVertexDescription);
    mVertexDescription = INVALID_RESOURCE_HANDLE;
    Reset();
    mCaptureValid = false;
    mInstanceBlock.Release();
    mInstanceData = nullptr;
    mDraws.shrink_to_fit();
    mBatches.shrink_to_fit();
    mBatchStates.shrink_to_fit();
}

void FastAnims::GetStackDepths(uint32_t out[7]) const
{
    const uint32_t depths[7] = {mBloomMatrices.mCount, mColorMatrices.mCount, mSecondMatrices.mCount,
                                mColorParams.mCount,   mInstanceFlags.mCount, mDrawParams.mCount,
                                mShadowBlends.mCount};
    std::copy(depths, depths + 7, out);
}

void FastAnims::SetTransposeMatrices(bool transpose)
{
    if (transpose != mTransposeMatrices)
        for (Stack<zarn::Matrix4>* stack : {&mBloomMatrices, &mColorMatrices, &mSecondMatrices})
            for (uint32_t i = 0; i < stack->mCount; ++i)
                zarn::TransposeRows(stack->mEntries[i].mElements, stack->mEntries[i].mElements);
    mTransposeMatrices = transpose;
}

bool FastAnims::PushMatrix(Stack<zarn::Matrix4>& stack, const zarn::Matrix4& matrix)
{
    if (!mTransposeMatrices)
        return Push(stack, matrix);
    if (!ZARN_ASSERT(stack.mCount < kStackCapacity))
        return false;
    zarn::TransposeRows(stack.mEntries[stack.mCount++].mElements, matrix.mElements);
    return true;
}

const zarn::Matrix4* FastAnims::GetInstanceData(uint32_t draw) const
{
    return draw < mDrawsAdded && mInstanceData != nullptr ? &mInstanceData[draw * kSlotsPerDraw] : nullptr;
}

void FastAnims::CaptureState(BatchState& state, bool copied)
{
    std::memset(&state, 0, sizeof(state));
    // Read from the recorded state itself: this runs for every symbol drawn.
    const RenderState& current = mRenderer->GetRenderState();
    for (int32_t stage = 0; stage < 3; ++stage)
    {
        state.mTextures[stage] = current.mTextures[stage];
        state.mSamplerFlags[stage] = current.mSamplerFlags[stage];
    }
    if (sReatlasAnims)
    {
        // Re-atlased vertices sample the packed pages: the first on stages 0 and 2, the second on stage 1.
        const ResourceHandle mat = mReatlasPages[0];
        // Once until pages arrive: reported per draw it would flood the log every frame.
        if (!mMissingPageReported && !ZARN_ASSERT(mat != INVALID_RESOURCE_HANDLE))
            mMissingPageReported = true;
        state.mTextures[0] = mat;
        state.mTextures[1] = mReatlasPages[1];
        state.mTextures[2] = mat;
    }
    state.mEffect = current.mEffect;
    state.mColorWrite = current.mColorWrite ? 1 : 0;
    state.mDepthWrite = current.mDepth.mWrite ? 1 : 0;
    state.mDepthFunction = current.mDepth.mFunction;
    state.mStencilEnabled = current.mStencilEnabled ? 1 : 0;
    state.mBlendMode = current.mBlendMode;
    state.mStencilOps[0] = current.mStencil.mFailOp;
    state.mStencilOps[1] = current.mStencil.mDepthFailOp;
    state.mStencilOps[2] = current.mStencil.mPassOp;
    state.mStencilFunction = current.mStencil.mFunction;
    state.mStencilReference = current.mStencil.mReference;
    state.mStencilMask = current.mStencil.mReadMask;
    ScissorRect scissor;
    mRenderer->GetScissor(scissor);
    state.mScissor[0] = static_cast<int32_t>(scissor.mEnabled);
    state.mScissor[1] = scissor.mX;
    state.mScissor[2] = scissor.mY;
    state.mScissor[3] = scissor.mWidth;
    state.mScissor[4] = scissor.mHeight;
    state.mCopiedVertices = copied ? 1 : 0;
}

void FastAnims::ApplyState(const BatchState& state)
{
    mRenderer->SetEffect(state.mEffect);
    mRenderer->SetColorWrite(state.mColorWrite != 0);
    mRenderer->SetDepthWrite(state.mDepthWrite != 0);
    mRenderer->SetDepthFunc(state.mDepthFunction);
    mRenderer->SetStencilEnabled(state.mStencilEnabled != 0);
    mRenderer->SetStencilOp(state.mStencilOps[0], state.mStencilOps[1], state.mStencilOps[2]);
    mRenderer->SetStencilFunc(state.mStencilFunction, state.mStencilReference, state.mStencilMask);
    mRenderer->SetBlendMode(state.mBlendMode);
    for (int32_t stage = 0; stage < 3; ++stage)
        mRenderer->SetTextureBinding(stage, TextureBinding{state.mTextures[stage], state.mSamplerFlags[stage]});
}

template <typename WriteWorld>
void FastAnims::Queue(uint32_t firstVertex, uint32_t vertexCount, const Build* build, const WriteWorld& write)
{
    if (mRenderer == nullptr || build == nullptr || vertexCount == 0)
        return;
    // A frame that reaches past its build's vertices would stream memory that is not the build's.
    const uint64_t end = uint64_t(firstVertex) + vertexCount;
    if (end > build->GetVertices().size())
    {
        LogPrintf(LogLevel_Warning, LogChannel_General,
                  "FastAnims::AddDraw: vertices %u to %llu are outside build %s (%zu vertices)", firstVertex,
                  static_cast<unsigned long long>(end), build->GetName().c_str(), build->GetVertices().size());
        return;
    }
    // One place that queues a piece, so that the world's write is made in line.
    for (;;)
    {
        const bool last = vertexCount <= kMaxVertices;
        const uint32_t piece = last ? vertexCount : kLargestPiece;
        if (zarn::Matrix4* slot = AddPiece(firstVertex, piece, build))
            write(*slot);
        if (last)
            return;
        firstVertex += piece;
        vertexCount -= piece;
    }
}

void FastAnims::AddDraw(const zarn::Matrix4& world, uint32_t firstVertex, uint32_t vertexCount, const Build* build)
{
    Queue(firstVertex, vertexCount, build,
          [&](zarn::Matrix4& out)
          {
              if (mTransposeMatrices)
                  zarn::TransposeRows(out.mElements, world.mElements);
              else
                  out = world;
          });
}

void FastAnims::AddDraw(const zarn::PlanarProducts& node, const float transform[6], uint32_t firstVertex,
                        uint32_t vertexCount, const Build* build)
{
    Queue(firstVertex, vertexCount, build,
          [&](zarn::Matrix4& out)
          {
              if (mTransposeMatrices)
                  node.Transposed(out.mElements, transform);
              else
                  node.Product(out.mElements, transform);
          });
}

zarn::Matrix4* FastAnims::AddPiece(uint32_t firstVertex, uint32_t vertexCount, const Build* build)
{
    ++mStatistics.mAdds;
    // Nothing the state is read from changed since the last capture (the renderer's state, the scissor stack,
    // re-atlasing and its pages, where the vertices come from): the same state is taken again without reading it.
    const bool copied = sCollateAnims && build->GetCollatedOffset() < 0;
    const uint64_t renderVersion = mRenderer->GetRenderStateVersion();
    const uint64_t scissorVersion = mRenderer->GetScissorVersion();
    const bool unchanged = mCaptureValid && renderVersion == mCapturedRenderVersion &&
                           scissorVersion == mCapturedScissorVersion && copied == (mCaptured.mCopiedVertices != 0) &&
                           sReatlasAnims == mCapturedReatlas && mReatlasPages[0] == mCapturedPages[0] &&
                           mReatlasPages[1] == mCapturedPages[1];
    if (!unchanged)
    {
        CaptureState(mCaptured, copied);
        mCaptureValid = true;
        mCapturedRenderVersion = renderVersion;
        mCapturedScissorVersion = scissorVersion;
        mCapturedReatlas = sReatlasAnims;
        mCapturedPages[0] = mReatlasPages[0];
        mCapturedPages[1] = mReatlasPages[1];
        mEffectAnswer.mValid = false;
    }
    // The draw's state is the capture with this effect; it is put together only where it is compared or kept.
    ResourceHandle effect = mCaptured.mEffect;
    const auto drawState = [&]
    {
        BatchState state = mCaptured;
        state.mEffect = effect;
        return state;
    };
    // Until the frame's first bloom the bloom's source is black, and a black bloom blended over black leaves its
    // colour black (no blend mode reads the destination's alpha, and only the colour is bloomed): the plain
    // effect writes the same scene colour without a second plane to write. After it, such a draw must still
    // cover the bloom drawn behind it. The plain effect blooms nothing, so the draw's answer stays the one asked
    // of the captured effect.
    const bool beforeFirstBloom = mStatistics.mBloomDraws == 0;
    EffectAnswer& answer = mEffectAnswer;
    if (!answer.mValid || answer.mBloomChanges != mBloomChanges || answer.mBeforeFirstBloom != beforeFirstBloom)
    {
        answer.mMayBloom = MayDrawBloom(effect);
        answer.mEffect = effect;
        if (mPlainBeforeBloom && beforeFirstBloom && mAnimManager != nullptr &&
            effect == mAnimManager->GetBloomEffect() && effect != INVALID_RESOURCE_HANDLE &&
            mAnimManager->GetPlainEffect() != INVALID_RESOURCE_HANDLE && !answer.mMayBloom)
            answer.mEffect = mAnimManager->GetPlainEffect();
        answer.mValid = true;
        answer.mBloomChanges = mBloomChanges;
        answer.mBeforeFirstBloom = beforeFirstBloom;
    }
    const bool mayBloom = answer.mMayBloom;
    effect = answer.mEffect;
    // The open batch's state is the last queued draw's: the same capture with the same effect needs no compare.
    if (IsBatchOpen() && !(unchanged && effect == mQueuedEffect))
    {
        const BatchState state = drawState();
        if (std::memcmp(&mBatchStates.back(), &state, sizeof(state)) != 0)
            CloseBatch();
    }
    if (!IsBatchingEnabled())
        Flush();
    if (mSlotsUsed + kSlotsPerDraw > kMatrixSlots || mVerticesUsed + vertexCount > kMaxVertices)
        Flush();
    if (mInstanceData == nullptr)
    {
        if (!mInstanceBlock.Reserve(kMatrixSlots * sizeof(zarn::Matrix4)))
        {
            LogPrintf(LogLevel_Error, LogChannel_General, "FastAnims: no memory for the instance data");
            // The capture is no longer the last queued draw's.
            mCaptureValid = false;
            return nullptr;
        }
        mInstanceData = reinterpret_cast<zarn::Matrix4*>(mInstanceBlock.Data());
    }
    if (!IsBatchOpen())
        mBatchStates.push_back(drawState());
    mQueuedEffect = effect;
    if (mayBloom)
        ++mStatistics.mBloomDraws;

    // Written in place, five slots of 64 bytes a symbol, the world matrix's by the caller: no call for any of them.
    zarn::Matrix4* instance = &mInstanceData[mDrawsAdded * kSlotsPerDraw];
    instance[1] = mBloomMatrices.Top();
    instance[2] = mColorMatrices.Top();
    // Four vectors rather than a matrix: the effects read them row by row, whichever way matrices go.
    static_assert(sizeof(FastAnimVector) == 4 * sizeof(float));
    float* rows = instance[3].mElements;
    std::memcpy(rows, &mColorParams.Top(), sizeof(FastAnimVector));
    std::memcpy(rows + 4, &mInstanceFlags.Top(), sizeof(FastAnimVector));
    std::memcpy(rows + 8, &mDrawParams.Top(), sizeof(FastAnimVector));
    std::memcpy(rows + 12, &mShadowBlends.Top(), sizeof(FastAnimVector));
    instance[4] = mSecondMatrices.Top();

    mDraws.push_back({build, firstVertex, vertexCount});
    mSlotsUsed += kSlotsPerDraw;
    mVerticesUsed += vertexCount;
    ++mDrawsAdded;
    return instance;
}

bool FastAnims::MayDrawBloom(ResourceHandle effect) const
{
    if (mAnimManager == nullptr)
        return true;
    for (ResourceHandle plain : {mAnimManager->GetPlainEffect(), mAnimManager->GetShadowEffect(),
                                 mAnimManager->GetRimEffect(), mAnimManager->GetSilhouetteEffect()})
        if (effect == plain && plain != INVALID_RESOURCE_HANDLE)
            return false;
    if (effect != mAnimManager->GetBloomEffect() || effect == INVALID_RESOURCE_HANDLE)
        return true;
    // Bloom channel c is the sum over rows r of texel[r] * E[r][c], E the matrix the effect reads: the entry as
    // the stack holds it (as it goes into the instance data), transposed. A NaN or an infinity is not zero.
    const zarn::Matrix4& bloom = mBloomMatrices.Top();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (!(bloom[c * 4 + r] == 0.0f))
                return true;
    return false;
}

void FastAnims::CloseBatch()
{
    if (!IsBatchOpen())
        return;
    Batch batch;
    batch.mFirstDraw = uint32_t(mOpenBatchFirst);
    batch.mEndDraw = uint32_t(mDraws.size());
    mBatches.push_back(batch);
    mOpenBatchFirst = mDraws.size();
}

uint32_t FastAnims::CountCopiedVertices() const
{
    uint32_t copied = 0;
    for (size_t b = 0; b < mBatches.size(); ++b)
        if (mBatchStates[b].mCopiedVertices != 0)
            for (uint32_t d = mBatches[b].mFirstDraw; d < mBatches[b].mEndDraw; ++d)
                copied += mDraws[d].mVertexCount;
    return copied;
}

void FastAnims::FillStream(void* out, uint32_t, void* context)
{
    auto* batcher = static_cast<FastAnims*>(context);
    batcher->mStreamed = static_cast<const uint8_t*>(out);
    batcher->StreamVertices(static_cast<uint8_t*>(out));
    // Shown here, while the stream is certainly the flush's: a back end that copies it as the buffer is made
    // gives the block back before the buffer's call returns.
    if (sFlushWatcher != nullptr)
    {
        FastAnimsFlushBytes bytes;
        bytes.mInstances = batcher->mInstanceBlock.Data();
        bytes.mInstanceBytes = batcher->mDrawsAdded * kSlotsPerDraw * uint32_t(sizeof(zarn::Matrix4));
        bytes.mStream = batcher->mStreamed;
        bytes.mStreamBytes = batcher->mVerticesUsed * batcher->mStreamStride;
        const uint32_t copied = batcher->mCopiedCount;
        bytes.mCopied = copied > 0 ? batcher->mCopiedBlock.Data() : nullptr;
        bytes.mCopiedBytes = bytes.mCopied != nullptr ? copied * uint32_t(sizeof(BuildVertex)) : 0;
        sFlushWatcher(bytes, sFlushWatcherContext);
    }
}

void FastAnims::StreamVertices(uint8_t* stream)
{
    const bool collated = sCollateAnims;
    auto* copiedVertices = reinterpret_cast<BuildVertex*>(mCopiedBlock.Data());
    uint32_t streamed = 0;
    uint32_t copied = 0;
    uint32_t drawNumber = 0;
    for (size_t b = 0; b < mBatches.size(); ++b)
    {
        Batch& batch = mBatches[b];
        const bool fromCopy = mBatchStates[b].mCopiedVertices != 0 && copiedVertices != nullptr;
        batch.mFirstStreamed = streamed;
        for (uint32_t d = batch.mFirstDraw; d < batch.mEndDraw; ++d)
        {
            const DrawRecord& draw = mDraws[d];
            // Held apart from the record: a store through the stream could be a store to it, as far as the
            // compiler knows, and the loops would read it again after every vertex.
            const uint32_t count = draw.mVertexCount;
            const BuildVertex* vertices = draw.mBuild->GetVertices().data() + draw.mFirstVertex;
            if (collated)
            {
                auto* out = reinterpret_cast<uint32_t*>(stream) + size_t(streamed) * 2;
                uint32_t index = uint32_t(draw.mBuild->GetCollatedOffset()) + draw.mFirstVertex;
                if (fromCopy)
                {
                    std::copy(vertices, vertices + count, copiedVertices + copied);
                    index = copied;
                    copied += count;
                }
                WritePairs(out, drawNumber, index, count);
            }
            else
            {
                uint8_t* out = stream + size_t(streamed) * kPlainStride;
                for (uint32_t v = 0; v < count; ++v)
                {
                    std::memcpy(out + v * kPlainStride, &vertices[v], sizeof(BuildVertex));
                    std::memcpy(out + v * kPlainStride + sizeof(BuildVertex), &drawNumber, sizeof(drawNumber));
                }
            }
            streamed += count;
            ++drawNumber;
        }
        batch.mStreamedCount = streamed - batch.mFirstStreamed;
    }
}

void FastAnims::Flush()
{
    ZARN_PROFILE_SCOPE("FastAnims::Flush");
    CloseBatch();
    if (mBatches.empty() || mRenderer == nullptr)
    {
        Reset();
        return;
    }
    const bool collated = sCollateAnims;
    ResourceHandle collatedVB = INVALID_RESOURCE_HANDLE;
    if (collated)
    {
        const bool anyCollated = std::any_of(mBatchStates.begin(), mBatchStates.end(),
                                             [](const BatchState& state) { return state.mCopiedVertices == 0; });
        collatedVB = mAnimManager != nullptr ? mAnimManager->GetCollatedVertexBuffer() : INVALID_RESOURCE_HANDLE;
        // Only draws of collated builds need it; the others read their copied vertices.
        if (anyCollated)
            ZARN_ASSERT(collatedVB != INVALID_RESOURCE_HANDLE);
    }
    mStreamStride = collated ? kCollatedStride : kPlainStride;
    // The stream is written straight into the GPU layer's block, and so are the copied vertices.
    mStreamed = nullptr;
    const uint32_t copied = collated ? CountCopiedVertices() : 0;
    mCopiedCount = copied;
    if (copied > 0 && !mCopiedBlock.Reserve(copied * uint32_t(sizeof(BuildVertex))))
        LogPrintf(LogLevel_Error, LogChannel_General, "FastAnims: no memory for %u copied vertices", copied);
    const ResourceHandle uniqueVB = mRenderer->CreateVertexBufferInPlace(
        0, mVerticesUsed, mStreamStride, &FastAnims::FillStream, this, "FastAnimsUniqueVB", mAnimLayout);
    ++mStatistics.mUniqueVertexBuffers;

    const ResourceHandle instanceMatrices = mRenderer->CreateComputeBufferFromBlock(
        0, mDrawsAdded * kSlotsPerDraw, sizeof(zarn::Matrix4), mInstanceBlock, "FastAnimData");
    ZARN_ASSERT(instanceMatrices != INVALID_RESOURCE_HANDLE);
    mInstanceBlock.Release();
    mInstanceData = nullptr;
    // The copied vertices are written with the stream: a stream that was not made left them unwritten.
    const ResourceHandle copiedVB =
        copied > 0 && mStreamed != nullptr
            ? mRenderer->CreateComputeBufferFromBlock(0, copied, sizeof(BuildVertex), mCopiedBlock, "FastAnimsCopiedVB")
            : INVALID_RESOURCE_HANDLE;
    mCopiedBlock.Release();

    // What the batches change is put back afterwards.
    const RenderState saved = mRenderer->GetRenderState();
    int32_t savedOps[3];
    int32_t savedFunction;
    int32_t savedReference;
    int32_t savedMask;
    mRenderer->GetStencilOp(savedOps[0], savedOps[1], savedOps[2]);
    mRenderer->GetStencilFunc(savedFunction, savedReference, savedMask);
    TextureBinding savedTextures[3];
    for (int32_t stage = 0; stage < 3; ++stage)
        savedTextures[stage] = mRenderer->GetTexture(stage);
    ScissorRect savedScissor;
    mRenderer->GetScissor(savedScissor);
    const int32_t savedScissorValues[5] = {static_cast<int32_t>(savedScissor.mEnabled), savedScissor.mX,
                                           savedScissor.mY, savedScissor.mWidth, savedScissor.mHeight};
    const ResourceHandle savedCompute[2] = {saved.mComputeBuffers[kInstanceStage], saved.mComputeBuffers[kVertexStage]};
    const int32_t savedAccess[2] = {saved.mComputeAccess[kInstanceStage], saved.mComputeAccess[kVertexStage]};

    const zarn::Matrix4 identity;
    for (size_t b = 0; b < mBatches.size(); ++b)
    {
        const BatchState& state = mBatchStates[b];
        ApplyState(state);
        mRenderer->SetComputeBuffer(kInstanceStage, instanceMatrices, 1);
        if (collated)
            mRenderer->SetComputeBuffer(kVertexStage, state.mCopiedVertices != 0 ? copiedVB : collatedVB, 1);
        mRenderer->SetVertexBuffer(uniqueVB);
        const bool pushScissor = std::memcmp(state.mScissor, savedScissorValues, sizeof(savedScissorValues)) != 0;
        if (pushScissor)
        {
            if (state.mScissor[0] != 0)
                mRenderer->PushScissor(state.mScissor[1], state.mScissor[2], state.mScissor[3], state.mScissor[4]);
            else
                mRenderer->PushNoScissor();
        }
        mRenderer->DrawRange(identity, mBatches[b].mFirstStreamed, mBatches[b].mStreamedCount,
                             PrimitiveType_Triangles);
        ++mStatistics.mBatchDraws;
        if (pushScissor)
            mRenderer->PopScissor();
    }

    mRenderer->SetEffect(saved.mEffect);
    mRenderer->SetColorWrite(saved.mColorWrite);
    mRenderer->SetDepthWrite(saved.mDepth.mWrite);
    mRenderer->SetDepthFunc(saved.mDepth.mFunction);
    mRenderer->SetStencilEnabled(saved.mStencilEnabled);
    mRenderer->SetBlendMode(saved.mBlendMode);
    mRenderer->SetStencilOp(savedOps[0], savedOps[1], savedOps[2]);
    mRenderer->SetStencilFunc(savedFunction, savedReference, savedMask);
    for (int32_t stage = 0; stage < 3; ++stage)
        mRenderer->SetTextureBinding(stage, savedTextures[stage]);
    mRenderer->SetVertexBuffer(saved.mVertexBuffer);
    mRenderer->SetComputeBuffer(kInstanceStage, savedCompute[0], savedAccess[0]);
    mRenderer->SetComputeBuffer(kVertexStage, savedCompute[1], savedAccess[1]);

    if (VertexBufferManager* vertexBuffers = mRenderer->GetVertexBufferManager())
        vertexBuffers->Release(uniqueVB);
    if (ComputeBufferManager* computeBuffers = mRenderer->GetComputeBufferManager())
    {
        computeBuffers->Release(instanceMatrices);
        computeBuffers->Release(copiedVB);
    }
    Reset();
}

void FastAnims::Reset()
{
    mDraws.clear();
    mOpenBatchFirst = 0;
    mBatches.clear();
    mBatchStates.clear();
    mDrawsAdded = 0;
    mVerticesUsed = 0;
    mSlotsUsed = 0;
}
