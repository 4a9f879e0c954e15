#pragma once
// The scene-graph node that draws a model mesh: a named mesh of a model file from the model manager, or a
// mesh built from a script's vertex data that the node owns. It draws with the model effect in the primary
// pass only, after the pending animation draws, with its plain texture or an atlas region on stage 0 and a top
// texture on stage 1. While it draws from a file it holds a reference on that file, so the file cannot be
// unloaded underneath it.
//
// It lives beside the game renderer because that is what it draws through.

#include "game/render/scene_graph_node.h"
#include "mathlib/aabb.h"
#include "mathlib/matrix4.h"
#include "mathlib/vector.h"
#include "systemlib/resource_manager.h"
#include "util/string_hash.h"

#include <cstdint>
#include <memory>
#include <vector>

class GameRenderer;
class ModelMesh;

class ModelNode final : public SceneGraphNode
{
public:
    enum TextureResult : int32_t
    {
        kTextureSet = 0,
        kInvalidTextureFile = 1,
        kInvalidRegion = 2,
    };

    ModelNode(cGame* game, const HashedString& name);
    ~ModelNode() override;

    // Models blend over what is drawn before them.
    bool IsTransparent() const override { return true; }

    // Looks the mesh up once both names are set and one of them changed; "Model not found" when the file is
    // not loaded or has no such mesh, and nothing is drawn then.
    void SetModel(const HashedString& file, const HashedString& mesh);
    // With a region: an atlas by name and its region (the plain texture stays as it was); without: a loaded
    // texture by name. Gives a TextureResult.
    int32_t SetTexture(const char* file, const char* region);
    int32_t SetTopTexture(const char* file);
    // Builds the node's own "ProceduralMesh" from three lists of one length; the mesh it replaces, if the
    // node made it, is freed.
    void SetVertexData(const std::vector<zarn::Vector3>& positions, const std::vector<zarn::Vector3>& normals,
                       const std::vector<zarn::Vector2>& uvs);

    // The mesh's box moved by the matrix's translation (rotation and scale are not applied); the inverted box
    // without a mesh.
    zarn::AABB ComputeBounds(const zarn::Matrix4& world, const zarn::Matrix4& view) const override;
    // The box of the node where it is now.
    zarn::AABB GetBounds() const { return ComputeBounds(GetWorldTransform(), zarn::Matrix4()); }
    // Draws in the primary pass only, after the animations queued before it.
    void Render(GameRenderer* renderer, const zarn::Matrix4& world, const SceneRenderView& view,
                const SceneScissorRect* scissor, uint8_t stencilRef, int32_t stencilWriteMode, bool stencilTest) override;

    const ModelMesh* GetMesh() const { return mMesh; }
    bool OwnsMesh() const { return mOwnedMesh != nullptr; }
    ResourceHandle GetAtlas() const { return mAtlas; }
    ResourceHandle GetTextureHandle() const { return mTexture; }
    ResourceHandle GetTopTexture() const { return mTopTexture; }
    uint32_t GetRegion() const { return mRegion; }

private:
    // Forgets the mesh, giving back the file reference or freeing the node's own mesh.
    void DropMesh();

    ModelMesh* mMesh = nullptr;
    std::unique_ptr<ModelMesh> mOwnedMesh;
    // The model file the mesh belongs to, referenced while the node draws from it.
    ResourceHandle mFileHandle = INVALID_RESOURCE_HANDLE;
    uint32_t mMeshHash = 0;
    uint32_t mFileHash = 0;
    ResourceHandle mAtlas = INVALID_RESOURCE_HANDLE;
    ResourceHandle mTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mTopTexture = INVALID_RESOURCE_HANDLE;
    uint32_t mRegion = 0;
};
