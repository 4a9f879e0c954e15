/*
 * Passes the settings of a nine-slice panel on to its render node and reads its measurements back.
 * The component keeps no copy of them: a setter called while GetNode gives null has no effect and
 * is not replayed later, so the node has to exist before the panel is configured. The getters fill
 * their outputs with zeros first and let the node overwrite them.
 */
#include "game/components/nine_slice_component.h"

#include "game/render/nine_slice_node.h"
#include "gamelib/game_renderer.h"

// The static cast is unchecked and relies on CreateNode below making a NineSliceNode; a change of
// the type made there must be matched here.
NineSliceNode* cNineSliceComponent::GetNode() const
{
    return static_cast<NineSliceNode*>(GetRegionNode());
}

AtlasRegionNode* cNineSliceComponent::CreateNode(cGame* game, GameRenderer* renderer, AtlasManager* atlases)
{
    return new NineSliceNode(game, HashedString("nineslice"), renderer, atlases);
}

void cNineSliceComponent::OnPostReloadAssets()
{
    // Only the geometry is marked; the sizes and splits set earlier are not touched here.
    if (NineSliceNode* node = GetNode())
        node->MarkGeometryDirty();
}

void cNineSliceComponent::SetEffect(const char* name)
{
    if (NineSliceNode* node = GetNode())
        node->SetEffect(name);
}

void cNineSliceComponent::SetBorderScale(float scale)
{
    if (NineSliceNode* node = GetNode())
        node->SetBorderScale(scale);
}

void cNineSliceComponent::SetSize(float width, float height)
{
    if (NineSliceNode* node = GetNode())
        node->SetSize(width, height);
}

void cNineSliceComponent::SetInnerSize(float width, float height)
{
    if (NineSliceNode* node = GetNode())
        node->SetInnerSize(width, height);
}

void cNineSliceComponent::SetInnerUVs(float uMin, float vMin, float uMax, float vMax)
{
    if (NineSliceNode* node = GetNode())
        node->SetInnerUVs(uMin, vMin, uMax, vMax);
}

void cNineSliceComponent::SetInteriorPercent(float x, float y)
{
    if (NineSliceNode* node = GetNode())
        node->SetInteriorPercent(x, y);
}

void cNineSliceComponent::GetTextureSize(float& width, float& height) const
{
    width = height = 0.0f;
    if (NineSliceNode* node = GetNode())
        node->GetTextureSize(width, height);
}

void cNineSliceComponent::GetOuterSize(float& width, float& height) const
{
    width = height = 0.0f;
    if (NineSliceNode* node = GetNode())
        node->GetOuterSize(width, height);
}

void cNineSliceComponent::GetInnerSize(float& width, float& height) const
{
    width = height = 0.0f;
    if (NineSliceNode* node = GetNode())
        node->GetInnerSize(width, height);
}

void cNineSliceComponent::GetBoundingBox(float box[4]) const
{
    // Without a node the caller gets an empty box at the origin instead of whatever its array
    // held.
    box[0] = box[1] = box[2] = box[3] = 0.0f;
    if (NineSliceNode* node = GetNode())
        node->GetBoundingBox(box);
}
