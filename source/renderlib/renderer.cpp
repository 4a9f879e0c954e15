#include "renderlib/renderer.h"

#include "renderlib/effect_manager.h"
#include "renderlib/render_target_manager.h"
#include "renderlib/texture_manager.h"
#include "renderlib/vertex_description.h"
#include "util/logger.h"

namespace
{

template <typename TManager> void ShutDownAndDelete(TManager*& manager)
{
    if (manager == nullptr)
        return;
    manager->Shutdown();
    delete manager;
    manager = nullptr;
}
} // namespace

Renderer::Renderer()
{
    LogPrintf(LogLevel_Normal, LogChannel_General, "Using HWRenderer");
}

Renderer::~Renderer()
{
    // An owner that forgot Shutdown must not leave managers registered with a list that is going away.
    Shutdown();
}

bool Renderer::InitializeOnMainThread(int32_t /*unused*/)
{
    LogPrintf(LogLevel_Normal, LogChannel_General, "Before HWRenderer::Initialize\n");
    LogPrintf(LogLevel_Normal, LogChannel_General, "After HWRenderer::Initialize\n");
    return true;
}

bool Renderer::InitializeOffMainThread()
{
    CreateManagers(true);
    return true;
}

bool Renderer::InitializeOffMainThreadWithoutTextures()
{
    CreateManagers(false);
    mClearColor = 0;
    return true;
}

void Renderer::CreateManagers(bool withTextures)
{
    if (withTextures && mTextureManager == nullptr)
        mTextureManager = new TextureManager(&mFrameCallbacks);
    if (mVertexDescriptionManager == nullptr)
        mVertexDescriptionManager = new VertexDescriptionManager(&mFrameCallbacks);
    if (mEffectManager == nullptr)
        mEffectManager = new EffectManager(&mFrameCallbacks);
    if (mRenderTargetManager == nullptr)
        mRenderTargetManager = new RenderTargetManager(&mFrameCallbacks);
}

void Renderer::Shutdown()
{
    ShutDownAndDelete(mRenderTargetManager);
    ShutDownAndDelete(mEffectManager);
    ShutDownAndDelete(mVertexDescriptionManager);
    ShutDownAndDelete(mTextureManager);
}

bool Renderer::BeginFrame()
{
    return true;
}

void Renderer::EndFrame()
{
    mFrameCallbacks.RunAll();
    ++mFrameCount;
}

void Renderer::ReleaseAll()
{
    LogPrintf(LogLevel_Normal, LogChannel_Atlas, "ReleaseAll");
    if (mTextureManager != nullptr)
        mTextureManager->FlushPending();
    if (mEffectManager != nullptr)
        mEffectManager->FlushPending();
    if (mVertexDescriptionManager != nullptr)
        mVertexDescriptionManager->FlushPending();
    LogPrintf(LogLevel_Normal, LogChannel_Atlas, "ReleaseAll Finished");
}

void Renderer::RegisterFrameCallback(void* context, FrameCallbackList::Callback function)
{
    mFrameCallbacks.Add(context, function);
}

ResourceHandle Renderer::CreateRenderTarget(const ResourceHandle* textures, int32_t count, const char* name)
{
    if (mRenderTargetManager == nullptr || name == nullptr || count < 0 || (count > 0 && textures == nullptr))
        return INVALID_RESOURCE_HANDLE;
    auto* target = new RenderTarget;
    target->mTextures.assign(textures, textures + count);
    return mRenderTargetManager->AddByName(target, name);
}

void Renderer::SetStencilOp(int32_t fail, int32_t depthFail, int32_t pass)
{
    mStencil.failOp = fail;
    mStencil.depthFailOp = depthFail;
    mStencil.passOp = pass;
    mStencil.dirty = true;
}

void Renderer::SetStencilFunc(int32_t function, uint32_t reference, uint32_t mask)
{
    mStencil.function = function;
    mStencil.reference = reference;
    mStencil.mask = mask;
    mStencil.dirty = true;
}
