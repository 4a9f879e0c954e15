/*
 * Owns the render layers that scripts create and passes colour changes and builds on to them.
 * Adding the component to an entity fetches the renderer and file manager, which must happen
 * before layers are created, because each new layer is given both. From then on a layer is reached
 * only through its handle: WithLayer looks it up under the lock and runs a small callback on it.
 * The resource class reads the renderer through a pointer to the component's field, so it sees the
 * value set later.
 */
#include "game/components/map_layer_manager_component.h"

#include "gamelib/game.h"
#include "gamelib/game_renderer.h"
#include "simlib/entity.h"
#include "simlib/entity_host.h"
#include "simlib/entity_manager.h"

MapLayerResources::~MapLayerResources()
{
    // Every layer still held goes with its buffers; none is left for the base to report as orphaned.
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // The base destructor could no longer reach this class's DoUnload, so the chunks are cleared
    // here, while the override's members still exist.
    for (Record& record : mResources)
    {
        if (record.mResource == nullptr)
            continue;
        // The component declares its renderer field before the resources, so the field outlives
        // them and can still be read here.
        record.mResource->ClearChunks(*mRenderer);
        record.DestroyResource();
        record.mRefCount = 0;
    }
    mNameMap.clear();
}

MapLayerRenderData* MapLayerResources::DoLoad(const char* name, bool flag, bool reportErrors)
{
    (void)name;
    (void)flag;
    (void)reportErrors;
    return nullptr;
}

void MapLayerResources::DoUnload(ResourceHandle handle)
{
    // The sign is tested before the cast, since -1 as size_t would be a huge index. Chunks go
    // first, because the base call may destroy the layer.
    if (handle >= 0 && size_t(handle) < mResources.size() && mResources[size_t(handle)].mResource != nullptr)
        mResources[size_t(handle)].mResource->ClearChunks(*mRenderer);
    ResourceManager::DoUnload(handle);
}

void cMapLayerManagerComponent::OnAddedToEntity()
{
    cEntity* entity = GetEntity();
    IEntityHost* host =
        entity != nullptr && entity->GetManager() != nullptr ? entity->GetManager()->GetHost() : nullptr;
    cGame* game = host != nullptr ? host->GetGame() : nullptr;
    // A gap anywhere in the chain leaves both pointers null, also replacing values from an earlier
    // call.
    mRenderer = game != nullptr ? game->GetRenderer() : nullptr;
    mFileManager = game != nullptr ? game->GetFileManager() : nullptr;
}

ResourceHandle cMapLayerManagerComponent::CreateRenderLayer(uint8_t type, const char* maskAtlas,
                                                            const char* maskTexture, const char* noiseTexture,
                                                            const MapLayerColor& tint)
{
    auto* layer =
        new MapLayerRenderData(mRenderer, mFileManager, type, mSampleStyle, maskAtlas, maskTexture, noiseTexture, tint);
    const ResourceHandle handle = mLayers.InsertNamed(layer, maskAtlas);
    // Without a handle nothing else refers to the layer, so it is deleted here; otherwise the
    // manager owns it.
    if (handle == INVALID_RESOURCE_HANDLE)
        delete layer;
    return handle;
}

void cMapLayerManagerComponent::ReleaseRenderLayer(ResourceHandle handle)
{
    mLayers.Release(handle);
}

bool cMapLayerManagerComponent::SetLayerColor(ResourceHandle handle, int32_t slot, const MapLayerColor& color)
{
    return mLayers.WithLayer(handle, [&](MapLayerRenderData& layer) { layer.SetColor(slot, color); });
}

void cMapLayerManagerComponent::BuildLayers(const std::vector<ResourceHandle>& handles, Renderer* renderer,
                                            ResourceHandle layout, const TileGrid& grid,
                                            const TilePriorities* priorities)
{
    // The lock is taken anew for each handle, and a handle listed twice is built twice.
    for (ResourceHandle handle : handles)
        mLayers.WithLayer(handle, [&](MapLayerRenderData& layer) { layer.Build(renderer, layout, grid, priorities); });
}
