#pragma once
// The NineSlice component: a framed panel of the interface, an atlas region stretched by the widget's nine-slice
// node under the entity's UI node, whose corners keep their size while the middle stretches. It forwards the
// region, effect, sizes, splits and border scale to the node and reads its sizes back. It gives its entity no
// bounds. Main thread only.

#include "game/components/atlas_region_widget.h"

#include <cstdint>

class NineSliceNode;

class cNineSliceComponent final : public cAtlasRegionWidget
{
public:
    ZARN_COMPONENT_TYPE("NineSlice", 0xB56C97C0u)

    cNineSliceComponent() = default;

    // The region may have changed: the mesh is built again at the next draw.
    void OnPostReloadAssets() override;

    void SetEffect(const char* name) override;
    void SetBorderScale(float scale);
    // The size of the whole frame, borders included.
    void SetSize(float width, float height);
    // The size of the middle.
    void SetInnerSize(float width, float height);
    // The split lines as fractions of the region.
    void SetInnerUVs(float uMin, float vMin, float uMax, float vMax);
    // The middle takes these fractions of the region, centred.
    void SetInteriorPercent(float x, float y);
    // Zero while there is no node.
    void GetTextureSize(float& width, float& height) const;
    void GetOuterSize(float& width, float& height) const;
    void GetInnerSize(float& width, float& height) const;
    // (min x, min y, max x, max y) around the node's origin.
    void GetBoundingBox(float box[4]) const;

    // Null until attached to an entity with a UI node.
    NineSliceNode* GetNode() const;

protected:
    AtlasRegionNode* CreateNode(cGame* game, GameRenderer* renderer, AtlasManager* atlases) override;
};
