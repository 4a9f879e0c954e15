/*
 * Shows a movie in the interface by owning a video node and passing calls on to it.
 * OnAddedToEntity makes that node and registers the widget as its entity's bounds provider, so it
 * has to run before a movie is loaded or a size set: with no node, setters drop their values and
 * the loading calls return false. GetBounds and HitTest both work from the node's size, but only
 * the bounds depend on the anchors.
 */
#include "game/components/video_widget_component.h"

#include "gamelib/game.h"
#include "mathlib/matrix4.h"
#include "simlib/entity.h"
#include "simlib/entity_host.h"
#include "simlib/entity_manager.h"
#include "util/logger.h"

#include <cmath>

// Withdraws the widget only while it is still the registered provider, so that one set later by
// another component stays in place. Without this the entity would keep a pointer to a destroyed
// object.
cVideoWidget::~cVideoWidget()
{
    if (cEntity* entity = GetEntity(); entity != nullptr && entity->GetBoundsProvider() == this)
        entity->SetBoundsProvider(nullptr);
}

void cVideoWidget::OnAddedToEntity()
{
    cEntity* entity = GetEntity();
    SceneGraphNode* parent = entity != nullptr ? entity->GetUINode() : nullptr;
    if (parent == nullptr)
    {
        LogPrintf(LogLevel_Error, LogChannel_General,
                  "VideoWidget: entity %u has no UI node; add a UITransform before the VideoWidget",
                  entity != nullptr ? entity->GetGUID() : 0u);
        // Leaves mNode null and the entity's bounds provider untouched.
        return;
    }
    // Each step of the lookup may come up null. The node is made all the same, with a null game,
    // renderer or sound system.
    IEntityHost* host = entity->GetManager() != nullptr ? entity->GetManager()->GetHost() : nullptr;
    cGame* game = host != nullptr ? host->GetGame() : nullptr;
    mNode = std::make_unique<VideoNode>(game, HashedString("video"), game != nullptr ? game->GetRenderer() : nullptr,
                                        game != nullptr ? game->GetSoundSystem() : nullptr);
    mNode->mRenderStage = SceneGraphNode::kUIRenderStage;
    // The parent gets a plain pointer; mNode goes on owning the node.
    parent->AddChild(mNode.get(), -1);
    entity->SetBoundsProvider(this);
}

// False means either that there is no node or that the node did not load the movie.
bool cVideoWidget::LoadMovie(const char* name)
{
    return mNode != nullptr && mNode->LoadMovie(name);
}

void cVideoWidget::PlayMovie(bool loop)
{
    if (mNode != nullptr)
        mNode->PlayMovie(loop);
}

void cVideoWidget::PauseMovie()
{
    if (mNode != nullptr)
        mNode->PauseMovie();
}

void cVideoWidget::StopMovie()
{
    if (mNode != nullptr)
        mNode->StopMovie();
}

void cVideoWidget::SetBufferedFrames(int32_t frames)
{
    if (mNode != nullptr)
        mNode->SetBufferedFrames(frames);
}

bool cVideoWidget::SetBlendTexture(const char* name)
{
    return mNode != nullptr && mNode->SetBlendTexture(name);
}

void cVideoWidget::SetBlendFactorAndThreshold(float factor, float threshold)
{
    if (mNode != nullptr)
        mNode->SetBlendFactorAndThreshold(factor, threshold);
}

void cVideoWidget::SetSize(float width, float height)
{
    if (mNode != nullptr)
        mNode->SetSize(width, height);
}

// Both outputs are always written, as zero without a node.
void cVideoWidget::GetSize(float& width, float& height) const
{
    width = mNode != nullptr ? mNode->GetWidth() : 0.0f;
    height = mNode != nullptr ? mNode->GetHeight() : 0.0f;
}

void cVideoWidget::SetHAnchor(int32_t anchor)
{
    if (mNode != nullptr)
        mNode->SetHAnchor(anchor);
}

void cVideoWidget::SetVAnchor(int32_t anchor)
{
    if (mNode != nullptr)
        mNode->SetVAnchor(anchor);
}

void cVideoWidget::SetMultColor(uint32_t rgba)
{
    if (mNode != nullptr)
        mNode->GetColorTransform().SetMultColor(rgba);
}

void cVideoWidget::SetAddColor(uint32_t rgba)
{
    if (mNode != nullptr)
        mNode->GetColorTransform().SetAddColor(rgba);
}

void cVideoWidget::SetHue(float hue)
{
    if (mNode != nullptr)
        mNode->GetColorTransform().SetHue(hue);
}

void cVideoWidget::SetBrightness(float brightness)
{
    if (mNode != nullptr)
        mNode->GetColorTransform().SetBrightness(brightness);
}

void cVideoWidget::SetSaturation(float saturation)
{
    if (mNode != nullptr)
        mNode->GetColorTransform().SetSaturation(saturation);
}

// Works in the node's local space with y up; the two integers are ignored. For a 200 x 100 widget
// anchored left and top, x runs from 0 to 200 and y from -100 to 0. Anchor 3 gives the same box as
// left and as bottom. Without a node the box shrinks to the origin.
void cVideoWidget::GetBounds(zarn::AABB& out, int32_t, int32_t)
{
    float w = 0.0f;
    float h = 0.0f;
    GetSize(w, h);
    const int32_t hAnchor = mNode != nullptr ? mNode->GetHAnchor() : 0;
    const int32_t vAnchor = mNode != nullptr ? mNode->GetVAnchor() : 0;
    out.min.x = hAnchor == 0 ? -w / 2.0f : hAnchor == 2 ? -w : 0.0f;
    out.max.x = hAnchor == 0 ? w / 2.0f : hAnchor == 2 ? 0.0f : w;
    out.min.y = vAnchor == 0 ? -h / 2.0f : vAnchor == 1 ? -h : 0.0f;
    out.max.y = vAnchor == 0 ? h / 2.0f : vAnchor == 1 ? 0.0f : h;
    out.min.z = 0.0f;
    out.max.z = 0.0f;
}

bool cVideoWidget::HitTest(bool worldQuery, const zarn::Vector2& point, zarn::Vector3& hit)
{
    if (worldQuery || mNode == nullptr)
        return false;
    zarn::Matrix4 inverse;
    // Taking the point into the node's local space lets a plain box test cover a moved, scaled or
    // turned widget.
    zarn::Matrix4::Inverse(inverse, mNode->GetWorldTransform());
    const zarn::Vector3 local = zarn::Matrix4::TransformPoint(inverse, zarn::Vector3{point.x, point.y, 0.0f});
    const float halfWidth = mNode->GetWidth() / 2.0f;
    const float halfHeight = mNode->GetHeight() / 2.0f;
    // The comparisons are strict: at width 200, x = 99 can hit and x = 100 misses, and a widget of
    // zero size is never hit. Negating the whole condition also turns NaN coordinates into a miss.
    if (!(local.x > -halfWidth && local.x < halfWidth && local.y > -halfHeight && local.y < halfHeight))
        return false;
    // The caller gets the local point, not the window point; on a miss its variable is left
    // unchanged.
    hit = local;
    return true;
}
