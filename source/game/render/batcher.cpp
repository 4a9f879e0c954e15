/*
 * Collects quads as transformed triangles and draws each run of one state with a single call. The
 * setters write only mNextState; AddQuad compares it with mBatchState and, when they differ, has
 * Flush draw the queue with the old state and take up the new one. The last run has no later quad
 * to push it out, so it waits for a Flush from outside. Flush takes back the constants, scissor
 * and stencil it sets, while effect, textures, blend mode and colour write stay as the batch left
 * them.
 */
#include "game/render/batcher.h"

#include "game/render/batch_vertex_pool.h"
#include "gamelib/game.h"
#include "gamelib/game_renderer.h"
#include "mathlib/color_transform.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/vertex_description.h"
#include "util/logger.h"
#include "util/string_hash.h"

namespace
{

constexpr uint32_t kColorMatrixConstant = 1;
const uint32_t kMatrixPVW = HashString("matrixpvw");
// The names the interface shaders read the two- and four-float parameters under.
const uint32_t kVec2ParamName = HashString("alpha_range");
const uint32_t kVec4ParamName = HashString("image_params");
constexpr int32_t kVertexBufferUsage = 10;

// The unit square's corners as two triangles.
constexpr float kCorners[6][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f},
                                  {-0.5f, -0.5f}, {0.5f, 0.5f},  {-0.5f, 0.5f}};

} // namespace

Batcher::Batcher(GameRenderer* renderer, ResourceHandle /*effect*/)
    : mRenderer(renderer), mPool(BatchVertexPool::Make(kReservedVertices, kKeptVertexBytes))
{
    if (VertexDescriptionManager* descriptions = mRenderer != nullptr ? mRenderer->GetVertexDescriptionManager() : nullptr)
    {
        // The attributes follow BatchVertex field by field: 12 bytes of position, 16 for both
        // texture coordinates in one attribute, 4 of colour, 32 in all.
        auto* description = new VertexDescription();
        description->AddAttribute(VertexAttribute_Position, VertexElement_Float, 3);
        description->AddAttribute(VertexAttribute_TexCoord0, VertexElement_Float, 4);
        description->AddAttribute(VertexAttribute_Color0, VertexElement_Uint8Normalized, 4);
        mVertexDescription = descriptions->AddByName(description, kVertexDescriptionName);
    }
    mVertices = mPool->Take();
}

Batcher::~Batcher()
{
    // Lists the GPU layer still reads are freed when it gives them back.
    mPool->Close();
    if (mVertexDescription != INVALID_RESOURCE_HANDLE && mRenderer != nullptr &&
        mRenderer->GetVertexDescriptionManager() != nullptr)
        mRenderer->GetVertexDescriptionManager()->Release(mVertexDescription);
}

void Batcher::SetTexture(int32_t sampler, ResourceHandle handle)
{
    // A refused sampler sets the flag too; that costs AddQuad one comparison and splits no batch
    // by itself.
    mStateChanged = true;
    if (!ZARN_ASSERT(sampler < MAX_NUM_TEXTURES) || !ZARN_ASSERT(sampler >= 0))
        return;
    mNextState.mTextures[sampler] = handle;
}

void Batcher::SetBlendMode(int32_t mode)
{
    mStateChanged = true;
    mNextState.mBlendMode = mode;
}

void Batcher::SetEffect(ResourceHandle handle)
{
    mStateChanged = true;
    if (handle == INVALID_RESOURCE_HANDLE)
        LogPrintf(LogLevel_Normal, LogChannel_General, "Unimplemented shader");
    mNextState.mEffect = handle;
}

void Batcher::SetVec2Param(float x, float y)
{
    mStateChanged = true;
    mNextState.mVec2Param[0] = x;
    mNextState.mVec2Param[1] = y;
}

void Batcher::SetVec4Param(float x, float y, float z, float w)
{
    mStateChanged = true;
    mNextState.mVec4Param[0] = x;
    mNextState.mVec4Param[1] = y;
    mNextState.mVec4Param[2] = z;
    mNextState.mVec4Param[3] = w;
    mNextState.mVec4ParamOn = true;
}

