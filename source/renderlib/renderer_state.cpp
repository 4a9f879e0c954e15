// The renderer's recorded render state and its shader constants.

#include "renderlib/draw_state_staging.h"
#include "renderlib/renderer.h"
#include "renderlib/shader_constant_set.h"

#include "mathlib/matrix4.h"
#include "platform/gfx/bgfx.h"
#include "util/logger.h"

namespace
{

// Reports a slot outside 0 to 7 and passes the outcome on, so that callers leave the arrays alone
// after a bad slot.
bool ValidSlot(int32_t slot)
{
    return ZARN_ASSERT(slot >= 0 && slot < kTextureSlotCount);
}

// Opaque black, bytes R, G, B, A in memory.
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

} // namespace

// Stores the handle and its sampler flags as a pair. The slot comes back even when it was refused,
// so the return value says nothing about success. A refused slot also leaves the state's version
// alone, because the writable state is fetched only after the check.
int32_t Renderer::SetTexture(int32_t slot, ResourceHandle handle, uint32_t samplerFlags)
{
    if (ValidSlot(slot))
    {
        RenderState& state = MutableRenderState();
        state.mTextures[slot] = handle;
        state.mSamplerFlags[slot] = samplerFlags;
    }
    return slot;
}

void Renderer::SetTextureBinding(int32_t slot, const TextureBinding& binding)
{
    SetTexture(slot, binding.mHandle, binding.mSamplerFlags);
}

// A bad slot is reported and answered with a default-made binding; the arrays are not read.
TextureBinding Renderer::GetTexture(int32_t slot) const
{
    if (!ValidSlot(slot))
        return {};
    return {mRenderState.mTextures[slot], mRenderState.mSamplerFlags[slot]};
}

// Reads the state directly and not through MutableRenderState, so saving the bindings does not
// move the version.
void Renderer::GetTextureBindings(TextureBinding out[kTextureSlotCount]) const
{
    for (int32_t slot = 0; slot < kTextureSlotCount; ++slot)
        out[slot] = {mRenderState.mTextures[slot], mRenderState.mSamplerFlags[slot]};
}

void Renderer::SetTextureBindings(const TextureBinding in[kTextureSlotCount])
{
    // Fetched once for the whole loop: restoring eight slots moves the version by one, where eight
    // SetTexture calls would move it by eight.
    RenderState& state = MutableRenderState();
    for (int32_t slot = 0; slot < kTextureSlotCount; ++slot)
    {
        state.mTextures[slot] = in[slot].mHandle;
        state.mSamplerFlags[slot] = in[slot].mSamplerFlags;
    }
}

void Renderer::SetComputeBuffer(int32_t stage, ResourceHandle handle, int32_t access)
{
    // Checked before the state is fetched for writing, so a refused stage changes neither the
    // arrays nor the version.
    if (!ZARN_ASSERT(stage >= 0 && stage < kComputeStageCount))
        return;
    RenderState& state = MutableRenderState();
    state.mComputeBuffers[stage] = handle;
    state.mComputeAccess[stage] = access;
}

void Renderer::SetDepthWrite(bool enabled)
{
    DepthState& depth = MutableRenderState().mDepth;
    // The comparison has to come before the store. A mark already set is kept: switching writes on
    // and off again between two draws ends at the old value but still leaves the state dirty.
    depth.mDirty = depth.mDirty || depth.mWrite != enabled;
    depth.mWrite = enabled;
}

void Renderer::SetDepthFunc(int32_t function)
{
    DepthState& depth = MutableRenderState().mDepth;
    depth.mDirty = depth.mDirty || depth.mFunction != function;
    depth.mFunction = function;
}

void Renderer::SetStencilFunc(int32_t function, int32_t reference, int32_t readMask)
{
    StencilState& stencil = MutableRenderState().mStencil;
    // One mark covers function, reference and read mask, so a change in any of the three marks
    // them all. The operations have a mark of their own in SetStencilOp.
    stencil.mFunctionDirty = stencil.mFunctionDirty || stencil.mFunction != function ||
                             stencil.mReference != reference || stencil.mReadMask != readMask;
    stencil.mFunction = function;
    stencil.mReference = reference;
    stencil.mReadMask = readMask;
}

void Renderer::GetStencilFunc(int32_t& function, int32_t& reference, int32_t& readMask) const
{
    function = mRenderState.mStencil.mFunction;
    reference = mRenderState.mStencil.mReference;
    readMask = mRenderState.mStencil.mReadMask;
}

void Renderer::SetStencilOp(int32_t fail, int32_t depthFail, int32_t pass)
{
    StencilState& stencil = MutableRenderState().mStencil;
    // Compared with the old operations before they are overwritten; setting the same three again
    // adds no mark, and a mark from an earlier change stays.
    stencil.mOpDirty = stencil.mOpDirty || stencil.mFailOp != fail || stencil.mDepthFailOp != depthFail ||
                       stencil.mPassOp != pass;
    stencil.mFailOp = fail;
    stencil.mDepthFailOp = depthFail;
    stencil.mPassOp = pass;
}

void Renderer::GetStencilOp(int32_t& fail, int32_t& depthFail, int32_t& pass) const
{
    fail = mRenderState.mStencil.mFailOp;
    depthFail = mRenderState.mStencil.mDepthFailOp;
    pass = mRenderState.mStencil.mPassOp;
}

