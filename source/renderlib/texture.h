#pragma once
// The texture the renderer draws with: owned by the texture manager (or by render-target code for its
// attachments); destroying it destroys its engine texture.

#include "renderlib/hw_texture.h"

class Texture final : public HWTexture
{
public:
    // A loaded or created texture; loaders pass usage 0 and mips on.
    Texture(Renderer* renderer, int32_t width, int32_t height, int32_t layerCount, TextureFormat format,
            TextureUsage usage, bool hasMips)
        : HWTexture(renderer, width, height, layerCount, format, usage, hasMips)
    {
    }
    // A render-target attachment.
    Texture(Renderer* renderer, int32_t width, int32_t height, TextureFormat format, TextureUsage usage)
        : HWTexture(renderer, width, height, format, usage)
    {
    }
    // A named placeholder: no size, no format, no renderer and no engine texture until bytes are loaded into it.
    explicit Texture(const char* name) : HWTexture(nullptr, 0, 0, 1, TextureFormat::None, TextureUsage::Default, false)
    {
        SetName(name);
    }
};
