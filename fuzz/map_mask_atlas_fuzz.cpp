// Mask atlases of map layers from arbitrary text: whatever the names, every variant list stays within the 48
// variants, and a layer built from the atlas over a small mixed grid makes whole quads of both styles.

#include "game/render/map_layer_render_data.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(input), size);
    TileGrid grid(18, 3);
    for (int32_t y = 0; y < grid.GetHeight(); ++y)
        for (int32_t x = 0; x < grid.GetWidth(); ++x)
            grid.GetTile(x, y)->mType = uint8_t((x * 7 + y * 3) % 4);
    // Made once: without a renderer their textures are reported missing, which need not be seen every run.
    static MapLayerRenderData blob(nullptr, nullptr, 1, SampleStyle_Blob, "fuzz.xml", "mask.tex", "noise.tex",
                                   MapLayerColor{});
    static MapLayerRenderData corner(nullptr, nullptr, 1, SampleStyle_Corner, "fuzz.xml", "mask.tex", "noise.tex",
                                     MapLayerColor{});
    for (MapLayerRenderData* layerPointer : {&blob, &corner})
    {
        MapLayerRenderData& layer = *layerPointer;
        layer.LoadElements(text.c_str());
        if (layer.GetFreeIndex() > uint32_t(MapLayerRenderData::kVariantCount))
            __builtin_trap();
        for (int32_t v = int32_t(layer.GetFreeIndex()); v < MapLayerRenderData::kVariantCount; ++v)
            if (!layer.GetElements(v).empty())
                __builtin_trap();
        std::vector<MapVertex> opaque, alpha;
        zarn::AABB bounds;
        const TilePriorities priorities = {{0, 2}, {1, 3}, {2, 4}};
        for (int32_t cx = 0; cx < 2; ++cx)
        {
            layer.BuildChunkVertices(grid, &priorities, cx, 0, opaque, alpha, bounds);
            if (opaque.size() % 6 != 0 || alpha.size() % 6 != 0 ||
                opaque.size() > size_t(MapLayerRenderData::kChunkVertices) ||
                alpha.size() > size_t(MapLayerRenderData::kChunkVertices))
                __builtin_trap();
        }
    }
    return 0;
}
