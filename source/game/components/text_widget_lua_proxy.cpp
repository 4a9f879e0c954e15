/*
 * Exposes the text widget to Lua scripts: a bound method reads its arguments from the Lua stack,
 * calls the widget or its node, and pushes any results. The target is looked up again on each call
 * through Live or LiveNode, and a null answer ends the call without results. Settings that
 * cTextWidget has a method for go through it, so that its change checks and dirty marking apply;
 * the others go straight to the TextNode. Scripts count cursor positions from 1 and the node from
 * 0, so positions are shifted here, and colours are repacked here too.
 */
#include "game/components/text_widget_lua_proxy.h"

#include "game/render/atlas.h"
#include "game/render/atlas_manager.h"
#include "gamelib/game_renderer.h"
#include "renderlib/texture_manager.h"
#include "simlib/lua_args.h"
#include "simlib/scene_look.h"
#include "util/logger.h"
#include "util/string_hash.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <string>

// Each row ties a script name to the member function that serves it. The row of nulls marks the
// end, so new methods must be added above it.
const Lunar<TextWidgetLuaProxy>::RegType TextWidgetLuaProxy::sMethods[] = {
    {"SetFont", &TextWidgetLuaProxy::SetFont, nullptr},
    {"SetString", &TextWidgetLuaProxy::SetString, nullptr},
    {"SetSpool", &TextWidgetLuaProxy::SetSpool, nullptr},
    {"GetSpool", &TextWidgetLuaProxy::GetSpool, nullptr},
    {"SetFontSize", &TextWidgetLuaProxy::SetFontSize, nullptr},
    {"OverrideLineHeight", &TextWidgetLuaProxy::OverrideLineHeight, nullptr},
    {"SetEmptyLineScale", &TextWidgetLuaProxy::SetEmptyLineScale, nullptr},
    {"GetLineHeight", &TextWidgetLuaProxy::GetLineHeight, nullptr},
    {"SetHighlightColor", &TextWidgetLuaProxy::SetHighlightColor, nullptr},
    {"SetGlyphColor", &TextWidgetLuaProxy::SetGlyphColor, nullptr},
    {"SetHoverLinkGlyphColor", &TextWidgetLuaProxy::SetHoverLinkGlyphColor, nullptr},
    {"SetOutlineColor", &TextWidgetLuaProxy::SetOutlineColor, nullptr},
    {"SetShadowColor", &TextWidgetLuaProxy::SetShadowColor, nullptr},
    {"SetShadowOffset", &TextWidgetLuaProxy::SetShadowOffset, nullptr},
    {"EnableOutline", &TextWidgetLuaProxy::EnableOutline, nullptr},
    {"SetSDFThreshold", &TextWidgetLuaProxy::SetSDFThreshold, nullptr},
    {"EnableUnderlines", &TextWidgetLuaProxy::EnableUnderlines, nullptr},
    {"SetRegionSize", &TextWidgetLuaProxy::SetRegionSize, nullptr},
    {"SetAutoSize", &TextWidgetLuaProxy::SetAutoSize, nullptr},
    {"SetHAlign", &TextWidgetLuaProxy::SetHAlign, nullptr},
    {"SetVAlign", &TextWidgetLuaProxy::SetVAlign, nullptr},
    {"SetEditCursorPos", &TextWidgetLuaProxy::SetEditCursorPos, nullptr},
    {"ShowEditCursor", &TextWidgetLuaProxy::ShowEditCursor, nullptr},
    {"SetWordWrap", &TextWidgetLuaProxy::SetWordWrap, nullptr},
    {"GetRenderBounds", &TextWidgetLuaProxy::GetRenderBounds, nullptr},
    {"SetDebugRender", &TextWidgetLuaProxy::SetDebugRender, nullptr},
    {"HitTest", &TextWidgetLuaProxy::HitTest, nullptr},
    {"AddMarkup", &TextWidgetLuaProxy::AddMarkup, nullptr},
    {"ClearMarkup", &TextWidgetLuaProxy::ClearMarkup, nullptr},
    {"GetCursorAtLocalPoint", &TextWidgetLuaProxy::GetCursorAtLocalPoint, nullptr},
    {"GetCursorPoint", &TextWidgetLuaProxy::GetCursorPoint, nullptr},
    {"GetVerticalCursorMove", &TextWidgetLuaProxy::GetVerticalCursorMove, nullptr},
    {"GetLines", &TextWidgetLuaProxy::GetLines, nullptr},
    {"SetBreakLongWords", &TextWidgetLuaProxy::SetBreakLongWords, nullptr},
    {"SetMultColor", &TextWidgetLuaProxy::SetMultColor, nullptr},
    {"SetAddColor", &TextWidgetLuaProxy::SetAddColor, nullptr},
    {"SetHue", &TextWidgetLuaProxy::SetHue, nullptr},
    {"SetSaturation", &TextWidgetLuaProxy::SetSaturation, nullptr},
    {"SetBrightness", &TextWidgetLuaProxy::SetBrightness, nullptr},
    {"SetCursor", &TextWidgetLuaProxy::SetCursor, nullptr},
    {"SetBrightnessMap", &TextWidgetLuaProxy::SetBrightnessMap, nullptr},
    {"ClearBrightnessMap", &TextWidgetLuaProxy::ClearBrightnessMap, nullptr},
    {"GetStringLength", &TextWidgetLuaProxy::GetStringLength, nullptr},
    {"GetString", &TextWidgetLuaProxy::GetString, nullptr},
    {"GetRegionSize", &TextWidgetLuaProxy::GetRegionSize, nullptr},
    {nullptr, nullptr, nullptr},
};

