#pragma once
// Base of the interface nodes that show regions of atlases (image, nine-slice, radial progress). A region is
// named, not held: the node keeps no reference on the atlas, so every use looks the atlas up again by its name,
// and an atlas that went away leaves the node drawing nothing rather than reading another atlas that took
// its handle.

#include "game/render/brightness_map.h"
#include "game/render/scene_graph_node.h"
#include "mathlib/color_transform.h"
#include "systemlib/resource_manager.h"
#include "util/string_hash.h"

#include <cstdint>

class Atlas;
class AtlasManager;
class GameRenderer;
class Renderer;
class TextureManager;
struct AtlasRegion;

class AtlasRegionNode : public SceneGraphNode
{
public:
    // 0 when the atlas is loaded and has the region; 1 for an atlas that is not loaded, 2 for a missing region
    // (the names stay set: the region may come with a reload).
    int32_t SetTexture(const char* atlasName, const char* regionName);
    bool SetBrightnessMap(const char* atlasName, const char* regionName, float value);
    // The map is switched off; setting its region again switches it back on.
    void ClearBrightnessMap() { mBrightnessMap.Clear(); }
    void SetColorWrite(bool enabled) { mColorWrite = enabled; }
    cColorTransform& GetColorTransform() { return mColorTransform; }

    // The handle found by the last SetTexture; -1 when none was found or the node was reset.
    ResourceHandle GetAtlasHandle() const { return mAtlasHandle; }
    const BrightnessMap& GetBrightnessMap() const { return mBrightnessMap; }
    bool GetColorWrite() const { return mColorWrite; }
    bool IsGeometryDirty() const { return mGeometryDirty; }
    // The mesh is built again at the next draw (after a reload of assets, for one).
    void MarkGeometryDirty() { mGeometryDirty = true; }
    // The region's (u1, v1, u2, v2); (0, 0, 1, 1) and false without atlas or region.
    bool GetRegionUVs(float uvs[4]) const;
    // Where the node finds its atlases and textures; null in a simulation without a renderer.
    AtlasManager* GetAtlasManager() const { return mAtlases; }
    TextureManager* GetTextureManager() const;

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
    // The atlas of that name as loaded now; null when it is not loaded.
    Atlas* FindAtlas(uint32_t atlasHash) const;
    // The named region of the named atlas as loaded now; null without it. atlas receives the atlas when it is
    // loaded, whether or not it has the region.
    const AtlasRegion* ResolveRegion(uint32_t atlasHash, uint32_t regionHash, Atlas** atlas) const;
    // The atlas's texture (loaded at its first use); -1 without atlas or texture.
    ResourceHandle GetAtlasTexture(Atlas* atlas) const;
    // Gives a vertex buffer of this node back to the renderer (frame-delayed) and sets the handle to -1.
    void ReleaseVertexBuffer(ResourceHandle& buffer) const;

    // How a node with a mesh of its own draws it over its region.
    struct MeshDraw
    {
        ResourceHandle mVertexBuffer = INVALID_RESOURCE_HANDLE;
        ResourceHandle mIndexBuffer = INVALID_RESOURCE_HANDLE;
        ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
        // The effect while a brightness map is set.
        ResourceHandle mGradientEffect = INVALID_RESOURCE_HANDLE;
        int32_t mPrimitive = 0;
        // The brightness map's values go to the built-in "params" constant instead of "image_params".
        bool mBrightnessInParams = false;
        // Colour writes are on after the draw, instead of as they were before it.
        bool mColorWriteOnAfter = false;
    };
    // Draws what the interface batched before, so that the mesh lands in the interface's order.
    static void FlushBatchedDraws(GameRenderer* renderer);
    // One indexed draw of the mesh with the atlas texture, the colour transform and the brightness map; the
    // renderer's colour-write flag and constants are given back. Nothing is drawn while the atlas or its
    // region is not loaded.
    void DrawMesh(GameRenderer* renderer, const zarn::Matrix4& world, const MeshDraw& draw);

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
    uint32_t mAtlasNameHash = 0;
};
