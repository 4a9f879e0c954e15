/*
 * Puts a block of text on screen for one entity and passes its settings on. OnAddedToEntity makes
 * the node, hangs it under the entity's UI node and registers the widget as the entity's bounds
 * provider. Until that has worked mNode is null, so setters drop their values and getters answer
 * with fallbacks. The widget stores no setting itself: each lives in the node, and a setter that
 * writes the node's fields directly calls MarkDirty afterwards. The destructor takes the
 * registration back.
 */
#include "game/components/text_widget.h"

#include "game/components/entity_text_node.h"
#include "mathlib/matrix4.h"
#include "simlib/entity.h"
#include "util/logger.h"
#include "util/multibyte_string.h"
#include "util/string_builder.h"

#include <cmath>

cTextWidget::~cTextWidget()
{
    // The entity holds a plain pointer to this widget. It is cleared only while it still points
    // here, so that a provider registered later is kept.
    if (cEntity* entity = GetEntity(); entity != nullptr && entity->GetBoundsProvider() == this)
        entity->SetBoundsProvider(nullptr);
}

void cTextWidget::GetDebugString(StringBuilder& builder)
{
    const std::string& text = mNode ? mNode->GetString() : std::string();
    if (text.empty())
    {
        builder.AppendCStr("*** EMPTY ***");
        return;
    }
    builder.AppendCStr("\"");
    builder.AppendString(text);
    builder.AppendCStr("\"");
}

void cTextWidget::OnPostReloadAssets()
{
    if (mNode)
        mNode->MarkDirty();
}

void cTextWidget::OnAddedToEntity()
{
    cEntity* entity = GetEntity();
    SceneGraphNode* parent = entity != nullptr ? entity->GetUINode() : nullptr;
    if (parent == nullptr)
    {
        // Its text would hang nowhere and its hit test would answer for an entity that is not on screen.
        LogPrintf(LogLevel_Error, LogChannel_General,
                  "TextWidget: entity %u has no UI node; add a UITransform before the TextWidget",
                  entity != nullptr ? entity->GetGUID() : 0u);
        return;
    }
    mNode = MakeEntityTextNode(entity, "text", "TextWidget");
    if (!mNode)
        return;
    mNode->mRenderStage = SceneGraphNode::kUIRenderStage;
    parent->AddChild(mNode.get(), -1);
    // Reached only once the node exists, so a widget without text never answers for the entity's
    // bounds.
    entity->SetBoundsProvider(this);
}

bool cTextWidget::HitTest(bool worldQuery, const zarn::Vector2& point, zarn::Vector3& hit)
{
    if (worldQuery || !mNode)
        return false;
    zarn::Matrix4 inverse;
    // The inverse transform brings the point into the node's space, where the region is centred on
    // the origin: 200 by 50 accepts x between -100 and 100 and y between -25 and 25. Written as a
    // negated "inside" test, it also turns a NaN coordinate into a miss.
    zarn::Matrix4::Inverse(inverse, mNode->GetWorldTransform());
    const zarn::Vector3 local = zarn::Matrix4::TransformPoint(inverse, {point.x, point.y, 0.0f});
    float region[2];
    mNode->GetRegionSize(region);
    if (!(-region[0] * 0.5f < local.x && local.x < region[0] * 0.5f && -region[1] * 0.5f < local.y &&
          local.y < region[1] * 0.5f))
        return false;
    hit = {point.x, point.y, 0.0f};
    return true;
}

void cTextWidget::GetBounds(zarn::AABB& out, int32_t, int32_t)
{
    // Minimum above maximum: merging this box into another by min and max leaves the other
    // unchanged.
    out = {{3.4028235e38f, 3.4028235e38f, 3.4028235e38f}, {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f}};
}

void cTextWidget::SetFont(const char* name)
{
    if (mNode)
        mNode->SetFont(HashedString(name).GetHash());
}

void cTextWidget::SetString(const char* text)
{
    if (mNode)
        mNode->SetString(text);
}

uint32_t cTextWidget::GetStringLength() const
{
    return mNode ? uint32_t(MultiByteString::CharCount(mNode->GetString().c_str())) : 0u;
}

void cTextWidget::SetFontSize(float size)
{
    if (!mNode)
        return;
    mNode->mRenderParams.mSize = size;
    mNode->MarkDirty();
}

void cTextWidget::OverrideLineHeight(float height)
{
    if (!mNode)
        return;
    mNode->mRenderParams.mLineHeightOverride = height;
    mNode->MarkDirty();
}

void cTextWidget::SetEmptyLineScale(float scale)
{
    if (!mNode)
        return;
    mNode->mRenderParams.mEmptyLineScale = scale;
    mNode->MarkDirty();
}

float cTextWidget::GetLineHeight() const
{
    if (!mNode)
        return 0.0f;
    // Zero means no override: size 20 with override 24 gives 24, with override 0 gives 20.
    const float override = mNode->mRenderParams.mLineHeightOverride;
    return override != 0.0f ? override : mNode->mRenderParams.mSize;
}

void cTextWidget::SetGlyphColor(uint32_t rgba)
{
    if (!mNode || mNode->mRenderParams.mGlyphColor == rgba)
        return;
    mNode->mRenderParams.mGlyphColor = rgba;
    mNode->MarkDirty();
}

void cTextWidget::SetHoverLinkGlyphColor(uint32_t rgba)
{
    if (!mNode)
        return;
    mNode->mLinkColor = rgba;
    mNode->MarkDirty();
    // Spans carry their own colour, so this also replaces one that a script gave to a single link.
    for (TextMarkupSpan& span : mNode->GetMarkup())
        if (span.mType == TextMarkup_Link)
            span.mColor = rgba;
}

uint32_t cTextWidget::GetHoverLinkGlyphColor() const
{
    return mNode ? mNode->mLinkColor : TextNode::kDefaultLinkColor;
}

void cTextWidget::SetRegionSize(float width, float height)
{
    if (!mNode)
        return;
    TextRenderParams& params = mNode->mRenderParams;
    // Equal numbers are not enough to skip the work: with auto-size on, the mode still has to
    // change.
    if (!mNode->mAutoSize && params.mRegionWidth == width && params.mRegionHeight == height)
        return;
    params.mRegionWidth = width;
    params.mRegionHeight = height;
    mNode->mAutoSize = false;
    mNode->MarkDirty();
}

void cTextWidget::SetAutoSize(float maxWidth)
{
    if (!mNode || (mNode->mAutoSize && mNode->mAutoSizeMaxWidth == maxWidth))
        return;
    mNode->mAutoSizeMaxWidth = maxWidth;
    mNode->mAutoSize = true;
    mNode->MarkDirty();
}

void cTextWidget::SetHAlign(int32_t align)
{
    if (mNode)
        SetAlignment(mNode->mRenderParams.mAlignH, align);
}

void cTextWidget::SetVAlign(int32_t align)
{
    if (mNode)
        SetAlignment(mNode->mRenderParams.mAlignV, align);
}

void cTextWidget::SetAlignment(int32_t& field, int32_t align)
{
    // Translated first, so that the comparison is in the node's own numbering. Callers must have
    // checked mNode.
    const int32_t value = TextAlignFromScript(align);
    if (field == value)
        return;
    field = value;
    mNode->MarkDirty();
}

void cTextWidget::ShowEditCursor(bool show)
{
    if (!mNode)
        return;
    if (mNode->mShowEditCursor != show)
    {
        mNode->mShowEditCursor = show;
        mNode->MarkDirty();
    }
    // Restarted even when the visibility stays the same, so each call begins the timer afresh.
    mNode->mCursorTimer.Reset();
}
