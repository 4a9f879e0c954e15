/*
 * Stateless switch tables turn the renderer's texture codes into bgfx creation flags and formats,
 * and bgfx formats back into codes. The way back is narrower than the way out, and the two reverse
 * tables accept different sets. A format without a code fails an assertion and still returns a
 * value, Unknown or None, so callers go on with that.
 */
#include "renderlib/texture_format.h"

#include "util/logger.h"

uint64_t ToBgfxTextureFlags(TextureUsage usage)
{
    switch (usage)
    {
    case TextureUsage::RenderTarget:
        return BGFX_TEXTURE_RT;
    case TextureUsage::ReadBack:
        return BGFX_TEXTURE_READ_BACK;
    case TextureUsage::BlitDestination:
        return BGFX_TEXTURE_BLIT_DST;
    case TextureUsage::ReadBackBlitDestination:
        // The two bgfx flags are separate bits, so one texture can be both the target of a blit
        // and read by the CPU.
        return BGFX_TEXTURE_READ_BACK | BGFX_TEXTURE_BLIT_DST;
    default:
        // The usage field in a texture's flags word is four bits wide, so codes 5 to 15 can also
        // come out of it; they end here with Default.
        return BGFX_TEXTURE_NONE;
    }
}

bgfx::TextureFormat::Enum ToBgfxFormat(TextureFormat format)
{
    using F = bgfx::TextureFormat;
    switch (format)
    {
    case TextureFormat::BC1:
        return F::BC1;
    case TextureFormat::BC2:
        return F::BC2;
    case TextureFormat::BC3:
        return F::BC3;
    case TextureFormat::BC7:
        return F::BC7;
    case TextureFormat::RGBA8:
        return F::RGBA8;
    // Both loaders report 8-bit BGRA as code 7; it is created as what it is.
    case TextureFormat::BGRA8:
    case TextureFormat::LoadedBGRA8:
        return F::BGRA8;
    case TextureFormat::RGB8:
        return F::RGB8;
    case TextureFormat::R16:
        return F::R16;
    case TextureFormat::A8:
        return F::A8;
    case TextureFormat::R8:
        return F::R8;
    case TextureFormat::ATC:
        return F::ATC;
    case TextureFormat::ATCE:
        return F::ATCE;
    case TextureFormat::ATCI:
        return F::ATCI;
    case TextureFormat::PTC14:
        return F::PTC14;
    case TextureFormat::PTC12:
        return F::PTC12;
    case TextureFormat::PTC14A:
        return F::PTC14A;
    case TextureFormat::PTC12A:
        return F::PTC12A;
    case TextureFormat::ASTC4x4:
        return F::ASTC4x4;
    case TextureFormat::RG8:
        return F::RG8;
    case TextureFormat::D24S8:
        return F::D24S8;
    // None (22) has no case of its own, so the result of a failed reverse lookup ends here too.
    default:
        ZARN_ASSERT(false);
        return F::Unknown;
    }
}

TextureFormat FromImageFormat(bgfx::TextureFormat::Enum format)
{
    using F = bgfx::TextureFormat;
    switch (format)
    {
    case F::BC1:
        return TextureFormat::BC1;
    case F::BC2:
        return TextureFormat::BC2;
    case F::BC3:
        return TextureFormat::BC3;
    case F::BC7:
        return TextureFormat::BC7;
    case F::ASTC4x4:
        return TextureFormat::ASTC4x4;
    case F::A8:
        return TextureFormat::A8;
    case F::R8:
        return TextureFormat::R8;
    // The way back does not restore every code: BGRA8 (5) is created as F::BGRA8, which comes back
    // as LoadedBGRA8 (7). Both map to the same bgfx format again.
    case F::BGRA8:
        return TextureFormat::LoadedBGRA8;
    case F::D24S8:
        return TextureFormat::D24S8;
    default:
        ZARN_ASSERT(false);
        return TextureFormat::None;
    }
}

// Unlike FromImageFormat, this table takes RGB8 but has no case for BC2, A8, R8 or D24S8.
TextureFormat FromBgfxFormat(bgfx::TextureFormat::Enum format)
{
    using F = bgfx::TextureFormat;
    switch (format)
    {
    case F::BC1:
        return TextureFormat::BC1;
    case F::BC3:
        return TextureFormat::BC3;
    case F::BC7:
        return TextureFormat::BC7;
    case F::ASTC4x4:
        return TextureFormat::ASTC4x4;
    case F::RGB8:
        return TextureFormat::RGB8;
    case F::BGRA8:
        return TextureFormat::LoadedBGRA8;
    default:
        ZARN_ASSERT(false);
        return TextureFormat::None;
    }
}
