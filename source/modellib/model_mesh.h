#pragma once
// One mesh of a model: a named triangle list of 32-byte vertices (position, normal, uv) in one vertex buffer
// of the renderer, with the box around its positions. A mesh of a model file belongs to the file; one built
// from a script's vertex data has no file and belongs to the node that made it.

#include "mathlib/aabb.h"
#include "systemlib/resource_manager.h"

#include <cstdint>
#include <string>

class Renderer;
struct ModelFile;

struct ModelVertex
{
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(ModelVertex) == 32, "model vertices are 32 bytes in files and buffers");

class ModelMesh
{
public:
    ModelMesh() { ResetBounds(); }
    // Gives back the vertex buffer, if it still has one.
    ~ModelMesh();
    ModelMesh(const ModelMesh&) = delete;
    ModelMesh& operator=(const ModelMesh&) = delete;

    // Takes the box around the vertices and makes the vertex buffer from them (none without a renderer or
    // without vertices); the vertices are not kept.
    static void Create(ModelMesh& mesh, Renderer* renderer, uint32_t count, const ModelVertex* vertices,
                       ResourceHandle layout);
    // Releases the vertex buffer (frame-delayed); the mesh keeps no handle.
    void ReleaseVertexBuffer();

    Renderer* mRenderer = nullptr;
    // Null for a mesh made from a script's vertex data.
    ModelFile* mOwner = nullptr;
    std::string mName;
    uint32_t mNameHash = 0;
    uint32_t mVertexCount = 0;
    ResourceHandle mVertexBuffer = INVALID_RESOURCE_HANDLE;
    // Inverted (min above max) while the mesh has no vertices.
    zarn::AABB mBounds;

private:
    void ResetBounds();
};
