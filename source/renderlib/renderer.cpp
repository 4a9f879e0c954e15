/*
 * Owns one manager per kind of GPU resource and gives out handles to what is created through them.
 * The off-main-thread initialisers build the managers in CreateManagers, all on the shared
 * mFrameCallbacks list, and Shutdown takes them down in reverse. Buffers are registered with their
 * manager first and filled afterwards, while a texture made from memory is loaded first and
 * registered only on success. As long as the manager concerned does not exist, a create call
 * answers INVALID_RESOURCE_HANDLE.
 */
#include "renderlib/renderer.h"

#include "mathlib/matrix4.h"
#include "platform/gfx/bgfx.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/effect_manager.h"
#include "renderlib/reatlasser.h"
#include "renderlib/render_target_manager.h"
#include "renderlib/shader_constant_set.h"
#include "renderlib/texture_manager.h"
#include "renderlib/vertex_description.h"
#include "util/logger.h"

#include <cstdio>

namespace
{

// Takes the pointer by reference so that it ends up null: a second Shutdown, such as the
// destructor's after an explicit one, then finds nothing to do.
template <typename TManager> void ShutDownAndDelete(TManager*& manager)
{
    if (manager == nullptr)
        return;
    manager->Shutdown();
    delete manager;
    manager = nullptr;
}

// Leaves an existing manager alone, so initialising twice keeps the resources and handles already
// given out. Further arguments go to the constructor behind the callback list, as the effect
// manager's renderer does.
template <typename TManager, typename... TMore>
void CreateIfMissing(TManager*& manager, FrameCallbackList* callbacks, TMore... more)
{
    if (manager == nullptr)
        manager = new TManager(callbacks, more...);
}

} // namespace

Renderer::Renderer()
{
    // Gives the state defined values before any manager exists; CreateManagers resets it once more
    // when it is done.
    ResetRenderStateCommon();
    // The GPU layer is up by now in the program; tests may make a renderer without it.
    if (const bgfx::Caps* caps = bgfx::getCaps())
    {
        mOpenGLES = caps->rendererType == bgfx::RendererType::OpenGLES;
        // Projections are built for the depth range the back end clips to.
        zarn::SetHomogeneousDepth(caps->homogeneousDepth);
    }
}

Renderer::~Renderer()
{
    // An owner that forgot Shutdown must not leave managers registered with a list that is going away.
    Shutdown();
}

// Only logs and succeeds; the managers come from one of the off-main-thread initialisers, so
// nothing can be created after this call alone.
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

// Without a texture manager CreateTextureFromMemory refuses every call, and CreateRenderTarget
// still registers its targets but skips their engine side. The clear colour is set after
// CreateManagers because that ends with a reset of the render state.
bool Renderer::InitializeOffMainThreadWithoutTextures()
{
    CreateManagers(false);
    MutableRenderState().mClearColor = 0;
    return true;
}

void Renderer::CreateManagers(bool withTextures)
{
    // Each manager adds its end-of-frame callback when made, so this order is also the order of the callbacks.
    if (withTextures && mTextureManager == nullptr)
        mTextureManager = new TextureManager(this, &mFrameCallbacks);
    CreateIfMissing(mVertexBufferManager, &mFrameCallbacks);
    CreateIfMissing(mIndexBufferManager, &mFrameCallbacks);
    CreateIfMissing(mComputeBufferManager, &mFrameCallbacks);
    CreateIfMissing(mVertexDescriptionManager, &mFrameCallbacks);
    CreateIfMissing(mEffectManager, &mFrameCallbacks, this);
    CreateIfMissing(mRenderTargetManager, &mFrameCallbacks);
    if (mShaderConstants == nullptr)
        mShaderConstants = new ShaderConstantSet();
    ResetRenderStateCommon();
}

void Renderer::RegisterFrameCallback(void* context, FrameCallbackList::Callback function)
{
    mFrameCallbacks.Add(context, function);
}

// The exact reverse of the order in CreateManagers. Render targets go before the textures because
// they hold no reference to their attachments, which have to outlive them. The create calls refuse
// again from here on, until the managers are made anew.
void Renderer::Shutdown()
{
    delete mShaderConstants;
    mShaderConstants = nullptr;
    ShutDownAndDelete(mRenderTargetManager);
    ShutDownAndDelete(mEffectManager);
    ShutDownAndDelete(mVertexDescriptionManager);
    ShutDownAndDelete(mComputeBufferManager);
    ShutDownAndDelete(mIndexBufferManager);
    ShutDownAndDelete(mVertexBufferManager);
    ShutDownAndDelete(mTextureManager);
}

