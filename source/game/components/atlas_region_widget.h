#pragma once
// The base of the interface widgets that show atlas regions through a node of their own (ImageWidget, NineSlice,
// RadialProgress): the widget makes its node under the entity's UI node when it is attached and deletes it with
// itself, and forwards the colour, colour-write and brightness-map settings the three share. An entity without
// a UI node (no UITransform attached first) gets no node: the attachment is reported and the widget does
// nothing. Main thread only.

#include "simlib/component.h"

#include <cstdint>

class AtlasManager;
class AtlasRegionNode;
class cGame;
class GameRenderer;

class cAtlasRegionWidget : public cComponent
{
public:
    cAtlasRegionWidget() = default;
    // Deletes the node, which leaves the UI node.
    ~cAtlasRegionWidget() override;

    // Makes the node as the last child of the entity's UI node, in the interface's render stage.
    void OnAddedToEntity() override;

    void SetColorWrite(bool enabled);
    // Packed colours hold the bytes R, G, B, A in memory order.
    void SetMultColor(uint32_t rgba);
    void SetAddColor(uint32_t rgba);
    void SetHue(float hue);
    void SetBrightness(float brightness);
    void SetSaturation(float saturation);
    // False, logged by the node, for an atlas or region that is not loaded.
    bool SetBrightnessMap(const char* atlasName, const char* regionName, float value);
    void ClearBrightnessMap();
    // The atlas region by name: 0 done, 1 atlas not loaded, 2 no such region (the node keeps the names).
    int32_t SetTexture(const char* atlasName, const char* regionName);
    // The node's effect by name; a missing effect is the node's to report.
    virtual void SetEffect(const char* name) = 0;

    // Null until attached to an entity with a UI node.
    AtlasRegionNode* GetRegionNode() const { return mNode; }

protected:
    // The widget's node, owned by the game; called once, on attachment.
    virtual AtlasRegionNode* CreateNode(cGame* game, GameRenderer* renderer, AtlasManager* atlases) = 0;

private:
    AtlasRegionNode* mNode = nullptr;
};
