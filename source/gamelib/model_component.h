#pragma once
// The Model component: a textured mesh on an entity, drawn by its ModelNode in the entity's world scene node
// (or its UI node, at layer 7, for an interface entity) and picked through the mesh's box. The mesh is a named
// mesh of a model file or one a script builds from vertex data. Model state is not replicated: its section
// "Model Component" is empty.

#include "game/components/entity_bounds_provider.h"
#include "simlib/networked_component.h"
#include "util/string_hash.h"

#include <cstdint>
#include <vector>

class ModelNode;

class cModelComponent final : public cNetworkedComponent, public IEntityBoundsProvider
{
public:
    ZARN_COMPONENT_TYPE("ModelComponent", 0x49BC1DE9u)

    cModelComponent() = default;
    // Deletes the node and leaves the entity without bounds.
    ~cModelComponent() override;
    cModelComponent(const cModelComponent&) = delete;
    cModelComponent& operator=(const cModelComponent&) = delete;

    // cComponent.
    void GetDebugString(StringBuilder& builder) override;
    void OnAddedToEntity() override;
    void Serialize(zarn::BitStreamWriter&) override {}
    bool Deserialize(zarn::BitStreamReader&) override { return true; }

    // IEntityBoundsProvider: the hit test picks screen points through the mesh's box; UI points miss.
    bool HitTest(bool worldQuery, const zarn::Vector2& point, zarn::Vector3& hit) override;
    void GetBounds(zarn::AABB& out, int32_t a, int32_t b) override;

    // The mesh is stored always, and looked up again when the file changed since the last look.
    void SetMesh(const HashedString& mesh);
    // Nothing when the file is the current one.
    void SetModelFile(const HashedString& file);
    void SetLayer(int32_t layer);
    int32_t SetTexture(const char* file, const char* region);
    int32_t SetTopTexture(const char* file);
    void SetVertexData(const std::vector<zarn::Vector3>& positions, const std::vector<zarn::Vector3>& normals,
                       const std::vector<zarn::Vector2>& uvs);

    ModelNode* GetNode() const { return mNode; }
    const HashedString& GetMeshName() const { return mMeshName; }
    const HashedString& GetModelFileName() const { return mModelFileName; }

private:
    HashedString mMeshName;
    HashedString mModelFileName;
    ModelNode* mNode = nullptr;
};
