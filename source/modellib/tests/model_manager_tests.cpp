// Model files through the model manager: names, meshes and their bounds and buffers, the vertex layout and
// effect, and files that do not open or end early.

#include "modellib/model_manager.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/effect_manager.h"
#include "renderlib/tests/renderer_fixture.h"
#include "renderlib/vertex_description.h"
#include "support/test_support.h"
#include "systemlib/tests/main_log_capture.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/vector_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using renderertest::RecordingGpu;
using renderertest::TestRenderer;
using systemlibtest::MainLogCapture;

// Must equal the constant in model_mesh.cpp, which is local to that file, or the check of the
// inverted box fails.
constexpr float kFloatMax = 3.4028235e38f;

struct MeshRecord
{
    std::string name;
    std::vector<ModelVertex> vertices;
};

// Writes the low byte first whatever the host's byte order: 0x08000001 becomes 01 00 00 08.
void PutU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((value >> (8 * i)) & 0xFF));
}

// The length goes first and no terminator follows, so "lid" takes 4 + 3 = 7 bytes.
void PutString(std::string& out, const std::string& text)
{
    PutU32(out, uint32_t(text.size()));
    out += text;
}

// Builds a well-formed file: the model name, the mesh count, then for each mesh its name, vertex
// count and raw 32-byte vertices. The counts come from the vectors, so damaged files have to be
// cut from this result or put together by hand.
std::string ModelBytes(const std::string& name, const std::vector<MeshRecord>& meshes)
{
    std::string out;
    PutString(out, name);
    PutU32(out, uint32_t(meshes.size()));
    for (const MeshRecord& mesh : meshes)
    {
        PutString(out, mesh.name);
        PutU32(out, uint32_t(mesh.vertices.size()));
        out.append(reinterpret_cast<const char*>(mesh.vertices.data()), mesh.vertices.size() * sizeof(ModelVertex));
    }
    return out;
}

// The normal is fixed at +z, as these tests look only at positions, counts and sizes.
ModelVertex At(float x, float y, float z, float u = 0, float v = 0)
{
    return {x, y, z, 0, 0, 1, u, v};
}

class ModelManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The game's data: the model effect and its compiled shaders.
        ASSERT_GT(zarn::MountDirectory(ZARN_SOURCE_DIR "/data", "", false), 0);
        // The test's own files are mounted last, so they come before the sample data of the same names.
        ASSERT_GT(zarn::MountDirectory(mData.Str().c_str(), "", false), 0);
        ASSERT_TRUE(mRenderer.InitializeOffMainThread());
        // Comes after the mounts and the renderer: the manager keeps a bare pointer to the
        // renderer, and Initialize loads its effect from the mounted data.
        mManager = std::make_unique<ModelManager>(&mRenderer);
        ASSERT_TRUE(mManager->Initialize());
    }
    // The manager gives its layout and effect back through the renderer, so it has to go while the
    // renderer is still alive.
    void TearDown() override { mManager.reset(); }

    // Looks the handle up afresh on each call, so a buffer that has been given back shows as null.
    const VertexBuffer* Buffer(const ModelMesh& mesh)
    {
        return mRenderer.GetVertexBufferManager()->GetResource(mesh.mVertexBuffer);
    }

    MainLogCapture mLog;
    zarntest::TempDir mData;
    RecordingGpu mGpu;
    TestRenderer mRenderer;
    std::unique_ptr<ModelManager> mManager;
};

