/*
 * Gives renderer resources back to the manager that hands out their kind. Each public function
 * only picks the manager from the renderer, and one shared template does the release and the
 * reset.
 */
#include "gamelib/render_handles.h"

#include "renderlib/buffer_managers.h"
#include "renderlib/effect_manager.h"
#include "renderlib/render_target_manager.h"
#include "renderlib/renderer.h"
#include "renderlib/texture_manager.h"
#include "renderlib/vertex_description.h"

namespace zarn
{

namespace
{

// A template, so that the same steps work for each manager type that has a Release taking a
// handle.
template <class Manager> void ReleaseHandle(Manager* manager, ResourceHandle& handle)
{
    if (handle != INVALID_RESOURCE_HANDLE && manager != nullptr)
        manager->Release(handle);
    // Reset even when there was no manager to release to, so the caller's variable does not keep a
    // stale handle.
    handle = INVALID_RESOURCE_HANDLE;
}

} // namespace

void ReleaseTextureHandle(Renderer& renderer, ResourceHandle& handle)
{
    ReleaseHandle(renderer.GetTextureManager(), handle);
}

void ReleaseRenderTargetHandle(Renderer& renderer, ResourceHandle& handle)
{
    ReleaseHandle(renderer.GetRenderTargetManager(), handle);
}

void ReleaseVertexDescriptionHandle(Renderer& renderer, ResourceHandle& handle)
{
    ReleaseHandle(renderer.GetVertexDescriptionManager(), handle);
}

void ReleaseVertexBufferHandle(Renderer& renderer, ResourceHandle& handle)
{
    ReleaseHandle(renderer.GetVertexBufferManager(), handle);
}

void ReleaseEffectHandle(Renderer& renderer, ResourceHandle& handle)
{
    ReleaseHandle(renderer.GetEffectManager(), handle);
}

} // namespace zarn
