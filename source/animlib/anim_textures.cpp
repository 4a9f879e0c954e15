#include "animlib/anim_textures.h"

#include "renderlib/texture_manager.h"

ResourceHandle ReferenceLoadedTexture(TextureManager* textures, const char* name)
{
    if (textures == nullptr || name == nullptr || textures->FindHandle(name) == INVALID_RESOURCE_HANDLE)
        return INVALID_RESOURCE_HANDLE;
    // Loading a name that is loaded counts a reference and reads nothing.
    return textures->Load(name, false, false);
}