// Flushes pending work but keeps the managers, so handles can still be created afterwards. The
// null checks let it run before initialisation, after Shutdown, or in a renderer made without
// textures.
void Renderer::ReleaseAll()
{
    LogPrintf(LogLevel_Normal, LogChannel_Atlas, "ReleaseAll");
    if (mTextureManager != nullptr)
        mTextureManager->FlushPending();
    if (mEffectManager != nullptr)
        mEffectManager->FlushPending();
    if (mIndexBufferManager != nullptr)
        mIndexBufferManager->FlushPending();
    if (mVertexBufferManager != nullptr)
        mVertexBufferManager->FlushPending();
    if (mVertexDescriptionManager != nullptr)
        mVertexDescriptionManager->FlushPending();
    LogPrintf(LogLevel_Normal, LogChannel_Atlas, "ReleaseAll Finished");
}

ResourceHandle Renderer::CreateVertexBuffer(int32_t usage, uint32_t count, uint32_t stride, const void* data,
                                            const char* name, ResourceHandle vertexDescription,
                                            BufferReleaseFunction releaseFunction)
{
    // A release function belongs to CreateVertexBufferByReference, which hands it on to the
    // buffer. Here it is reported and asserted against, and it is not passed any further.
    if (releaseFunction != nullptr)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "A release function was passed");
        ZARN_ASSERT(false);
    }
    // Null data also means a null fill, so the buffer is set up without contents. The cast only
    // fits the pointer to the untyped context parameter that all fills share.
    return CreateVertexBufferInPlace(usage, count, stride, data != nullptr ? &HWBuffer::CopyFill : nullptr,
                                     const_cast<void*>(data), name, vertexDescription);
}

ResourceHandle Renderer::CreateVertexBufferInPlace(int32_t usage, uint32_t count, uint32_t stride, HWBufferFill fill,
                                                   void* context, const char* name, ResourceHandle vertexDescription)
{
    // On this early return the fill has not run and the context is untouched.
    if (mVertexBufferManager == nullptr)
        return INVALID_RESOURCE_HANDLE;
    // The manager owns the buffer from here; nothing else on this thread can release it before it is filled.
    auto* buffer = new VertexBuffer(usage, count, stride, vertexDescription);
    const ResourceHandle handle = mVertexBufferManager->InsertNamed(buffer, name);
    buffer->InitializeInPlace(fill, context, VertexDescriptionOf(vertexDescription), name);
    return handle;
}

ResourceHandle Renderer::CreateVertexBufferByReference(int32_t usage, uint32_t count, uint32_t stride, const void* data,
                                                       BufferReleaseFunction release, void* userData, const char* name,
                                                       ResourceHandle vertexDescription)
{
    if (mVertexBufferManager == nullptr)
    {
        // The caller gives up the data with the call, whether or not a buffer comes of it. With no
        // buffer to hold it, the release runs right here, before the function returns, so the
        // caller must not free the data again after an invalid handle.
        if (release != nullptr)
            release(const_cast<void*>(data), userData);
        return INVALID_RESOURCE_HANDLE;
    }
    auto* buffer = new VertexBuffer(usage, count, stride, vertexDescription);
    const ResourceHandle handle = mVertexBufferManager->InsertNamed(buffer, name);
    buffer->InitializeByReference(data, release, userData, VertexDescriptionOf(vertexDescription), name);
    return handle;
}

// Lends the manager's own pointer, which the caller must not delete; null while there is no
// description manager.
const VertexDescription* Renderer::VertexDescriptionOf(ResourceHandle handle) const
{
    return mVertexDescriptionManager != nullptr ? mVertexDescriptionManager->GetResource(handle) : nullptr;
}

ResourceHandle Renderer::CreateIndexBuffer(int32_t usage, uint32_t count, uint32_t stride, const void* data,
                                           const char* name)
{
    if (mIndexBufferManager == nullptr)
        return INVALID_RESOURCE_HANDLE;
    auto* buffer = new IndexBuffer(usage, count, stride);
    const ResourceHandle handle = mIndexBufferManager->InsertNamed(buffer, name);
    buffer->Initialize(data, nullptr, name, nullptr);
    return handle;
}

