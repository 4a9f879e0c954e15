#pragma once
// Helpers of the engine's render tests: compiled shader files written into a test's data folder, and counts
// of captured log lines.

#include "platform/gfx/bgfx.h"
#include "platform/gfx/shader_container.h"
#include "support/test_support.h"
#include "zarn/textures.h"

#include <memory>

#include <string>
#include <vector>

namespace rendertest
{

struct UniformDecl
{
    const char* name;
    bgfx::UniformType::Enum type;
    uint16_t num = 1;
};

// "shaders/dx11/<name>.bin": the uniform table alone, which is what the recording back end reads.
inline void WriteShader(const zarntest::TempDir& data, const std::string& name, zarn::gfx::ShaderStage stage,
                        const std::vector<UniformDecl>& uniforms)
{
    zarn::gfx::ShaderContainer container;
    container.stage = stage;
    for (const UniformDecl& uniform : uniforms)
        container.uniforms.push_back({uniform.name, static_cast<uint8_t>(uniform.type), uniform.num});
    const std::vector<uint8_t> bytes = zarn::gfx::WriteShaderContainer(container);
    data.Write("shaders/dx11/" + name + ".bin", std::string(bytes.begin(), bytes.end()));
}

// A registered texture that render targets can draw into.
inline zarn::TextureID MakeTargetTexture(uint16_t width, uint16_t height,
                                         bgfx::TextureFormat::Enum format = bgfx::TextureFormat::BGRA8,
                                         uint64_t flags = BGFX_TEXTURE_RT, uint16_t layers = 1)
{
    auto texture = std::make_unique<zarninternal::Texture>();
    texture->mHandle = bgfx::createTexture2D(width, height, false, layers, format, flags);
    if (!bgfx::isValid(texture->mHandle))
        return zarn::INVALID_ID;
    texture->mWidth = width;
    texture->mHeight = height;
    texture->mFormat = format;
    texture->mNumMips = 1;
    texture->mNumLayers = layers;
    texture->mFlags = flags;
    const zarn::TextureID id = zarninternal::TakeNewTextureId();
    zarninternal::RegisterTexture(id, std::move(texture));
    return id;
}

// Captured log texts that contain the part.
inline size_t CountLog(const std::string& part)
{
    size_t count = 0;
    for (const std::string& text : zarntest::CapturedLog())
        if (text.find(part) != std::string::npos)
            ++count;
    return count;
}

} // namespace rendertest
