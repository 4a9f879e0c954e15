#pragma once
// The compiled-shader container: what createShader takes and the shader tool writes. Little-endian:
//   "ZSHD"  magic
//   u8      version (1)
//   u8      stage ('v' vertex, 'f' fragment)
//   u16     uniform count, then per uniform: u8 name length, name bytes, u8 UniformType, u16 element count
//   u16     buffer count, then per buffer:   u8 name length, name bytes, u8 stage
//   u32     source length, then the GLSL source (length 0 in the uniform-table-only form)
// Buffers are compute-read buffers (samplerBuffer) bound to a fixed stage. Uses only the C++ library, so the
// host tool builds it without the rest of the layer.

#include <cstdint>
#include <string>
#include <vector>

namespace zarn::gfx
{

enum class ShaderStage : uint8_t
{
    Vertex = 'v',
    Fragment = 'f',
};

struct ShaderUniform
{
    std::string name;
    uint8_t type = 0; // bgfx::UniformType
    uint16_t num = 1;
};

struct ShaderBuffer
{
    std::string name;
    uint8_t stage = 0;
};

struct ShaderContainer
{
    ShaderStage stage = ShaderStage::Vertex;
    std::vector<ShaderUniform> uniforms;
    std::vector<ShaderBuffer> buffers;
    std::string source;
};

constexpr uint8_t kShaderContainerVersion = 1;
constexpr uint32_t kMaxShaderSourceBytes = 1u << 24;

std::vector<uint8_t> WriteShaderContainer(const ShaderContainer& container);
// False with a reason for anything malformed, truncated or out of range.
bool ReadShaderContainer(const uint8_t* data, uint32_t size, ShaderContainer& out, std::string& error);

} // namespace zarn::gfx
