/*
 * Holds the ordered render passes and tracks the one target they have pushed on the frame
 * renderer. Initialize has to come before passes are added; SetActivePass and SetStage then go
 * through the pass's Bind to BindTarget, and EndPass pops the target again.
 */
#include "gamelib/render_pipeline.h"

#include "renderlib/frame_renderer.h"
#include "renderlib/render_target_manager.h"
#include "util/logger.h"

int32_t RenderTargetPass::Bind(bool withoutClear)
{
    return mPipeline->BindTarget(mRenderTarget, withoutClear ? RenderTargetClear_None : mClearMode);
}

cRenderPipeline::~cRenderPipeline()
{
    Reset();
}

void cRenderPipeline::Initialize(FrameRenderer* renderer, int32_t stageCount)
{
    // Runs before the new renderer is stored, so the texture slots are cleared on the old one.
    Reset();
    mRenderer = renderer;
    mNumRenderStages = stageCount;
}

void cRenderPipeline::Reset()
{
    mRenderPasses.clear();
    mNumRenderStages = 0;
    // After a first Reset the renderer is null, so another one, as from the destructor, skips the
    // slots.
    if (mRenderer != nullptr)
        for (int32_t slot = 0; slot < kTextureSlotCount; ++slot)
            mRenderer->SetTexture(slot, -1, 0);
    mRenderer = nullptr;
}

ResourceHandle cRenderPipeline::FindRenderTarget(const char* name) const
{
    RenderTargetManager* targets = mRenderer != nullptr ? mRenderer->GetRenderTargetManager() : nullptr;
    return targets != nullptr && name != nullptr ? targets->FindHandle(name) : INVALID_RESOURCE_HANDLE;
}

RenderTargetPass* cRenderPipeline::AddPass(RenderPassType type, const char* name, const char* targetName,
                                           int32_t clearMode)
{
    return AddPassWithTarget(type, name, FindRenderTarget(targetName), clearMode);
}

RenderTargetPass* cRenderPipeline::AddPassWithTarget(RenderPassType type, const char* name, ResourceHandle target,
                                                     int32_t clearMode)
{
    if (mNumRenderStages == 0)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "RenderPipeline is not initialized");
        ZARN_ASSERT(mNumRenderStages != 0);
    }
    mRenderPasses.push_back(std::make_unique<RenderTargetPass>(name != nullptr ? name : "", this, type, clearMode, target));
    // The cast holds because the element was created as a RenderTargetPass just above. The
    // pipeline keeps ownership, so the pointer is valid only until Reset.
    return static_cast<RenderTargetPass*>(mRenderPasses.back().get());
}

void cRenderPipeline::SetActivePass(int32_t pass)
{
    if (!ZARN_ASSERT_TEXT(pass >= 0 && size_t(pass) < mRenderPasses.size(), "pass < mRenderPasses.size()"))
        return;
    mActivePass = pass;
    mRenderPasses[size_t(pass)]->Bind(false);
}

void cRenderPipeline::SetStage(int32_t /*stage*/)
{
    // Does nothing when there is no such pass, unlike SetActivePass, which also reports it.
    if (mActivePass >= 0 && size_t(mActivePass) < mRenderPasses.size())
        mRenderPasses[size_t(mActivePass)]->Bind(false);
}

void cRenderPipeline::EndPass()
{
    ZARN_ASSERT_TEXT(mActivePass >= 0 && size_t(mActivePass) < mRenderPasses.size(),
                     "mActivePass < mRenderPasses.size()");
    if (mBoundTarget != -1)
    {
        if (mRenderer != nullptr)
            mRenderer->PopRenderTarget();
    }
    else if (mBoundClearMode == kEndedClearMode)
        return;
    mBoundTarget = -1;
    // Target -1 alone could also mean a pass without a target; this mode tells the two apart, so a
    // second EndPass returns early.
    mBoundClearMode = kEndedClearMode;
}

int32_t cRenderPipeline::BindTarget(ResourceHandle target, int32_t clearMode)
{
    if (target == mBoundTarget && clearMode == mBoundClearMode)
        return mBoundTarget;
    // The old target is popped before the new one is pushed. Binding target 5 with mode 1 twice
    // pushes once; binding it then with mode 0 pops and pushes again.
    if (mBoundTarget != -1 && mRenderer != nullptr)
        mRenderer->PopRenderTarget();
    mBoundTarget = target;
    mBoundClearMode = clearMode;
    if (target != -1 && mRenderer != nullptr)
        mRenderer->PushRenderTarget(target, clearMode);
    return mBoundTarget;
}
