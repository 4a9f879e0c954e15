#pragma once
// The renderer's effects ("QFX") by effect-file name, shared by reference count, released two frame
// boundaries late and reloaded in place when their file changes.

#include "renderlib/hw_effect.h"
#include "systemlib/frame_delayed_resource_manager.h"

class Renderer;

class EffectManager final : public FrameDelayedResourceManager<Effect>
{
public:
    EffectManager(FrameCallbackList* owner, Renderer* renderer)
        : FrameDelayedResourceManager<Effect>(owner), mRenderer(renderer)
    {
    }
    const char* GetTypeName() const override { return "QFX"; }

protected:
    // Null, with the reason logged, when the effect does not load.
    Effect* DoLoad(const char* name, bool flag, bool reportErrors) override;
    // The record's effect is loaded again from its file; the handle stays the same.
    void DoReload(Record& record) override;

private:
    Renderer* mRenderer;
};
