#pragma once
// What the game's animation nodes draw through: the game's animation manager, renderer and batcher, the pass
// being drawn, the active camera's heading, and the scene look the scripts set (shadows, rim light). Every
// answer holds a "nothing there" value while the game lacks the part asked for.

#include "animlib/anim_node.h"

class cGame;

class GameAnimNodeHost final : public AnimNodeHost
{
public:
    explicit GameAnimNodeHost(cGame* game) : mGame(game) {}

    AnimManager* GetAnimManager() override;
    FrameRenderer* GetRenderer() override;
    FastAnims* GetFastAnims() override;
    int32_t GetCurrentPass() override;
    float GetCameraHeading() override;
    void GetShadowValues(float squish[4], float skew[4], float blend[4]) override;
    void GetRimLight(uint32_t& color, float position[3], bool& enabled) override;
    void FlushInterfaceBatcher() override;
    ResourceHandle GetBrightnessEffect() override;
    // The ground shadow, the light buffer's light texture and the post processor's shadow buffer.
    void GetSceneTextures(ResourceHandle out[3]) override;

private:
    cGame* mGame;
};
