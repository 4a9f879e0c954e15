#pragma once
// The scripts' "TextWidget" class: Entity.AddTextWidget gives the proxy of the entity's TextWidget, whose
// methods set the text, its font, size, colours, outline, shadow, alignment, region and markup, drive the edit
// cursor and answer where characters and links lie. Indices cross to the scripts 1-based.

#include "game/components/text_widget.h"
#include "simlib/component_lua_class.h"
#include "simlib/lunar.h"

inline constexpr char kTextWidgetLuaName[] = "TextWidget";

class TextWidgetLuaProxy final : public ComponentLuaProxyOf<cTextWidget, kTextWidgetLuaName>
{
public:
    static const Lunar<TextWidgetLuaProxy>::RegType sMethods[];

    explicit TextWidgetLuaProxy(cTextWidget* component) : ComponentLuaProxyOf(component) {}

    // Registers the class (no constructor) and the adder "AddTextWidget" of the "Entity" class.
    static void RegisterLuaClass(lua_State* L);

    int SetFont(lua_State* L);
    int SetString(lua_State* L);
    int SetSpool(lua_State* L);
    int GetSpool(lua_State* L);
    int SetFontSize(lua_State* L);
    int OverrideLineHeight(lua_State* L);
    int SetEmptyLineScale(lua_State* L);
    int GetLineHeight(lua_State* L);
    int SetHighlightColor(lua_State* L);
    int SetGlyphColor(lua_State* L);
    int SetHoverLinkGlyphColor(lua_State* L);
    int SetOutlineColor(lua_State* L);
    int SetShadowColor(lua_State* L);
    int SetShadowOffset(lua_State* L);
    int EnableOutline(lua_State* L);
    int SetSDFThreshold(lua_State* L);
    int EnableUnderlines(lua_State* L);
    int SetRegionSize(lua_State* L);
    int SetAutoSize(lua_State* L);
    int SetHAlign(lua_State* L);
    int SetVAlign(lua_State* L);
    int SetEditCursorPos(lua_State* L);
    int ShowEditCursor(lua_State* L);
    int SetWordWrap(lua_State* L);
    int GetRenderBounds(lua_State* L);
    int SetDebugRender(lua_State* L);
    int HitTest(lua_State* L);
    int AddMarkup(lua_State* L);
    int ClearMarkup(lua_State* L);
    int GetCursorAtLocalPoint(lua_State* L);
    int GetCursorPoint(lua_State* L);
    int GetVerticalCursorMove(lua_State* L);
    int GetLines(lua_State* L);
    int SetBreakLongWords(lua_State* L);
    int SetMultColor(lua_State* L);
    int SetAddColor(lua_State* L);
    int SetHue(lua_State* L);
    int SetSaturation(lua_State* L);
    int SetBrightness(lua_State* L);
    int SetCursor(lua_State* L);
    int SetBrightnessMap(lua_State* L);
    int ClearBrightnessMap(lua_State* L);
    int GetStringLength(lua_State* L);
    int GetString(lua_State* L);
    int GetRegionSize(lua_State* L);

private:
    // The widget's text node, or null (after the stale report for a stale proxy).
    TextNode* LiveNode(lua_State* L) const;
    // Shows the cursor at the script's 1-based index (an integer), or hides it for nil.
    int PlaceCursor(lua_State* L, bool hideWithoutArgument);
};
