#pragma once
// The simulation's map render layers: every MapLayerRenderData the scripts create lives here, behind an integer
// handle that the Map component keeps in its layer lists. Layers exist only through CreateRenderLayer (nothing is
// loaded by name), and each creation is a record of its own even under an atlas name used before, so two layers
// that share a mask atlas never collapse into one. A handle is resolved under the manager's lock at every use; a
// released one simply no longer resolves.

#include "game/render/map_layer_render_data.h"
#include "simlib/component.h"
#include "systemlib/resource_manager.h"

#include <cstdint>
#include <mutex>
#include <vector>

class FileManager;
class Renderer;

// The layers' resource manager: a release at the last reference frees the layer's chunk buffers before the layer.
class MapLayerResources final : public ResourceManager<MapLayerRenderData>
{
public:
    explicit MapLayerResources(Renderer** renderer) : mRenderer(renderer) {}
    ~MapLayerResources() override;

    // The layer of a handle while the lock is held, or null.
    template <typename F> bool WithLayer(ResourceHandle handle, F&& use)
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        MapLayerRenderData* layer = GetResource(handle);
        if (layer == nullptr)
            return false;
        use(*layer);
        return true;
    }

protected:
    MapLayerRenderData* DoLoad(const char* name, bool flag, bool reportErrors) override;
    void DoUnload(ResourceHandle handle) override;

private:
    Renderer** mRenderer;
};

class cMapLayerManagerComponent : public cComponent
{
public:
    ZARN_COMPONENT_TYPE("MapLayerManager", 0xFE8CD8B8u)

    cMapLayerManagerComponent() = default;
    ~cMapLayerManagerComponent() override = default;

    // The game's renderer and file manager; none without a game (layers then find no textures or atlas).
    void OnAddedToEntity() override;

    // A new layer of the current sample style under the atlas name; -1 when it cannot be stored.
    ResourceHandle CreateRenderLayer(uint8_t type, const char* maskAtlas, const char* maskTexture,
                                     const char* noiseTexture, const MapLayerColor& tint);
    // One reference less; at the last the layer's chunks go and then the layer.
    void ReleaseRenderLayer(ResourceHandle handle);
    // False for a handle that does not resolve.
    bool SetLayerColor(ResourceHandle handle, int32_t slot, const MapLayerColor& color);
    void SetSampleStyle(int32_t style) { mSampleStyle = style; }
    int32_t GetSampleStyle() const { return mSampleStyle; }

    // Builds each listed layer anew over the grid; handles that no longer resolve are skipped.
    void BuildLayers(const std::vector<ResourceHandle>& handles, Renderer* renderer, ResourceHandle layout,
                     const TileGrid& grid, const TilePriorities* priorities);

    MapLayerResources& GetLayers() { return mLayers; }
    Renderer* GetRenderer() const { return mRenderer; }

private:
    Renderer* mRenderer = nullptr;
    MapLayerResources mLayers{&mRenderer};
    FileManager* mFileManager = nullptr;
    int32_t mSampleStyle = SampleStyle_Blob;
};
