#pragma once
// Storage facts of each texture format: bits per pixel, block shape and size, depth and stencil bits.

#include "platform/gfx/bgfx.h"

namespace zarn::gfx
{

struct FormatInfo
{
    const char* name;
    uint8_t bitsPerPixel;
    uint8_t blockWidth;
    uint8_t blockHeight;
    uint8_t blockSize; // bytes per block
    uint8_t minBlocksX;
    uint8_t minBlocksY;
    uint8_t depthBits;
    uint8_t stencilBits;
};

const FormatInfo& GetFormatInfo(bgfx::TextureFormat::Enum format);
bool IsCompressedFormat(bgfx::TextureFormat::Enum format);
bool IsDepthFormat(bgfx::TextureFormat::Enum format);
// Bytes of one mip of one layer (one cube side), with the block rounding of the format.
uint64_t MipStorageSize(bgfx::TextureFormat::Enum format, uint32_t width, uint32_t height, uint32_t depth);
uint8_t MipCount(uint32_t width, uint32_t height, uint32_t depth);

} // namespace zarn::gfx
