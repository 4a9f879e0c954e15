#pragma once
// Writers of texture files: DDS and KTX 1.1 containers, ".tex" files of every kind and reference records, for
// the asset tools and for the tests, benchmarks and fuzz seeds that feed the readers exact bytes. Everything
// is little-endian; a payload left empty is filled with a byte pattern of exactly the size the header
// describes.

#include "assets/byte_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zarnassets
{

// Bytes of a chain of mips of one layer (one cube side) for blocks of blockSize bytes covering blockDim x
// blockDim pixels (1 for plain pixels), rows packed tight.
uint64_t ChainBytes(uint32_t width, uint32_t height, uint32_t depth, uint32_t mips, uint32_t blockDim,
                    uint32_t blockSize);
// A recognisable fill: byte i is (i * 7 + seed) & 0xff.
std::string PatternBytes(uint64_t count, uint32_t seed = 0);

struct DdsLayout
{
    // Either a four-character code ("DXT1", "DXT5"; "DX10" adds the extended header with dxgiFormat) or,
    // when empty, the uncompressed pixel layout below.
    std::string fourCC = "DXT5";
    uint32_t dxgiFormat = 0;
    uint32_t pixelFlags = 0x40; // uncompressed: 0x40 RGB, 0x1 alpha pixels, 0x2 alpha only, 0x20000 luminance
    uint32_t bitCount = 32;
    uint32_t masks[4] = {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000}; // R, G, B, A
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t depth = 1; // above 1: a volume
    uint32_t mips = 1;
    uint32_t arraySize = 1; // written only with "DX10"
    bool cube = false;
    // Layout of the payload for the automatic fill: block dimension and bytes per block (or per pixel).
    uint32_t blockDim = 4;
    uint32_t blockSize = 16;
    std::string payload;       // empty: PatternBytes of the described size
    int64_t payloadAdjust = 0; // bytes added to (or cut from) the automatic payload
};
std::string DdsFile(const DdsLayout& layout);
// A BC3 ("DXT5") layout, or with a DXGI format the same sizes behind the extended header.
DdsLayout BlockLayout(uint32_t width, uint32_t height, uint32_t mips, uint32_t dxgiFormat = 0);
// One 4 x 4 BC3 block of a single opaque colour (RGB565 endpoints, every index 0).
std::string SolidBc3Block(uint16_t rgb565);
// One 4 x 4 BC7 block of a single colour (mode 6, every index 0); each channel decodes to its value with the
// lowest bit set (the endpoints share one set p-bit).
std::string SolidBc7Block(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// An uncompressed layout of bytesPerPixel-byte pixels described by flags, bit count and R, G, B, A masks.
DdsLayout PixelLayout(uint32_t flags, uint32_t bitCount, uint32_t r, uint32_t g, uint32_t b, uint32_t a,
                      uint32_t bytesPerPixel);

struct KtxLayout
{
    uint32_t glType = 0;
    uint32_t glTypeSize = 1;
    uint32_t glFormat = 0;
    uint32_t glInternalFormat = 0x93B0; // ASTC 4x4
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t depth = 0;
    uint32_t arrayElements = 0;
    uint32_t faces = 1;
    uint32_t mips = 1;
    std::string keyValueData; // written as is; its length goes into the header
    uint32_t blockDim = 4;
    uint32_t blockSize = 16;
    // Level payloads, largest first; missing levels get PatternBytes of the size KTX lays out (rows padded to
    // 4 bytes), each preceded by its image size.
    std::vector<std::string> levels;
    int64_t payloadAdjust = 0; // bytes added to (or cut from) the end of the file
};
std::string KtxFile(const KtxLayout& layout);

// A version-1 ".tex" file: header, then the pixel bytes as given.
std::string QtexVersion1(uint8_t formatCode, uint8_t numMips, uint16_t originalWidth, uint16_t originalHeight,
                         uint16_t savedWidth, uint16_t savedHeight, const std::string& pixels);
// A version-2 or 3 ".tex" file: the reported size, then the container.
std::string QtexContainer(uint8_t version, uint16_t width, uint16_t height, const std::string& container);

struct Region
{
    float values[8];
};
// A reference record; version 1 writes the first list only.
std::string PlaxRecord(uint8_t version, uint32_t width, uint32_t height, const std::string& referencedName,
                       const std::vector<std::vector<Region>>& lists);

} // namespace zarnassets
