#pragma once
// The rendering context. One object in layers: `Renderer` (resource managers and creation), `HWRenderer`
// (the GPU back end), `FrameRenderer` (frames, command buffers, back-buffer size) and the game's renderer on
// top. Every GPU resource it makes is reached through an integer handle of one of its seven managers and
// lives until the second frame boundary after its last release. Main thread only.

#include "renderlib/buffer_fill.h"
#include "renderlib/render_state.h"
#include "systemlib/frame_callback_list.h"
#include "systemlib/resource_manager.h"

#include <cstdint>

namespace zarn
{
struct Matrix4;
}

class BufferBlock;
class TextureManager;
class VertexDescription;
class VertexDescriptionManager;
class VertexBufferManager;
class IndexBufferManager;
class ComputeBufferManager;
class EffectManager;
class RenderTargetManager;
class Texture;
class ShaderConstantSet;
class Effect;

// Gives buffer data back to its owner once the GPU layer, which read it where it lies, is done with it.
using BufferReleaseFunction = void (*)(void* data, void* userData);

class Renderer
{
public:
    Renderer();
    virtual ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // A graphics error for the player; returns the message box's answer.
    virtual int32_t ReportError(const char* caption, const char* text) = 0;
    // Hands the recorded render state to the GPU layer before a draw.
    virtual void ApplyRenderState() = 0;

    // Logs around the back end's main-thread start, which has nothing of its own to do; always true.
    bool InitializeOnMainThread(int32_t unused);
    // Creates the managers that do not exist yet, in the order TEX, VBUF, IBUF, compute VBUF, VDESC, QFX,
    // RenderTarget (their end-of-frame callbacks run in that order), and the shader constant set; resets the
    // render state; always true.
    bool InitializeOffMainThread();
    void RegisterFrameCallback(void* context, FrameCallbackList::Callback function);
    // Shuts down and deletes the managers, RenderTarget first and TEX last, destroying what is pending. The
    // owner calls it before the renderer goes; safe to call again.
    void Shutdown();
    // For a restart, after two empty frames: destroys at once what the texture, effect, index buffer, vertex
    // buffer and vertex description managers still hold pending. Compute buffers and render targets keep
    // their delay.
    void ReleaseAll();
    // Gives back the re-atlasser's collated pages (first step of the game's shutdown).
    void ReleaseReatlasTextures();

    // The buffers are made from a copy of data (count elements of stride bytes); the name is only reported.
    // -1 when the manager does not exist. A buffer without elements has no GPU object.
    ResourceHandle CreateVertexBuffer(int32_t usage, uint32_t count, uint32_t stride, const void* data,
                                      const char* name, ResourceHandle vertexDescription,
                                      BufferReleaseFunction releaseFunction = nullptr);
    // The same with the vertices written in place by fill (count x stride bytes), which runs only when the
    // buffer is made: a caller that builds its vertices anew every frame keeps no array for them.
    ResourceHandle CreateVertexBufferInPlace(int32_t usage, uint32_t count, uint32_t stride, HWBufferFill fill,
                                             void* context, const char* name, ResourceHandle vertexDescription);
    // The same with the GPU layer reading data where it lies: a caller that built its vertices in an array of
    // its own hands the array over instead of having it copied. The caller leaves data untouched until
    // release(data, userData) runs, exactly once, maybe after the buffer is gone and on the layer's own thread;
    // it runs also when no buffer is made.
    ResourceHandle CreateVertexBufferByReference(int32_t usage, uint32_t count, uint32_t stride, const void* data,
                                                 BufferReleaseFunction release, void* userData, const char* name,
                                                 ResourceHandle vertexDescription);
    // Stride 4 means 32-bit indices, any other 16-bit.
    ResourceHandle CreateIndexBuffer(int32_t usage, uint32_t count, uint32_t stride, const void* data,
                                     const char* name);
    // Elements of four floats that shaders read by stage.
    ResourceHandle CreateComputeBuffer(int32_t usage, uint32_t count, uint32_t stride, const void* data,
                                       const char* name);
    // The same from the first count x stride bytes the caller wrote into the block, handed to the GPU layer
    // without a copy; the block keeps its room when no buffer is made.
    ResourceHandle CreateComputeBufferFromBlock(int32_t usage, uint32_t count, uint32_t stride, BufferBlock& block,
                                                const char* name);
    // A render target drawing into the given textures; a name already in use returns that target with one
    // more reference and builds nothing. frameOnly: nothing reads the target in a frame after the one that drew
    // it before clearing all of it again (see zarn::CreateRenderTarget).
    ResourceHandle CreateRenderTarget(const ResourceHandle* textures, int32_t count, const char* name,
                                      bool frameOnly = false);
    // A texture by name from ".tex" bytes, or an empty placeholder when bytes is null; -1 when the bytes are
    // no texture. A name already in use returns that texture with one more reference.
    ResourceHandle CreateTextureFromMemory(uint32_t size, const void* bytes, const char* name);
    // Creates the texture's GPU object; a failure is reported as a "Graphics Error" and gives false.
    bool InitializeTexture(Texture* texture, uint32_t size, const void* data);
    // Releases the texture's GPU object and creates it again (empty when size is 0 or data is null).
    void ReinitializeTexture(Texture* texture, uint32_t size, const void* data);
    // Loads the effect's shaders from its file.
    void InitializeEffect(Effect* effect);

