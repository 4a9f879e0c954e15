#pragma once
// Two frames of a map's ground layers drawn as the Map component draws them, from the view given, with a
// screenshot asked of the second: what the map's pixel tests read back.

#include "gamelib/map_renderer.h"
#include "platform/gfx/bgfx.h"
#include "renderlib/renderer.h"
#include "util/string_hash.h"
#include "zarn/engine.h"
#include "zarn/views.h"

#include <vector>

namespace maptest
{

// The tile-scale constant's name hash, as the ground's vertex shader reads it.
constexpr uint32_t kTileScaleHash = 0x6EE44CC0u;

template <typename TRenderer>
void DrawGroundAndCapture(TRenderer& renderer, MapRenderer& map, const SceneRenderView& view,
                          const std::vector<ResourceHandle>& layers, uint16_t width, uint16_t height)
{
    for (int frame = 0; frame < 2; ++frame)
    {
        renderer.BeginFrame();
        zarn::SetViewRect(0, 0, width, height);
        renderer.SetColorWrite(true);
        renderer.SetCullMode(CullMode_None);
        renderer.SetBlendMode(BlendMode_Premultiplied);
        renderer.PushNamedShaderConstantMatrix(HashString("matrixpvw"), view.mViewProjection);
        const float scale[4] = {0.0625f, 0, 0, 0};
        renderer.PushNamedShaderConstant(kTileScaleHash, 4, scale);
        // Full tiles first, then the transitions over them.
        map.Draw(0, &renderer, zarn::Matrix4(), view, layers, INVALID_RESOURCE_HANDLE, true);
        map.Draw(0, &renderer, zarn::Matrix4(), view, layers, INVALID_RESOURCE_HANDLE, false);
        renderer.PopNamedShaderConstant(kTileScaleHash);
        renderer.PopNamedShaderConstant(HashString("matrixpvw"));
        if (frame == 1)
            bgfx::requestScreenShot(BGFX_INVALID_HANDLE, "map");
        renderer.EndFrame();
        zarninternal::Frame();
    }
}

} // namespace maptest
