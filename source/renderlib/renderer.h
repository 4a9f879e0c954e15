#pragma once
// The rendering context. One object in layers: `Renderer` (resource managers and creation), `HWRenderer`
// (the GPU back end), `FrameRenderer` (frames, command buffers, back-buffer size) and the game's renderer on
// top. Every GPU resource it makes is reached through an integer handle of one of its seven managers and
// lives until the second frame boundary after its last release. Main thread only.

#include "systemlib/frame_callback_list.h"
#include "systemlib/resource_manager.h"

#include <cstdint>

class TextureManager;
class VertexDescriptionManager;
class VertexBufferManager;
class IndexBufferManager;
class ComputeBufferManager;
class EffectManager;
class RenderTargetManager;
class Texture;

// What a caller would hand over to free buffer data instead of having it copied; the renderer always copies.
using BufferReleaseFunction = void (*)(void* data, void* userData);

struct RendererStencilState
{
    int32_t failOp = 0;
    int32_t depthFailOp = 0;
    int32_t passOp = 0;
    int32_t function = 8; // off
    uint32_t reference = 0;
    uint32_t mask = 0xFFFFFFFFu;
    bool dirty = false;
};

class Renderer
{
public:
    Renderer();
    virtual ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // A graphics error for the player; returns the message box's answer.
    virtual int32_t ReportError(const char* caption, const char* text) = 0;

    // Logs around the back end's main-thread start, which has nothing of its own to do; always true.
    bool InitializeOnMainThread(int32_t unused);
    // Creates the managers that do not exist yet, in the order TEX, VBUF, IBUF, compute VBUF, VDESC, QFX,
    // RenderTarget (their end-of-frame callbacks run in that order); always true.
    bool InitializeOffMainThread();
    void RegisterFrameCallback(void* context, FrameCallbackList::Callback function);
    // Shuts down and deletes the managers, RenderTarget first and TEX last, destroying what is pending. The
    // owner calls it before the renderer goes; safe to call again.
    void Shutdown();
    // For a restart, after two empty frames: destroys at once what the texture, effect, index buffer, vertex
    // buffer and vertex description managers still hold pending. Compute buffers and render targets keep
    // their delay.
    void ReleaseAll();
    // Gives back the re-atlasser's collated pages; there are none until animation textures are collated.
    void ReleaseReatlasTextures() {}

    // The buffers are made from a copy of data (count elements of stride bytes); the name is only reported.
    // -1 when the manager does not exist. A buffer without elements has no GPU object.
    ResourceHandle CreateVertexBuffer(int32_t usage, uint32_t count, uint32_t stride, const void* data,
                                      const char* name, ResourceHandle vertexDescription,
                                      BufferReleaseFunction releaseFunction = nullptr);
    // Stride 4 means 32-bit indices, any other 16-bit.
    ResourceHandle CreateIndexBuffer(int32_t usage, uint32_t count, uint32_t stride, const void* data,
                                     const char* name);
    // Elements of four floats that shaders read by stage.
    ResourceHandle CreateComputeBuffer(int32_t usage, uint32_t count, uint32_t stride, const void* data,
                                       const char* name);
    // A render target drawing into the given textures; a name already in use returns that target with one
    // more reference and builds nothing.
    ResourceHandle CreateRenderTarget(const ResourceHandle* textures, int32_t count, const char* name);
    // A texture by name from ".tex" bytes, or an empty placeholder when bytes is null; -1 when the bytes are
    // no texture. A name already in use returns that texture with one more reference.
    ResourceHandle CreateTextureFromMemory(uint32_t size, const void* bytes, const char* name);
    // Creates the texture's GPU object; a failure is reported as a "Graphics Error" and gives false.
    bool InitializeTexture(Texture* texture, uint32_t size, const void* data);
    // Releases the texture's GPU object and creates it again (empty when size is 0 or data is null).
    void ReinitializeTexture(Texture* texture, uint32_t size, const void* data);

    TextureManager* GetTextureManager() const { return mTextureManager; }
    VertexDescriptionManager* GetVertexDescriptionManager() const { return mVertexDescriptionManager; }
    VertexBufferManager* GetVertexBufferManager() const { return mVertexBufferManager; }
    IndexBufferManager* GetIndexBufferManager() const { return mIndexBufferManager; }
    ComputeBufferManager* GetComputeBufferManager() const { return mComputeBufferManager; }
    EffectManager* GetEffectManager() const { return mEffectManager; }
    RenderTargetManager* GetRenderTargetManager() const { return mRenderTargetManager; }
    const FrameCallbackList& GetFrameCallbacks() const { return mFrameCallbacks; }
    bool IsOpenGLES() const { return mOpenGLES; }

    void SetClearColor(uint32_t rgba) { mClearColor = rgba; }
    uint32_t GetClearColor() const { return mClearColor; }
    void SetStencilOp(int32_t fail, int32_t depthFail, int32_t pass);
    void SetStencilFunc(int32_t function, uint32_t reference, uint32_t mask);
    const RendererStencilState& GetStencilState() const { return mStencil; }

protected:
    // The game's second initialisation: the same without creating a texture manager, then a transparent
    // black clear colour.
    bool InitializeOffMainThreadWithoutTextures();
    void RunFrameCallbacks() { mFrameCallbacks.RunAll(); }

private:
    void CreateManagers(bool withTextures);

    FrameCallbackList mFrameCallbacks;
    TextureManager* mTextureManager = nullptr;
    VertexDescriptionManager* mVertexDescriptionManager = nullptr;
    VertexBufferManager* mVertexBufferManager = nullptr;
    IndexBufferManager* mIndexBufferManager = nullptr;
    ComputeBufferManager* mComputeBufferManager = nullptr;
    EffectManager* mEffectManager = nullptr;
    RenderTargetManager* mRenderTargetManager = nullptr;
    bool mOpenGLES = false;
    uint32_t mClearColor = 0;
    RendererStencilState mStencil;
};
