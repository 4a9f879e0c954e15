/*
 * Holds at most one engine texture reference, in mTextureId. Create, AdoptEngineTexture and
 * LoadFromMemory first give back the one held, so a failed attempt leaves the object without a
 * texture rather than with the old one. Sizes and offsets arrive as 32-bit values and are checked
 * or clamped before they are narrowed for the engine. Update does nothing until an id is held.
 */
#include "renderlib/hw_texture.h"

#include "zarn/textures.h"
#include "zarn_sys/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace
{

bool FitsTextureSize(int32_t width, int32_t height)
{
    // The engine calls take 16-bit sizes: without the upper bound a width of 65536 would be cast
    // to 0.
    return width > 0 && height > 0 && width <= UINT16_MAX && height <= UINT16_MAX;
}

bool IsDefaultName(const char* name)
{
    return name != nullptr && strcasecmp(name, "DEFAULT") == 0;
}

} // namespace

HWTexture::HWTexture(Renderer* renderer, int32_t width, int32_t height, int32_t layerCount, TextureFormat format,
                     TextureUsage usage, bool hasMips)
    : TextureBase(renderer, width, height, layerCount, format, usage, hasMips)
{
}

HWTexture::HWTexture(Renderer* renderer, int32_t width, int32_t height, TextureFormat format, TextureUsage usage)
    : TextureBase(renderer, width, height, 1, format, usage, false)
{
}

HWTexture::~HWTexture()
{
    // Derived parts are already gone here, so the qualified call spells out the version that a
    // destructor would run anyway.
    HWTexture::Release();
}

void HWTexture::Release()
{
    if (mTextureId == -1)
        return;
    zarn::DestroyTexture(static_cast<zarn::TextureID>(mTextureId));
    // Forgetting the id lets Release run again, as it does in the destructor, without giving the
    // reference back twice.
    mTextureId = -1;
}

void HWTexture::AdoptEngineTexture(int32_t textureId)
{
    // The old reference goes first, so the caller must bring a reference of its own even if the id
    // is the one already held. A negative id leaves the texture empty.
    Release();
    mTextureId = textureId < 0 ? -1 : textureId;
}

bool HWTexture::Create(const void* data, int32_t size)
{
    // A texture created again gives up the engine texture it had.
    Release();
    if (!FitsTextureSize(mWidth, mHeight))
        return false;
    const auto width = static_cast<uint16_t>(mWidth);
    const auto height = static_cast<uint16_t>(mHeight);
    zarn::TextureID id = zarn::INVALID_ID;
    // Depth-stencil textures become write-only render targets; data, layer count, mip flag and
    // usage play no part for them.
    if (mFormat == TextureFormat::D24S8)
    {
        id = zarn::CreateTexture(mName.c_str(), width, height, bgfx::TextureFormat::D24S8,
                                 BGFX_TEXTURE_RT | BGFX_TEXTURE_RT_WRITE_ONLY);
    }
    else
    {
        const auto layers = static_cast<uint16_t>(std::clamp(mLayerCount, 1, int32_t(UINT16_MAX)));
        const bgfx::TextureFormat::Enum format = ToBgfxFormat(mFormat);
        const uint64_t flags = ToBgfxTextureFlags(GetUsage());
        // Without initial data only the storage is made, which Update can fill later.
        if (size <= 0 || data == nullptr)
            id = zarn::CreateTexture(mName.c_str(), width, height, layers, mHasMips, format, flags);
        else
            id = zarn::CreateTexture(mName.c_str(), width, height, layers, mHasMips, format, flags, data,
                                     static_cast<uint32_t>(size));
    }
    mTextureId = id == zarn::INVALID_ID ? -1 : static_cast<int32_t>(id);
    return mTextureId != -1;
}

void HWTexture::Update(int32_t x, int32_t y, int32_t width, int32_t height, int32_t layer, int32_t mip,
                       const void* data, int32_t size, int32_t pitch)
{
    // An argument out of range drops the whole update silently. The mip is cast to 8 bits, so its
    // limit is 255.
    if (mTextureId == -1 || data == nullptr || size <= 0 || x < 0 || y < 0 || x > UINT16_MAX || y > UINT16_MAX ||
        !FitsTextureSize(width, height) || layer < 0 || layer > UINT16_MAX || mip < 0 || mip > UINT8_MAX)
        return;
    // bgfx::copy takes its own copy of the bytes, so the caller may free data once this returns.
    zarn::UpdateTexture(static_cast<zarn::TextureID>(mTextureId), static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                        static_cast<uint16_t>(width), static_cast<uint16_t>(height), static_cast<uint16_t>(layer),
                        static_cast<uint8_t>(mip), bgfx::copy(data, static_cast<uint32_t>(size)),
                        static_cast<uint16_t>(std::clamp(pitch, 0, int32_t(UINT16_MAX))));
}

bool HWTexture::LoadFromMemory(HWTexture& texture, const void* bytes, int32_t size, const char* name)
{
    texture.Release();
    if (bytes == nullptr || size <= 0)
        return false;
    std::unique_ptr<zarn::MemoryStream> stream = zarn::MemoryStream::CreateCopy(bytes, static_cast<size_t>(size));
    const zarn::TextureID id = zarn::LoadTexture(*stream, name);
    // The engine hands out its DEFAULT texture for bytes that are no texture; that is a failure here, with the
    // reference it came with given back.
    if (id == zarn::sDefaultTextureID && !IsDefaultName(name))
    {
        zarn::DestroyTexture(id);
        return false;
    }
    if (id == zarn::INVALID_ID)
        return false;
    // Only the id, size and format are set from the engine here; layer count, mip flag and usage
    // are left alone.
    texture.mTextureId = static_cast<int32_t>(id);
    int32_t width = 0;
    int32_t height = 0;
    zarn::GetTextureSize(id, width, height);
    texture.SetSize(width, height);
    texture.mFormat = FromBgfxFormat(zarn::GetTextureFormat(id));
    return true;
}
