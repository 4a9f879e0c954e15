#pragma once
// The engine uniforms every effect may read without setting them: the eight texture samplers "SAMPLER0" to
// "SAMPLER7" and the game's uniforms with their default values. Made once at start-up, before any effect
// loads, and released once at shutdown. Main thread only.

#include "zarn/engine_ids.h"

#include <cstdint>

namespace DefaultUniforms
{

constexpr int32_t kSamplerCount = 8;

// Creates "SAMPLER0" to "SAMPLER7" and keeps their ids.
void InitSamplers();
// The sampler id of a stage 0 to 7; -1 for another stage or before InitSamplers.
int32_t GetSamplerUniform(int32_t stage);
// Binds the texture to the sampler of the stage for the next draw; stages above 7 are ignored.
void SetSamplerTexture(int32_t stage, int32_t textureId, uint32_t samplerFlags);

// A four-float uniform with its default; vec3 takes (x, y, z, 0).
void setUniformDefault(const char* name, const float values[4]);
void setUniformDefaultVec3(const char* name, const float values[3]);
// A sampler whose default is the texture at the stage.
void setSamplerDefault(const char* name, uint8_t stage, zarn::TextureID texture, uint32_t samplerFlags);
// The default-setting uniforms made so far.
int32_t GetDefaultUniformCount();

// Gives back the eight samplers and every default uniform; safe when nothing was made.
void ReleaseDefaultUniforms();

// The game's start-up set, in its order: the samplers, the game's uniforms with their defaults, the
// transparent black 16 x 16 texture "default" (apart from the engine's DEFAULT texture) and the eight sampler
// defaults showing it, clamped in u and v. Returns the texture, -1 when it could not be made (the samplers then
// show the engine's DEFAULT texture).
zarn::TextureID CreateGameDefaults();
// ReleaseDefaultUniforms, then the "default" texture.
void ReleaseGameDefaults();

} // namespace DefaultUniforms
