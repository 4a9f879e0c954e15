#pragma once
// The RadialProgress component: an atlas region of the interface revealed clockwise from twelve o'clock up to
// a progress fraction, drawn by the widget's radial node under the entity's UI node (cooldowns, timers). It
// forwards the region, effect, size and progress to the node. It gives its entity no bounds. Main thread only.

#include "game/components/atlas_region_widget.h"

#include <cstdint>

class RadialProgressNode;

class cRadialProgressComponent final : public cAtlasRegionWidget
{
public:
    ZARN_COMPONENT_TYPE("RadialProgress", 0x833C9AACu)

    cRadialProgressComponent() = default;

    void SetEffect(const char* name) override;
    // Limited to 0..1 by the node.
    void SetProgress(float progress);
    void SetSize(float width, float height);
    // Zero while there is no node.
    void GetSize(float& width, float& height) const;
    // The box centred on the node's origin: (min x, min y, max x, max y).
    void GetBoundingBox(float box[4]) const;

    // Null until attached to an entity with a UI node.
    RadialProgressNode* GetNode() const;

protected:
    AtlasRegionNode* CreateNode(cGame* game, GameRenderer* renderer, AtlasManager* atlases) override;
};
