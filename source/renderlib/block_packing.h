#pragma once
// Run-length packing of block-compressed data: blank (fully empty) blocks collapse to one run byte per 127
// of them, so the empty regions of an atlas take almost no memory. The packed form, little-endian: u32 block
// count, u32 run count R, R run bytes (bit 7 set: a run of literal blocks, clear: blank blocks; bits 0 to 6
// the length, 1 to 127), then the literal blocks in source order. Formats 2, 3 and 18 only (16-byte blocks,
// each with its own blank block).

#include "renderlib/texture_format.h"

#include <cstdint>
#include <memory>

struct BlockBuffer
{
    std::unique_ptr<uint8_t[]> data;
    uint32_t size = 0;
};

// The packed form of byteCount / 16 whole blocks (a trailing partial block is dropped); false for other
// formats.
bool PackBlocks(TextureFormat format, const uint8_t* data, uint32_t byteCount, BlockBuffer& out);
// The blocks of a packed form of packedSize bytes; false, with nothing allocated, for other formats and for a
// packed form whose runs do not add up to its block count or to its literal bytes.
bool UnpackBlocks(TextureFormat format, const uint8_t* packed, uint32_t packedSize, BlockBuffer& out);
