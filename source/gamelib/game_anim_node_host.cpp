/*
 * Answers a drawing animation node's questions by walking from the game object to the part that
 * knows: its renderer, its simulation, its light buffer or its post processor. Nothing found on
 * the way is kept, so a part made or replaced between two calls is seen by the next one. A missing
 * link ends the walk at a neutral value such as null, zero, the normal pass or the invalid handle.
 * The shadow and rim light answers share LookOf, which falls back to a default look.
 */
#include "gamelib/game_anim_node_host.h"

#include "game/render/batcher.h"
#include "game/render/camera.h"
#include "game/render/ui_render_asset_manager.h"
#include "gamelib/game.h"
#include "gamelib/game_renderer.h"
#include "gamelib/light_buffer.h"
#include "gamelib/post_processor.h"
#include "simlib/scene_look.h"
#include "simlib/simulation.h"

namespace
{

// Read where it lies: every animation node drawn asks for it twice a pass, and a copy of the whole look each time
// cost more than the values taken from it.
const SceneLook& LookOf(const cGame* game)
{
    // Static, because the caller gets a reference and a plain local would be gone by the time it
    // is read. It is built once, on the first call.
    static const SceneLook kNoSimulation;
    const cSimulation* simulation = game != nullptr ? game->GetSimulation() : nullptr;
    return simulation != nullptr ? simulation->GetSceneLook() : kNoSimulation;
}

} // namespace

AnimManager* GameAnimNodeHost::GetAnimManager()
{
    return mGame != nullptr ? mGame->GetAnimManager() : nullptr;
}

FrameRenderer* GameAnimNodeHost::GetRenderer()
{
    return mGame != nullptr ? mGame->GetRenderer() : nullptr;
}

FastAnims* GameAnimNodeHost::GetFastAnims()
{
    GameRenderer* renderer = mGame != nullptr ? mGame->GetRenderer() : nullptr;
    return renderer != nullptr ? renderer->GetFastAnims() : nullptr;
}

int32_t GameAnimNodeHost::GetCurrentPass()
{
    GameRenderer* renderer = mGame != nullptr ? mGame->GetRenderer() : nullptr;
    return renderer != nullptr ? int32_t(renderer->GetCurrentPass()) : int32_t(RenderPassType_Normal);
}

float GameAnimNodeHost::GetCameraHeading()
{
    cSimulation* simulation = mGame != nullptr ? mGame->GetSimulation() : nullptr;
    const cCamera* camera = simulation != nullptr ? simulation->GetActiveCamera() : nullptr;
    return camera != nullptr ? camera->GetHeading() : 0.0f;
}

// The three arrays must have room for four floats, since they are filled whole even when there is
// no simulation.
void GameAnimNodeHost::GetShadowValues(float squish[4], float skew[4], float blend[4])
{
    // Taken into values first: a store through the arrays could be a store to the look, as far as the compiler
    // knows, and it would read each field again after every one.
    const SceneLook& look = LookOf(mGame);
    const SceneLookFloat4 q = look.shadowSquish;
    const SceneLookFloat4 k = look.shadowSkew;
    const float strength = look.groundShadowStrength;
    const zarn::Vector3 blends = look.shadowBlends;
    squish[0] = q.x, squish[1] = q.y, squish[2] = q.z, squish[3] = q.w;
    skew[0] = k.x, skew[1] = k.y, skew[2] = k.z, skew[3] = k.w;
    // The strength takes the first slot and moves the blends up by one: strength 0.5 with blends
    // (0.1, 0.2, 0.3) gives {0.5, 0.1, 0.2, 0.3}.
    blend[0] = strength;
    blend[1] = blends.x;
    blend[2] = blends.y;
    blend[3] = blends.z;
}

void GameAnimNodeHost::GetRimLight(uint32_t& color, float position[3], bool& enabled)
{
    const SceneLook& look = LookOf(mGame);
    const zarn::Vector3 at = look.rimLightPosition;
    color = PackColorBytes(look.rimLightColor);
    position[0] = at.x;
    position[1] = at.y;
    position[2] = at.z;
    const PostProcessor* post = mGame != nullptr ? mGame->GetPostProcessor() : nullptr;
    // The switch comes from the post processor, not from the look, so color and position are
    // filled even when the rim light is reported as off.
    enabled = post != nullptr && post->IsRimEnabled();
}

void GameAnimNodeHost::FlushInterfaceBatcher()
{
    GameRenderer* renderer = mGame != nullptr ? mGame->GetRenderer() : nullptr;
    UIRenderAssetManager* assets = renderer != nullptr ? renderer->GetUIRenderAssetManager() : nullptr;
    if (Batcher* batcher = assets != nullptr ? assets->GetBatcher() : nullptr)
        batcher->Flush();
}

ResourceHandle GameAnimNodeHost::GetBrightnessEffect()
{
    GameRenderer* renderer = mGame != nullptr ? mGame->GetRenderer() : nullptr;
    UIRenderAssetManager* assets = renderer != nullptr ? renderer->GetUIRenderAssetManager() : nullptr;
    return assets != nullptr ? assets->GetAnimGradientEffect() : INVALID_RESOURCE_HANDLE;
}

void GameAnimNodeHost::GetSceneTextures(ResourceHandle out[3])
{
    // The three handles are looked up independently: a missing light buffer makes out[1] invalid
    // and leaves the other two as they are.
    out[0] = mGame != nullptr ? mGame->GetGroundShadowRenderBuffer() : INVALID_RESOURCE_HANDLE;
    const LightBuffer* light = mGame != nullptr ? mGame->GetLightBuffer() : nullptr;
    out[1] = light != nullptr ? light->GetLightTexture() : INVALID_RESOURCE_HANDLE;
    const PostProcessor* post = mGame != nullptr ? mGame->GetPostProcessor() : nullptr;
    out[2] = post != nullptr ? post->GetShadowBuffer() : INVALID_RESOURCE_HANDLE;
}