    // The state of the next draw. Texture slots are 0 to 7 and compute stages 0 to 15; other slots and stages
    // are reported and change nothing.
    void SetVertexBuffer(ResourceHandle handle) { MutableRenderState().mVertexBuffer = handle; }
    void SetIndexBuffer(ResourceHandle handle) { MutableRenderState().mIndexBuffer = handle; }
    void SetEffect(ResourceHandle handle) { MutableRenderState().mEffect = handle; }
    ResourceHandle GetEffect() const { return mRenderState.mEffect; }
    int32_t SetTexture(int32_t slot, ResourceHandle handle, uint32_t samplerFlags);
    void SetTextureBinding(int32_t slot, const TextureBinding& binding);
    TextureBinding GetTexture(int32_t slot) const;
    // All eight slots out and back, around nested drawing.
    void GetTextureBindings(TextureBinding out[kTextureSlotCount]) const;
    void SetTextureBindings(const TextureBinding in[kTextureSlotCount]);
    void SetComputeBuffer(int32_t stage, ResourceHandle handle, int32_t access);
    void SetColorWrite(bool enabled) { MutableRenderState().mColorWrite = enabled; }
    bool GetColorWrite() const { return mRenderState.mColorWrite; }
    void SetBlendMode(int32_t mode) { MutableRenderState().mBlendMode = mode; }
    // Bytes in memory R, G, B, A.
    void SetClearColor(uint32_t rgba) { MutableRenderState().mClearColor = rgba; }
    uint32_t GetClearColor() const { return mRenderState.mClearColor; }
    void SetDepthWrite(bool enabled);
    void SetDepthFunc(int32_t function);
    void SetStencilFunc(int32_t function, int32_t reference, int32_t readMask);
    void GetStencilFunc(int32_t& function, int32_t& reference, int32_t& readMask) const;
    void SetStencilOp(int32_t fail, int32_t depthFail, int32_t pass);
    void GetStencilOp(int32_t& fail, int32_t& depthFail, int32_t& pass) const;
    void SetStencilEnabled(bool enabled) { MutableRenderState().mStencilEnabled = enabled; }
    // Goes to the GPU layer's staged state at once; modes other than 0, 1 and 2 do nothing.
    void SetCullMode(int32_t mode);
    // The frame's reset: no buffers, effect or textures, colour writes off, premultiplied blending, depth and
    // stencil tests off.
    void ResetRenderState();
    const RenderState& GetRenderState() const { return mRenderState; }
    // Moves on with every write to the render state (each setter, the resets, a draw applying it): a reader
    // that keeps what it read may go on using it while the number is the one it read with.
    uint64_t GetRenderStateVersion() const { return mRenderStateVersion; }

    // Shader constants onto their value stacks; each push takes the renderer's next serial and returns the one
    // after it. Matrices are pushed transposed. A named push makes the constant when it does not exist.
    uint32_t PushShaderConstant(uint32_t index, uint32_t numFloats, const float* data);
    uint32_t PushShaderConstantMatrix(uint32_t index, const zarn::Matrix4& matrix);
    uint32_t PushNamedShaderConstant(uint32_t hash, uint32_t numFloats, const float* data);
    uint32_t PushNamedShaderConstantMatrix(uint32_t hash, const zarn::Matrix4& matrix);
    void PopShaderConstant(uint32_t index);
    void PopNamedShaderConstant(uint32_t hash);
    // Null before initialisation.
    ShaderConstantSet* GetShaderConstantSet() const { return mShaderConstants; }
    uint32_t GetConstantsSerial() const { return mConstantsSerial; }

    TextureManager* GetTextureManager() const { return mTextureManager; }
    VertexDescriptionManager* GetVertexDescriptionManager() const { return mVertexDescriptionManager; }
    VertexBufferManager* GetVertexBufferManager() const { return mVertexBufferManager; }
    IndexBufferManager* GetIndexBufferManager() const { return mIndexBufferManager; }
    ComputeBufferManager* GetComputeBufferManager() const { return mComputeBufferManager; }
    EffectManager* GetEffectManager() const { return mEffectManager; }
    RenderTargetManager* GetRenderTargetManager() const { return mRenderTargetManager; }
    const FrameCallbackList& GetFrameCallbacks() const { return mFrameCallbacks; }
    bool IsOpenGLES() const { return mOpenGLES; }

protected:
    // The game's second initialisation: the same without creating a texture manager, then a transparent
    // black clear colour.
    bool InitializeOffMainThreadWithoutTextures();
    void RunFrameCallbacks() { mFrameCallbacks.RunAll(); }
    // The one way to the state for writing, so that its version follows every change.
    RenderState& MutableRenderState()
    {
        ++mRenderStateVersion;
        return mRenderState;
    }

private:
    void CreateManagers(bool withTextures);
    // The reset shared by initialisation and the frame.
    void ResetRenderStateCommon();
    uint32_t NextSerial();
    // Null for an unknown handle or before the managers exist.
    const VertexDescription* VertexDescriptionOf(ResourceHandle handle) const;

    RenderState mRenderState;
    uint64_t mRenderStateVersion = 0;
    ShaderConstantSet* mShaderConstants = nullptr;
    uint32_t mConstantsSerial = 0;

    FrameCallbackList mFrameCallbacks;
    TextureManager* mTextureManager = nullptr;
    VertexDescriptionManager* mVertexDescriptionManager = nullptr;
    VertexBufferManager* mVertexBufferManager = nullptr;
    IndexBufferManager* mIndexBufferManager = nullptr;
    ComputeBufferManager* mComputeBufferManager = nullptr;
    EffectManager* mEffectManager = nullptr;
    RenderTargetManager* mRenderTargetManager = nullptr;
    bool mOpenGLES = false;
};
