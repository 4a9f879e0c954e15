/*
 * Implements an interface image as a thin layer over its ImageNode, which holds the size, anchors,
 * texture and effect settings. Methods fetch the node through GetNode; without one, setters do
 * nothing, texture calls return false and sizes read as 0. GetBox turns size and anchors into a
 * rectangle in the node's own space, and both GetBounds and HitTest use it, so the bounds and the
 * area that can be hit agree. The widget registers itself as the entity's bounds provider when
 * added and withdraws in its destructor.
 */
#include "game/components/image_widget.h"

#include "game/render/atlas_manager.h"
#include "game/render/image_node.h"
#include "mathlib/matrix4.h"
#include "renderlib/texture_manager.h"
#include "simlib/entity.h"
#include "util/logger.h"
#include "util/string_hash.h"

const char* ImageWidgetName::GetText() const
{
    if (mText != nullptr)
        return mText;
    if (mHash == 0)
        return "";
    // The lookup table may be absent; the fixed word then still gives the warning in SetTexture
    // something to print.
    return gHashStringLookup != nullptr ? gHashStringLookup->Find(mHash) : "FROMNUM";
}

cImageWidget::~cImageWidget()
{
    // Withdraws only if this widget is still the provider, since another may have taken its place
    // and must stay. Without the reset the entity would keep a pointer to a destroyed object.
    if (cEntity* entity = GetEntity(); entity != nullptr && entity->GetBoundsProvider() == this)
        entity->SetBoundsProvider(nullptr);
}

ImageNode* cImageWidget::GetNode() const
{
    // The cast relies on CreateNode making an ImageNode; if that changes, this must change with
    // it. Null stays null.
    return static_cast<ImageNode*>(GetRegionNode());
}

AtlasRegionNode* cImageWidget::CreateNode(cGame* game, GameRenderer* renderer, AtlasManager* atlases)
{
    return new ImageNode(game, HashedString("image"), renderer, atlases);
}

void cImageWidget::OnAddedToEntity()
{
    cAtlasRegionWidget::OnAddedToEntity();
    // Without a node the entity keeps whatever provider it had, rather than one whose box is
    // empty.
    if (GetNode() != nullptr)
        GetEntity()->SetBoundsProvider(this);
}

void cImageWidget::OnPostReloadAssets()
{
    if (ImageNode* node = GetNode())
        node->RefreshAtlasRegions();
}

// For an image of 100 by 40, x runs from 0 to 100 anchored left, -100 to 0 anchored right and -50
// to 50 centred. Without a node the box shrinks to the origin.
void cImageWidget::GetBox(float box[4]) const
{
    const ImageNode* node = GetNode();
    const float w = node != nullptr ? node->GetWidth() : 0.0f;
    const float h = node != nullptr ? node->GetHeight() : 0.0f;
    const int32_t hAnchor = node != nullptr ? node->GetHAnchor() : ImageNode::kAnchorCentre;
    const int32_t vAnchor = node != nullptr ? node->GetVAnchor() : ImageNode::kAnchorCentre;
    // The box is the quad the node draws: an edge on the origin for the edge anchors, centred on it for every
    // other value, "none" included, so that a hit lands only where the image shows.
    if (hAnchor == ImageNode::kAnchorLeft)
    {
        box[0] = 0.0f;
        box[2] = w;
    }
    else if (hAnchor == ImageNode::kAnchorRight)
    {
        box[0] = -w;
        box[2] = 0.0f;
    }
    else
    {
        box[0] = -w / 2.0f;
        box[2] = w / 2.0f;
    }
    // Here y grows upwards: the top anchor puts the upper edge on the origin, so a height of 40
    // spans -40 to 0.
    if (vAnchor == ImageNode::kAnchorTop)
    {
        box[1] = -h;
        box[3] = 0.0f;
    }
    else if (vAnchor == ImageNode::kAnchorBottom)
    {
        box[1] = 0.0f;
        box[3] = h;
    }
    else
    {
        box[1] = -h / 2.0f;
        box[3] = h / 2.0f;
    }
}

// The bounds are in the node's own space, without its world transform. The two integers are
// ignored.
void cImageWidget::GetBounds(zarn::AABB& out, int32_t, int32_t)
{
    float box[4];
    GetBox(box);
    out.min = zarn::Vector3(box[0], box[1], 0.0f);
    out.max = zarn::Vector3(box[2], box[3], 0.0f);
}

