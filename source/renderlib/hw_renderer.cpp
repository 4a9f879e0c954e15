/*
 * Turns the recorded render state and a draw's arguments into GPU-layer calls. The draw methods
 * all go through Submit, which looks up the effect and buffers, stages the state, binds the
 * buffers, sends the effect's uniforms with ApplyUniform_bgfx and submits the program.
 * ApplyRenderState restages blend, stencil and depth only when they differ from, or are marked
 * dirty against, the applied copy kept in the same state object. What is known of each uniform is
 * cached by its id and read again when the registry's or the constants' serial moves. CopyToView
 * is a shortcut that replaces a draw with a copy when the state allows it.
 */
#include "renderlib/hw_renderer.h"

#include "mathlib/matrix4.h"
#include "platform/gfx/bgfx.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/default_uniforms.h"
#include "renderlib/draw_state_staging.h"
#include "renderlib/effect_manager.h"
#include "renderlib/shader_constant_set.h"
#include "renderlib/texture_manager.h"
#include "util/logger.h"
#include "util/string_hash.h"
#include "zarn/shaders.h"
#include "zarn/views.h"

#include <cstring>

namespace
{

// The index of "matrixw" among the built-in constants.
constexpr uint32_t kWorldMatrixConstant = 5;

// Indexed by blend mode, so the order of the rows must follow the numbering of the modes. The
// entries are finished bits for the GPU layer's draw state.
constexpr uint64_t kBlendTable[] = {
    0,             // none
    0x6565000,     // alpha
    0x6522000,     // additive colour, alpha-blended alpha
    0x6262000,     // premultiplied alpha
    0x5656000,     // inverse alpha
    0x2265000,     // alpha-blended colour, additive alpha
    0x246565000,   // alpha factors, maximum
    0x1B6565000,   // alpha factors, minimum
    0,             // keep: never staged
    0x2222000,     // additive
};

// Indexed by test function, from 0 for never to 7 for always.
constexpr uint64_t kDepthTestTable[] = {
    BGFX_STATE_DEPTH_TEST_NEVER,  BGFX_STATE_DEPTH_TEST_LESS,    BGFX_STATE_DEPTH_TEST_EQUAL,
    BGFX_STATE_DEPTH_TEST_LEQUAL, BGFX_STATE_DEPTH_TEST_GREATER, BGFX_STATE_DEPTH_TEST_NOTEQUAL,
    BGFX_STATE_DEPTH_TEST_GEQUAL, BGFX_STATE_DEPTH_TEST_ALWAYS,
};

// Keeps the order of the depth table, so a function number means the same comparison in both.
constexpr uint32_t kStencilTestTable[] = {
    BGFX_STENCIL_TEST_NEVER,   BGFX_STENCIL_TEST_LESS,     BGFX_STENCIL_TEST_EQUAL,  BGFX_STENCIL_TEST_LEQUAL,
    BGFX_STENCIL_TEST_GREATER, BGFX_STENCIL_TEST_NOTEQUAL, BGFX_STENCIL_TEST_GEQUAL, BGFX_STENCIL_TEST_ALWAYS,
};

// The fail operations; the depth-fail and pass operations are the same values four and eight bits up.
constexpr uint32_t kStencilOpTable[] = {
    BGFX_STENCIL_OP_FAIL_S_KEEP,    BGFX_STENCIL_OP_FAIL_S_ZERO, BGFX_STENCIL_OP_FAIL_S_REPLACE,
    BGFX_STENCIL_OP_FAIL_S_INCRSAT, BGFX_STENCIL_OP_FAIL_S_INCR, BGFX_STENCIL_OP_FAIL_S_DECRSAT,
    BGFX_STENCIL_OP_FAIL_S_DECR,    BGFX_STENCIL_OP_FAIL_S_INVERT,
};

// The sign is tested before the cast, which would turn -1 into a huge index. N comes from the
// array itself, so a table can grow without a bound to update here.
template <typename T, size_t N> bool InTable(int32_t value, const T (&)[N])
{
    return value >= 0 && static_cast<size_t>(value) < N;
}

// "SAMPLER0" to "SAMPLER7" name texture slots 0 to 7; any other sampler name is no slot (-1).
int32_t SamplerSlot(const char* name)
{
    // The tests run left to right and stop at the first failure, so name[8] is read only after a
    // digit was found at name[7] and a shorter name is never read past its end. "SAMPLER12" fails
    // on the last test.
    if (std::strncmp(name, "SAMPLER", 7) != 0 || name[7] < '0' || name[7] > '7' || name[8] != '\0')
        return -1;
    return name[7] - '0';
}

} // namespace

