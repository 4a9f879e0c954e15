#pragma once
// The back-end layer of the renderer: turns the recorded render state into the GPU layer's state words and
// submits draws. Every draw finds its effect, applies the render state, pushes its world matrix as "matrixw",
// binds the current buffers, stages its primitive, sends the staged state, copies the effect's uniforms from
// the shader constants and texture slots, submits through the engine and pops "matrixw". A draw whose effect
// has no program is skipped.

#include "platform/gfx/bgfx.h"
#include "renderlib/renderer.h"

#include <cstdint>
#include <vector>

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
    // Puts the texture over the current view by a copy, where drawing it as a full-view quad at depth 0 under the
    // current state would leave exactly its texels: no blending, colour written, no stencil test, no depth write
    // and no depth test that the quad could fail, the texture of the view's size. False, with nothing done,
    // where it would not or the back end cannot copy.
    bool CopyToView(ResourceHandle texture);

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

    // What a draw needs of a uniform, read once from the GPU layer: a uniform id keeps its name for the run,
    // and its type and size until the engine makes or destroys a uniform.
    struct UniformInfo
    {
        bool mRead = false;
        bgfx::UniformType::Enum mType = bgfx::UniformType::Count;
        uint16_t mCount = 1;
        uint32_t mHash = 0;
        // The texture slot of a sampler; -1 for a sampler that names none.
        int32_t mSlot = -1;
        // The index of the uniform's shader constant (-1: none) as of the constant set's layout serial; a
        // serial of 0 has found nothing yet.
        uint32_t mConstantLayout = 0;
        int32_t mConstantIndex = -1;
    };

    void Submit(const zarn::Matrix4* world, Range range, uint32_t first, uint32_t count, bool indexed,
                int32_t primitive);
    // Reads what the GPU layer says of the uniform into its entry.
    UniformInfo& ReadUniform(uint32_t uniformId);
    // The floats of the uniform's shader constant, found by its name hash once per constant layout.
    static const float* FindConstant(UniformInfo& info, const ShaderConstantSet& constants, uint32_t& numFloats);

    // The compute bindings last sent, per stage: the handle and the access value recorded with it.
    int32_t mAppliedComputeHandles[kComputeStageCount] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                          -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t mAppliedComputeAccess[kComputeStageCount] = {};
    // By uniform id; valid while the engine's uniform registry serial is the one noted.
    std::vector<UniformInfo> mUniformInfo;
    uint32_t mUniformInfoSerial = 0;
};
