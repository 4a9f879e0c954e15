/*
 * Creates a texture object, names it and registers it with the renderer's texture manager,
 * returning the manager's handle.
 */
#include "gamelib/render_target_textures.h"

#include "renderlib/renderer.h"
#include "renderlib/texture.h"
#include "renderlib/texture_manager.h"

namespace zarn
{

ResourceHandle AddRenderTargetTexture(Renderer& renderer, const char* textureName, const char* managerName,
                                      int32_t width, int32_t height, TextureFormat format, TextureUsage usage)
{
    TextureManager* textures = renderer.GetTextureManager();
    // Checked before the texture is allocated, so nothing is created that could not be registered.
    if (textures == nullptr)
        return INVALID_RESOURCE_HANDLE;
    auto* texture = new Texture(&renderer, width, height, format, usage);
    texture->SetName(textureName);
    return textures->AddByName(texture, managerName);
}

} // namespace zarn