// A mode outside the table gets the same bits as no blending.
uint64_t HWRenderer::BlendBits(int32_t mode)
{
    return InTable(mode, kBlendTable) ? kBlendTable[mode] : 0;
}

// The test and the write bit are independent: a function outside the table with write on gives the
// write bit alone.
uint64_t HWRenderer::DepthBits(int32_t function, bool write)
{
    const uint64_t test = InTable(function, kDepthTestTable) ? kDepthTestTable[function] : 0;
    return test | (write ? BGFX_STATE_WRITE_Z : 0);
}

uint32_t HWRenderer::StencilWord(const StencilState& stencil)
{
    // All four numbers index tables below, so a single one out of range switches the whole stencil
    // word off.
    if (!InTable(stencil.mFunction, kStencilTestTable) || !InTable(stencil.mFailOp, kStencilOpTable) ||
        !InTable(stencil.mDepthFailOp, kStencilOpTable) || !InTable(stencil.mPassOp, kStencilOpTable))
        return BGFX_STENCIL_NONE;
    // The reference fills bits 0 to 7 and the read mask bits 8 to 15, with the test and the three
    // operations above them. A read mask of 0xFF and a reference of 1 add 0xFF01; the masking
    // keeps larger values out of the neighbouring fields.
    return kStencilTestTable[stencil.mFunction] | kStencilOpTable[stencil.mFailOp] |
           kStencilOpTable[stencil.mDepthFailOp] << 4 | kStencilOpTable[stencil.mPassOp] << 8 |
           (uint32_t(stencil.mReadMask) & 0xFF) << 8 | (uint32_t(stencil.mReference) & 0xFF);
}

uint64_t HWRenderer::PrimitiveBits(int32_t primitive)
{
    switch (primitive)
    {
    case PrimitiveType_Points:
        return BGFX_STATE_PT_POINTS;
    case PrimitiveType_LineStrip:
        return BGFX_STATE_PT_LINESTRIP;
    case PrimitiveType_Lines:
        return BGFX_STATE_PT_LINES;
    case PrimitiveType_TriangleStrip:
        return BGFX_STATE_PT_TRISTRIP;
    case PrimitiveType_Triangles:
        // The GPU layer draws a triangle list when no primitive bits are set.
        return 0;
    case 2:
    case 5:
    case 7:
    case 8:
    case 9:
        // Types the GPU layer cannot draw; a triangle list is drawn.
        ZARN_ASSERT(false);
        return 0;
    // Other unknown numbers become a triangle list as well, but without the assertion.
    default:
        return 0;
    }
}

