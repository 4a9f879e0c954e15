#pragma once
// Giving back what a part of the frame holds of the renderer's managers: each call releases the handle when it
// is held (and the manager exists) and forgets it, so that a second call, or one on a handle never made, does
// nothing.

#include "systemlib/resource_manager.h"

class Renderer;

namespace zarn
{

void ReleaseTextureHandle(Renderer& renderer, ResourceHandle& handle);
void ReleaseRenderTargetHandle(Renderer& renderer, ResourceHandle& handle);
void ReleaseVertexDescriptionHandle(Renderer& renderer, ResourceHandle& handle);
void ReleaseVertexBufferHandle(Renderer& renderer, ResourceHandle& handle);
void ReleaseEffectHandle(Renderer& renderer, ResourceHandle& handle);

} // namespace zarn
