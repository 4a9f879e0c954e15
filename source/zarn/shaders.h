#pragma once
// Shader programs and uniforms by integer id. A program is made from a compiled vertex and fragment shader
// read from the folder of the running renderer; its uniforms are found in the shaders and registered by
// name. A uniform's default (a value, or a texture for a sampler) is applied at every draw of a program that
// uses it unless the draw sets its own. Init thread only.
//
// A program is known by the shader files it is made of (with the renderer's folder and the variants): two
// effects of one name in different folders name different files and never share a program. A uniform is
// known by its whole name, letter case included.

#include "platform/gfx/bgfx.h"
#include "zarn/engine_ids.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zarn
{

// The program id, or -1 when its shaders are missing, invalid or do not link. Loading the same files again
// adds a reference and opens nothing; the files keep their id for the whole run.
uint32_t LoadShader(const char* name, const char* vertexShader, const char* fragmentShader,
                    const char* const* variants = nullptr, int32_t variantCount = 0);
void DestroyShader(uint32_t programId);
const std::vector<uint32_t>& GetShaderUniforms(uint32_t programId);

// One new reference; a name keeps its id for the whole run.
uint32_t CreateUniform(const char* name, bgfx::UniformType::Enum type, uint16_t count);
void DestroyUniform(uint32_t uniformId);
bool IsValidUniform(uint32_t uniformId);
// bgfx's handle of the uniform; invalid when the id is not registered or bgfx made none.
bgfx::UniformHandle GetBgfxUniformHandle(uint32_t uniformId);
void SetUniformDefaultValue(uint32_t uniformId, const float* values, uint32_t count);
void SetSamplerDefaultTexture(uint32_t uniformId, uint8_t stage, TextureID texture, uint32_t flags);
// The value for the next draw only; bgfx takes as many elements as the uniform was declared with.
void SetUniform(uint32_t uniformId, const void* values);
// Binds the texture for the next draw only.
void SetTexture(uint8_t stage, uint32_t samplerUniformId, TextureID texture, uint32_t samplerFlags);

} // namespace zarn

namespace zarninternal
{

// "shaders/<renderer folder>/<name>[_<variant>...].bin".
std::string GetShaderPath(const char* shaderName, const char* const* variants, int32_t variantCount);
// The bgfx program of a registered program id; false when the id is not registered.
bool FindProgram(uint32_t programId, bgfx::ProgramHandle& program);
// Gives bgfx the defaults of the program's uniforms that this draw has not set.
void ApplyUniformDefaults(uint32_t programId);
// Changes whenever a uniform is made or destroyed (not when one only gains or loses a reference), so that what
// a caller has read about uniform ids stays good while it is unchanged.
uint32_t GetUniformRegistrySerial();
// After a draw that does not keep its state, every uniform takes its default again. Only the uniforms given
// to bgfx since the last clear are visited, so the cost follows the draw, not the number registered.
void ClearUniformsUsed();

} // namespace zarninternal
