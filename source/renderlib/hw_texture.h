#pragma once
// A renderer texture whose GPU side is an engine texture: created, updated and destroyed through the
// engine's texture registry, or loaded there from the bytes of a texture file.

#include "renderlib/texture_base.h"
#include "zarn/engine_ids.h"

class HWTexture : public TextureBase
{
public:
    HWTexture(Renderer* renderer, int32_t width, int32_t height, int32_t layerCount, TextureFormat format,
              TextureUsage usage, bool hasMips);
    // A render-target attachment: one layer, no mips.
    HWTexture(Renderer* renderer, int32_t width, int32_t height, TextureFormat format, TextureUsage usage);
    ~HWTexture() override;

    void Release() override;
    bool Create(const void* data, int32_t size) override;
    void Update(int32_t x, int32_t y, int32_t width, int32_t height, int32_t layer, int32_t mip, const void* data,
                int32_t size, int32_t pitch) override;

    // Has the engine load the file bytes under the name; the texture then takes the size the engine reports
    // and the code of its format. False when the bytes are no texture (the engine's DEFAULT texture, which
    // it hands out for them, counts only for a texture named "DEFAULT").
    static bool LoadFromMemory(HWTexture& texture, const void* bytes, int32_t size, const char* name);
    // Takes over one reference of an engine texture made elsewhere (a captured frame) in place of its own, so
    // that the texture's destruction gives it back; the description stays as constructed.
    void AdoptEngineTexture(int32_t textureId);

    // The engine texture; -1 while there is none.
    int32_t GetTextureId() const { return mTextureId; }

protected:
    int32_t mTextureId = -1;
};
