#pragma once
// Where a ground layer's mask texture is fully opaque, read on the CPU from the mask's ".tex" file, so that the
// map can draw the tiles whose whole mask rectangle is opaque without reading the mask and get the same bytes:
// the effect multiplies by the mask's alpha and blends by it, and both are exact at an alpha of 1.
//
// Only what the GPU samples exactly as read here is taken: a version-1 file of one mip level in a four-byte
// format (RGBA8 or BGRA8, alpha in the fourth byte), sampled bilinearly with repeat wrapping. Any other file
// (compressed, with mips, a container, a reference record, short or damaged) gives a coverage that calls
// nothing opaque, so the map draws as it always did.

#include "mathlib/vector.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class GroundMaskCoverage
{
public:
    GroundMaskCoverage() = default;

    // The coverage of the file's bytes; empty for a file it does not read (see above).
    static GroundMaskCoverage FromTexFile(const void* bytes, size_t size);
    // The coverage of the file the file system finds under the name; empty when there is none.
    static GroundMaskCoverage FromFile(const char* name);

    bool IsEmpty() const { return mWidth == 0; }
    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }

    // Whether every texel a bilinear read at any point of the UV rectangle (corners in either order) can weigh
    // has an alpha of 255. The footprint reaches half a texel further than the reads need, so that a point the
    // rasteriser interpolates a rounding outside the rectangle is covered too. False when empty, and for a
    // rectangle that is not finite.
    bool IsOpaqueOver(const zarn::Vector2& uv1, const zarn::Vector2& uv2) const;

private:
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    // One byte a texel: 1 where its alpha is 255.
    std::vector<uint8_t> mOpaque;
};
