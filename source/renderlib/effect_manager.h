#pragma once
// The renderer's effects ("QFX") by file name, released two frame boundaries late.

#include "systemlib/frame_delayed_resource_manager.h"

#include <string>

struct Effect
{
    std::string mPath;
};

class EffectManager final : public FrameDelayedResourceManager<Effect>
{
public:
    explicit EffectManager(FrameCallbackList* owner) : FrameDelayedResourceManager<Effect>(owner) {}
    const char* GetTypeName() const override { return "QFX"; }

protected:
    // An effect exists when its file does; its shaders are not built yet.
    Effect* DoLoad(const char* name, bool flag, bool reportErrors) override;
};
