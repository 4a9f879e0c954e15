#pragma once
// The TextWidget component: a block of interface text. It hangs a text node named "text" under its entity's
// UI node (which the entity's UITransform made) and forwards the string, the font and its settings, the
// markup spans, the edit cursor, spooling and the colour adjustments to it. It is the hit test of its entity
// (the region centred on the node) and adds nothing to the entity's bounds. An entity without a UI node gets
// no text: the widget says so in the log and does nothing. Main thread only.

#include "game/components/entity_bounds_provider.h"
#include "game/render/text_node.h"
#include "simlib/component.h"

#include <cstdint>
#include <memory>
#include <string>

class cTextWidget final : public cComponent, public IEntityBoundsProvider
{
public:
    ZARN_COMPONENT_TYPE("TextWidget", 0xAA926B71u)

    cTextWidget() = default;
    ~cTextWidget() override;

    void GetDebugString(StringBuilder& builder) override;
    void OnPostReloadAssets() override;
    void OnAddedToEntity() override;

    // A screen ray is never a hit; a UI point is when it lies strictly inside the region.
    bool HitTest(bool worldQuery, const zarn::Vector2& point, zarn::Vector3& hit) override;
    // Always the empty box.
    void GetBounds(zarn::AABB& out, int32_t a, int32_t b) override;

    // Null until the widget is attached to an entity with a UI node.
    TextNode* GetNode() const { return mNode.get(); }

    void SetFont(const char* name);
    void SetString(const char* text);
    uint32_t GetStringLength() const;
    void SetFontSize(float size);
    void OverrideLineHeight(float height);
    void SetEmptyLineScale(float scale);
    // The override while one is set (a NaN counts as set), else the font size.
    float GetLineHeight() const;
    void SetGlyphColor(uint32_t rgba);
    // Link spans already added take the colour too.
    void SetHoverLinkGlyphColor(uint32_t rgba);
    uint32_t GetHoverLinkGlyphColor() const;
    void SetRegionSize(float width, float height);
    void SetAutoSize(float maxWidth);
    // 0 centres, 1 aligns left (or top), 2 right (or bottom), as the scripts number them.
    void SetHAlign(int32_t align);
    void SetVAlign(int32_t align);
    void ShowEditCursor(bool show);

private:
    // One of the node's alignment fields set from a script's number; the node is dirty when it changed.
    void SetAlignment(int32_t& field, int32_t align);

    std::unique_ptr<TextNode> mNode;
};
