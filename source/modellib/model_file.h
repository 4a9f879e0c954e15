#pragma once
// A model file: a name and its meshes. The file is little-endian:
//   string name (u32 byte count, then the bytes), u32 mesh count, then per mesh
//   string name, u32 vertex count, vertex count x 32 bytes (f32 position x y z, normal x y z, u v).
// Model files come from data packages and mods: every count is checked against the bytes left before
// anything is allocated, and a file that ends early is refused.

#include "modellib/model_mesh.h"
#include "systemlib/resource_manager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zarn
{
class Stream;
}

class Renderer;
class ModelManager;

struct ModelFile
{
    // The path until the file is read; then the name stored in the file.
    std::string mName;
    std::vector<std::unique_ptr<ModelMesh>> mMeshes;

    // Opens the path and reads it; false (logged) when it does not open or does not read.
    bool LoadFile(Renderer* renderer, ModelManager* manager, const char* path);
    // The first mesh whose name has the hash; null when there is none.
    ModelMesh* FindMesh(uint32_t nameHash) const;
};

// Reads the file from the stream's position on; the meshes get vertex buffers with the layout when there is a
// renderer. On false, error says where the file went wrong and the file keeps what was read before.
bool ReadModelFile(zarn::Stream& stream, ModelFile& file, Renderer* renderer, ResourceHandle layout,
                   std::string& error);