TEST_F(ModelManagerTest, AFileKeepsItsStoredNameAndItsMeshesInOrderWithBoundsAndBuffers)
{
    // No single vertex holds a whole corner. The minimum takes x from the third, y from the second
    // and z from the first, giving (-3, -1, 0); the maximum takes x from the second and y and z
    // from the third, giving (2, 4, 1).
    const MeshRecord lid{"lid", {At(0, 0, 0), At(2, -1, 0.5f), At(-3, 4, 1)}};
    const MeshRecord first{"body", {At(1, 1, 1), At(1, 2, 1), At(2, 1, 1)}};
    const MeshRecord second{"body", {At(5, 5, 5), At(6, 5, 5), At(5, 6, 5)}};
    const MeshRecord empty{"nothing", {}};
    mData.Write("models/box.mdl", ModelBytes("crate", {lid, first, second, empty}));

    const ResourceHandle handle = mManager->Load("models/box.mdl", true, false);
    ASSERT_NE(handle, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mManager->FindHandle("models/box.mdl"), handle) << "found by its path, whatever its stored name";
    const ModelFile* file = mManager->GetResource(handle);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->mName, "crate");
    ASSERT_EQ(file->mMeshes.size(), 4u);

    const ModelMesh& mesh = *file->mMeshes[0];
    EXPECT_EQ(mesh.mName, "lid");
    EXPECT_EQ(mesh.mOwner, file);
    EXPECT_EQ(mesh.mBounds.min, zarn::Vector3(-3, -1, 0));
    EXPECT_EQ(mesh.mBounds.max, zarn::Vector3(2, 4, 1));
    const VertexBuffer* buffer = Buffer(mesh);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetCount(), 3u);
    EXPECT_EQ(buffer->GetStride(), 32u);
    EXPECT_EQ(buffer->GetVertexDescription(), mManager->GetVertexDescription());

    // Of two meshes of one name the first is found.
    EXPECT_EQ(file->FindMesh(HashString("body")), file->mMeshes[1].get());
    // Letter case must not change the hash, or names spelled differently in scripts and files
    // would miss each other.
    EXPECT_EQ(file->FindMesh(HashString("BODY")), file->mMeshes[1].get());
    EXPECT_EQ(file->FindMesh(HashString("handle")), nullptr);

    // A holder's reference keeps the file through the loader's release.
    EXPECT_EQ(mManager->AddReference(HashString("crate")), INVALID_RESOURCE_HANDLE);
    // The stored name "crate" is no key; only the path's hash is, in either case. The file now has
    // two references, Load's and this one, and the next Release drops just one.
    ASSERT_EQ(mManager->AddReference(HashString("models/BOX.mdl")), handle);
    mManager->Release(handle);
    ASSERT_EQ(mManager->GetResource(handle), file);

    // A mesh without vertices keeps the inverted box and has no buffer.
    const ModelMesh& none = *file->mMeshes[3];
    EXPECT_EQ(none.mBounds.min, zarn::Vector3(kFloatMax, kFloatMax, kFloatMax));
    EXPECT_EQ(none.mBounds.max, zarn::Vector3(-kFloatMax, -kFloatMax, -kFloatMax));
    EXPECT_EQ(none.mVertexBuffer, INVALID_RESOURCE_HANDLE);

    // The last release gives the buffers back with the file.
    const ResourceHandle vertexBuffer = mesh.mVertexBuffer;
    // The buffer handle was copied beforehand because mesh refers into the file, which this
    // release destroys.
    mManager->Release(handle);
    EXPECT_EQ(mManager->GetResource(handle), nullptr);
    // Vertex buffers are released with a delay of some frames, so frames must pass before the
    // handle can be expected to be dead.
    for (int frame = 0; frame < 3; ++frame)
    {
        mRenderer.BeginFrame();
        mRenderer.EndFrame();
    }
    EXPECT_EQ(mRenderer.GetVertexBufferManager()->GetResource(vertexBuffer), nullptr);
}

TEST_F(ModelManagerTest, TheLayoutIsNamedAndThirtyTwoBytesAndTheEffectIsLoadedOnce)
{
    const VertexDescription* layout =
        mRenderer.GetVertexDescriptionManager()->GetResource(mManager->GetVertexDescription());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->GetStride(), 32u);
    EXPECT_EQ(mManager->GetEffect(), mRenderer.GetEffectManager()->FindHandle("shaders/model_normal.qsh"));
    // The comparison above would also hold if both handles were invalid, and Initialize returns
    // true even without the effect, so validity is checked by itself.
    EXPECT_NE(mManager->GetEffect(), INVALID_RESOURCE_HANDLE);

    // Both go with the manager.
    const ResourceHandle layoutHandle = mManager->GetVertexDescription();
    mManager.reset();
    // The effect can no longer be found by name at once, while the layout's handle is checked only
    // after some frames have run.
    EXPECT_EQ(mRenderer.GetEffectManager()->FindHandle("shaders/model_normal.qsh"), INVALID_RESOURCE_HANDLE);
    for (int frame = 0; frame < 3; ++frame)
    {
        mRenderer.BeginFrame();
        mRenderer.EndFrame();
    }
    EXPECT_EQ(mRenderer.GetVertexDescriptionManager()->GetResource(layoutHandle), nullptr);
}

TEST_F(ModelManagerTest, AMissingFileIsLoggedUnderTheAnimTypeName)
{
    EXPECT_EQ(mManager->Load("models/none.mdl", true, false), INVALID_RESOURCE_HANDLE);
    EXPECT_TRUE(mLog.Contains("ModelFile::LoadFile Failed to open models/none.mdl"));
    // The first line comes from the file reader and this one from the shared resource loading,
    // which puts in the text of GetTypeName.
    EXPECT_TRUE(mLog.Contains("Error loading ANIM resource models/none.mdl. Is the filename case correct?"));
}

