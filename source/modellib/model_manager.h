#pragma once
// Models by name, shared through the resource-manager template. The model file reader is not here yet:
// loading a name finds nothing.

#include "systemlib/resource_manager.h"

class Renderer;

struct ModelFile
{
};

class ModelManager final : public ResourceManager<ModelFile>
{
public:
    explicit ModelManager(Renderer* renderer) : mRenderer(renderer) {}

    bool Initialize() { return true; }
    Renderer* GetRenderer() const { return mRenderer; }

protected:
    ModelFile* DoLoad(const char* /*name*/, bool /*flag*/, bool /*reportErrors*/) override { return nullptr; }

private:
    Renderer* mRenderer;
};
