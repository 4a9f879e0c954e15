#pragma once
// A node of the interface that shows an atlas region filled clockwise from twelve o'clock up to a progress
// fraction (cooldowns, timers). It draws a fan of five triangles around the centre, rebuilt only when its
// geometry changed; the vertex layout, the index buffer and the two effects are shared by every radial node
// and live while one exists.

#include "game/render/atlas_region_node.h"
#include "systemlib/resource_manager.h"

#include <cstdint>

class AtlasManager;
class Renderer;

struct RadialProgressVertex
{
    float x, y;
    float u, v;
};

class RadialProgressNode : public AtlasRegionNode
{
public:
    static constexpr int32_t kVertexCount = 7;
    static constexpr int32_t kIndexCount = 15;
    static constexpr const char* kSharedIndexBufferName = "RadialProgressModelSharedIB";
    static constexpr const char* kPlainEffectName = "shaders/textured_unlit_vtxcol.qsh";
    static constexpr const char* kGradientEffectName = "shaders/textured_unlit_vtxcol_gradient.qsh";

    // The renderer makes the meshes and the atlas manager resolves the region; both are the owner's.
    RadialProgressNode(cGame* owner, const HashedString& name, Renderer* renderer, AtlasManager* atlases);
    ~RadialProgressNode() override;

    // Default size, no atlas, the shared plain effect; the mesh is given back. The progress is kept.
    void Reset();
    // The effect manager's handle for the name; -1 when it has none.
    ResourceHandle SetEffect(const char* name);

    // Clamped to 0..1.
    void SetProgress(float progress);
    float GetProgress() const { return mProgress; }
    void SetSize(float width, float height);
    void GetSize(float& width, float& height) const;
    // (min x, min y, max x, max y) around the node's origin.
    void GetBoundingBox(float box[4]) const;

    bool IsTransparent() const override { return true; }
    // Draws the fan after what the interface batched before it; nothing while the fill is empty or the atlas
    // or its region is not loaded. Colour writes are on afterwards.
    void Render(GameRenderer* renderer, const zarn::Matrix4& world, const SceneRenderView& view,
                const SceneScissorRect* scissor, uint8_t stencilRef, int32_t stencilWriteMode, bool stencilTest) override;

    // Builds the fan when a parameter changed; nothing is built (and the node stays due) while the progress
    // is 0 or the atlas is not loaded.
    void RebuildGeometryIfDirty();
    void RebuildGeometry();

    ResourceHandle GetVertexBuffer() const { return mVertexBuffer; }
    // The vertices of the last build: the centre, twelve o'clock, then clockwise; unused ones at the centre.
    const RadialProgressVertex* GetVertices() const { return mVertices; }
    ResourceHandle GetEffect() const { return mEffect; }

    // The shared resources; -1 while no node exists (or the effect manager has no such effect).
    static ResourceHandle GetSharedVertexDescription();
    static ResourceHandle GetSharedIndexBuffer();
    static ResourceHandle GetPlainEffect();
    static ResourceHandle GetGradientEffect();

private:
    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    float mWidth = 100.0f;
    float mHeight = 10.0f;
    float mProgress = 0.0f;
    ResourceHandle mVertexBuffer = INVALID_RESOURCE_HANDLE;
    RadialProgressVertex mVertices[kVertexCount] = {};
};
