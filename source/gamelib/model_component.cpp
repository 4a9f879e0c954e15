/*
 * Keeps the names of a model file and mesh and passes them to a ModelNode that exists once the
 * component has been added to an entity. Names set earlier are stored and applied when the node is
 * made; layer, texture and vertex data calls go straight to the node and are dropped without one.
 * The component owns the node and serves as the entity's bounds provider.
 */
#include "gamelib/model_component.h"

#include "game/render/camera.h"
#include "gamelib/model_node.h"
#include "mathlib/intersections.h"
#include "modellib/model_mesh.h"
#include "simlib/entity.h"
#include "simlib/entity_host.h"
#include "simlib/entity_manager.h"
#include "util/string_builder.h"

namespace
{

IEntityHost* HostOf(const cEntity* entity)
{
    return entity != nullptr && entity->GetManager() != nullptr ? entity->GetManager()->GetHost() : nullptr;
}

} // namespace

cModelComponent::~cModelComponent()
{
    // Another provider may have taken over since; it is cleared only while it is still this one,
    // so the entity keeps no dangling pointer.
    if (cEntity* entity = GetEntity(); entity != nullptr && entity->GetBoundsProvider() == this)
        entity->SetBoundsProvider(nullptr);
    delete mNode;
}

void cModelComponent::GetDebugString(StringBuilder& builder)
{
    builder.AppendCStr("ModelFile: ");
    builder.AppendCStr(mModelFileName.GetDebugString());
    builder.AppendCStr(" mesh: ");
    builder.AppendCStr(mMeshName.GetDebugString());
    builder.AppendCStr(" ");
}

void cModelComponent::OnAddedToEntity()
{
    cEntity* entity = GetEntity();
    // An existing node means this has already run; a second pass would leak it.
    if (entity == nullptr || mNode != nullptr)
        return;
    IEntityHost* host = HostOf(entity);
    mNode = new ModelNode(host != nullptr ? host->GetGame() : nullptr, HashedString("Model"));
    // The low 16 bits of the GUID give a fixed order: 0x12345 becomes 0x2345, and GUIDs 65536
    // apart share a value.
    mNode->mSortOrder = uint16_t(entity->GetGUID() & 0xFFFFu);
    entity->SetBoundsProvider(this);
    // Decided once, here: a transform has to be on the entity by now for the model to land in the
    // world.
    if (entity->GetTransform() != nullptr)
    {
        entity->CreateWorldNode();
        entity->GetWorldNode()->AddChild(mNode, -1);
    }
    else
    {
        entity->CreateUINode();
        entity->GetUINode()->AddChild(mNode, -1);
        mNode->mRenderStage = SceneGraphNode::kUIRenderStage;
    }
    // Applies whatever names were set before the node existed.
    mNode->SetModel(mModelFileName, mMeshName);
}

bool cModelComponent::HitTest(bool worldQuery, const zarn::Vector2& point, zarn::Vector3& hit)
{
    if (!worldQuery || mNode == nullptr || mNode->GetMesh() == nullptr)
        return false;
    IEntityHost* host = HostOf(GetEntity());
    cCamera* camera = host != nullptr ? host->GetActiveCamera() : nullptr;
    if (camera == nullptr)
        return false;
    zarn::Vector3 origin;
    zarn::Vector3 direction;
    camera->ScreenToWorldRay(point, origin, direction);
    // The ray is tested against the mesh's box under the node's transform, not its triangles, so a
    // point over an empty corner of the box still hits.
    return zarn::RayIntersectsTransformedAABB(origin, direction, mNode->GetWorldTransform(), mNode->GetMesh()->mBounds, hit);
}

void cModelComponent::GetBounds(zarn::AABB& out, int32_t, int32_t)
{
    if (mNode != nullptr)
    {
        out = mNode->GetBounds();
        return;
    }
    // An inverted box stands for no bounds: merging it by min and max with a box from 0 to 1
    // leaves 0 to 1.
    out.min = zarn::Vector3(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
    out.max = zarn::Vector3(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
}

void cModelComponent::SetMesh(const HashedString& mesh)
{
    mMeshName = mesh;
    if (mNode != nullptr)
        mNode->SetModel(mModelFileName, mMeshName);
}

void cModelComponent::SetModelFile(const HashedString& file)
{
    if (file == mModelFileName)
        return;
    mModelFileName = file;
    // The stored mesh name is looked up in the new file at once, so changing both file and mesh
    // calls SetModel twice, first with the old mesh name.
    if (mNode != nullptr)
        mNode->SetModel(mModelFileName, mMeshName);
}

void cModelComponent::SetLayer(int32_t layer)
{
    if (mNode != nullptr && mNode->mRenderStage != layer)
        mNode->mRenderStage = layer;
}

int32_t cModelComponent::SetTexture(const char* file, const char* region)
{
    // Without a node the request is not remembered, and the caller gets the invalid-file code.
    return mNode != nullptr ? mNode->SetTexture(file, region) : ModelNode::kInvalidTextureFile;
}

int32_t cModelComponent::SetTopTexture(const char* file)
{
    return mNode != nullptr ? mNode->SetTopTexture(file) : ModelNode::kInvalidTextureFile;
}

void cModelComponent::SetVertexData(const std::vector<zarn::Vector3>& positions,
                                    const std::vector<zarn::Vector3>& normals, const std::vector<zarn::Vector2>& uvs)
{
    if (mNode != nullptr)
        mNode->SetVertexData(positions, normals, uvs);
}
