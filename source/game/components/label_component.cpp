/*
 * Owns the text node of a label while the scene graph holds it as a child of a world node. The
 * node is made on attachment, so setters called earlier, or after creation gave no node, are
 * dropped rather than remembered. Changes of size or glyph colour write the render parameters and
 * then mark the node dirty.
 */
#include "game/components/label_component.h"

#include "game/components/entity_text_node.h"
#include "simlib/entity.h"

void cLabelComponent::OnAddedToEntity()
{
    cEntity* entity = GetEntity();
    mNode = MakeEntityTextNode(entity, "Text", "Label");
    if (!mNode)
        return;
    if (SceneGraphNode* parent = entity->GetWorldNode())
        parent->AddChild(mNode.get(), -1);
    mNode->mRenderStage = SceneGraphNode::kWorldRenderStage;
    mNode->mLayer = kLabelLayer;
}

void cLabelComponent::OnParentChanged(cEntity* newParent)
{
    cEntity* owner = newParent != nullptr ? newParent : GetEntity();
    SceneGraphNode* parent = owner != nullptr ? owner->GetWorldNode() : nullptr;
    // Without a target world node the label stays under its present parent.
    if (mNode && parent != nullptr)
        parent->AddChild(mNode.get(), -1);
}

void cLabelComponent::Enable(bool enabled)
{
    if (mNode)
        mNode->mHidden = !enabled;
}

void cLabelComponent::SetText(const char* text)
{
    if (mNode)
        mNode->SetString(text);
}

void cLabelComponent::SetFont(const char* name)
{
    if (mNode)
        mNode->SetFont(HashedString(name).GetHash());
}

void cLabelComponent::SetFontSize(float size)
{
    if (!mNode)
        return;
    mNode->mRenderParams.mSize = size;
    mNode->MarkDirty();
}

void cLabelComponent::SetColor(uint32_t rgba)
{
    // Setting the same colour again, as a script may do each frame, costs no MarkDirty.
    if (!mNode || mNode->mRenderParams.mGlyphColor == rgba)
        return;
    mNode->mRenderParams.mGlyphColor = rgba;
    mNode->MarkDirty();
}

void cLabelComponent::SetOutlineColor(uint32_t rgba)
{
    if (mNode)
        mNode->mRenderParams.mOutlineColor = rgba;
}
