#pragma once
// Atlases by file name, shared through the resource-manager template: a name is read once and counted by
// reference; the last release gives the atlas's texture back to the texture manager at once. Hot reload
// re-reads the regions of changed files and keeps their textures.

#include "game/render/atlas.h"
#include "systemlib/resource_manager.h"

#include <cstdint>
#include <string>
#include <vector>

class Renderer;
class TextureManager;

class AtlasManager final : public ResourceManager<Atlas>
{
public:
    explicit AtlasManager(Renderer* renderer) : mRenderer(renderer) {}

    const char* GetTypeName() const override { return "Atlas"; }
    Renderer* GetRenderer() const { return mRenderer; }

    // The handle of the loaded atlas with that name hash; -1 when none is loaded.
    ResourceHandle FindHandleByHash(uint32_t atlasHash);
    // Whether the loaded atlas has the region. An atlas that is not loaded is warned about with the way to
    // load it; a missing region is not.
    bool AtlasContains(uint32_t atlasHash, uint32_t regionHash);
    // The region's texture rectangle, when the atlas is loaded and has it.
    bool GetRegionUVs(uint32_t atlasHash, uint32_t regionHash, float uvs[4]);
    // Appends the names of all regions of the atlas in region order: loaded for the call and released after it.
    void GetAtlasRegions(const char* name, std::vector<std::string>& regions);

protected:
    Atlas* DoLoad(const char* name, bool deferTexture, bool fallback) override;
    void DoUnload(ResourceHandle handle) override;
    void DoReload(Record& record) override;

private:
    TextureManager* GetTextureManager() const;

    Renderer* mRenderer;
};
