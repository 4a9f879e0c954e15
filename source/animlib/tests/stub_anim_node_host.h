#pragma once
// What an animation node reads of the game, held in plain fields for tests and benchmarks: the managers and
// the batcher given, the pass to draw, fixed scene values and a count of the interface batcher's flushes.

#include "animlib/anim_node.h"
#include "renderlib/texture_manager.h"

#include <algorithm>
#include <string>

namespace animtest
{

class StubAnimNodeHost final : public AnimNodeHost
{
public:
    AnimManager* GetAnimManager() override { return mManager; }
    FrameRenderer* GetRenderer() override { return mRenderer; }
    FastAnims* GetFastAnims() override { return mBatcher; }
    int32_t GetCurrentPass() override { return mPass; }
    float GetCameraHeading() override { return mHeading; }
    void GetShadowValues(float squish[4], float skew[4], float blend[4]) override
    {
        std::copy(mSquish, mSquish + 4, squish);
        std::copy(mSkew, mSkew + 4, skew);
        std::copy(mShadowBlend, mShadowBlend + 4, blend);
    }
    void GetRimLight(uint32_t& color, float position[3], bool& enabled) override
    {
        color = 0xFFFFFFFFu;
        position[0] = position[1] = position[2] = 0.0f;
        enabled = mRimLight;
    }
    void FlushInterfaceBatcher() override { ++mInterfaceFlushes; }
    ResourceHandle GetBrightnessEffect() override { return -1; }
    void GetSceneTextures(ResourceHandle out[3]) override { std::copy(mSceneTextures, mSceneTextures + 3, out); }

    AnimManager* mManager = nullptr;
    float mHeading = 0.0f;
    FrameRenderer* mRenderer = nullptr;
    FastAnims* mBatcher = nullptr;
    int32_t mPass = 3;
    bool mRimLight = false;
    // A fresh simulation's values.
    float mSquish[4] = {-10.0f, 10.0f, 0.9f, 0.8f};
    float mSkew[4] = {-100.0f, 100.0f, 0.6f, 0.4f};
    float mShadowBlend[4] = {15.0f, 0.4f, 0.6f, 0.5f};
    int32_t mInterfaceFlushes = 0;
    // The ground shadow, the light texture and the shadow buffer; none by default.
    ResourceHandle mSceneTextures[3] = {-1, -1, -1};

    // The light texture the light pass would leave, one texel of that grey (255 lights fully), made in the
    // textures and handed to the nodes in place of any earlier one.
    void SetLight(TextureManager& textures, uint8_t level)
    {
        ReleaseLight(textures);
        const uint8_t texel[4] = {level, level, level, 255};
        const std::string name = "stub_light_" + std::to_string(level);
        mSceneTextures[1] =
            textures.AddFromMemory(name.c_str(), 1, 1, 1, false, TextureFormat::RGBA8, TextureUsage::Default, texel, 4);
    }
    void ReleaseLight(TextureManager& textures)
    {
        if (mSceneTextures[1] != INVALID_RESOURCE_HANDLE)
            textures.Release(mSceneTextures[1]);
        mSceneTextures[1] = INVALID_RESOURCE_HANDLE;
    }
};

} // namespace animtest
