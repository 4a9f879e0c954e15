#pragma once
// Packs named pictures into one page and writes the atlas file that names their rectangles. The page is the
// smallest power-of-two square that holds them all; around each picture its edge pixels are repeated into
// the padding, so that filtering at a rectangle's border never picks up a neighbour.

#include "assets/image.h"

#include <string>
#include <vector>

namespace zarnassets
{

struct AtlasInput
{
    std::string name;
    Image image;
};

struct AtlasPlacement
{
    std::string name;
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct PackedAtlas
{
    Image page;
    // In the order of the inputs.
    std::vector<AtlasPlacement> placements;
};

// False with a reason for no inputs, an empty or doubly named picture, or pictures that do not fit a page of
// maxSide pixels.
bool PackAtlas(const std::vector<AtlasInput>& inputs, uint32_t padding, uint32_t maxSide, PackedAtlas& out,
               std::string& error);

// The atlas file: its texture, and one element per placement with u1, u2 the left and right edges and v1,
// v2 the bottom and top edges in texture coordinates (rows counted from the top), as the whole-image region
// lies (v1 = 1, v2 = 0).
std::string WriteAtlasXml(const PackedAtlas& atlas, const std::string& textureFileName);

} // namespace zarnassets
