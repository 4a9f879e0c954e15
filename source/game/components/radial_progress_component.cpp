/*
 * Creates the widget's radial node and passes size, effect and progress on to it; calls made while
 * there is no node are dropped, not kept for later.
 */
#include "game/components/radial_progress_component.h"

#include "game/render/radial_progress_node.h"
#include "gamelib/game_renderer.h"

// The unchecked cast relies on CreateNode making the region node a RadialProgressNode; the two
// must change together.
RadialProgressNode* cRadialProgressComponent::GetNode() const
{
    return static_cast<RadialProgressNode*>(GetRegionNode());
}

AtlasRegionNode* cRadialProgressComponent::CreateNode(cGame* game, GameRenderer* renderer, AtlasManager* atlases)
{
    return new RadialProgressNode(game, HashedString("radialprogress"), renderer, atlases);
}

void cRadialProgressComponent::SetEffect(const char* name)
{
    if (RadialProgressNode* node = GetNode())
        node->SetEffect(name);
}

void cRadialProgressComponent::SetProgress(float progress)
{
    if (RadialProgressNode* node = GetNode())
        node->SetProgress(progress);
}

void cRadialProgressComponent::SetSize(float width, float height)
{
    if (RadialProgressNode* node = GetNode())
        node->SetSize(width, height);
}

void cRadialProgressComponent::GetSize(float& width, float& height) const
{
    width = height = 0.0f;
    if (const RadialProgressNode* node = GetNode())
        node->GetSize(width, height);
}

void cRadialProgressComponent::GetBoundingBox(float box[4]) const
{
    // Cleared first, so the caller reads four zeros when there is no node to fill the box.
    box[0] = box[1] = box[2] = box[3] = 0.0f;
    if (const RadialProgressNode* node = GetNode())
        node->GetBoundingBox(box);
}
