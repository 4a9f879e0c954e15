#pragma once
// The model files by path, shared through the resource-manager template, with what every model draws with:
// the vertex layout "ModelVertexDescription" and the effect "shaders/model_normal.qsh". Its type name is
// "ANIM", the animations' own, so both kinds of asset read alike in the resource logs.

#include "modellib/model_file.h"
#include "systemlib/resource_manager.h"

class Renderer;

class ModelManager final : public ResourceManager<ModelFile>
{
public:
    explicit ModelManager(Renderer* renderer) : mRenderer(renderer) {}
    // Gives back the effect and the layout; files still loaded are reported by the base.
    ~ModelManager() override;

    const char* GetTypeName() const override { return "ANIM"; }
    // Makes the vertex layout and loads the effect; true even when the effect is missing (the load logs it).
    bool Initialize();

    // One more reference on the file loaded under the name hash (the hash of the path it was loaded by);
    // -1, and no reference, when none is loaded. The holder gives it back with Release.
    ResourceHandle AddReference(uint32_t fileHash);

    Renderer* GetRenderer() const { return mRenderer; }
    ResourceHandle GetEffect() const { return mEffect; }
    ResourceHandle GetVertexDescription() const { return mVertexDescription; }

protected:
    ModelFile* DoLoad(const char* name, bool flag, bool reportErrors) override;
    // The meshes' vertex buffers go first, then the record.
    void DoUnload(ResourceHandle handle) override;

private:
    Renderer* mRenderer;
    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
};
