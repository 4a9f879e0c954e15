/*
 * Builds the widget's scene node on attachment and passes later settings straight to it. Nothing
 * is remembered in the widget: a setting made while there is no node is dropped and not applied
 * later, so attachment has to come before any setter. The texture and brightness-map calls hand
 * the node's result back to the caller.
 */
#include "game/components/atlas_region_widget.h"

#include "game/render/atlas_region_node.h"
#include "gamelib/game.h"
#include "simlib/entity.h"
#include "simlib/entity_host.h"
#include "simlib/entity_manager.h"
#include "util/logger.h"

cAtlasRegionWidget::~cAtlasRegionWidget()
{
    delete mNode;
}

void cAtlasRegionWidget::OnAddedToEntity()
{
    cEntity* entity = GetEntity();
    // A second call keeps the first node; making another would lose the pointer through which the
    // destructor deletes it.
    if (entity == nullptr || mNode != nullptr)
        return;
    SceneGraphNode* uiNode = entity->GetUINode();
    if (uiNode == nullptr)
    {
        LogPrintf(LogLevel_Error, LogChannel_General,
                  "%s added to entity %u (%s) without a UI node: add a UITransform first. It shows nothing.",
                  GetTypeName(), entity->GetGUID(), entity->GetPrefabName().c_str());
        return;
    }
    IEntityHost* host = entity->GetManager() != nullptr ? entity->GetManager()->GetHost() : nullptr;
    cGame* game = host != nullptr ? host->GetGame() : nullptr;
    // The game, renderer and atlas manager may each be null here, but the result is used at once,
    // so CreateNode must return a node.
    mNode = CreateNode(game, game != nullptr ? game->GetRenderer() : nullptr,
                       game != nullptr ? game->GetAtlasManager() : nullptr);
    mNode->mRenderStage = SceneGraphNode::kUIRenderStage;
    uiNode->AddChild(mNode, -1);
}

void cAtlasRegionWidget::SetColorWrite(bool enabled)
{
    if (mNode != nullptr)
        mNode->SetColorWrite(enabled);
}

void cAtlasRegionWidget::SetMultColor(uint32_t rgba)
{
    if (mNode != nullptr)
        mNode->GetColorTransform().SetMultColor(rgba);
}

void cAtlasRegionWidget::SetAddColor(uint32_t rgba)
{
    if (mNode != nullptr)
        mNode->GetColorTransform().SetAddColor(rgba);
}

void cAtlasRegionWidget::SetHue(float hue)
{
    if (mNode != nullptr)
        mNode->GetColorTransform().SetHue(hue);
}

void cAtlasRegionWidget::SetBrightness(float brightness)
{
    if (mNode != nullptr)
        mNode->GetColorTransform().SetBrightness(brightness);
}

void cAtlasRegionWidget::SetSaturation(float saturation)
{
    if (mNode != nullptr)
        mNode->GetColorTransform().SetSaturation(saturation);
}

bool cAtlasRegionWidget::SetBrightnessMap(const char* atlasName, const char* regionName, float value)
{
    // False also when there is no node, in which case nothing is logged here.
    return mNode != nullptr && mNode->SetBrightnessMap(atlasName, regionName, value);
}

void cAtlasRegionWidget::ClearBrightnessMap()
{
    if (mNode != nullptr)
        mNode->ClearBrightnessMap();
}

int32_t cAtlasRegionWidget::SetTexture(const char* atlasName, const char* regionName)
{
    // Without a node the answer is 1, the code for an atlas that is not loaded, so a script gets
    // the atlas error then too.
    return mNode != nullptr ? mNode->SetTexture(atlasName, regionName) : 1;
}