// Bypasses the recorded state, so the version does not move, and neither reset below touches the
// cull bits: a mode set here outlasts ResetRenderState.
void Renderer::SetCullMode(int32_t mode)
{
    switch (mode)
    {
    case CullMode_Clockwise:
        DrawStateStaging::SetCullBits(BGFX_STATE_CULL_CW);
        break;
    case CullMode_CounterClockwise:
        DrawStateStaging::SetCullBits(BGFX_STATE_CULL_CCW);
        break;
    case CullMode_None:
        // With neither cull bit set, bgfx draws both faces.
        DrawStateStaging::SetCullBits(0);
        break;
    default:
        break;
    }
}

void Renderer::ResetRenderStateCommon()
{
    RenderState& state = MutableRenderState();
    state.mVertexBuffer = state.mIndexBuffer = state.mEffect = -1;
    // Only the handles are cleared. The sampler flags keep their old values until SetTexture or
    // SetTextureBindings writes them along with a new handle.
    for (int32_t& texture : state.mTextures)
        texture = -1;
    for (int32_t stage = 0; stage < kComputeStageCount; ++stage)
    {
        state.mComputeBuffers[stage] = -1;
        state.mComputeAccess[stage] = 0;
    }
    state.mColorWrite = true;
    state.mStencilEnabled = false;
    state.mClearColor = kOpaqueBlack;

    DepthState& depth = state.mDepth;
    // The same rule as in the setters: the reset marks the depth state only if it changes
    // something. Function off and writes off beforehand add no mark, while a mark still set from
    // before is kept.
    depth.mDirty = depth.mDirty || depth.mFunction != TestFunction_Off || depth.mWrite;
    depth.mFunction = TestFunction_Off;
    depth.mWrite = false;

    StencilState& stencil = state.mStencil;
    // Both stencil marks must be worked out before the values below are overwritten, or every
    // comparison would find the reset values already in place.
    stencil.mOpDirty = stencil.mOpDirty || stencil.mFailOp != StencilOp_Keep ||
                       stencil.mDepthFailOp != StencilOp_Keep || stencil.mPassOp != StencilOp_IncrementSaturate;
    stencil.mFunctionDirty = stencil.mFunctionDirty || stencil.mFunction != TestFunction_Off ||
                             stencil.mReference != 0 || stencil.mReadMask != -1;
    stencil.mFailOp = StencilOp_Keep;
    stencil.mDepthFailOp = StencilOp_Keep;
    stencil.mPassOp = StencilOp_IncrementSaturate;
    stencil.mFunction = TestFunction_Off;
    stencil.mReference = 0;
    stencil.mReadMask = -1;
    // Takes the whole mark, so it is also true when the operations were dirty before this reset
    // and already had the reset values.
    stencil.mOpsChangedByReset = stencil.mOpDirty;
}

void Renderer::ResetRenderState()
{
    // Must run first: it switches colour writes on, which the lines below turn off again. The
    // blend mode is set here because the common part leaves it alone, while the opaque black clear
    // colour comes from there.
    ResetRenderStateCommon();
    RenderState& state = MutableRenderState();
    state.mVertexBuffer = state.mIndexBuffer = state.mEffect = -1;
    state.mBlendMode = BlendMode_Premultiplied;
    // Frame code switches colour writes on before it draws.
    state.mColorWrite = false;
    state.mStencilEnabled = false;
}

// Returns the serial as it was and moves the counter on. After 0xFFFFFFFE the counter goes to 0,
// so 0xFFFFFFFF is never handed out.
uint32_t Renderer::NextSerial()
{
    const uint32_t serial = mConstantsSerial;
    // The built-in values carry the one serial a push never does.
    mConstantsSerial = mConstantsSerial == ShaderConstantSet::kBuiltInSerial - 1 ? 0 : mConstantsSerial + 1;
    return serial;
}

// A serial is used up even when there is no constant set or the push is refused. The result is the
// serial the next push will take, not the one stored with this value, and it does not tell whether
// the push succeeded.
uint32_t Renderer::PushShaderConstant(uint32_t index, uint32_t numFloats, const float* data)
{
    const uint32_t serial = NextSerial();
    if (mShaderConstants != nullptr)
        mShaderConstants->Push(index, numFloats, data, serial);
    return mConstantsSerial;
}

uint32_t Renderer::PushShaderConstantMatrix(uint32_t index, const zarn::Matrix4& matrix)
{
    // A local is enough, as the set copies the floats into its pool before the push returns. The
    // constant at the index must hold 16 floats, or the push is refused.
    zarn::Matrix4 transposed;
    zarn::Matrix4::Transposed(transposed, matrix);
    return PushShaderConstant(index, 16, transposed.mElements);
}

uint32_t Renderer::PushNamedShaderConstant(uint32_t hash, uint32_t numFloats, const float* data)
{
    const uint32_t serial = NextSerial();
    if (mShaderConstants != nullptr)
        mShaderConstants->PushNamed(hash, numFloats, data, serial);
    return mConstantsSerial;
}

// A hash not yet known in this frame becomes a new constant of 16 floats; a known one must already
// have that count.
uint32_t Renderer::PushNamedShaderConstantMatrix(uint32_t hash, const zarn::Matrix4& matrix)
{
    zarn::Matrix4 transposed;
    zarn::Matrix4::Transposed(transposed, matrix);
    return PushNamedShaderConstant(hash, 16, transposed.mElements);
}

// Takes no serial: GetConstantsSerial stays the same although the constant's top value has
// changed.
void Renderer::PopShaderConstant(uint32_t index)
{
    if (mShaderConstants != nullptr)
        mShaderConstants->Pop(index);
}

void Renderer::PopNamedShaderConstant(uint32_t hash)
{
    if (mShaderConstants != nullptr)
        mShaderConstants->PopNamed(hash);
}
