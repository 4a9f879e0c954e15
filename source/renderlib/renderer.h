#pragma once
// The rendering context: one resource manager per kind of GPU resource, the end-of-frame callbacks that
// release those resources two frame boundaries late, and the draw state the next draw uses. Main thread only.
//
// Drawing itself is not here yet: a frame runs the end-of-frame callbacks and keeps the state it is given.

#include "systemlib/frame_callback_list.h"
#include "systemlib/resource_manager.h"

#include <cstdint>

class TextureManager;
class EffectManager;
class VertexDescriptionManager;
class RenderTargetManager;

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

    bool InitializeOnMainThread(int32_t unused);
    // Creates the managers that do not exist yet; always true.
    bool InitializeOffMainThread();
    // Destroys what is pending and the managers; the owner calls it before destroying the renderer.
    void Shutdown();

    bool BeginFrame();
    // Runs the end-of-frame callbacks in the order they were added.
    void EndFrame();
    // Destroys every pending texture, effect and vertex layout at once; for a restart, after two empty frames.
    void ReleaseAll();
    void RegisterFrameCallback(void* context, FrameCallbackList::Callback function);
    // Gives back the pages of re-atlassed animation textures; there are none until animations are collated.
    void ReleaseReatlasTextures() {}

    // The render target is made from the given textures; a name already in use returns that target with one
    // more reference.
    ResourceHandle CreateRenderTarget(const ResourceHandle* textures, int32_t count, const char* name);

    void SetClearColor(uint32_t rgba) { mClearColor = rgba; }
    uint32_t GetClearColor() const { return mClearColor; }
    void SetStencilOp(int32_t fail, int32_t depthFail, int32_t pass);
    void SetStencilFunc(int32_t function, uint32_t reference, uint32_t mask);
    const RendererStencilState& GetStencilState() const { return mStencil; }

    void SetBackBufferSize(uint32_t width, uint32_t height)
    {
        mBackBufferWidth = width;
        mBackBufferHeight = height;
    }
    uint32_t GetBackBufferWidth() const { return mBackBufferWidth; }
    uint32_t GetBackBufferHeight() const { return mBackBufferHeight; }

    TextureManager* GetTextureManager() const { return mTextureManager; }
    EffectManager* GetEffectManager() const { return mEffectManager; }
    VertexDescriptionManager* GetVertexDescriptionManager() const { return mVertexDescriptionManager; }
    RenderTargetManager* GetRenderTargetManager() const { return mRenderTargetManager; }
    uint64_t GetFrameCount() const { return mFrameCount; }

protected:
    // The game's second initialisation: the same without a texture manager of its own, and a transparent
    // black clear colour.
    bool InitializeOffMainThreadWithoutTextures();

private:
    void CreateManagers(bool withTextures);

    FrameCallbackList mFrameCallbacks;
    TextureManager* mTextureManager = nullptr;
    VertexDescriptionManager* mVertexDescriptionManager = nullptr;
    EffectManager* mEffectManager = nullptr;
    RenderTargetManager* mRenderTargetManager = nullptr;
    uint32_t mClearColor = 0;
    RendererStencilState mStencil;
    uint32_t mBackBufferWidth = 0;
    uint32_t mBackBufferHeight = 0;
    uint64_t mFrameCount = 0;
};
