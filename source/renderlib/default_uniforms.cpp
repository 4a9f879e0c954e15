/*
 * Creates the samplers, the default uniform values and a plain texture at start-up, and gives them
 * back at shutdown. Two file-level stores hold the ids: sSamplers, looked up by stage when a
 * texture is bound, and sDefaultUniforms, which grows with each default-setting call.
 * CreateGameDefaults makes the texture before the sampler defaults that show it, and
 * ReleaseGameDefaults undoes the whole set.
 */
#include "renderlib/default_uniforms.h"

#include "systemlib/profiler.h"
#include "zarn/shaders.h"
#include "zarn/textures.h"

#include <cstdio>
#include <vector>

namespace
{

// -1 marks a stage without a sampler; ReleaseDefaultUniforms skips such entries.
int32_t sSamplers[DefaultUniforms::kSamplerCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
// The uniforms made by the default-setting calls, in order.
std::vector<uint32_t> sDefaultUniforms;
zarn::TextureID sDefaultTexture = zarn::INVALID_ID;

constexpr uint16_t kDefaultTextureSide = 16;
// Clamp in u and v.
constexpr uint32_t kDefaultSamplerFlags = 10;

// An invalid id is kept as well, so GetDefaultUniformCount counts calls and not successes; the
// release loop skips it.
void Keep(uint32_t id)
{
    sDefaultUniforms.push_back(id);
}

} // namespace

namespace DefaultUniforms
{

void InitSamplers()
{
    for (int32_t i = 0; i < kSamplerCount; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "SAMPLER%d", i);
        sSamplers[i] = static_cast<int32_t>(zarn::CreateUniform(name, bgfx::UniformType::Sampler, 0));
    }
}

int32_t GetSamplerUniform(int32_t stage)
{
    return stage >= 0 && stage < kSamplerCount ? sSamplers[stage] : -1;
}

void SetSamplerTexture(int32_t stage, int32_t textureId, uint32_t samplerFlags)
{
    // This test guards the array index below against a negative stage as well as one that is too
    // high.
    if (stage < 0 || stage >= kSamplerCount)
        return;
    zarn::SetTexture(static_cast<uint8_t>(stage), static_cast<uint32_t>(sSamplers[stage]),
                     static_cast<zarn::TextureID>(textureId), samplerFlags);
}

void setUniformDefault(const char* name, const float values[4])
{
    const uint32_t id = zarn::CreateUniform(name, bgfx::UniformType::Vec4, 0);
    zarn::SetUniformDefaultValue(id, values, 4);
    Keep(id);
}

void setUniformDefaultVec3(const char* name, const float values[3])
{
    const float padded[4] = {values[0], values[1], values[2], 0.0f};
    setUniformDefault(name, padded);
}

void setSamplerDefault(const char* name, uint8_t stage, zarn::TextureID texture, uint32_t samplerFlags)
{
    const uint32_t id = zarn::CreateUniform(name, bgfx::UniformType::Sampler, 0);
    zarn::SetSamplerDefaultTexture(id, stage, texture, samplerFlags);
    Keep(id);
}

int32_t GetDefaultUniformCount()
{
    return static_cast<int32_t>(sDefaultUniforms.size());
}

void ReleaseDefaultUniforms()
{
    for (int32_t& sampler : sSamplers)
    {
        if (sampler != -1)
            zarn::DestroyUniform(static_cast<uint32_t>(sampler));
        // Back to -1, so that a second release destroys nothing twice and GetSamplerUniform
        // reports the stage as unset.
        sampler = -1;
    }
    // CreateGameDefaults creates each "SAMPLER" name twice, in InitSamplers and in
    // setSamplerDefault. The ids of the second round are in this list, so each creation gets its
    // own destroy.
    for (uint32_t id : sDefaultUniforms)
        if (id != zarn::INVALID_ID)
            zarn::DestroyUniform(id);
    sDefaultUniforms.clear();
}

zarn::TextureID CreateGameDefaults()
{
    {
        ZARN_PROFILE_SCOPE("Init:InitSamplers");
        InitSamplers();
    }
    {
        ZARN_PROFILE_SCOPE("Init:setUniformDefault");
        const float zeros[4] = {0, 0, 0, 0};
        const float ones[4] = {1, 1, 1, 1};
        setUniformDefault("LIGHTMAP_WORLD_EXTENTS", zeros);
        setUniformDefault("OCEAN_WORLD_EXTENTS", zeros);
        setUniformDefault("CC_LERP_PARAMS", ones);
        setUniformDefault("CC_LAYER_PARAMS", ones);
        // Only the first three of the four ones are read, so the default becomes (1, 1, 1, 0).
        setUniformDefaultVec3("POST_PARAMS", ones);
        setUniformDefault("GROUND_PARAMS", ones);
    }
    {
        ZARN_PROFILE_SCOPE("Init:CreateTexture");
        sDefaultTexture =
            zarn::CreateTexture("default", kDefaultTextureSide, kDefaultTextureSide, bgfx::TextureFormat::RGBA8, 0);
        if (sDefaultTexture != zarn::INVALID_ID)
        {
            // 16 x 16 pixels of 4 bytes make 1024 zero bytes. bgfx::copy takes its own copy, so
            // the vector may go at the end of the scope.
            const std::vector<uint8_t> pixels(size_t(kDefaultTextureSide) * kDefaultTextureSide * 4, 0);
            zarn::UpdateTexture(sDefaultTexture, 0, 0, kDefaultTextureSide, kDefaultTextureSide,
                                bgfx::copy(pixels.data(), static_cast<uint32_t>(pixels.size())), UINT16_MAX);
        }
    }
    {
        ZARN_PROFILE_SCOPE("Init:setUniformDefault");
        // Decided once for all eight stages, after the attempt to make the texture, so the
        // samplers are never given an invalid id from a failed creation.
        const zarn::TextureID shown = sDefaultTexture != zarn::INVALID_ID ? sDefaultTexture : zarn::sDefaultTextureID;
        for (int32_t stage = 0; stage < kSamplerCount; ++stage)
        {
            char name[16];
            std::snprintf(name, sizeof(name), "SAMPLER%d", stage);
            setSamplerDefault(name, static_cast<uint8_t>(stage), shown, kDefaultSamplerFlags);
        }
    }
    return sDefaultTexture;
}

void ReleaseGameDefaults()
{
    // The uniforms go first because the sampler defaults name the texture that is destroyed next.
    ReleaseDefaultUniforms();
    if (sDefaultTexture != zarn::INVALID_ID)
        zarn::DestroyTexture(sDefaultTexture);
    sDefaultTexture = zarn::INVALID_ID;
}

} // namespace DefaultUniforms