bool cImageWidget::HitTest(bool worldQuery, const zarn::Vector2& point, zarn::Vector3& hit)
{
    const ImageNode* node = GetNode();
    if (worldQuery || node == nullptr)
        return false;
    zarn::Matrix4 inverse;
    // Moving the point into the node's space, not the box out of it, keeps the test to four
    // comparisons even for a rotated or scaled image. With the node moved to (200, 100), the point
    // (210, 95) becomes (10, -5).
    zarn::Matrix4::Inverse(inverse, node->GetWorldTransform());
    const zarn::Vector3 local = zarn::Matrix4::TransformPoint(inverse, zarn::Vector3(point.x, point.y, 0.0f));
    float box[4];
    GetBox(box);
    // The negated form makes a NaN coordinate a miss, and the strict comparisons mean that an
    // image of zero size is never hit.
    if (!(local.x > box[0] && local.x < box[2] && local.y > box[1] && local.y < box[3]))
        return false;
    // The caller receives the position in the node's space, not the point it passed in; on a miss
    // the output is left untouched.
    hit = local;
    return true;
}

bool cImageWidget::SetTexture(int32_t sampler, const ImageWidgetName& atlas, const ImageWidgetName& region)
{
    ImageNode* node = GetNode();
    if (node == nullptr)
        return false;
    if (region.mHash == 0)
    {
        // A whole texture, which must be loaded already; scripts fall back on their default without a word.
        TextureManager* textures = node->GetTextureManager();
        if (textures == nullptr || textures->FindHandleByHash(atlas.mHash) == INVALID_RESOURCE_HANDLE)
            return false;
        return node->SetTexture(sampler, atlas.mHash, 0);
    }
    AtlasManager* atlases = node->GetAtlasManager();
    if (atlases == nullptr)
        return false;
    // The atlas manager warns about an atlas that is not loaded; a missing region is this call's to warn about.
    if (!atlases->AtlasContains(atlas.mHash, region.mHash))
    {
        // The test above fails for a missing atlas as well as a missing region. Finding the atlas
        // here leaves the region as the cause and avoids a second warning about the same atlas.
        if (atlases->GetResource(atlases->FindHandleByHash(atlas.mHash)) != nullptr)
            LogPrintf(LogLevel_Normal, LogChannel_General,
                      "WARNING! Could not find region '%s' from atlas '%s'. Is the region specified in the atlas?",
                      region.GetText(), atlas.GetText());
        return false;
    }
    return node->SetTexture(sampler, atlas.mHash, region.mHash);
}

bool cImageWidget::SetTextureHandle(ResourceHandle handle)
{
    // Refused after the report: the node would draw whatever texture takes that slot later.
    if (handle == INVALID_RESOURCE_HANDLE)
    {
        ReportAssertFailure("h != INVALID_RESOURCE_HANDLE", __LINE__, __FILE__);
        return false;
    }
    ImageNode* node = GetNode();
    return node != nullptr && node->SetTextureHandle(handle);
}

void cImageWidget::SetSize(float width, float height)
{
    if (ImageNode* node = GetNode())
        node->SetSize(width, height);
}

void cImageWidget::GetSize(float& width, float& height) const
{
    const ImageNode* node = GetNode();
    width = node != nullptr ? node->GetWidth() : 0.0f;
    height = node != nullptr ? node->GetHeight() : 0.0f;
}

// The box is computed from the node's anchors on each call, so a new anchor moves the bounds and
// the hit area at once.
void cImageWidget::SetHAnchor(int32_t anchor)
{
    if (ImageNode* node = GetNode())
        node->SetHAnchor(anchor);
}

void cImageWidget::SetVAnchor(int32_t anchor)
{
    if (ImageNode* node = GetNode())
        node->SetVAnchor(anchor);
}

void cImageWidget::SetUVScale(float u, float v)
{
    if (ImageNode* node = GetNode())
        node->SetUVScale(u, v);
}

void cImageWidget::SetAlphaRange(float minimum, float maximum)
{
    if (ImageNode* node = GetNode())
        node->SetAlphaRange(minimum, maximum);
}

void cImageWidget::SetBlendMode(int32_t mode)
{
    if (ImageNode* node = GetNode())
        node->SetBlendMode(mode);
}

void cImageWidget::SetEffect(const char* name)
{
    if (ImageNode* node = GetNode())
        node->SetEffect(name);
}

void cImageWidget::SetEffectParams(float a, float b, float c, float d)
{
    if (ImageNode* node = GetNode())
    {
        node->SetEffectParams(a, b, c, d);
        // A caller that wants the parameters off must disable them after this call, as setting
        // them turns them on again.
        node->EnableEffectParams(true);
    }
}

void cImageWidget::EnableEffectParams(bool enabled)
{
    if (ImageNode* node = GetNode())
        node->EnableEffectParams(enabled);
}
