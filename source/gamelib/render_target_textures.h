#pragma once
// The textures and targets of the game's frame buffers. A buffer texture is registered in the texture manager
// under its name without its GPU side, which is made when its render target is first drawn into: building
// buffers never depends on a running GPU layer, and a GPU that refuses them is reported at that first use.

#include "renderlib/texture_format.h"
#include "systemlib/resource_manager.h"

#include <cstdint>

class Renderer;

namespace zarn
{

// A render-target attachment of the size and format under the manager name; -1 without a texture manager.
ResourceHandle AddRenderTargetTexture(Renderer& renderer, const char* textureName, const char* managerName,
                                      int32_t width, int32_t height, TextureFormat format, TextureUsage usage);

} // namespace zarn
