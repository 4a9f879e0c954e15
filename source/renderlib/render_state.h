#pragma once
// The render state the next draw uses, as the renderer records it between draws; the back end turns it into
// the GPU layer's state words. Handles are renderer handles, -1 for none.

#include <cstdint>

// What a draw's colour does with what is already there.
enum BlendMode : int32_t
{
    BlendMode_None = 0,
    BlendMode_Alpha = 1,
    BlendMode_AddColorBlendAlpha = 2,
    BlendMode_Premultiplied = 3,
    BlendMode_InverseAlpha = 4,
    BlendMode_BlendColorAddAlpha = 5,
    BlendMode_Max = 6,
    BlendMode_Min = 7,
    // Keeps whatever blend state was applied before.
    BlendMode_Keep = 8,
    BlendMode_Additive = 9,
};

// Depth and stencil tests.
enum TestFunction : int32_t
{
    TestFunction_Never = 0,
    TestFunction_Less = 1,
    TestFunction_Equal = 2,
    TestFunction_LessEqual = 3,
    TestFunction_Greater = 4,
    TestFunction_NotEqual = 5,
    TestFunction_GreaterEqual = 6,
    TestFunction_Always = 7,
    TestFunction_Off = 8,
};

enum StencilOp : int32_t
{
    StencilOp_Keep = 0,
    StencilOp_Zero = 1,
    StencilOp_Replace = 2,
    StencilOp_IncrementSaturate = 3,
    StencilOp_IncrementWrap = 4,
    StencilOp_DecrementSaturate = 5,
    StencilOp_DecrementWrap = 6,
    StencilOp_Invert = 7,
};

enum CullMode : int32_t
{
    CullMode_Clockwise = 0,
    CullMode_CounterClockwise = 1,
    CullMode_None = 2,
};

enum PrimitiveType : int32_t
{
    PrimitiveType_Points = 0,
    PrimitiveType_LineStrip = 1,
    PrimitiveType_Lines = 3,
    PrimitiveType_TriangleStrip = 4,
    PrimitiveType_Triangles = 6,
};

// What a pushed render target clears; other values clear nothing.
enum RenderTargetClear : int32_t
{
    RenderTargetClear_None = 0,
    RenderTargetClear_All = 1,
    RenderTargetClear_Color = 2,
    RenderTargetClear_DepthStencil = 3,
};

constexpr int32_t kTextureSlotCount = 8;
constexpr int32_t kComputeStageCount = 16;

struct DepthState
{
    bool mDirty = true;
    bool mWrite = false;
    int32_t mFunction = TestFunction_Off;
};

struct StencilState
{
    int32_t mFunction = TestFunction_Off;
    int32_t mFailOp = StencilOp_Keep;
    int32_t mDepthFailOp = StencilOp_Keep;
    int32_t mPassOp = StencilOp_IncrementSaturate;
    int32_t mReference = 0;
    int32_t mReadMask = -1;
    bool mOpDirty = true;
    bool mFunctionDirty = true;
    // The ops differed from the reset values when the last reset put those back.
    bool mOpsChangedByReset = true;
};

struct RenderState
{
    int32_t mVertexBuffer = -1;
    int32_t mIndexBuffer = -1;
    int32_t mEffect = -1;
    int32_t mTextures[kTextureSlotCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint32_t mSamplerFlags[kTextureSlotCount] = {};
    int32_t mComputeBuffers[kComputeStageCount] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                   -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t mComputeAccess[kComputeStageCount] = {};
    bool mColorWrite = true;
    // Stored only: stencil testing follows the stencil function alone.
    bool mStencilEnabled = false;
    int32_t mAppliedBlendMode = 0;
    int32_t mBlendMode = BlendMode_Premultiplied;
    // Bytes in memory R, G, B, A.
    uint32_t mClearColor = 0;
    DepthState mAppliedDepth;
    DepthState mDepth;
    StencilState mAppliedStencil;
    StencilState mStencil;
};

// A texture slot: a texture handle and the sampler flags it is bound with.
struct TextureBinding
{
    int32_t mHandle = -1;
    uint32_t mSamplerFlags = 0;
};
