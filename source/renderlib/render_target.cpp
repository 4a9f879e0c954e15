#include "renderlib/render_target.h"

RenderTarget::RenderTarget(const ResourceHandle* textures, int32_t count)
{
    for (int32_t i = 0; i < 2 && i < count && textures != nullptr; ++i)
        mTextures[i] = textures[i];
}

RenderTarget::~RenderTarget() = default;
