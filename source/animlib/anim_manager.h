#pragma once
// Animation banks and builds by name, shared through the resource-manager template. The animation and build
// file readers are not here yet: loading a name finds nothing.

#include "systemlib/resource_manager.h"

class Renderer;

struct AnimationFile
{
};

class AnimManager final : public ResourceManager<AnimationFile>
{
public:
    explicit AnimManager(Renderer* renderer) : mRenderer(renderer) {}

    bool Initialize() { return true; }
    Renderer* GetRenderer() const { return mRenderer; }

protected:
    AnimationFile* DoLoad(const char* /*name*/, bool /*flag*/, bool /*reportErrors*/) override { return nullptr; }

private:
    Renderer* mRenderer;
};
