#pragma once
// Base of the interface nodes that show one region of an atlas (nine-slice, radial progress). The region is
// named, not held: the node keeps no reference on the atlas, so every use looks the atlas up again by its name,
// and an atlas that went away leaves the node drawing nothing rather than reading another atlas that took
// its handle.

#include "game/render/brightness_map.h"
#include "game/render/scene_graph_node.h"
#include "mathlib/color_transform.h"
#include "systemlib/resource_manager.h"
#include "util/string_hash.h"

#include <cstdint>
#include <string>

class Atlas;
class AtlasManager;
class Renderer;
struct AtlasRegion;

class AtlasRegionNode : public SceneGraphNode
{
public:
    // 0 when the atlas is loaded and has the region; 1 for an atlas that is not loaded, 2 for a missing region
    // (the names stay set: the region may come with a reload).
    int32_t SetTexture(const char* atlasName, const char* regionName);
    bool SetBrightnessMap(const char* atlasName, const char* regionName, float value);
    void SetColorWrite(bool enabled) { mColorWrite = enabled; }
    cColorTransform& GetColorTransform() { return mColorTransform; }

    // The handle found by the last SetTexture; -1 when none was found or the node was reset.
    ResourceHandle GetAtlasHandle() const { return mAtlasHandle; }
    const BrightnessMap& GetBrightnessMap() const { return mBrightnessMap; }
    bool GetColorWrite() const { return mColorWrite; }
    bool IsGeometryDirty() const { return mGeometryDirty; }
    // The region's (u1, v1, u2, v2); (0, 0, 1, 1) and false without atlas or region.
    bool GetRegionUVs(float uvs[4]) const;

protected:
    // label names the class in the brightness map's log lines.
    AtlasRegionNode(cGame* owner, const HashedString& name, Renderer* renderer, AtlasManager* atlases,
                    const char* label);

    // Forgets the atlas (its names stay until the next SetTexture).
    void ClearAtlas() { mAtlasHandle = INVALID_RESOURCE_HANDLE; }
    // The named atlas as loaded now; -1 without one.
    ResourceHandle ResolveAtlas() const;
    // The region and its atlas as loaded now; null without them.
    const AtlasRegion* FindRegion(Atlas** atlas) const;
    // Gives a vertex buffer of this node back to the renderer (frame-delayed) and sets the handle to -1.
    void ReleaseVertexBuffer(ResourceHandle& buffer) const;

    Renderer* mRenderer;
    AtlasManager* mAtlases;
    // Set by every change of what the node's mesh shows; a found region sets it too.
    bool mGeometryDirty = true;
    bool mColorWrite = true;
    cColorTransform mColorTransform;
    BrightnessMap mBrightnessMap;

private:
    const char* mLabel;
    ResourceHandle mAtlasHandle = INVALID_RESOURCE_HANDLE;
    HashedString mRegionName;
    std::string mAtlasName;
};