namespace
{

constexpr float kOutlineOnWidth = 0.1f;
// In the script's 0xRRGGBBAA order, because it stands in for a missing argument and passes through
// ColorFromScriptInteger like a given one.
constexpr uint32_t kUnderlineColor = 0xADD8E6FFu;
constexpr uint32_t kImageColor = 0xFFFFFFFFu;
// Already in the packed order, unlike the two constants above: it never passes through
// ColorFromScriptInteger. The high byte is alpha, so this is opaque black.
constexpr uint32_t kSpanColor = 0xFF000000u;

// Four numbers in 0..1, the fourth optional where a default is given, as bytes R, G, B, A.
uint32_t CheckColor(lua_State* L, int first, float defaultAlpha = -1.0f)
{
    const float r = LuaCheckFloat(L, first);
    const float g = LuaCheckFloat(L, first + 1);
    const float b = LuaCheckFloat(L, first + 2);
    // A negative default means that the caller gave none, and alpha is then read as strictly as
    // the other three channels.
    const float a = defaultAlpha < 0.0f ? LuaCheckFloat(L, first + 3) : LuaOptFloat(L, first + 3, defaultAlpha);
    return PackColorBytes(ColorFromFloats(r, g, b, a));
}

// A script's 0xRRGGBBAA as bytes R, G, B, A.
uint32_t ColorFromScriptInteger(lua_Integer value)
{
    // Keeps the low 32 bits and reverses their bytes: 0xADD8E6FF becomes 0xFFE6D8AD, which lies in
    // memory as AD D8 E6 FF on a little-endian machine.
    const uint32_t v = uint32_t(value);
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

int32_t CheckSpanIndex(lua_State* L, int index)
{
    // Clamped rather than cast, so that a huge value stays huge: 4294967296 becomes 2147483647,
    // where a plain cast would give 0. AddMarkup reads its type this way too, so an oversized
    // number cannot turn into a valid type.
    const lua_Integer value = luaL_checkinteger(L, index);
    return int32_t(std::clamp<lua_Integer>(value, INT32_MIN, INT32_MAX));
}

} // namespace

void TextWidgetLuaProxy::RegisterLuaClass(lua_State* L)
{
    RegisterComponentLuaClass<TextWidgetLuaProxy>(L);
}

// Null both when there is no widget and when the widget has no node. Methods that must tell the
// two apart, such as GetSpool and GetString, call Live and ask for the node themselves.
TextNode* TextWidgetLuaProxy::LiveNode(lua_State* L) const
{
    cTextWidget* widget = Live(L);
    return widget != nullptr ? widget->GetNode() : nullptr;
}

int TextWidgetLuaProxy::SetFont(lua_State* L)
{
    cTextWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    // The argument is checked only after the widget was found, so a call on a widget that is gone
    // returns quietly whatever was passed. A widget without a node still has its argument checked,
    // and then drops the value.
    widget->SetFont(luaL_checkstring(L, 1));
    return 0;
}

int TextWidgetLuaProxy::SetString(lua_State* L)
{
    cTextWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    widget->SetString(luaL_checkstring(L, 1));
    return 0;
}

int TextWidgetLuaProxy::SetSpool(lua_State* L)
{
    if (TextNode* node = LiveNode(L))
        node->SetSpool(LuaCheckFloat(L, 1));
    return 0;
}

int TextWidgetLuaProxy::GetSpool(lua_State* L)
{
    cTextWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    // A widget without a node reports 1.0, so that the script still gets a number.
    lua_pushnumber(L, widget->GetNode() != nullptr ? widget->GetNode()->GetSpool() : 1.0f);
    return 1;
}

int TextWidgetLuaProxy::SetFontSize(lua_State* L)
{
    if (cTextWidget* widget = Live(L))
        widget->SetFontSize(LuaCheckFloat(L, 1));
    return 0;
}

int TextWidgetLuaProxy::OverrideLineHeight(lua_State* L)
{
    if (cTextWidget* widget = Live(L))
        widget->OverrideLineHeight(LuaCheckFloat(L, 1));
    return 0;
}

int TextWidgetLuaProxy::SetEmptyLineScale(lua_State* L)
{
    if (cTextWidget* widget = Live(L))
        widget->SetEmptyLineScale(LuaCheckFloat(L, 1));
    return 0;
}

int TextWidgetLuaProxy::GetLineHeight(lua_State* L)
{
    cTextWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    lua_pushnumber(L, widget->GetLineHeight());
    return 1;
}

int TextWidgetLuaProxy::SetHighlightColor(lua_State* L)
{
    if (TextNode* node = LiveNode(L))
        node->mRenderParams.mHighlightColor = CheckColor(L, 1);
    return 0;
}

int TextWidgetLuaProxy::SetGlyphColor(lua_State* L)
{
    // Alpha may be left out here and is then 1.0, so three numbers give an opaque colour. The
    // other colour setters in this class need all four.
    if (cTextWidget* widget = Live(L))
        widget->SetGlyphColor(CheckColor(L, 1, 1.0f));
    return 0;
}

int TextWidgetLuaProxy::SetHoverLinkGlyphColor(lua_State* L)
{
    if (cTextWidget* widget = Live(L))
        widget->SetHoverLinkGlyphColor(CheckColor(L, 1));
    return 0;
}

int TextWidgetLuaProxy::SetOutlineColor(lua_State* L)
{
    if (TextNode* node = LiveNode(L))
        node->mRenderParams.mOutlineColor = CheckColor(L, 1);
    return 0;
}

int TextWidgetLuaProxy::SetShadowColor(lua_State* L)
{
    if (TextNode* node = LiveNode(L))
        node->SetShadowColor(CheckColor(L, 1));
    return 0;
}

int TextWidgetLuaProxy::SetShadowOffset(lua_State* L)
{
    TextNode* node = LiveNode(L);
    if (node == nullptr)
        return 0;
    // Read in separate statements because C++ leaves the order in which call arguments are
    // evaluated open. This way x is checked before y, and neither is applied unless both are good.
    const float x = LuaCheckFloat(L, 1);
    const float y = LuaCheckFloat(L, 2);
    node->SetShadowOffset(x, y);
    return 0;
}

// Takes a boolean or a number: true gives width 0.1, false gives 0, and a number is the width
// itself. No argument counts as 0, so a bare call turns the outline off.
int TextWidgetLuaProxy::EnableOutline(lua_State* L)
{
    TextNode* node = LiveNode(L);
    if (node == nullptr)
        return 0;
    // The outline's width is the distance-field cut-off of its band: 0 draws no band.
    const float width = lua_isboolean(L, 1) ? (lua_toboolean(L, 1) ? kOutlineOnWidth : 0.0f) : LuaOptFloat(L, 1, 0.0f);
    node->SetOutlineWidth(width);
    return 0;
}

int TextWidgetLuaProxy::SetSDFThreshold(lua_State* L)
{
    TextNode* node = LiveNode(L);
    if (node == nullptr)
        return 0;
    const float edge = LuaCheckFloat(L, 1);
    // Without a second argument the bold threshold follows the first at nine tenths of it: 0.5
    // gives 0.45.
    const float bold = lua_isnoneornil(L, 2) ? edge * 0.9f : LuaCheckFloat(L, 2);
    node->SetSDFThresholds(edge, bold);
    return 0;
}

int TextWidgetLuaProxy::EnableUnderlines(lua_State* L)
{
    TextNode* node = LiveNode(L);
    if (node == nullptr)
        return 0;
    node->mRenderParams.mUnderlines = LuaCheckBoolean(L, 1);
    return 0;
}

int TextWidgetLuaProxy::SetRegionSize(lua_State* L)
{
    cTextWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    const float w = LuaCheckFloat(L, 1);
    const float h = LuaCheckFloat(L, 2);
    widget->SetRegionSize(w, h);
    return 0;
}

int TextWidgetLuaProxy::SetAutoSize(lua_State* L)
{
    // Anything that is not of Lua's number type, including nothing at all or a string of digits,
    // means no width limit. FLT_MAX stands for that and compares equal to itself, so repeating the
    // call is recognised as no change in cTextWidget::SetAutoSize.
    if (cTextWidget* widget = Live(L))
        widget->SetAutoSize(lua_type(L, 1) == LUA_TNUMBER ? LuaCheckFloat(L, 1) : FLT_MAX);
    return 0;
}

int TextWidgetLuaProxy::SetHAlign(lua_State* L)
{
    cTextWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    const lua_Integer align = luaL_checkinteger(L, 1);
    // Tested at full width before narrowing: 4294967296 cast first would become 0 and centre the
    // text. A number out of range leaves the alignment as it was, without an error.
    if (align >= 0 && align <= 2)
        widget->SetHAlign(int32_t(align));
    return 0;
}

int TextWidgetLuaProxy::SetVAlign(lua_State* L)
{
    cTextWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    const int32_t align = LuaCheckInt32(L, 1);
    // The upper limit is 3, one more than in SetHAlign. What each number means is settled later,
    // in cTextWidget::SetAlignment.
    if (align >= 0 && align <= 3)
        widget->SetVAlign(align);
    return 0;
}

// Shared by SetEditCursorPos and SetCursor, which differ only when called with no argument:
// SetCursor then hides the cursor, while SetEditCursorPos raises an error from the integer check.
// An explicit nil hides it in both.
int TextWidgetLuaProxy::PlaceCursor(lua_State* L, bool hideWithoutArgument)
{
    cTextWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    if (lua_isnil(L, 1) || (hideWithoutArgument && lua_isnone(L, 1)))
    {
        widget->ShowEditCursor(false);
        return 0;
    }
    // Read before the cursor is shown, so a bad argument leaves the cursor as it was. Script index
    // 5 becomes position 4 in the node. Showing the cursor also restarts its timer, even if it was
    // visible already.
    const lua_Integer index = luaL_checkinteger(L, 1);
    widget->ShowEditCursor(true);
    // Index 0 is the script's "past the end": one before the first, taken unsigned, is clamped to the text.
    // Counted unsigned, so that the smallest integer wraps instead of overflowing.
    if (TextNode* node = widget->GetNode())
        node->SetCursorPos(uint32_t(uint64_t(index) - 1u));
    return 0;
}

int TextWidgetLuaProxy::SetEditCursorPos(lua_State* L)
{
    return PlaceCursor(L, false);
}

int TextWidgetLuaProxy::SetCursor(lua_State* L)
{
    return PlaceCursor(L, true);
}

int TextWidgetLuaProxy::ShowEditCursor(lua_State* L)
{
    // A bare call shows the cursor. Unlike PlaceCursor, this leaves the position alone.
    if (cTextWidget* widget = Live(L))
        widget->ShowEditCursor(LuaOptBoolean(L, 1, true));
    return 0;
}

int TextWidgetLuaProxy::SetWordWrap(lua_State* L)
{
    TextNode* node = LiveNode(L);
    if (node == nullptr)
        return 0;
    node->SetWordWrap(LuaCheckBoolean(L, 1));
    return 0;
}

// Returns left, top, right and bottom edges as minimum x, minimum y, maximum x and maximum y,
// measured from the region's centre.
int TextWidgetLuaProxy::GetRenderBounds(lua_State* L)
{
    cTextWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    TextNode* node = widget->GetNode();
    // Starts out inverted, so that a widget without a node takes the same path below as a text
    // with nothing drawn.
    TextRect bounds{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    float region[2] = {};
    if (node != nullptr)
    {
        bounds = node->GetRenderBounds();
        node->GetRegionSize(region);
    }
    const float halfW = region[0] * 0.5f;
    const float halfH = region[1] * 0.5f;
    // An inverted rectangle must not reach the script. It collapses to a single point at the
    // region's full width and height, which the shift below turns into (halfW, halfH): a 200 by 50
    // region gives 100, 25, 100, 25, and no node gives four zeros.
    if (bounds.mMaxX < bounds.mMinX || bounds.mMaxY < bounds.mMinY)
        bounds = TextRect{halfW * 2.0f, halfH * 2.0f, halfW * 2.0f, halfH * 2.0f};
    // The node measures from the region's minimum corner. In a 200 by 50 region, bounds of 10 to
    // 110 across and 5 to 45 along y come out as -90, -20, 10, 20.
    lua_pushnumber(L, bounds.mMinX - halfW);
    lua_pushnumber(L, bounds.mMinY - halfH);
    lua_pushnumber(L, bounds.mMaxX - halfW);
    lua_pushnumber(L, bounds.mMaxY - halfH);
    return 4;
}

int TextWidgetLuaProxy::SetDebugRender(lua_State* L)
{
    TextNode* node = LiveNode(L);
    if (node == nullptr)
        return 0;
    node->mDebugRender = LuaCheckBoolean(L, 1);
    return 0;
}

int TextWidgetLuaProxy::HitTest(lua_State* L)
{
    TextNode* node = LiveNode(L);
    // A second argument that is not a number ends the call with no results instead of an error, so
    // a script can pass on coordinates that may be missing.
    if (node == nullptr || lua_type(L, 2) != LUA_TNUMBER)
        return 0;
    const float x = LuaCheckFloat(L, 1);
    const float y = LuaCheckFloat(L, 2);
    const bool hover = LuaCheckBoolean(L, 3);
    // Made only after the arguments are read: an error raised by a check may leave by longjmp,
    // which would skip this string's destructor.
    std::string text;
    const TextMarkupSpan* span = node->HitTest(x, y, hover, &text);
    // A miss returns no values, which a script sees as nil. A hit returns the span's name and then
    // the text that the node filled in.
    if (span == nullptr)
        return 0;
    lua_pushlstring(L, span->mName.data(), span->mName.size());
    lua_pushlstring(L, text.data(), text.size());
    return 2;
}

// Adds one span over a range of the text. The first three arguments are start, end and type; what
// follows depends on the type. The work goes in two stages: read and check the arguments, then
// build the span and look up any image. A failed lookup is logged and adds nothing.
int TextWidgetLuaProxy::AddMarkup(lua_State* L)
{
    cTextWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    // Every argument is read before anything that owns memory is made: a Lua error leaves no C++ frame.
    const int32_t start = CheckSpanIndex(L, 1);
    const int32_t end = CheckSpanIndex(L, 2);
    const int32_t type = CheckSpanIndex(L, 3);
    // Values for whatever the chosen type does not read. A scale span, for example, keeps this
    // colour, and a colour span keeps the scale of 1.
    uint32_t colour = kSpanColor;
    float value = 1.0f;
    const char* name = "";
    double imageScale = 1.0;
    float imageOffset = 0.0f;
    // The fourth argument changes meaning here: a colour for colour and underline spans, a name
    // for links and images, a factor for scale spans. An unknown type reads nothing more and is
    // still added, with the defaults above.
    switch (type)
    {
    case TextMarkup_Color:
        colour = ColorFromScriptInteger(luaL_checkinteger(L, 4));
        break;
    case TextMarkup_Underline:
        colour = ColorFromScriptInteger(luaL_optinteger(L, 4, lua_Integer(kUnderlineColor)));
        break;
    case TextMarkup_Link:
        // This pointer borrows Lua's own memory, which stays valid because the argument remains on
        // the stack for the whole call.
        name = luaL_checkstring(L, 4);
        // Without a colour of its own, the link takes the widget's current link colour. A later
        // SetHoverLinkGlyphColor replaces the colour in either case.
        colour =
            lua_isnoneornil(L, 5) ? widget->GetHoverLinkGlyphColor() : ColorFromScriptInteger(luaL_checkinteger(L, 5));
        break;
    case TextMarkup_Image:
        name = luaL_optstring(L, 4, "");
        imageScale = luaL_optnumber(L, 5, 1.0);
        imageOffset = LuaOptFloat(L, 6, 0.0f);
        colour = ColorFromScriptInteger(luaL_optinteger(L, 7, lua_Integer(kImageColor)));
        break;
    case TextMarkup_Scale:
        // Spans can shrink text but not enlarge it: 1.5 is stored as 1.
        value = std::clamp(LuaCheckFloat(L, 4), 0.0f, 1.0f);
        break;
    default:
        break;
    }
    // Checked only now, so bad arguments raise an error even when the widget has no node to add
    // the span to.
    TextNode* node = widget->GetNode();
    if (node == nullptr)
        return 0;

    TextMarkupSpan span;
    span.mStart = start;
    span.mEnd = end;
    span.mType = uint32_t(type);
    span.mColor = colour;
    span.mScale = value;
    span.mGlyphFlags = 0xFFFFFFFFu;
    span.mImageScale = imageScale;
    // Argument 6 of an image span, held in imageOffset until here, ends up in mImageRotation.
    span.mImageRotation = imageOffset;
    if (type == TextMarkup_Link)
        span.mName = name;
    else if (type == TextMarkup_Image)
    {
        GameRenderer* renderer = node->GetRenderer();
        TextureManager* textures = renderer != nullptr ? renderer->GetTextureManager() : nullptr;
        // The last slash decides the kind of image. "ui/icons/sword" means region "sword" in the
        // atlas "ui/icons.xml"; a name without a slash is looked up as a texture of its own.
        const char* slash = std::strrchr(name, '/');
        if (slash == nullptr)
        {
            // A missing renderer or texture manager ends in the same message as an unknown name.
            const ResourceHandle texture = textures != nullptr ? textures->FindHandle(name) : INVALID_RESOURCE_HANDLE;
            if (texture == INVALID_RESOURCE_HANDLE)
            {
                LogPrintf(LogLevel_Normal, LogChannel_General, "TextNode:AddMarkup: image '%s' doesn't exist!\n", name);
                return 0;
            }
            span.mImage = texture;
        }
        else
        {
            const std::string atlasName = std::string(name, size_t(slash - name)) + ".xml";
            const char* regionName = slash + 1;
            AtlasManager* atlases = node->GetAtlasManager();
            const ResourceHandle atlas =
                atlases != nullptr ? atlases->FindHandleByHash(HashString(atlasName.c_str())) : INVALID_RESOURCE_HANDLE;
            // This also covers a null atlas manager, since the handle is then invalid. The use of
            // atlases below depends on it.
            if (atlas == INVALID_RESOURCE_HANDLE)
            {
                LogPrintf(LogLevel_Normal, LogChannel_General, "TextNode:AddMarkup: atlas '%s' doesn't exist!\n",
                          atlasName.c_str());
                return 0;
            }
            const Atlas* found = atlases->GetResource(atlas);
            const uint32_t region = HashString(regionName);
            // The region is looked up now, although the span stores only its hash, so that a
            // misspelt name is reported when the script adds it.
            if (found == nullptr || found->FindRegion(region) == nullptr)
            {
                LogPrintf(LogLevel_Normal, LogChannel_General,
                          "TextNode:AddMarkup: atlas region '%s' in '%s' doesn't exist!\n", regionName,
                          atlasName.c_str());
                return 0;
            }
            // mImage holds an atlas handle here but a texture handle in the branch above; mIsAtlas
            // tells the reader of the span which one it is.
            span.mImage = atlas;
            span.mRegion = region;
            span.mIsAtlas = true;
        }
        span.mName = name;
    }
    node->AddMarkup(span);
    return 0;
}

int TextWidgetLuaProxy::ClearMarkup(lua_State* L)
{
    if (TextNode* node = LiveNode(L))
        node->ClearMarkup();
    return 0;
}

int TextWidgetLuaProxy::GetCursorAtLocalPoint(lua_State* L)
{
    TextNode* node = LiveNode(L);
    if (node == nullptr)
        return 0;
    const float x = LuaCheckFloat(L, 1);
    const float y = LuaCheckFloat(L, 2);
    const bool firstLine = LuaOptBoolean(L, 3, false);
    // Shifted from the node's count to the script's: position 0 is returned as 1, which SetCursor
    // takes back unchanged. Widening to lua_Integer comes first, so that the addition cannot
    // overflow 32 bits.
    lua_pushinteger(L, lua_Integer(node->GetCursorAtLocalPoint(x, y, firstLine)) + 1);
    return 1;
}

int TextWidgetLuaProxy::GetCursorPoint(lua_State* L)
{
    TextNode* node = LiveNode(L);
    if (node == nullptr)
        return 0;
    float point[2];
    node->GetCursorPoint(point);
    lua_pushnumber(L, point[0]);
    lua_pushnumber(L, point[1]);
    return 2;
}

int TextWidgetLuaProxy::GetVerticalCursorMove(lua_State* L)
{
    TextNode* node = LiveNode(L);
    if (node == nullptr)
        return 0;
    const int32_t index = LuaCheckInt32(L, 1);
    const bool up = LuaOptBoolean(L, 2, false);
    // Given back as the node answers, counted from 0. The smallest index stays the smallest: the node takes
    // every index below 0 as 0.
    lua_pushinteger(L, node->GetVerticalCursorMove(index > INT32_MIN ? index - 1 : index, up));
    return 1;
}

int TextWidgetLuaProxy::GetLines(lua_State* L)
{
    TextNode* node = LiveNode(L);
    if (node == nullptr)
        return 0;
    lua_pushinteger(L, node->GetLineCount());
    return 1;
}

int TextWidgetLuaProxy::SetBreakLongWords(lua_State* L)
{
    TextNode* node = LiveNode(L);
    if (node == nullptr)
        return 0;
    node->mRenderParams.mBreakLongWords = LuaCheckBoolean(L, 1);
    return 0;
}

int TextWidgetLuaProxy::SetMultColor(lua_State* L)
{
    // This and the next four setters share one mColorTransform in the node's render parameters,
    // apart from the glyph colour that SetGlyphColor stores.
    if (TextNode* node = LiveNode(L))
        node->mRenderParams.mColorTransform.SetMultColor(CheckColor(L, 1));
    return 0;
}

int TextWidgetLuaProxy::SetAddColor(lua_State* L)
{
    if (TextNode* node = LiveNode(L))
        node->mRenderParams.mColorTransform.SetAddColor(CheckColor(L, 1));
    return 0;
}

int TextWidgetLuaProxy::SetHue(lua_State* L)
{
    if (TextNode* node = LiveNode(L))
        node->mRenderParams.mColorTransform.SetHue(LuaCheckFloat(L, 1));
    return 0;
}

int TextWidgetLuaProxy::SetSaturation(lua_State* L)
{
    if (TextNode* node = LiveNode(L))
        node->mRenderParams.mColorTransform.SetSaturation(LuaCheckFloat(L, 1));
    return 0;
}

int TextWidgetLuaProxy::SetBrightness(lua_State* L)
{
    if (TextNode* node = LiveNode(L))
        node->mRenderParams.mColorTransform.SetBrightness(LuaCheckFloat(L, 1));
    return 0;
}

int TextWidgetLuaProxy::SetBrightnessMap(lua_State* L)
{
    TextNode* node = LiveNode(L);
    if (node == nullptr)
        return 0;
    // Both names are required and are checked before the node is touched; only the third argument
    // has a default, 1.0.
    const char* atlas = luaL_checkstring(L, 1);
    const char* region = luaL_checkstring(L, 2);
    const float value = LuaOptFloat(L, 3, 1.0f);
    node->SetBrightnessMap(atlas, region, value);
    return 0;
}

int TextWidgetLuaProxy::ClearBrightnessMap(lua_State* L)
{
    if (TextNode* node = LiveNode(L))
        node->ClearBrightnessMap();
    return 0;
}

int TextWidgetLuaProxy::GetStringLength(lua_State* L)
{
    cTextWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    // Counts characters, not bytes, so the result can be smaller than Lua's own length of what
    // GetString returns. Without a node it is 0.
    lua_pushinteger(L, widget->GetStringLength());
    return 1;
}

int TextWidgetLuaProxy::GetString(lua_State* L)
{
    cTextWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    const TextNode* node = widget->GetNode();
    // A live widget without a node answers with an empty string, not with nothing, so a script can
    // use the result as a string.
    if (node == nullptr)
    {
        lua_pushstring(L, "");
        return 1;
    }
    // Pushed with its size, so a zero byte inside the text does not cut it short.
    lua_pushlstring(L, node->GetString().data(), node->GetString().size());
    return 1;
}

int TextWidgetLuaProxy::GetRegionSize(lua_State* L)
{
    cTextWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    // Zeroed first, so that a widget without a node reports a region of 0 by 0.
    float region[2] = {};
    if (TextNode* node = widget->GetNode())
        node->GetRegionSize(region);
    lua_pushnumber(L, region[0]);
    lua_pushnumber(L, region[1]);
    return 2;
}
