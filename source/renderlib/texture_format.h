#pragma once
// The renderer's own texture format codes and usages, and their translation to the graphics layer's
// formats and creation flags, and back from the formats of loaded images.

#include "platform/gfx/bgfx.h"

#include <cstdint>

enum class TextureFormat : int32_t
{
    BC1 = 0,
    BC2 = 1,
    BC3 = 2,
    BC7 = 3,
    RGBA8 = 4,
    BGRA8 = 5, // colour render targets
    RGB8 = 6,
    LoadedBGRA8 = 7, // 8-bit BGRA as the loaders report it
    R16 = 8,
    A8 = 9,
    R8 = 10,
    ATC = 11,
    ATCE = 12,
    ATCI = 13,
    PTC14 = 14,
    PTC12 = 15,
    PTC14A = 16,
    PTC12A = 17,
    ASTC4x4 = 18,
    RG8 = 19,
    D24S8 = 20,
    None = 22, // unknown or unsupported
};

enum class TextureUsage : int32_t
{
    Default = 0,
    RenderTarget = 1,
    ReadBack = 2,
    BlitDestination = 3,
    ReadBackBlitDestination = 4,
};

// The flags word of a texture keeps its usage code in bits 18 to 21.
constexpr uint32_t kTextureUsageShift = 18;
constexpr uint32_t kTextureUsageMask = 0xfu << kTextureUsageShift;

constexpr uint32_t UsageToFlags(TextureUsage usage)
{
    return (static_cast<uint32_t>(usage) << kTextureUsageShift) & kTextureUsageMask;
}

constexpr TextureUsage UsageFromFlags(uint32_t flags)
{
    return static_cast<TextureUsage>((flags & kTextureUsageMask) >> kTextureUsageShift);
}

// The graphics layer's creation flags of a usage; none for codes outside the table.
uint64_t ToBgfxTextureFlags(TextureUsage usage);
// The format an engine texture of the code is created with; Unknown (after a failed assertion) for a code
// without one.
bgfx::TextureFormat::Enum ToBgfxFormat(TextureFormat format);
// The code of a format read from a ".tex" file's image container.
TextureFormat FromImageFormat(bgfx::TextureFormat::Enum format);
// The code of a format the engine decoded a file into.
TextureFormat FromBgfxFormat(bgfx::TextureFormat::Enum format);
