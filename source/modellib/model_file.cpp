#include "modellib/model_file.h"

#include "modellib/model_manager.h"
#include "systemlib/profiler.h"
#include "util/logger.h"
#include "util/string_hash.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/stream.h"

#include <cstdio>
#include <cstring>

namespace
{

// Longer names keep their first 4095 bytes; the rest is skipped.
constexpr uint32_t kMaxNameBytes = 4095;

// Reads that first make sure their bytes are there, so that no count from the file drives an allocation or a
// read beyond its end. Sizes are 64-bit: a count times 32 does not wrap.
class ModelCursor
{
public:
    explicit ModelCursor(zarn::Stream& stream) : mStream(stream)
    {
        const int64_t length = stream.GetLength();
        const int64_t position = stream.GetPosition();
        mLeft = length > position && position >= 0 ? uint64_t(length - position) : 0;
    }

    uint64_t Left() const { return mLeft; }
    const std::string& Error() const { return mError; }

    bool Bytes(void* out, uint64_t count, const char* what)
    {
        if (count > mLeft)
            return Fail(what, "ends %llu bytes early", static_cast<unsigned long long>(count - mLeft));
        if (count > 0 && mStream.Read(out, count) != int64_t(count))
            return Fail(what, "could not be read", 0);
        mLeft -= count;
        return true;
    }
    bool U32(uint32_t& out, const char* what)
    {
        uint8_t bytes[4];
        if (!Bytes(bytes, 4, what))
            return false;
        out = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        return true;
    }
    bool String(std::string& out, const char* what)
    {
        uint32_t count = 0;
        if (!U32(count, what))
            return false;
        char text[kMaxNameBytes + 1];
        const uint32_t kept = count < kMaxNameBytes ? count : kMaxNameBytes;
        if (!Bytes(text, kept, what))
            return false;
        text[kept] = '\0';
        if (count > kept)
        {
            const uint64_t skipped = count - kept;
            if (skipped > mLeft)
                return Fail(what, "ends %llu bytes early", static_cast<unsigned long long>(skipped - mLeft));
            mStream.Seek(int64_t(skipped), zarn::SeekOrigin::Current);
            mLeft -= skipped;
        }
        // The text ends at its first zero byte, as every name of the engine does.
        out.assign(text);
        return true;
    }
    // Reports when count records of size bytes cannot all be in what is left.
    bool Fits(uint64_t count, uint64_t size, const char* what)
    {
        if (count > mLeft / size)
            return Fail(what, "counts %llu records, more than the bytes left hold", static_cast<unsigned long long>(count));
        return true;
    }

private:
    bool Fail(const char* what, const char* format, unsigned long long value)
    {
        char text[160];
        std::snprintf(text, sizeof(text), format, value);
        mError = std::string(what) + " " + text;
        return false;
    }

    zarn::Stream& mStream;
    uint64_t mLeft = 0;
    std::string mError;
};

// The smallest mesh record: a name of no bytes and no vertices.
constexpr uint64_t kMinMeshBytes = 8;

} // namespace

bool ReadModelFile(zarn::Stream& stream, ModelFile& file, Renderer* renderer, ResourceHandle layout,
                   std::string& error)
{
    ModelCursor cursor(stream);
    uint32_t meshCount = 0;
    if (!cursor.String(file.mName, "the model name") || !cursor.U32(meshCount, "the mesh count") ||
        !cursor.Fits(meshCount, kMinMeshBytes, "the mesh count"))
    {
        error = cursor.Error();
        return false;
    }
    file.mMeshes.reserve(meshCount);
    // One buffer for every mesh's vertices: they are copied into the vertex buffer.
    std::vector<ModelVertex> vertices;
    for (uint32_t i = 0; i < meshCount; ++i)
    {
        auto mesh = std::make_unique<ModelMesh>();
        mesh->mOwner = &file;
        uint32_t vertexCount = 0;
        if (!cursor.String(mesh->mName, "a mesh name") || !cursor.U32(vertexCount, "a vertex count") ||
            !cursor.Fits(vertexCount, sizeof(ModelVertex), "a vertex count"))
        {
            error = cursor.Error();
            return false;
        }
        mesh->mNameHash = HashString(mesh->mName.c_str());
        vertices.resize(vertexCount);
        if (!cursor.Bytes(vertices.data(), uint64_t(vertexCount) * sizeof(ModelVertex), "the vertices"))
        {
            error = cursor.Error();
            return false;
        }
        ModelMesh::Create(*mesh, renderer, vertexCount, vertices.data(), layout);
        file.mMeshes.push_back(std::move(mesh));
    }
    return true;
}

bool ModelFile::LoadFile(Renderer* renderer, ModelManager* manager, const char* path)
{
    // The animation loader's scope name: the profiler shows asset loading under one entry.
    ZARN_PROFILE_SCOPE("AnimationFile::LoadFile");
    mName = path != nullptr ? path : "";
    zarn::StreamPtr stream = zarn::OpenReadStream(mName.c_str());
    if (stream == nullptr)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "ModelFile::LoadFile Failed to open %s", mName.c_str());
        return false;
    }
    std::string error;
    const ResourceHandle layout = manager != nullptr ? manager->GetVertexDescription() : INVALID_RESOURCE_HANDLE;
    if (!ReadModelFile(*stream, *this, renderer, layout, error))
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "ModelFile::LoadFile %s is damaged: %s", path, error.c_str());
        return false;
    }
    return true;
}

ModelMesh* ModelFile::FindMesh(uint32_t nameHash) const
{
    for (const auto& mesh : mMeshes)
        if (mesh->mNameHash == nameHash)
            return mesh.get();
    return nullptr;
}
