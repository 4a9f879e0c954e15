#pragma once
// One corner of a batched interface quad, as the vertex description "BatcherVD" lays it out.

#include <cstdint>

// Position, both texture coordinates and the colour (bytes R, G, B, A in memory).
struct BatchVertex
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float u0 = 0.0f;
    float v0 = 0.0f;
    float u1 = 0.0f;
    float v1 = 0.0f;
    uint32_t colour = 0xFF000000u;
};
static_assert(sizeof(BatchVertex) == 32, "the vertex description \"BatcherVD\" is 32 bytes a vertex");
