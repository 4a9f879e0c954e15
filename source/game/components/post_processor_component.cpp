/*
 * Each call walks from the component's entity through its manager and host to the game, and hands
 * its arguments to that game's post processor. The walk is made anew each time and nothing is
 * cached, so a post processor that appears or goes later is noticed at the next call. Where the
 * walk breaks off at a null, setters do nothing and getters give 0. SetColorCubeData also uses the
 * game it finds to look up textures by name.
 */
#include "game/components/post_processor_component.h"

#include "gamelib/game.h"
#include "gamelib/game_renderer.h"
#include "gamelib/post_processor.h"
#include "renderlib/texture_manager.h"
#include "simlib/entity.h"
#include "simlib/entity_host.h"
#include "simlib/entity_manager.h"
#include "util/logger.h"

namespace
{

// Gives INVALID_RESOURCE_HANDLE for a missing game, renderer, texture manager or name, so the
// caller has just one failure value to test.
ResourceHandle FindTexture(cGame* game, const char* name)
{
    TextureManager* textures =
        game != nullptr && game->GetRenderer() != nullptr ? game->GetRenderer()->GetTextureManager() : nullptr;
    return textures != nullptr && name != nullptr ? textures->FindHandle(name) : INVALID_RESOURCE_HANDLE;
}

// An entity without a manager, or a manager without a host, belongs to no game; each link is
// tested before the next is followed.
cGame* GameOf(const cEntity* entity)
{
    IEntityHost* host =
        entity != nullptr && entity->GetManager() != nullptr ? entity->GetManager()->GetHost() : nullptr;
    return host != nullptr ? host->GetGame() : nullptr;
}

} // namespace

PostProcessor* cPostProcessorComponent::GetPostProcessor() const
{
    cGame* game = GameOf(GetEntity());
    return game != nullptr ? game->GetPostProcessor() : nullptr;
}

void cPostProcessorComponent::SetEffectTime(float time)
{
    if (PostProcessor* post = GetPostProcessor())
        post->SetEffectTime(time);
}

void cPostProcessorComponent::SetColorCubeLerp(int32_t which, float value)
{
    if (PostProcessor* post = GetPostProcessor())
        post->SetColorCubeLerp(which, value);
}

void cPostProcessorComponent::SetColorCubeData(int32_t index, const char* sourceName, const char* destinationName)
{
    PostProcessor* post = GetPostProcessor();
    // Without a post processor the names are not even looked up, so missing textures go unreported
    // then.
    if (post == nullptr)
        return;
    cGame* game = GameOf(GetEntity());
    const ResourceHandle src = FindTexture(game, sourceName);
    const ResourceHandle dest = FindTexture(game, destinationName);
    ZARN_ASSERT(src != INVALID_RESOURCE_HANDLE);
    ZARN_ASSERT(dest != INVALID_RESOURCE_HANDLE);
    post->SetColorCubePair(index, src, dest);
}

void cPostProcessorComponent::SetExposure(float a, float b)
{
    if (PostProcessor* post = GetPostProcessor())
        post->SetExposure(a, b);
}

void cPostProcessorComponent::SetPostProcessingEnabled(bool enabled)
{
    if (PostProcessor* post = GetPostProcessor())
        post->SetPostProcessingEnabled(enabled);
}

void cPostProcessorComponent::SetBloomScale(float scale)
{
    if (PostProcessor* post = GetPostProcessor())
        post->SetBloomScale(scale);
}

void cPostProcessorComponent::SetShadowSoftness(float softness)
{
    if (PostProcessor* post = GetPostProcessor())
        post->SetShadowSoftness(softness);
}

void cPostProcessorComponent::SetBlurStrength(float strength)
{
    if (PostProcessor* post = GetPostProcessor())
        post->SetBlurStrength(strength);
}

void cPostProcessorComponent::SetRadialBlurStrength(float strength)
{
    if (PostProcessor* post = GetPostProcessor())
        post->SetRadialBlurStrength(strength);
}

void cPostProcessorComponent::SetRadialBlurRadius(float radius)
{
    if (PostProcessor* post = GetPostProcessor())
        post->SetRadialBlurRadius(radius);
}

void cPostProcessorComponent::SetBlurBlend(float blend)
{
    if (PostProcessor* post = GetPostProcessor())
        post->SetBlurBlend(blend);
}

// A 0 may mean no blur strength or no post processor; a caller that must tell them apart has to
// ask GetPostProcessor.
float cPostProcessorComponent::GetBlurStrength() const
{
    const PostProcessor* post = GetPostProcessor();
    return post != nullptr ? post->GetBlurStrength() : 0.0f;
}

float cPostProcessorComponent::GetRadialBlurStrength() const
{
    const PostProcessor* post = GetPostProcessor();
    return post != nullptr ? post->GetRadialBlurStrength() : 0.0f;
}

float cPostProcessorComponent::GetRadialBlurRadius() const
{
    const PostProcessor* post = GetPostProcessor();
    return post != nullptr ? post->GetRadialBlurRadius() : 0.0f;
}

float cPostProcessorComponent::GetBlurBlend() const
{
    const PostProcessor* post = GetPostProcessor();
    return post != nullptr ? post->GetBlurBlend() : 0.0f;
}

// Screen and radial blur share one mode value, so this call replaces a radial blur rather than
// adding to it. Only the mode is passed on; strength, radius and blend have setters of their own.
void cPostProcessorComponent::EnableBlur()
{
    if (PostProcessor* post = GetPostProcessor())
        post->SetBlurMode(PostProcessor::BlurMode_Screen);
}

void cPostProcessorComponent::EnableRadialBlur()
{
    if (PostProcessor* post = GetPostProcessor())
        post->SetBlurMode(PostProcessor::BlurMode_Radial);
}

// Ends either kind of blur, as both are values of the same mode.
void cPostProcessorComponent::DisableBlur()
{
    if (PostProcessor* post = GetPostProcessor())
        post->SetBlurMode(PostProcessor::BlurMode_None);
}
