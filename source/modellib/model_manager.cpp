/*
 * Loads model files as resources and holds a vertex layout and an effect obtained from the
 * renderer's managers. DoLoad hands this manager to the file, which asks it for the layout, so
 * Initialize has to run before a load for the meshes to get that layout.
 */
#include "modellib/model_manager.h"

#include "renderlib/effect_manager.h"
#include "renderlib/renderer.h"
#include "renderlib/vertex_description.h"

ModelManager::~ModelManager()
{
    // Without a renderer, Initialize acquires nothing, so there is nothing to release.
    if (mRenderer == nullptr)
        return;
    if (mEffect != INVALID_RESOURCE_HANDLE && mRenderer->GetEffectManager() != nullptr)
        mRenderer->GetEffectManager()->Release(mEffect);
    if (mVertexDescription != INVALID_RESOURCE_HANDLE && mRenderer->GetVertexDescriptionManager() != nullptr)
        mRenderer->GetVertexDescriptionManager()->Release(mVertexDescription);
}

bool ModelManager::Initialize()
{
    if (mRenderer == nullptr)
        return true;
    // A handle already held is kept, so a repeated call does not acquire it twice.
    if (VertexDescriptionManager* descriptions = mRenderer->GetVertexDescriptionManager();
        descriptions != nullptr && mVertexDescription == INVALID_RESOURCE_HANDLE)
    {
        auto* description = new VertexDescription();
        // The order and sizes match the file's vertex record: 3 + 3 + 2 floats, 32 bytes.
        description->AddAttribute(VertexAttribute_Position, VertexElement_Float, 3);
        description->AddAttribute(VertexAttribute_Normal, VertexElement_Float, 3);
        description->AddAttribute(VertexAttribute_TexCoord0, VertexElement_Float, 2);
        mVertexDescription = descriptions->InsertNamed(description, "ModelVertexDescription");
    }
    if (EffectManager* effects = mRenderer->GetEffectManager(); effects != nullptr && mEffect == INVALID_RESOURCE_HANDLE)
        mEffect = effects->Load("shaders/model_normal.qsh", true, false);
    return true;
}

ResourceHandle ModelManager::AddReference(uint32_t fileHash)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const auto found = mNameMap.find(fileHash);
    // Nothing is loaded here: an unknown hash, or a handle without a resource, gives the invalid
    // handle.
    if (found == mNameMap.end() || GetResource(found->second) == nullptr)
        return INVALID_RESOURCE_HANDLE;
    ++mResources[size_t(found->second)].mRefCount;
    return found->second;
}

ModelFile* ModelManager::DoLoad(const char* name, bool /*flag*/, bool /*reportErrors*/)
{
    auto* file = new ModelFile();
    if (!file->LoadFile(mRenderer, this, name))
    {
        delete file;
        return nullptr;
    }
    return file;
}

void ModelManager::DoUnload(ResourceHandle handle)
{
    // The meshes are reached through the handle, so their buffers go before the base class unloads
    // it.
    if (ModelFile* file = GetResource(handle))
        for (auto& mesh : file->mMeshes)
            mesh->ReleaseVertexBuffer();
    ResourceManager::DoUnload(handle);
}