void Batcher::SetScissor(int16_t x, int16_t y, int16_t width, int16_t height)
{
    mStateChanged = true;
    mNextState.mScissor[0] = x;
    mNextState.mScissor[1] = y;
    mNextState.mScissor[2] = width;
    mNextState.mScissor[3] = height;
}

void Batcher::ClearScissor()
{
    // Flush tells a missing scissor by x alone. Width and height keep their last values, and the
    // comparison of states still sees them.
    mStateChanged = true;
    mNextState.mScissor[0] = -1;
    mNextState.mScissor[1] = -1;
}

void Batcher::SetStencil(uint8_t reference, int32_t writeMode, bool test)
{
    mStateChanged = true;
    mNextState.mStencilRef = reference;
    mNextState.mStencilWriteMode = writeMode;
    mNextState.mStencilTest = test;
}

void Batcher::SetColorWrite(bool enabled)
{
    mStateChanged = true;
    mNextState.mColorWrite = enabled;
}

void Batcher::SetColorMatrix(cColorTransform& transform)
{
    mStateChanged = true;
    // Stored by value: a later change of the transform reaches the batcher only through another
    // call.
    mNextState.mColorMatrix = transform.GetMatrix();
}

BatchVertex* Batcher::AddQuad(const zarn::Matrix4& transform, uint32_t colour, const float uvRect[4],
                              const float* uvRect2)
{
    // The states are compared only after a setter ran: a run of quads of one state costs no comparison.
    if (mStateChanged)
    {
        // Cleared before Flush, because TakeNextState may set it again for the quad after this
        // one.
        mStateChanged = false;
        if (!(mNextState == mBatchState))
            Flush();
    }
    const float* second = uvRect2 != nullptr ? uvRect2 : uvRect;
    const size_t first = mVertices.size();
    mVertices.resize(first + 6);
    // Taken after resize, which may move the whole list.
    BatchVertex* quad = mVertices.data() + first;
    const float* m = transform.mElements;
    for (int i = 0; i < 6; ++i)
    {
        const float x = kCorners[i][0];
        const float y = kCorners[i][1];
        // The corners have z = 0, so the matrix's third column is never read. With m[0] = 50, m[3]
        // = 100 and a last row of (0, 0, 0, 1), w is 1 and the corner at x = 0.5 lands at 0.5 * 50
        // + 100 = 125.
        const float w = m[12] * x + m[13] * y + m[15];
        BatchVertex& vertex = quad[i];
        vertex.x = (m[0] * x + m[1] * y + m[3]) / w;
        vertex.y = (m[4] * x + m[5] * y + m[7]) / w;
        vertex.z = (m[8] * x + m[9] * y + m[11]) / w;
        // The sign of the corner picks the edge of the rectangle: (0.5, -0.5) gets u max and v
        // min.
        const bool maxU = x > 0.0f;
        const bool maxV = y > 0.0f;
        vertex.u0 = maxU ? uvRect[2] : uvRect[0];
        vertex.v0 = maxV ? uvRect[3] : uvRect[1];
        vertex.u1 = maxU ? second[2] : second[0];
        vertex.v1 = maxV ? second[3] : second[1];
        vertex.colour = colour;
    }
    return quad;
}

