#pragma once
#include <cstdint>

namespace zarn
{

// Textures, shader programs, uniforms and render targets are referred to by these ids across the engine.
using TextureID = uint32_t;
constexpr uint32_t INVALID_ID = 0xFFFFFFFFu;

} // namespace zarn