// Compute buffers are VertexBuffer objects without a vertex description, kept in a manager of
// their own. Their handles have to be looked up in mComputeBufferManager, not among the vertex
// buffers.
ResourceHandle Renderer::CreateComputeBuffer(int32_t usage, uint32_t count, uint32_t stride, const void* data,
                                             const char* name)
{
    if (mComputeBufferManager == nullptr)
        return INVALID_RESOURCE_HANDLE;
    auto* buffer = new VertexBuffer(usage, count, stride);
    const ResourceHandle handle = mComputeBufferManager->InsertNamed(buffer, name);
    buffer->Initialize(data, nullptr, name, nullptr);
    return handle;
}

ResourceHandle Renderer::CreateComputeBufferFromBlock(int32_t usage, uint32_t count, uint32_t stride,
                                                      BufferBlock& block, const char* name)
{
    // Returns before the block is touched, so the caller still holds it unchanged.
    if (mComputeBufferManager == nullptr)
        return INVALID_RESOURCE_HANDLE;
    auto* buffer = new VertexBuffer(usage, count, stride);
    const ResourceHandle handle = mComputeBufferManager->InsertNamed(buffer, name);
    buffer->InitializeFromBlock(block, nullptr, name);
    return handle;
}

ResourceHandle Renderer::CreateRenderTarget(const ResourceHandle* textures, int32_t count, const char* name,
                                            bool frameOnly)
{
    // The name is required because targets are shared by it. A target without attachments is
    // allowed: count 0 with null textures passes, count 2 with null textures is refused.
    if (mRenderTargetManager == nullptr || name == nullptr || count < 0 || (count > 0 && textures == nullptr))
        return INVALID_RESOURCE_HANDLE;
    // A known name wins over the arguments: the second call gets the first target even if it lists
    // other textures or another frameOnly. Each such call adds a reference, so each needs its own
    // release.
    const ResourceHandle existing = mRenderTargetManager->FindHandle(name);
    if (existing != INVALID_RESOURCE_HANDLE)
        // Counts the reference and builds nothing.
        return mRenderTargetManager->AddByName(nullptr, name);
    auto* target = new RenderTarget(textures, count, frameOnly);
    const ResourceHandle handle = mRenderTargetManager->AddByName(target, name);
    // A target the engine cannot make keeps its handle and id -1; it is never pushed to the engine.
    if (handle != INVALID_RESOURCE_HANDLE && mTextureManager != nullptr)
        target->Create(*mTextureManager, textures, count, name);
    return handle;
}

void Renderer::ReleaseReatlasTextures()
{
    // The pages are static to the re-atlasser and are given back through this renderer's texture
    // manager, so this has to come before Shutdown deletes that manager.
    Reatlasser::ReleaseCollatedPages(mTextureManager);
}

ResourceHandle Renderer::CreateTextureFromMemory(uint32_t size, const void* bytes, const char* name)
{
    if (mTextureManager == nullptr || name == nullptr)
        return INVALID_RESOURCE_HANDLE;
    auto* texture = new Texture(name);
    // Null bytes skip the loading and register a texture that has only its name.
    if (bytes != nullptr && !HWTexture::LoadFromMemory(*texture, bytes, static_cast<int32_t>(size), name))
    {
        // The manager has not taken the texture yet, so it is still ours to delete.
        delete texture;
        return INVALID_RESOURCE_HANDLE;
    }
    return mTextureManager->AddByName(texture, name);
}

bool Renderer::InitializeTexture(Texture* texture, uint32_t size, const void* data)
{
    if (texture == nullptr)
        return false;
    // The size in the report below is the texture's own, not the byte count passed in.
    if (texture->Create(data, static_cast<int32_t>(size)))
        return true;
    char text[256];
    std::snprintf(text, sizeof(text),
                  "Renderer::InitializeTexture failed while attempting to initialize a %ux%u texture",
                  unsigned(texture->GetWidth()), unsigned(texture->GetHeight()));
    ReportError("Graphics Error", text);
    return false;
}

void Renderer::ReinitializeTexture(Texture* texture, uint32_t size, const void* data)
{
    if (texture == nullptr)
        return;
    // Drops the old GPU side but keeps the Texture object, so pointers to it stay valid across the
    // change.
    texture->Release();
    // Size and data count only together: 4096 bytes with null data, or data with size 0, both
    // become Create(nullptr, 0).
    const bool empty = size == 0 || data == nullptr;
    texture->Create(empty ? nullptr : data, empty ? 0 : static_cast<int32_t>(size));
}

void Renderer::InitializeEffect(Effect* effect)
{
    if (effect != nullptr)
        effect->Load();
}
