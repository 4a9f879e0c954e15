#pragma once
// A node of the interface that stretches an atlas region as a 3 x 3 grid whose corner cells keep their size
// (panels, buttons, frames). It draws its own 16-vertex mesh, rebuilt only when its geometry changed; the
// vertex layout and the index buffer are shared by every nine-slice node and live while one exists.

#include "game/render/atlas_region_node.h"
#include "systemlib/resource_manager.h"

#include <cstdint>

class AtlasManager;
class Renderer;

struct NineSliceVertex
{
    float x, y, z;
    float u, v;
    uint32_t color;
};

class NineSliceNode : public AtlasRegionNode
{
public:
    static constexpr int32_t kVertexCount = 16;
    static constexpr int32_t kIndexCount = 28;
    static constexpr const char* kSharedVertexDescriptionName = "NineSliceModelSharedVD";
    static constexpr const char* kSharedIndexBufferName = "NineSliceModelSharedIB";

    // The renderer makes the meshes and the atlas manager resolves the region; both are the owner's.
    NineSliceNode(cGame* owner, const HashedString& name, Renderer* renderer, AtlasManager* atlases);
    ~NineSliceNode() override;

    // Default size, splits and outer-size flag; no atlas or effect; the mesh is given back. Border scale kept.
    void Reset();
    // 0, or 1 when the effect manager has no effect of that name (the node then draws nothing).
    int32_t SetEffect(const char* name);

    // The size is that of the middle cell.
    void SetInnerSize(float width, float height);
    // The size is that of the whole grid, borders included.
    void SetSize(float width, float height);
    // The middle cell takes these fractions of the region, centred.
    void SetInteriorPercent(float x, float y);
    // The split lines as fractions of the region (v from the region's v2 towards v1).
    void SetInnerUVs(float uMin, float vMin, float uMax, float vMax);
    void SetBorderScale(float scale);
    float GetBorderScale() const { return mBorderScale; }
    // u min, v min, u max, v max.
    void GetInnerUVs(float uvs[4]) const;
    bool IsOuterSize() const { return mOuterSize; }

    // The region's size in texture pixels; (0, 0) without atlas or region.
    void GetTextureSize(float& width, float& height);
    // Left, right, top and bottom border sizes.
    void GetBorders(float& left, float& right, float& top, float& bottom);
    void GetInnerSize(float& width, float& height);
    void GetOuterSize(float& width, float& height);
    // (min x, min y, max x, max y) around the node's origin.
    void GetBoundingBox(float box[4]);

    bool IsTransparent() const override { return true; }
    // Draws the mesh with the node's effect (the interface's gradient one under a brightness map), after what
    // the interface batched before it; nothing without the atlas or its region, or without an effect.
    void Render(GameRenderer* renderer, const zarn::Matrix4& world, const SceneRenderView& view,
                const SceneScissorRect* scissor, uint8_t stencilRef, int32_t stencilWriteMode, bool stencilTest) override;

    // Builds the mesh when a parameter changed since the last build.
    void RebuildGeometryIfDirty();
    void RebuildGeometry();

    ResourceHandle GetVertexBuffer() const { return mVertexBuffer; }
    // The vertices of the last build, row by row from the top.
    const NineSliceVertex* GetVertices() const { return mVertices; }
    ResourceHandle GetEffect() const { return mEffect; }

    // The shared layout and index buffer; -1 while no node exists.
    static ResourceHandle GetSharedVertexDescription();
    static ResourceHandle GetSharedIndexBuffer();

private:
    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    float mInteriorUMax = 0.66f;
    float mInteriorVMax = 0.66f;
    float mInteriorUMin = 0.33f;
    float mInteriorVMin = 0.33f;
    float mBorderScale = 1.0f;
    bool mOuterSize = false;
    float mWidth = 100.0f;
    float mHeight = 100.0f;
    ResourceHandle mVertexBuffer = INVALID_RESOURCE_HANDLE;
    NineSliceVertex mVertices[kVertexCount] = {};
};
