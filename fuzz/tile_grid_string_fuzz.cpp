// Tile grid strings from arbitrary text: a text is either refused or loaded, and the grid always writes a
// string it reads back to the same tiles. The grid's size comes from the first two bytes so that short and long
// texts meet small and odd grids.

#include "game/render/tile_grid.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size < 2)
        return 0;
    TileGrid grid(input[0] % 40, input[1] % 40);
    const std::string text(reinterpret_cast<const char*>(input + 2), size - 2);
    grid.SetFromString(text);
    const std::string written = grid.GetStringEncode();
    TileGrid copy(grid.GetWidth(), grid.GetHeight());
    copy.SetFromString(written);
    for (int32_t y = 0; y < grid.GetHeight(); ++y)
        for (int32_t x = 0; x < grid.GetWidth(); ++x)
            if (copy.GetTile(x, y)->mType != grid.GetTile(x, y)->mType ||
                copy.GetTile(x, y)->mFlags != grid.GetTile(x, y)->mFlags)
                __builtin_trap();
    return 0;
}
