/*
 * Hands out texture handles for builds, by name from the texture manager or from decoded bytes
 * through the re-atlasser, with INVALID_RESOURCE_HANDLE for input it turns down.
 */
#include "animlib/anim_textures.h"

#include "renderlib/dds_data.h"
#include "renderlib/reatlasser.h"
#include "renderlib/texture_manager.h"
#include "util/logger.h"

ResourceHandle ReferenceLoadedTexture(TextureManager* textures, const char* name)
{
    // The lookup comes first because Load on a name not yet loaded would go on to load it.
    if (textures == nullptr || name == nullptr || textures->FindHandle(name) == INVALID_RESOURCE_HANDLE)
        return INVALID_RESOURCE_HANDLE;
    // Loading a name that is loaded counts a reference and reads nothing.
    return textures->Load(name, false, false);
}

ResourceHandle AddAnimTextureFromFile(Renderer* renderer, const void* bytes, uint32_t size, const char* name)
{
    // The decoder takes a signed size: 2147483648 bytes would turn negative in the cast below.
    if (renderer == nullptr || bytes == nullptr || name == nullptr || size > uint32_t(INT32_MAX))
        return INVALID_RESOURCE_HANDLE;
    const std::unique_ptr<DDSData> image = DDSData::CreateFromTexFile(bytes, static_cast<int32_t>(size), 0);
    if (image == nullptr)
    {
        LogPrintf(LogLevel_Warning, LogChannel_Animation, "%s is no block-compressed texture and cannot be collated",
                  name);
        return INVALID_RESOURCE_HANDLE;
    }
    // The pointer is only lent, as the decoded image is freed on return.
    return Reatlasser::AddAnimTexture(renderer, image.get(), name);
}