void Batcher::Flush()
{
    // The ordinary way for the first quad: the queue is empty, so its state is taken over without
    // a draw. Without a renderer the queued quads are dropped.
    if (mVertices.empty() || mRenderer == nullptr)
    {
        mVertices.clear();
        // Nothing was drawn: a four-float parameter still waits for the quads it was set for.
        mBatchState = mNextState;
        return;
    }
    // Animations batched before these quads draw first, so that the order of the interface stays.
    mRenderer->FlushFastAnims();

    const BatchState& state = mBatchState;
    mRenderer->SetEffect(state.mEffect);
    // A sampler at -1 is not touched here rather than being unbound.
    for (int32_t sampler = 0; sampler < MAX_NUM_TEXTURES; ++sampler)
        if (state.mTextures[sampler] != INVALID_RESOURCE_HANDLE)
            mRenderer->SetTexture(sampler, state.mTextures[sampler], state.mSamplerFlags[sampler]);
    mRenderer->SetBlendMode(state.mBlendMode);

    // The layer reads the list where it lies: the quads are written once, by AddQuad, and never copied.
    BatchVertexPool::Loan* loan = mPool->Lend(mVertices);
    // Lend left mVertices empty, so size and data come from the loan. From this call on the loan
    // belongs to the layer: GiveBack deletes it, so it must not be used below.
    const ResourceHandle buffer = mRenderer->CreateVertexBufferByReference(
        kVertexBufferUsage, static_cast<uint32_t>(loan->mVertices.size()), sizeof(BatchVertex), loan->mVertices.data(),
        &BatchVertexPool::GiveBack, loan, kVertexBufferName, mVertexDescription);

    mRenderer->PushShaderConstantMatrix(kColorMatrixConstant, state.mColorMatrix);
    // AddQuad already applied each quad's own transform, so this matrix holds projection times
    // view only, and the draw below is the untransformed one.
    zarn::Matrix4 projectionView;
    const zarn::Matrix4* projection = mRenderer->GetCurrentMatrix(GameRenderer::Matrix_Projection);
    const zarn::Matrix4* view = mRenderer->GetCurrentMatrix(GameRenderer::Matrix_View);
    if (projection != nullptr && view != nullptr)
        zarn::Matrix4::Multiply(projectionView, *projection, *view);
    mRenderer->PushNamedShaderConstantMatrix(kMatrixPVW, projectionView);
    mRenderer->PushNamedShaderConstant(kVec2ParamName, 2, state.mVec2Param);
    if (state.mVec4ParamOn)
        mRenderer->PushNamedShaderConstant(kVec4ParamName, 4, state.mVec4Param);

    // Both branches push, so that the single PopScissor below fits either.
    if (state.mScissor[0] == -1)
        mRenderer->PushNoScissor();
    else
        mRenderer->PushScissor(state.mScissor[0], state.mScissor[1], state.mScissor[2], state.mScissor[3]);

    cGame* game = mRenderer->GetGame();
    uint8_t savedRef = 0;
    int32_t savedWriteMode = 0;
    bool savedTest = false;
    if (game != nullptr)
    {
        // The stencil state belongs to the game and has no push and pop: it is read here and
        // written back after the draw.
        game->GetStencilState(savedRef, savedWriteMode, savedTest);
        game->SetStencilState(state.mStencilRef, state.mStencilWriteMode, state.mStencilTest);
    }

    mRenderer->SetColorWrite(state.mColorWrite);
    mRenderer->SetVertexBuffer(buffer);
    mRenderer->DrawUntransformed(0, PrimitiveType_Triangles);
    // Gives up this batch's hold on the buffer only; the vertices stay in the loan until GiveBack
    // runs.
    if (buffer != INVALID_RESOURCE_HANDLE)
        mRenderer->GetVertexBufferManager()->Release(buffer);

    if (game != nullptr)
        game->SetStencilState(savedRef, savedWriteMode, savedTest);
    mRenderer->PopScissor();
    // state refers to mBatchState, so TakeNextState has to wait until the end: this test must give
    // the same answer as the one before the push.
    if (state.mVec4ParamOn)
        mRenderer->PopNamedShaderConstant(kVec4ParamName);
    mRenderer->PopNamedShaderConstant(kVec2ParamName);
    mRenderer->PopNamedShaderConstant(kMatrixPVW);
    mRenderer->PopShaderConstant(kColorMatrixConstant);

    // Taken after the draw: a list the layer gave back at once is used again.
    mVertices = mPool->Take();
    TakeNextState();
}

void Batcher::TakeNextState()
{
    mBatchState = mNextState;
    // The four-float parameter lasts for one batch: the next differs from this one when it was on.
    if (mNextState.mVec4ParamOn)
    {
        mNextState.mVec4ParamOn = false;
        // Makes the next AddQuad compare even if no setter runs. The states then differ by this
        // flag, so a quad without a new SetVec4Param draws the batch before it.
        mStateChanged = true;
    }
}
