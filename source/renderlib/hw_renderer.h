#pragma once
// The back-end layer of the renderer: turns the recorded render state into the GPU layer's state words and
// submits draws. Every draw finds its effect, applies the render state, pushes its world matrix as "matrixw",
// binds the current buffers, stages its primitive, sends the staged state, copies the effect's uniforms from
// the shader constants and texture slots, submits through the engine and pops "matrixw". A draw whose effect
// has no program is skipped.

#include "platform/gfx/bgfx.h"
#include "renderlib/renderer.h"

#include <cstdint>
#include <unordered_map>

class HWEffect;

class HWRenderer : public Renderer
{
public:
    HWRenderer() = default;

    void ApplyRenderState() override;

    // Part of the current vertex buffer.
    void DrawRange(const zarn::Matrix4& world, uint32_t firstVertex, uint32_t vertexCount, int32_t primitive);
    // The whole current vertex buffer; the middle argument is not used.
    void Draw(const zarn::Matrix4& world, int32_t unused, int32_t primitive);
    // The whole current vertex buffer with the identity as "matrixw" and no transform; the first argument is
    // not used.
    void DrawUntransformed(int32_t unused, int32_t primitive);
    // The whole vertex buffer with a range of the current index buffer, or with all of it.
    void DrawIndexedRange(const zarn::Matrix4& world, uint32_t firstIndex, uint32_t indexCount, int32_t primitive);
    void DrawIndexed(const zarn::Matrix4& world, int32_t primitive);

    // Copies the shader constants and texture slots that the effect's program has uniforms for.
    void ApplyUniform_bgfx(const HWEffect& effect);

    // The GPU layer's state bits of the engine's codes; values outside the tables switch the feature off.
    static uint64_t BlendBits(int32_t mode);
    static uint64_t DepthBits(int32_t function, bool write);
    static uint32_t StencilWord(const StencilState& stencil);
    static uint64_t PrimitiveBits(int32_t primitive);

private:
    enum class Range
    {
        All,
        Vertices,
        Indices,
    };
    struct ComputeBinding
    {
        int32_t mHandle = -1;
        int32_t mAccess = 0;
    };

    // What a draw needs of a uniform, read once from the GPU layer: a uniform id keeps its name for the run.
    struct UniformInfo
    {
        bgfx::UniformType::Enum mType = bgfx::UniformType::Count;
        uint16_t mCount = 1;
        uint32_t mHash = 0;
        // The texture slot of a sampler; -1 for a sampler that names none.
        int32_t mSlot = -1;
    };

    void Submit(const zarn::Matrix4* world, Range range, uint32_t first, uint32_t count, bool indexed,
                int32_t primitive);
    const UniformInfo& LookUpUniform(uint32_t uniformId);

    ComputeBinding mAppliedCompute[kComputeStageCount];
    std::unordered_map<uint32_t, UniformInfo> mUniformInfo;
};
