#pragma once
// What an animation node reads of the game, held in plain fields for tests and benchmarks: the managers and
// the batcher given, the pass to draw, fixed scene values and a count of the interface batcher's flushes.

#include "animlib/anim_node.h"

#include <algorithm>

namespace animtest
{

class StubAnimNodeHost final : public AnimNodeHost
{
public:
    AnimManager* GetAnimManager() override { return mManager; }
    FrameRenderer* GetRenderer() override { return mRenderer; }
    FastAnims* GetFastAnims() override { return mBatcher; }
    int32_t GetCurrentPass() override { return mPass; }
    float GetCameraHeading() override { return 0.0f; }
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
    void GetSceneTextures(ResourceHandle out[3]) override { out[0] = out[1] = out[2] = -1; }

    AnimManager* mManager = nullptr;
    FrameRenderer* mRenderer = nullptr;
    FastAnims* mBatcher = nullptr;
    int32_t mPass = 3;
    bool mRimLight = false;
    // A fresh simulation's values.
    float mSquish[4] = {-10.0f, 10.0f, 0.9f, 0.8f};
    float mSkew[4] = {-100.0f, 100.0f, 0.6f, 0.4f};
    float mShadowBlend[4] = {15.0f, 0.4f, 0.6f, 0.5f};
    int32_t mInterfaceFlushes = 0;
};

} // namespace animtest