TEST_F(ModelManagerTest, DamagedFilesAreRefusedBeforeAnythingIsAllocatedOrReadPastTheirEnd)
{
    // By offset: the model name fills bytes 0 to 8, the mesh count 9 to 12, the mesh name 13 to
    // 19, the vertex count 20 to 23 and the vertices 24 to 119. Cutting at 6, 11 or 22 thus lands
    // inside the name, the mesh count or the vertex count.
    const std::string whole = ModelBytes("crate", {{"lid", {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)}}});
    std::string hugeMeshes;
    PutString(hugeMeshes, "crate");
    // Nothing follows the count, so it has to be held against the bytes left before room is made
    // for the meshes.
    PutU32(hugeMeshes, 0xFFFFFFFFu);
    std::string hugeVertices;
    PutString(hugeVertices, "crate");
    PutU32(hugeVertices, 1);
    PutString(hugeVertices, "lid");
    PutU32(hugeVertices, 0x08000001u); // times 32 wraps to 32 in 32 bits
    // Exactly the 32 bytes that the wrapped product asks for, so a size check done in 32 bits
    // would let this file through.
    hugeVertices.append(32, '\0');
    std::string cutMeshName;
    PutString(cutMeshName, "crate");
    PutU32(cutMeshName, 1);
    // Promises 20 bytes of name where only 6 follow.
    PutU32(cutMeshName, 20);
    cutMeshName += "lid...";
    std::string hugeName;
    PutU32(hugeName, 0xFFFFFFF0u);
    hugeName += "crate";
    // The error is the field the reader must blame. Vertices cut short count against the vertex
    // count: three need 96 bytes and 95 are left.
    const struct
    {
        const char* what;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"empty", "", "the model name"},
        {"cut in the name", whole.substr(0, 6), "the model name"},
        {"cut in the mesh count", whole.substr(0, 11), "the mesh count"},
        {"cut in a mesh name", cutMeshName, "a mesh name"},
        {"cut in a vertex count", whole.substr(0, 22), "a vertex count"},
        {"cut in the vertices", whole.substr(0, whole.size() - 1), "a vertex count"},
        {"a mesh count beyond the bytes", hugeMeshes, "the mesh count"},
        {"a vertex count beyond the bytes", hugeVertices, "a vertex count"},
        {"a name beyond the bytes", hugeName, "the model name"},
    };
    for (const auto& c : cases)
    {
        const std::string path = std::string("models/") + c.what + ".mdl";
        mData.Write(path, c.bytes);
        EXPECT_EQ(mManager->Load(path.c_str(), true, false), INVALID_RESOURCE_HANDLE) << c.what;
        bool named = false;
        // The line must begin with this text. The log keeps growing over the cases, but each path
        // carries its own case's name, so an earlier case's line cannot satisfy a later one.
        for (const std::string& line : mLog.Lines())
            named = named || (line.find("ModelFile::LoadFile " + path + " is damaged: " + c.error) == 0);
        EXPECT_TRUE(named) << c.what;
    }
    // Buffers are made under their mesh's name, so finding "lid" here would mean that a refused
    // file had left one behind.
    EXPECT_EQ(mRenderer.GetVertexBufferManager()->FindHandle("lid"), INVALID_RESOURCE_HANDLE);
}

TEST_F(ModelManagerTest, ANameLongerThanTheLimitKeepsItsFirstBytesAndTheFieldsAfterItRead)
{
    // Of the 5000 bytes 4095 are kept. The reader still has to pass over the other 905, or it
    // would take them for the mesh count and the mesh "lid" would never be read.
    const std::string longName(5000, 'n');
    const std::string bytes = ModelBytes(longName, {{"lid", {At(0, 0, 0)}}});
    const std::vector<uint8_t> data(bytes.begin(), bytes.end());
    zarn::StdVectorStream stream(data);
    ModelFile file;
    std::string error;
    ASSERT_TRUE(ReadModelFile(stream, file, nullptr, INVALID_RESOURCE_HANDLE, error)) << error;
    EXPECT_EQ(file.mName, std::string(4095, 'n'));
    ASSERT_EQ(file.mMeshes.size(), 1u);
    EXPECT_EQ(file.mMeshes[0]->mName, "lid");
    EXPECT_EQ(file.mMeshes[0]->mVertexBuffer, INVALID_RESOURCE_HANDLE) << "no renderer, no buffer";
}

} // namespace
