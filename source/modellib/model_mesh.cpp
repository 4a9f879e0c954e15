/*
 * Keeps a mesh's box and its GPU vertex buffer in step. Create drops the old buffer, refits the
 * box to the new vertices and uploads them, and the destructor gives the buffer back through the
 * same release path. The mesh's name must be set before Create, since the buffer is made under it.
 */
#include "modellib/model_mesh.h"

#include "renderlib/buffer_managers.h"
#include "renderlib/renderer.h"

#include <algorithm>

namespace
{
// The renderer's usage flags of a static mesh buffer.
constexpr int32_t kMeshBufferUsage = 9;
constexpr float kFloatMax = 3.4028235e38f;
} // namespace

ModelMesh::~ModelMesh()
{
    ReleaseVertexBuffer();
}

void ModelMesh::ResetBounds()
{
    mBounds.min = zarn::Vector3(kFloatMax, kFloatMax, kFloatMax);
    mBounds.max = zarn::Vector3(-kFloatMax, -kFloatMax, -kFloatMax);
}

void ModelMesh::Create(ModelMesh& mesh, Renderer* renderer, uint32_t count, const ModelVertex* vertices,
                       ResourceHandle layout)
{
    // Must come before mRenderer is replaced: the old handle belongs to the old renderer's buffer
    // manager.
    mesh.ReleaseVertexBuffer();
    mesh.mRenderer = renderer;
    mesh.mVertexCount = count;
    mesh.ResetBounds();
    for (uint32_t i = 0; i < count; ++i)
    {
        const ModelVertex& vertex = vertices[i];
        mesh.mBounds.min = zarn::Vector3(std::min(mesh.mBounds.min.x, vertex.x), std::min(mesh.mBounds.min.y, vertex.y),
                                         std::min(mesh.mBounds.min.z, vertex.z));
        mesh.mBounds.max = zarn::Vector3(std::max(mesh.mBounds.max.x, vertex.x), std::max(mesh.mBounds.max.y, vertex.y),
                                         std::max(mesh.mBounds.max.z, vertex.z));
    }
    if (renderer != nullptr && count > 0)
        mesh.mVertexBuffer = renderer->CreateVertexBuffer(kMeshBufferUsage, count, sizeof(ModelVertex), vertices,
                                                          mesh.mName.c_str(), layout);
}

// May be called repeatedly, as the handle is reset after the first release. Without a renderer or
// buffer manager the handle is only forgotten.
void ModelMesh::ReleaseVertexBuffer()
{
    if (mVertexBuffer == INVALID_RESOURCE_HANDLE)
        return;
    if (mRenderer != nullptr && mRenderer->GetVertexBufferManager() != nullptr)
        mRenderer->GetVertexBufferManager()->Release(mVertexBuffer);
    mVertexBuffer = INVALID_RESOURCE_HANDLE;
}
