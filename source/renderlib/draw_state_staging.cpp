/*
 * Keeps each part of the draw state in its own file-level word and joins them into the one word
 * that bgfx expects. The setters only store; SubmitState has to run before a draw for their values
 * to reach it. The transform and uniform helpers bypass this staging and pass their values on at
 * once.
 */
#include "renderlib/draw_state_staging.h"

#include "mathlib/matrix4.h"
#include "platform/gfx/bgfx.h"
#include "zarn/shaders.h"
#include "zarn/views.h"

namespace
{

uint64_t sBlendBits = 0;
uint64_t sWriteBits = 0;
uint64_t sCullBits = 0;
uint64_t sDepthBits = 0;
uint64_t sPrimitiveBits = 0;
uint32_t sStencilBits = 0;

} // namespace

namespace DrawStateStaging
{

void SetBlendBits(uint64_t bits)
{
    sBlendBits = bits & kBlendMask;
}

void SetWriteBits(uint64_t bits)
{
    // Replaces the earlier write bits and drops foreign ones: 0x1F is stored as 0xF, so bit 4
    // cannot leak into the depth part.
    sWriteBits = bits & kWriteMask;
}

void SetCullBits(uint64_t bits)
{
    sCullBits = bits & kCullMask;
}

void SetDepthBits(uint64_t bits)
{
    sDepthBits = bits & kDepthMask;
}

void SetPrimitiveBits(uint64_t bits)
{
    sPrimitiveBits = bits & kPrimitiveMask;
}

void SetStencilBits(uint32_t stencil)
{
    sStencilBits = stencil;
}

uint64_t GetStateWord()
{
    // No two masks share a bit, so a plain OR joins the parts without one changing another.
    return sPrimitiveBits | sCullBits | sDepthBits | sBlendBits | sWriteBits | kMultisample;
}

uint32_t GetStencilWord()
{
    return sStencilBits;
}

void SubmitState()
{
    bgfx::setState(GetStateWord(), 0);
    bgfx::setStencil(sStencilBits, BGFX_STENCIL_NONE);
}

void ResetStaging()
{
    // The state word is then kMultisample alone, so draws write neither colour nor depth until
    // those bits are staged again.
    sBlendBits = sWriteBits = sCullBits = sDepthBits = sPrimitiveBits = 0;
    sStencilBits = 0;
}

void SetWorldTransform(const zarn::Matrix4& world)
{
    zarn::Matrix4 transposed;
    zarn::Matrix4::Transposed(transposed, world);
    // bgfx copies the matrix during the call, so a local is enough.
    bgfx::setTransform(transposed.mElements, 1);
}

void SetViewTransform(const zarn::Matrix4& view, const zarn::Matrix4& projection)
{
    zarn::Matrix4 viewColumns;
    zarn::Matrix4 projectionColumns;
    zarn::Matrix4::Transposed(viewColumns, view);
    zarn::Matrix4::Transposed(projectionColumns, projection);
    zarn::SetViewTransform(viewColumns.mElements, projectionColumns.mElements);
}

void SetUniformIfValid(uint32_t uniformId, const float values[4])
{
    if (zarn::IsValidUniform(uniformId))
        zarn::SetUniform(uniformId, values);
}

void SetUniformVec3(uint32_t uniformId, const float values[3])
{
    const float padded[4] = {values[0], values[1], values[2], 0.0f};
    SetUniformIfValid(uniformId, padded);
}

void SetUniformVec2(uint32_t uniformId, const float values[2])
{
    const float padded[4] = {values[0], values[1], 0.0f, 0.0f};
    SetUniformIfValid(uniformId, padded);
}

} // namespace DrawStateStaging
