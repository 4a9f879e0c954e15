#include "gamelib/model_node.h"

#include "game/render/atlas.h"
#include "game/render/atlas_manager.h"
#include "gamelib/game.h"
#include "gamelib/game_renderer.h"
#include "gamelib/post_processor.h"
#include "modellib/model_manager.h"
#include "renderlib/renderer.h"
#include "renderlib/texture_manager.h"
#include "simlib/simulation.h"
#include "util/logger.h"

#include <algorithm>

namespace
{

constexpr float kFloatMax = 3.4028235e38f;
// Sampler flags of the model's own textures and of the shadow textures it reads.
constexpr uint32_t kTextureSampler = 1066;
constexpr uint32_t kTopTextureSampler = 1386;
constexpr uint32_t kShadowSampler = 1024;
// The built-in constant of the texture rectangle.
constexpr uint32_t kUVParamsConstant = 23;
// The names of the cliff light's two constants, as the model effects know them.
constexpr uint32_t kCliffLightDirectionConstant = 0xB55C9AB2u;
constexpr uint32_t kCliffLightColorConstant = 0xA03FADBBu;

ModelManager* ModelsOf(const cGame* game)
{
    return game != nullptr ? game->GetModelManager() : nullptr;
}

TextureManager* TexturesOf(const cGame* game)
{
    return game != nullptr && game->GetRenderer() != nullptr ? game->GetRenderer()->GetTextureManager() : nullptr;
}

// The loaded texture of that name; -1 when there is none.
ResourceHandle FindTexture(const cGame* game, const char* file)
{
    TextureManager* textures = TexturesOf(game);
    if (textures == nullptr || file == nullptr)
        return INVALID_RESOURCE_HANDLE;
    const ResourceHandle handle = textures->FindHandle(file);
    return textures->GetResource(handle) != nullptr ? handle : INVALID_RESOURCE_HANDLE;
}

} // namespace

ModelNode::ModelNode(cGame* game, const HashedString& name) : SceneGraphNode(game, name) {}

ModelNode::~ModelNode()
{
    DropMesh();
}

void ModelNode::DropMesh()
{
    mMesh = nullptr;
    mOwnedMesh.reset();
    if (mFileHandle != INVALID_RESOURCE_HANDLE)
    {
        if (ModelManager* models = ModelsOf(GetOwner()))
            models->Release(mFileHandle);
        mFileHandle = INVALID_RESOURCE_HANDLE;
    }
}

void ModelNode::SetModel(const HashedString& file, const HashedString& mesh)
{
    const bool changed = file.GetHash() != mFileHash || mesh.GetHash() != mMeshHash;
    mFileHash = file.GetHash();
    mMeshHash = mesh.GetHash();
    if (!changed)
        return;
    if (mFileHash != 0 && mMeshHash != 0)
    {
        DropMesh();
        ModelManager* models = ModelsOf(GetOwner());
        const ResourceHandle handle = models != nullptr ? models->AddReference(mFileHash) : INVALID_RESOURCE_HANDLE;
        const ModelFile* loaded = handle != INVALID_RESOURCE_HANDLE ? models->GetResource(handle) : nullptr;
        mMesh = loaded != nullptr ? loaded->FindMesh(mMeshHash) : nullptr;
        if (mMesh != nullptr)
            mFileHandle = handle;
        else
        {
            if (handle != INVALID_RESOURCE_HANDLE)
                models->Release(handle);
            LogPrintf(LogLevel_Normal, LogChannel_General, "Model not found");
        }
    }
    // The box that culling and the world partition keep for the node was the old mesh's.
    InvalidateBounds();
}