void HWRenderer::ApplyRenderState()
{
    RenderState& state = MutableRenderState();
    if (state.mBlendMode != state.mAppliedBlendMode)
    {
        // Keep is recorded as applied although nothing is staged for it, so the earlier blend bits
        // stay in force. In a run of alpha, keep, alpha the last one differs from the applied mode
        // and is staged again.
        state.mAppliedBlendMode = state.mBlendMode;
        if (state.mBlendMode != BlendMode_Keep)
            DrawStateStaging::SetBlendBits(BlendBits(state.mBlendMode));
    }
    // Staged on every call, without comparing against an applied value.
    DrawStateStaging::SetWriteBits(state.mColorWrite ? BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A : 0);

    StencilState& stencil = state.mStencil;
    // A dirty flag on either side, wanted or applied, forces the word to be staged.
    const bool opsChanged = stencil.mOpDirty || state.mAppliedStencil.mOpDirty;
    const bool functionChanged = stencil.mFunctionDirty || state.mAppliedStencil.mFunctionDirty;
    // The flags are cleared before the state is copied to the applied side; a copy that carried
    // them would force a restage at the next draw.
    stencil.mOpDirty = false;
    stencil.mFunctionDirty = false;
    // mOpsChangedByReset is only read here, so as long as it is set the stencil word is staged for
    // every draw.
    if (opsChanged || functionChanged || stencil.mOpsChangedByReset)
    {
        DrawStateStaging::SetStencilBits(StencilWord(stencil));
        state.mAppliedStencil = stencil;
    }

    DepthState& depth = state.mDepth;
    if (depth.mDirty || state.mAppliedDepth.mDirty)
    {
        DrawStateStaging::SetDepthBits(DepthBits(depth.mFunction, depth.mWrite));
        // Cleared before the copy for the same reason as the stencil flags.
        depth.mDirty = false;
        state.mAppliedDepth = depth;
    }

    // Few draws bind compute buffers: the stages are visited only when one holds a handle (all -1 AND to -1).
    int32_t anyBound = -1;
    for (int32_t handle : state.mComputeBuffers)
        anyBound &= handle;
    // Handles of -1, 5 and -1 AND to 5, so the manager is fetched; when it is null the loop below
    // does not run.
    ComputeBufferManager* computeBuffers = anyBound != -1 ? GetComputeBufferManager() : nullptr;
    for (int32_t stage = 0; computeBuffers != nullptr && stage < kComputeStageCount; ++stage)
    {
        const int32_t handle = state.mComputeBuffers[stage];
        if (handle != -1)
        {
            // Shaders only read these buffers, whatever access was recorded.
            if (const VertexBuffer* buffer = computeBuffers->GetResourceUnlocked(handle))
                bgfx::setBuffer(uint8_t(stage), buffer->GetVertexBufferHandle(), bgfx::Access::Read);
        }
    }
    // Records the handles that were asked for, including one that named no live buffer and was not
    // bound.
    std::memcpy(mAppliedComputeHandles, state.mComputeBuffers, sizeof(mAppliedComputeHandles));
    std::memcpy(mAppliedComputeAccess, state.mComputeAccess, sizeof(mAppliedComputeAccess));
}

void HWRenderer::DrawRange(const zarn::Matrix4& world, uint32_t firstVertex, uint32_t vertexCount, int32_t primitive)
{
    Submit(&world, Range::Vertices, firstVertex, vertexCount, false, primitive);
}

void HWRenderer::Draw(const zarn::Matrix4& world, int32_t /*unused*/, int32_t primitive)
{
    Submit(&world, Range::All, 0, 0, false, primitive);
}

void HWRenderer::DrawUntransformed(int32_t /*unused*/, int32_t primitive)
{
    // The null world makes Submit stage no world transform and push a default-constructed matrix
    // as the constant.
    Submit(nullptr, Range::All, 0, 0, false, primitive);
}

void HWRenderer::DrawIndexedRange(const zarn::Matrix4& world, uint32_t firstIndex, uint32_t indexCount,
                                  int32_t primitive)
{
    // Only the indices are limited to the range; Submit binds the whole vertex buffer, as the
    // indices may point anywhere in it.
    Submit(&world, Range::Indices, firstIndex, indexCount, true, primitive);
}

void HWRenderer::DrawIndexed(const zarn::Matrix4& world, int32_t primitive)
{
    Submit(&world, Range::All, 0, 0, true, primitive);
}

// False means no copy was made, and the caller still has its draw to do. The copy is tried only
// for a state in which a draw would simply replace the colour: colour written, no blending, no
// stencil, and depth neither written nor able to reject a pixel.
bool HWRenderer::CopyToView(ResourceHandle texture)
{
    const RenderState& state = GetRenderState();
    const int32_t function = state.mDepth.mFunction;
    // A quad at depth 0 is nearer than the far plane: a test that keeps the nearer passes at every pixel of a view
    // whose depth holds only its clear to the far plane (as the back buffer's does when the world's image comes
    // back to it), so it changes no pixel there.
    const bool passesFarClear =
        (function == TestFunction_Less || function == TestFunction_LessEqual || function == TestFunction_NotEqual) &&
        zarn::ViewDepthHoldsItsFarClear();
    // Depth writing rules the copy out whatever the test is, since a draw would then change the
    // view's depth as well. With writing off, less-or-equal qualifies only while the view's depth
    // holds its far clear.
    const bool depthFree =
        !state.mDepth.mWrite && (function == TestFunction_Off || function == TestFunction_Always || passesFarClear);
    if (!state.mColorWrite || state.mBlendMode != BlendMode_None || !depthFree ||
        state.mStencil.mFunction != TestFunction_Off)
        return false;
    TextureManager* textures = GetTextureManager();
    const Texture* source = textures != nullptr ? textures->GetTextureUnlocked(texture) : nullptr;
    return source != nullptr && zarn::CopyToView(static_cast<uint32_t>(source->GetTextureId()));
}

