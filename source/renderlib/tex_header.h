#pragma once
// The header of a ".tex" file of version 2 or 3 as the renderer reads it: the size, format and mip count of
// its image container, and whether the file takes the block-compressed path.

#include "renderlib/texture_format.h"

#include <cstdint>

struct TexHeader
{
    int32_t width = 0;
    int32_t height = 0;
    TextureFormat format = TextureFormat::BC1;
    int32_t mipCount = 0;
    // Where the image container starts in the file.
    uint32_t containerOffset = 0;
};

// False for anything but a "QTEX" file of version 2 or 3 whose container is a supported image.
bool ReadTexHeader(const void* bytes, int32_t size, TexHeader& out);
// A file of format 2, 3 or 18 whose width and height are powers of two and which has two or more mips.
bool IsBlockCompressedTex(const void* bytes, int32_t size);
