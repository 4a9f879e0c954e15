#pragma once
// The ImageWidget component: an image in the interface, an atlas region or a whole texture drawn by the widget's
// image node under the entity's UI node. It checks the atlas and region names it is given (warning about what
// it cannot find), forwards size, anchors, UV scale, colours, blend mode, alpha range, effect and brightness map
// to the node, and gives its entity the bounds and the UI hit test of the image. Main thread only.

#include "game/components/atlas_region_widget.h"
#include "game/components/entity_bounds_provider.h"
#include "systemlib/resource_manager.h"

#include <cstdint>

class ImageNode;

// A name as scripts give it: its hash, and its text when they gave the text.
struct ImageWidgetName
{
    uint32_t mHash = 0;
    // Null for a name given by its hash.
    const char* mText = nullptr;

    // The text, or for a name given by its hash the text the log knows for that hash.
    const char* GetText() const;
};

class cImageWidget final : public cAtlasRegionWidget, public IEntityBoundsProvider
{
public:
    ZARN_COMPONENT_TYPE("ImageWidget", 0x38C7A65Fu)

    cImageWidget() = default;
    // Leaves the entity without bounds; the base deletes the node.
    ~cImageWidget() override;

    // The node, then the entity's bounds are the image's.
    void OnAddedToEntity() override;
    // Atlases may have lost or moved regions: the node looks them up again.
    void OnPostReloadAssets() override;

    // The image's box around the node's origin after its anchors; z is 0. UI points hit strictly inside it;
    // screen points for the world never hit.
    bool HitTest(bool worldQuery, const zarn::Vector2& point, zarn::Vector3& hit) override;
    void GetBounds(zarn::AABB& out, int32_t a, int32_t b) override;

    // A region hash 0 names a whole texture by the atlas name; otherwise the region of the atlas. True when the
    // node took the texture; an atlas or region that is not there is warned about (a missing texture silently)
    // and leaves the old one shown.
    bool SetTexture(int32_t sampler, const ImageWidgetName& atlas, const ImageWidgetName& region);
    // Only a live texture: -1 is reported and refused, as is a handle of no texture (false then).
    bool SetTextureHandle(ResourceHandle handle);
    // The size stays as set until the next SetTexture.
    void SetSize(float width, float height);
    void GetSize(float& width, float& height) const;
    void SetHAnchor(int32_t anchor);
    void SetVAnchor(int32_t anchor);
    void SetUVScale(float u, float v);
    void SetAlphaRange(float minimum, float maximum);
    void SetBlendMode(int32_t mode);
    void SetEffect(const char* name) override;
    // Sets the four parameters and enables them.
    void SetEffectParams(float a, float b, float c, float d);
    void EnableEffectParams(bool enabled);

    // Null until attached to an entity with a UI node.
    ImageNode* GetNode() const;

protected:
    AtlasRegionNode* CreateNode(cGame* game, GameRenderer* renderer, AtlasManager* atlases) override;

private:
    // The box of GetBounds in x and y: min x, min y, max x, max y.
    void GetBox(float box[4]) const;
};