int32_t ModelNode::SetTexture(const char* file, const char* region)
{
    if (region != nullptr)
    {
        AtlasManager* atlases = GetOwner() != nullptr ? GetOwner()->GetAtlasManager() : nullptr;
        mAtlas = atlases != nullptr && file != nullptr ? atlases->FindHandleByHash(HashString(file))
                                                       : INVALID_RESOURCE_HANDLE;
        if (mAtlas == INVALID_RESOURCE_HANDLE)
            return kInvalidTextureFile;
        mRegion = HashString(region);
        const Atlas* atlas = atlases->GetResource(mAtlas);
        return atlas != nullptr && atlas->FindRegion(mRegion) != nullptr ? kTextureSet : kInvalidRegion;
    }
    mTexture = FindTexture(GetOwner(), file);
    if (mTexture == INVALID_RESOURCE_HANDLE)
        return kInvalidTextureFile;
    mAtlas = INVALID_RESOURCE_HANDLE;
    return kTextureSet;
}

int32_t ModelNode::SetTopTexture(const char* file)
{
    mTopTexture = FindTexture(GetOwner(), file);
    return mTopTexture == INVALID_RESOURCE_HANDLE ? kInvalidTextureFile : kTextureSet;
}

void ModelNode::SetVertexData(const std::vector<zarn::Vector3>& positions, const std::vector<zarn::Vector3>& normals,
                              const std::vector<zarn::Vector2>& uvs)
{
    // The caller has checked the lengths; a short list is not read past all the same.
    const size_t count = std::min(positions.size(), std::min(normals.size(), uvs.size()));
    std::vector<ModelVertex> vertices(count);
    for (size_t i = 0; i < count; ++i)
        vertices[i] = {positions[i].x, positions[i].y, positions[i].z, normals[i].x, normals[i].y,
                       normals[i].z,   uvs[i].x,       uvs[i].y};
    // The mesh it replaces goes now: nothing else holds a procedural mesh, and a file's is only referenced.
    DropMesh();
    auto mesh = std::make_unique<ModelMesh>();
    mesh->mName = "ProceduralMesh";
    mesh->mNameHash = HashString("ProceduralMesh");
    ModelManager* models = ModelsOf(GetOwner());
    Renderer* renderer = models != nullptr ? models->GetRenderer() : nullptr;
    ModelMesh::Create(*mesh, renderer, uint32_t(count), vertices.data(),
                      models != nullptr ? models->GetVertexDescription() : INVALID_RESOURCE_HANDLE);
    mOwnedMesh = std::move(mesh);
    mMesh = mOwnedMesh.get();
    InvalidateBounds();
}

zarn::AABB ModelNode::ComputeBounds(const zarn::Matrix4& world, const zarn::Matrix4&) const
{
    zarn::AABB box;
    if (mMesh == nullptr)
    {
        box.min = zarn::Vector3(kFloatMax, kFloatMax, kFloatMax);
        box.max = zarn::Vector3(-kFloatMax, -kFloatMax, -kFloatMax);
        return box;
    }
    const zarn::Vector3 offset(world[3], world[7], world[11]);
    box.min = zarn::Vector3(mMesh->mBounds.min.x + offset.x, mMesh->mBounds.min.y + offset.y,
                            mMesh->mBounds.min.z + offset.z);
    box.max = zarn::Vector3(mMesh->mBounds.max.x + offset.x, mMesh->mBounds.max.y + offset.y,
                            mMesh->mBounds.max.z + offset.z);
    return box;
}

