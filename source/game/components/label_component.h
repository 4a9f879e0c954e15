#pragma once
// The Label component: a line of text in the world scene, a text node named "Text" under its entity's world
// node, so that it moves with the entity (a name or a value over a character). It sets the text, the font and
// its size, the glyph and outline colours, and shows or hides the node; it needs no UITransform and adds no
// hit test or bounds. Main thread only.

#include "game/render/text_node.h"
#include "simlib/component.h"

#include <cstdint>
#include <memory>

class cLabelComponent final : public cComponent
{
public:
    ZARN_COMPONENT_TYPE("Label", 0x79743574u)

    static constexpr int8_t kLabelLayer = 2;

    cLabelComponent() = default;
    ~cLabelComponent() override = default;

    void OnAddedToEntity() override;
    // The node moves under the new parent's world node, or back under its own entity's without one.
    void OnParentChanged(cEntity* newParent) override;

    void Enable(bool enabled);
    void SetText(const char* text);
    void SetFont(const char* name);
    void SetFontSize(float size);
    // Bytes R, G, B, A.
    void SetColor(uint32_t rgba);
    void SetOutlineColor(uint32_t rgba);

    // Null until the label is attached to an entity of a game that draws.
    TextNode* GetNode() const { return mNode.get(); }

private:
    std::unique_ptr<TextNode> mNode;
};