// Every lookup that can refuse the draw comes before the first change of state, so a refused draw
// stages nothing and leaves the constants as they were. A null world stands for an untransformed
// draw, and first and count matter only for the range kinds that use them.
void HWRenderer::Submit(const zarn::Matrix4* world, Range range, uint32_t first, uint32_t count, bool indexed,
                        int32_t primitive)
{
    const RenderState& state = GetRenderState();
    EffectManager* effects = GetEffectManager();
    const Effect* effect = effects != nullptr ? effects->GetResourceUnlocked(state.mEffect) : nullptr;
    if (effect == nullptr)
    {
        // Only an untransformed draw logs the missing effect; the others are dropped silently.
        if (world == nullptr)
            LogPrintf(LogLevel_Normal, LogChannel_General, "Effect not found [1]!");
        return;
    }
    // An effect whose last load failed has no program to draw with.
    if (effect->GetProgramId() == -1)
        return;
    // Drawing without the buffers would hand the GPU layer stale or no vertices.
    VertexBufferManager* vertexBuffers = GetVertexBufferManager();
    const VertexBuffer* vertices =
        vertexBuffers != nullptr ? vertexBuffers->GetResourceUnlocked(state.mVertexBuffer) : nullptr;
    IndexBufferManager* indexBuffers = GetIndexBufferManager();
    const IndexBuffer* indices =
        indexed && indexBuffers != nullptr ? indexBuffers->GetResourceUnlocked(state.mIndexBuffer) : nullptr;
    if (vertices == nullptr || (indexed && indices == nullptr))
        return;

    ApplyRenderState();
    if (world != nullptr)
    {
        // Pushed before the uniforms are sent, so that a shader reading the world matrix gets this
        // draw's. Both branches push exactly once, to match the one pop at the end.
        PushShaderConstantMatrix(kWorldMatrixConstant, *world);
        DrawStateStaging::SetWorldTransform(*world);
    }
    else
        PushShaderConstantMatrix(kWorldMatrixConstant, zarn::Matrix4());

    if (range == Range::Vertices)
        vertices->Bind(0, first, count);
    else
        vertices->Bind(0);
    if (indexed)
    {
        if (range == Range::Indices)
            indices->BindIndices(first, count);
        else
            indices->BindIndices();
    }
    DrawStateStaging::SetPrimitiveBits(PrimitiveBits(primitive));
    // Comes after the blend, write, stencil, depth and primitive bits have all been staged for
    // this draw.
    DrawStateStaging::SubmitState();
    ApplyUniform_bgfx(*effect);
    zarn::Submit(static_cast<uint32_t>(effect->GetProgramId()));
    // Uncovers the earlier world matrix; there is no return between the push and this pop, so the
    // constant's stack stays balanced.
    PopShaderConstant(kWorldMatrixConstant);
}

