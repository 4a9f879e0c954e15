/*
 * Creates uniforms with default values, one blank texture and the sampler uniforms that show it.
 * The texture is made before the samplers because they take its id, and if it cannot be made they
 * use the engine's default texture instead. The ids of all the uniforms are collected in
 * sUniforms, which is how Release knows what to destroy.
 */
#include "duskhollow/renderer_defaults.h"

#include "systemlib/profiler.h"
#include "zarn/shaders.h"
#include "zarn/textures.h"

#include <cstdio>
#include <vector>

namespace
{

constexpr uint32_t kDefaultTextureSide = 16;
constexpr uint32_t kSamplerCount = 8;
// Clamp in u and v.
constexpr uint32_t kDefaultSamplerFlags = 10;

// Signed so that -1 can mean no texture, while real ids are cast back before use.
int32_t sDefaultTexture = -1;
std::vector<uint32_t> sUniforms;

void SetUniformDefault(const char* name, float x, float y, float z, float w)
{
    const uint32_t id = zarn::CreateUniform(name, bgfx::UniformType::Vec4, 1);
    // The uniform is one vec4, so its default value takes four floats.
    const float values[4] = {x, y, z, w};
    zarn::SetUniformDefaultValue(id, values, 4);
    sUniforms.push_back(id);
}

// Transparent black, apart from the engine's DEFAULT texture.
int32_t CreateDefaultTexture()
{
    const zarn::TextureID id =
        zarn::CreateTexture("default", kDefaultTextureSide, kDefaultTextureSide, bgfx::TextureFormat::RGBA8, 0);
    if (id == zarn::INVALID_ID)
        return -1;
    // 16 x 16 pixels of 4 bytes make 1024 zero bytes. bgfx::copy takes its own copy, so the vector
    // may go when the function returns.
    const std::vector<uint8_t> pixels(kDefaultTextureSide * kDefaultTextureSide * 4, 0);
    zarn::UpdateTexture(id, 0, 0, kDefaultTextureSide, kDefaultTextureSide,
                        bgfx::copy(pixels.data(), static_cast<uint32_t>(pixels.size())), UINT16_MAX);
    return static_cast<int32_t>(id);
}

} // namespace

namespace RendererDefaults
{

// Run Release before calling this again, since sDefaultTexture has room for one id and a second
// texture would replace it.
void Create()
{
    {
        ZARN_PROFILE_SCOPE("Init:setUniformDefault");
        SetUniformDefault("LIGHTMAP_WORLD_EXTENTS", 0, 0, 0, 0);
        SetUniformDefault("OCEAN_WORLD_EXTENTS", 0, 0, 0, 0);
        SetUniformDefault("CC_LERP_PARAMS", 1, 1, 1, 1);
        SetUniformDefault("CC_LAYER_PARAMS", 1, 1, 1, 1);
        // Three components; the fourth stays 0.
        SetUniformDefault("POST_PARAMS", 1, 1, 1, 0);
        SetUniformDefault("GROUND_PARAMS", 1, 1, 1, 1);
    }
    {
        ZARN_PROFILE_SCOPE("Init:CreateTexture");
        sDefaultTexture = CreateDefaultTexture();
    }
    {
        ZARN_PROFILE_SCOPE("Init:setUniformDefault");
        for (uint32_t stage = 0; stage < kSamplerCount; ++stage)
        {
            // "SAMPLER7" and its ending zero take 9 of the 16 bytes. The stage number names the
            // sampler and is also passed on as its stage.
            char name[16];
            std::snprintf(name, sizeof(name), "SAMPLER%u", stage);
            const uint32_t id = zarn::CreateUniform(name, bgfx::UniformType::Sampler, 1);
            zarn::SetSamplerDefaultTexture(id, static_cast<uint8_t>(stage),
                                           sDefaultTexture >= 0 ? static_cast<zarn::TextureID>(sDefaultTexture)
                                                                : zarn::sDefaultTextureID,
                                           kDefaultSamplerFlags);
            sUniforms.push_back(id);
        }
    }
}

void Release()
{
    // The check keeps -1 from being cast to an id. Resetting the id and the list makes a second
    // Release do nothing.
    if (sDefaultTexture >= 0)
        zarn::DestroyTexture(static_cast<zarn::TextureID>(sDefaultTexture));
    sDefaultTexture = -1;
    for (uint32_t id : sUniforms)
        zarn::DestroyUniform(id);
    sUniforms.clear();
}

int32_t GetDefaultTexture()
{
    return sDefaultTexture;
}

} // namespace RendererDefaults
