#include "renderlib/reatlasser.h"

#include "renderlib/renderer.h"

int32_t Reatlasser::AddAnimTexture(Renderer* renderer, const void* bytes, uint32_t size, const char* name)
{
    if (renderer == nullptr)
        return -1;
    const int32_t handle = renderer->CreateTextureFromMemory(size, bytes, name);
    if (handle != -1)
        sAnimTextures.insert(handle);
    return handle;
}

void Reatlasser::RemoveAnimTexture(int32_t handle)
{
    auto found = sAnimTextures.find(handle);
    if (found != sAnimTextures.end())
        sAnimTextures.erase(found);
}
