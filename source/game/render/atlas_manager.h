#pragma once
// Texture atlases by file name, shared through the resource-manager template. The atlas file reader is not
// here yet: loading a name finds nothing.

#include "systemlib/resource_manager.h"

class Renderer;

struct Atlas
{
};

class AtlasManager final : public ResourceManager<Atlas>
{
public:
    explicit AtlasManager(Renderer* renderer) : mRenderer(renderer) {}

    Renderer* GetRenderer() const { return mRenderer; }

protected:
    Atlas* DoLoad(const char* /*name*/, bool /*flag*/, bool /*reportErrors*/) override { return nullptr; }

private:
    Renderer* mRenderer;
};
