#pragma once
// The geometry the frame's full-screen and ground passes draw: its vertex layout (a position, with or without
// one texture coordinate) and the quad over -1..1.

#include "systemlib/resource_manager.h"

class Renderer;

// A corner of a pass's quad: position and texture coordinate 0.
struct PassQuadVertex
{
    float x, y, z;
    float u, v;
};

namespace zarn
{

// The quad over -1..1 as two triangles, each corner as the pair of coordinates it spans.
inline constexpr float kPassQuadCorners[6][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, 1}, {1, -1}, {-1, -1}};

// A layout of a position (3 floats) and, with texCoord, texture coordinate 0 (2 floats), added to the
// vertex-description manager under the name; -1 without a manager.
ResourceHandle AddPassVertexDescription(Renderer& renderer, const char* name, bool texCoord);

} // namespace zarn