// Walks the uniforms the program uses and gives each its value: samplers from the state's texture
// slots, vectors and matrices from the shader constant of the same name. A uniform with no
// matching texture or constant is passed over.
void HWRenderer::ApplyUniform_bgfx(const HWEffect& effect)
{
    if (effect.GetProgramId() == -1)
        return;
    const ShaderConstantSet* constants = GetShaderConstantSet();
    const RenderState& state = GetRenderState();
    const uint32_t serial = zarninternal::GetUniformRegistrySerial();
    // Cached entries are valid for one registry serial only, so the whole cache is dropped when it
    // moves and refilled as uniforms are met.
    if (serial != mUniformInfoSerial)
    {
        mUniformInfo.clear();
        mUniformInfoSerial = serial;
    }
    for (uint32_t uniformId : zarn::GetShaderUniforms(static_cast<uint32_t>(effect.GetProgramId())))
    {
        // The size is tested before the element is touched. ReadUniform may resize mUniformInfo,
        // so this reference must not be kept for the next uniform.
        UniformInfo& info = uniformId < mUniformInfo.size() && mUniformInfo[uniformId].mRead ? mUniformInfo[uniformId]
                                                                                             : ReadUniform(uniformId);
        switch (info.mType)
        {
        case bgfx::UniformType::Sampler:
        {
            // The slot is -1 for a sampler not named SAMPLER0 to SAMPLER7; testing it first keeps
            // it from indexing mTextures.
            if (info.mSlot < 0 || state.mTextures[info.mSlot] == -1)
                break;
            TextureManager* textures = GetTextureManager();
            const Texture* texture =
                textures != nullptr ? textures->GetTextureUnlocked(state.mTextures[info.mSlot]) : nullptr;
            if (texture != nullptr)
                DefaultUniforms::SetSamplerTexture(info.mSlot, texture->GetTextureId(), state.mSamplerFlags[info.mSlot]);
            break;
        }
        case bgfx::UniformType::Vec4:
        {
            uint32_t numFloats = 0;
            const float* values = constants != nullptr ? FindConstant(info, *constants, numFloats) : nullptr;
            if (values == nullptr)
                break;
            // A single vector accepts a constant of 2, 3 or 4 floats, each through its own call.
            // An array must match exactly: one of 3 vectors takes 12 floats, and a constant of 8
            // is logged and not sent.
            if (info.mCount == 1 && numFloats == 4)
                DrawStateStaging::SetUniformIfValid(uniformId, values);
            else if (info.mCount == 1 && numFloats == 3)
                DrawStateStaging::SetUniformVec3(uniformId, values);
            else if (info.mCount == 1 && numFloats == 2)
                DrawStateStaging::SetUniformVec2(uniformId, values);
            else if (info.mCount > 1 && numFloats == 4u * info.mCount)
                zarn::SetUniform(uniformId, values);
            else
                // Sent anyway, the GPU layer would read the uniform's whole size from the constant.
                LogPrintf(LogLevel_Normal, LogChannel_General, "ApplyUniform_bgfx - Not handled");
            break;
        }
        case bgfx::UniformType::Mat3:
            LogPrintf(LogLevel_Normal, LogChannel_General, "TODO: Uniform mat3");
            break;
        // There is no shorter form as for vectors: a single matrix needs 16 floats and an array of
        // 4 needs 64.
        case bgfx::UniformType::Mat4:
        {
            uint32_t numFloats = 0;
            const float* values = constants != nullptr ? FindConstant(info, *constants, numFloats) : nullptr;
            if (values == nullptr)
                break;
            // A constant of another size would be read past its floats.
            if (ZARN_ASSERT(numFloats == 16u * info.mCount))
                zarn::SetUniform(uniformId, values);
            break;
        }
        // A uniform without a GPU handle ends here too, its type having stayed none.
        default:
            break;
        }
    }
}

HWRenderer::UniformInfo& HWRenderer::ReadUniform(uint32_t uniformId)
{
    // Ids index the cache directly: with 4 entries, id 9 grows it to 10 and the ones between wait
    // for their own read. The cast comes before the addition so that the largest id does not wrap
    // to 0.
    if (uniformId >= mUniformInfo.size())
        mUniformInfo.resize(size_t(uniformId) + 1);
    UniformInfo& info = mUniformInfo[uniformId];
    // Starting from a fresh entry also forgets any constant position found earlier.
    info = UniformInfo{};
    // Set before the handle is checked, so a uniform without one is not looked up again at every
    // draw.
    info.mRead = true;
    const bgfx::UniformHandle handle = zarn::GetBgfxUniformHandle(uniformId);
    // A uniform without a GPU handle is given nothing (its type stays none).
    if (!bgfx::isValid(handle))
        return info;
    bgfx::UniformInfo gpu{};
    bgfx::getUniformInfo(handle, gpu);
    info.mType = gpu.type;
    // A count of 0 is taken as one element, as the size tests in ApplyUniform_bgfx multiply by it.
    info.mCount = gpu.num > 0 ? gpu.num : 1;
    // The hash of the uniform's name is the key by which FindConstant searches the constants.
    info.mHash = HashString(gpu.name);
    info.mSlot = gpu.type == bgfx::UniformType::Sampler ? SamplerSlot(gpu.name) : -1;
    return info;
}

// Searches by hash only when the constants' layout serial has moved since the last search;
// otherwise the remembered index is used. The values themselves are fetched on every call, so a
// constant that changes within the same layout is still seen.
const float* HWRenderer::FindConstant(UniformInfo& info, const ShaderConstantSet& constants, uint32_t& numFloats)
{
    if (info.mConstantLayout != constants.GetLayoutSerial())
    {
        info.mConstantIndex = constants.FindIndex(info.mHash);
        info.mConstantLayout = constants.GetLayoutSerial();
    }
    return constants.FindAt(info.mConstantIndex, numFloats);
}
