#pragma once
// The uniforms and samplers every effect may read without setting them, and the blank texture the samplers
// show by default. Created by the init callback once the engine runs, released by the shutdown callback.

#include <cstdint>

namespace RendererDefaults
{

// The default uniforms and the eight default samplers "SAMPLER0" to "SAMPLER7".
void Create();
// Gives back everything Create made; safe when it never ran.
void Release();
// The blank 16 x 16 texture; -1 while none exists.
int32_t GetDefaultTexture();

} // namespace RendererDefaults
