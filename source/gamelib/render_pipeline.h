#pragma once
// The ordered render passes the world is drawn with each frame. Each pass has a name, a pass type, a walk
// direction and the render target it draws into with a clear mode; the pipeline remembers what it has bound, so
// binding the same target with the same clear mode again pushes nothing (and clears nothing twice). Whatever
// recreates render targets resets the pipeline; the frame adds the passes again, with the new targets, at its
// next start.

#include "gamelib/game_renderer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FrameRenderer;
class cRenderPipeline;

class RenderPass
{
public:
    RenderPass(std::string name, cRenderPipeline* pipeline, RenderPassType type)
        : mName(std::move(name)), mPipeline(pipeline), mType(type)
    {
    }
    virtual ~RenderPass() = default;
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;

    // Binds what the pass draws into, without clearing when asked; the handle bound, -1 for none.
    virtual int32_t Bind(bool withoutClear)
    {
        (void)withoutClear;
        return -1;
    }

    const std::string& GetName() const { return mName; }
    RenderPassType GetType() const { return mType; }
    // False for a pass whose items are walked back to front.
    bool mForward = true;

protected:
    std::string mName;
    cRenderPipeline* mPipeline;
    RenderPassType mType;
};

class RenderTargetPass final : public RenderPass
{
public:
    RenderTargetPass(std::string name, cRenderPipeline* pipeline, RenderPassType type, int32_t clearMode,
                     ResourceHandle target)
        : RenderPass(std::move(name), pipeline, type), mClearMode(clearMode), mRenderTarget(target)
    {
    }
    int32_t Bind(bool withoutClear) override;

    int32_t GetClearMode() const { return mClearMode; }
    ResourceHandle GetRenderTarget() const { return mRenderTarget; }

private:
    int32_t mClearMode;
    ResourceHandle mRenderTarget;
};

class cRenderPipeline
{
public:
    // What the bound clear mode reads after a pass ended: nothing bound since.
    static constexpr int32_t kEndedClearMode = 4;

    cRenderPipeline() = default;
    ~cRenderPipeline();
    cRenderPipeline(const cRenderPipeline&) = delete;
    cRenderPipeline& operator=(const cRenderPipeline&) = delete;

    void Initialize(FrameRenderer* renderer, int32_t stageCount);
    bool IsInitialized() const { return mNumRenderStages != 0; }
    // Deletes the passes, clears the renderer's texture slots and forgets the renderer.
    void Reset();

    // A pass into the render target of that name (-1, binding nothing, when there is none). Reported on a
    // pipeline that is not initialised; the pass is still added.
    RenderTargetPass* AddPass(RenderPassType type, const char* name, const char* targetName, int32_t clearMode);
    RenderTargetPass* AddPassWithTarget(RenderPassType type, const char* name, ResourceHandle target,
                                        int32_t clearMode);
    // Makes the pass active and binds its target; an index past the passes is reported and ignored.
    void SetActivePass(int32_t pass);
    // Binds the active pass's target again for the stage; nothing is pushed while the same target is bound.
    void SetStage(int32_t stage);
    // Unbinds the pass's target.
    void EndPass();
    // Pushes the target with the clear mode unless exactly that pair is bound; pops what was bound before.
    int32_t BindTarget(ResourceHandle target, int32_t clearMode);
    ResourceHandle FindRenderTarget(const char* name) const;

    size_t GetPassCount() const { return mRenderPasses.size(); }
    RenderPass* GetPass(size_t index) const { return index < mRenderPasses.size() ? mRenderPasses[index].get() : nullptr; }
    int32_t GetActivePass() const { return mActivePass; }
    ResourceHandle GetBoundTarget() const { return mBoundTarget; }
    int32_t GetBoundClearMode() const { return mBoundClearMode; }

private:
    int32_t mNumRenderStages = 0;
    int32_t mActivePass = 0;
    std::vector<std::unique_ptr<RenderPass>> mRenderPasses;
    FrameRenderer* mRenderer = nullptr;
    ResourceHandle mBoundTarget = -1;
    int32_t mBoundClearMode = 0;
};
