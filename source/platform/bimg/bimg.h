#pragma once
// Image containers in the shape of the image-library calls the engine makes: a DDS file (BC1, BC2, BC3 and,
// through the DX10 header, BC7; uncompressed BGRA8, RGBA8, RGB8, A8, R8; D24S8 through DX10) or a KTX 1.1
// file (the same block formats and ASTC 4x4) is parsed into its size, format, layers, cube faces, depth and
// mip chain. Every size, count and length in the file is checked against its bytes before anything is read
// or allocated: a container that claims more than it holds is refused, never read past its end.
//
// Formats are the GPU layer's. Pixel data in the GPU layer's order is, for each layer and each cube side
// within it, each mip from the largest, rows packed tight.

#include "platform/gfx/bgfx.h"

#include <cstdint>

namespace bimg
{

using TextureFormat = bgfx::TextureFormat;

struct ImageContainer
{
    // The owning form: the pixels in the GPU layer's order, freed by imageFree. The in-place form: null.
    void* m_data = nullptr;
    // Bytes of all pixels in the GPU layer's order.
    uint32_t m_size = 0;
    // Where the pixel payload starts in the parsed bytes (after the header and, for KTX, the key/value data).
    uint32_t m_offset = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_depth = 0;
    uint16_t m_numLayers = 0;
    uint8_t m_numMips = 0;
    bool m_cubeMap = false;
    bool m_ktx = false;
    TextureFormat::Enum m_format = TextureFormat::Unknown;
};

// One mip of one side as it lies in the parsed bytes.
struct ImageMip
{
    TextureFormat::Enum m_format = TextureFormat::Unknown;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_depth = 0;
    // Bytes of the mip with its rows packed tight.
    uint32_t m_size = 0;
    // Bytes of one row of pixels (of blocks, for block formats) and the number of such rows over all slices.
    uint32_t m_rowBytes = 0;
    uint32_t m_rows = 0;
    // Distance from one row to the next in the parsed bytes (KTX pads rows to 4 bytes).
    uint32_t m_pitch = 0;
    const uint8_t* m_data = nullptr;
};

// Checks the whole file and describes it without copying anything; false when it is no supported container
// or does not hold what its header describes.
bool imageParse(ImageContainer& out, const void* data, uint32_t size);
// The mip lod of side (layer x sides per layer + cube face) of a container parsed in place from the same bytes.
bool imageGetRawData(const ImageContainer& container, uint16_t side, uint8_t lod, const void* data, uint32_t size,
                     ImageMip& out);
// An owning container with the pixels copied into the GPU layer's order; null when imageParse refuses the bytes.
ImageContainer* imageParse(const void* data, uint32_t size);
void imageFree(ImageContainer* container);

} // namespace bimg