void ModelNode::Render(GameRenderer* target, const zarn::Matrix4& world, const SceneRenderView&, const SceneScissorRect*,
                       uint8_t, int32_t, bool)
{
    if (mMesh == nullptr || target == nullptr)
        return;
    GameRenderer& renderer = *target;
    // The animations queued so far are drawn first, so that the model lands over them.
    renderer.FlushFastAnims();
    if (renderer.GetCurrentPass() != RenderPassType_Normal)
        return;
    const cGame* game = GetOwner();
    ModelManager* models = ModelsOf(game);

    int32_t stencilFail = 0;
    int32_t stencilDepthFail = 0;
    int32_t stencilPass = 0;
    renderer.GetStencilOp(stencilFail, stencilDepthFail, stencilPass);
    renderer.SetBlendMode(BlendMode_Premultiplied);
    renderer.SetCullMode(1);
    renderer.SetDepthWrite(true);
    renderer.SetDepthFunc(3);
    renderer.SetEffect(models != nullptr ? models->GetEffect() : INVALID_RESOURCE_HANDLE);

    float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    if (mTexture != INVALID_RESOURCE_HANDLE)
        renderer.SetTexture(0, mTexture, kTextureSampler);
    else if (mAtlas != INVALID_RESOURCE_HANDLE)
    {
        AtlasManager* atlases = game != nullptr ? game->GetAtlasManager() : nullptr;
        if (Atlas* atlas = atlases != nullptr ? atlases->GetResource(mAtlas) : nullptr)
        {
            renderer.SetTexture(0, atlas->GetTextureHandle(renderer.GetTextureManager()), kTextureSampler);
            if (const AtlasRegion* region = atlas->FindRegion(mRegion))
                for (int i = 0; i < 4; ++i)
                    uv[i] = region->mUVParams[i];
        }
    }
    if (mTopTexture != INVALID_RESOURCE_HANDLE)
        renderer.SetTexture(1, mTopTexture, kTopTextureSampler);
    renderer.PushShaderConstant(kUVParamsConstant, 4, uv);

    zarn::Matrix4 pvw = world;
    const zarn::Matrix4* view = renderer.GetCurrentMatrix(GameRenderer::Matrix_View);
    const zarn::Matrix4* projection = renderer.GetCurrentMatrix(GameRenderer::Matrix_Projection);
    if (view != nullptr && projection != nullptr)
    {
        zarn::Matrix4::Multiply(pvw, *view, world);
        zarn::Matrix4::Multiply(pvw, *projection, pvw);
    }
    renderer.PushNamedShaderConstantMatrix(HashString("matrixpvw"), pvw);
    const cSimulation* simulation = game != nullptr ? game->GetSimulation() : nullptr;
    const SceneLook look = simulation != nullptr ? simulation->GetSceneLook() : SceneLook();
    // The direction is stored negated already.
    const float direction[4] = {look.cliffLightDirection.x, look.cliffLightDirection.y, look.cliffLightDirection.z,
                                look.cliffLightWeight};
    renderer.PushNamedShaderConstant(kCliffLightDirectionConstant, 4, direction);
    const float color[4] = {look.cliffLightColor.r / 255.0f, look.cliffLightColor.g / 255.0f,
                            look.cliffLightColor.b / 255.0f, look.cliffLightColor.a / 255.0f};
    renderer.PushNamedShaderConstant(kCliffLightColorConstant, 4, color);

    if (const PostProcessor* post = game != nullptr ? game->GetPostProcessor() : nullptr;
        post != nullptr && post->GetShadowBuffer() != INVALID_RESOURCE_HANDLE)
        renderer.SetTexture(4, post->GetShadowBuffer(), kShadowSampler);
    if (game != nullptr)
        renderer.SetTexture(5, game->GetGroundShadowRenderBuffer(), kShadowSampler);

    if (mMesh->mVertexBuffer != INVALID_RESOURCE_HANDLE)
    {
        renderer.SetVertexBuffer(mMesh->mVertexBuffer);
        renderer.Draw(world, 0, PrimitiveType_Triangles);
    }

    renderer.SetTexture(1, INVALID_RESOURCE_HANDLE, 0);
    renderer.PopNamedShaderConstant(HashString("matrixpvw"));
    renderer.PopNamedShaderConstant(kCliffLightDirectionConstant);
    renderer.PopNamedShaderConstant(kCliffLightColorConstant);
    renderer.PopShaderConstant(kUVParamsConstant);
    renderer.SetCullMode(2);
    renderer.SetDepthWrite(false);
    renderer.SetDepthFunc(8);
    renderer.SetStencilFunc(8, 50, 50);
    renderer.SetStencilEnabled(false);
    renderer.SetStencilOp(stencilFail, stencilDepthFail, stencilPass);
}
