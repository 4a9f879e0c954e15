/*
 * Binds script calls to the image widget. A method asks Live for the component, reads its
 * arguments from the Lua stack and forwards them; when Live gives null it changes nothing and
 * returns no results. Names pass through CheckName, which reduces a string or a number to one
 * 32-bit hash, so the widget sees the same kind of name either way. Texture choice is the one call
 * with a second attempt: it tries the region, then the fallback region of the same atlas.
 */
#include "game/components/image_widget_lua_proxy.h"

#include "game/components/anchor_lua_args.h"
#include "simlib/lua_args.h"
#include "util/logger.h"
#include "util/string_hash.h"

#include <cstdint>

// Rows that point at AtlasRegionWidgetLuaProxy reuse the base class's method under the same script
// name. The row of nulls marks the end and must stay last.
const Lunar<ImageWidgetLuaProxy>::RegType ImageWidgetLuaProxy::sMethods[] = {
    {"SetTexture", &ImageWidgetLuaProxy::SetTexture, nullptr},
    {"SetTextureHandle", &ImageWidgetLuaProxy::SetTextureHandle, nullptr},
    {"SetVAnchor", &ImageWidgetLuaProxy::SetVAnchor, nullptr},
    {"SetHAnchor", &ImageWidgetLuaProxy::SetHAnchor, nullptr},
    {"SetMultColor", &AtlasRegionWidgetLuaProxy::SetMultColor, nullptr},
    {"SetAddColor", &AtlasRegionWidgetLuaProxy::SetAddColor, nullptr},
    {"SetHue", &AtlasRegionWidgetLuaProxy::SetHue, nullptr},
    {"SetBrightness", &AtlasRegionWidgetLuaProxy::SetBrightness, nullptr},
    {"SetSaturation", &AtlasRegionWidgetLuaProxy::SetSaturation, nullptr},
    {"SetSize", &ImageWidgetLuaProxy::SetSize, nullptr},
    {"GetSize", &ImageWidgetLuaProxy::GetSize, nullptr},
    {"SetBlendMode", &ImageWidgetLuaProxy::SetBlendMode, nullptr},
    {"SetAlphaRange", &ImageWidgetLuaProxy::SetAlphaRange, nullptr},
    {"SetEffect", &AtlasRegionWidgetLuaProxy::SetEffect, nullptr},
    {"SetEffectParams", &ImageWidgetLuaProxy::SetEffectParams, nullptr},
    {"EnableEffectParams", &ImageWidgetLuaProxy::EnableEffectParams, nullptr},
    {"SetUVScale", &ImageWidgetLuaProxy::SetUVScale, nullptr},
    {"SetColorWrite", &AtlasRegionWidgetLuaProxy::SetColorWrite, nullptr},
    {"SetBrightnessMap", &AtlasRegionWidgetLuaProxy::SetBrightnessMap, nullptr},
    {"ClearBrightnessMap", &AtlasRegionWidgetLuaProxy::ClearBrightnessMap, nullptr},
    {nullptr, nullptr, nullptr},
};

namespace
{

// A number truncated toward zero to its low 32 bits; scripts pass hashes above the signed range, and NaN is 0.
uint32_t HashFromNumber(lua_State* L, int index)
{
    // Integers wrap modulo 2^32 without passing through a double: -1 becomes 0xFFFFFFFF.
    if (lua_isinteger(L, index))
        return uint32_t(lua_Unsigned(lua_tointeger(L, index)));
    // 2^62: every double within it converts exactly, and anything beyond has no fraction to drop.
    constexpr lua_Number kLimit = 4611686018427387904.0;
    lua_Number value = lua_tonumber(L, index);
    // NaN is the one value unequal to itself; it must leave here, because converting it to an
    // integer is undefined.
    if (!(value == value))
        return 0;
    // The clamp keeps the cast below in range for infinities and huge values; both limits have
    // zero low 32 bits, so such input gives 0.
    if (value > kLimit)
        value = kLimit;
    else if (value < -kLimit)
        value = -kLimit;
    // Going through int64_t keeps negatives defined, which a direct cast from double to an
    // unsigned type does not: -1.5 truncates to -1 and gives 0xFFFFFFFF, while 4294967295.0 gives
    // the same bits from the positive side.
    return uint32_t(uint64_t(int64_t(value)));
}

// A string, hashed, which names itself (valid while the argument stays on the stack), or its hash as a number.
ImageWidgetName CheckName(lua_State* L, int index)
{
    ImageWidgetName name;
    // Tests the actual type, since lua_isnumber would also accept the string "123" and take it for
    // a hash instead of a name.
    if (lua_type(L, index) == LUA_TNUMBER)
    {
        name.mHash = HashFromNumber(L, index);
        return name;
    }
    // luaL_typeerror raises a Lua error and does not return, so the code below has a real string.
    if (lua_type(L, index) != LUA_TSTRING)
        luaL_typeerror(L, index, "string or number");
    name.mText = lua_tostring(L, index);
    HashedString registered;
    registered.SetRegistered(name.mText);
    name.mHash = registered.GetHash();
    return name;
}

} // namespace

void ImageWidgetLuaProxy::RegisterLuaClass(lua_State* L)
{
    RegisterComponentLuaClass<ImageWidgetLuaProxy>(L);
}

// A failed lookup raises no error and gives the script no result; it shows only in the log.
int ImageWidgetLuaProxy::SetTexture(lua_State* L)
{
    cImageWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    const int32_t sampler = LuaCheckInt32(L, 1);
    // All names are checked before the widget is touched, so an argument error leaves the old
    // texture in place.
    const ImageWidgetName atlas = CheckName(L, 2);
    const ImageWidgetName region = CheckName(L, 3);
    ImageWidgetName fallback;
    if (!lua_isnoneornil(L, 4))
        fallback = CheckName(L, 4);
    if (widget->SetTexture(sampler, atlas, region))
        return 0;
    LogPrintf(LogLevel_Normal, LogChannel_General, "Looking for default texture '%s' from atlas '%s'.",
              fallback.GetText(), atlas.GetText());
    // Hash 0 counts as no fallback, including when a script passes the number 0. The search
    // message above is logged before this test, so it appears even then.
    if (fallback.mHash != 0 && widget->SetTexture(sampler, atlas, fallback))
        return 0;
    LogPrintf(LogLevel_Normal, LogChannel_General, "Error Looking for default texture in from atlas '%s'.",
              atlas.GetText());
    return 0;
}

int ImageWidgetLuaProxy::SetTextureHandle(lua_State* L)
{
    if (cImageWidget* widget = Live(L))
        widget->SetTextureHandle(LuaCheckInt32(L, 1));
    return 0;
}

int ImageWidgetLuaProxy::SetVAnchor(lua_State* L)
{
    return SetAnchorFromLua(L, Live(L), &cImageWidget::SetVAnchor);
}

int ImageWidgetLuaProxy::SetHAnchor(lua_State* L)
{
    return SetAnchorFromLua(L, Live(L), &cImageWidget::SetHAnchor);
}

// SetSize, SetAlphaRange and SetUVScale differ only in the member pointer given to SetPair, so a
// change there reaches all three.
int ImageWidgetLuaProxy::SetSize(lua_State* L)
{
    return SetPair(L, Live(L), &cImageWidget::SetSize);
}

int ImageWidgetLuaProxy::GetSize(lua_State* L)
{
    return PushPair(L, Live(L), &cImageWidget::GetSize);
}

int ImageWidgetLuaProxy::SetBlendMode(lua_State* L)
{
    if (cImageWidget* widget = Live(L))
        widget->SetBlendMode(LuaCheckInt32(L, 1));
    return 0;
}

int ImageWidgetLuaProxy::SetAlphaRange(lua_State* L)
{
    return SetPair(L, Live(L), &cImageWidget::SetAlphaRange);
}

int ImageWidgetLuaProxy::SetEffectParams(lua_State* L)
{
    if (cImageWidget* widget = Live(L))
    {
        // Read into locals because C++ leaves the order of evaluating call arguments open; this
        // way the first bad argument is the one reported.
        const float a = LuaCheckFloat(L, 1);
        const float b = LuaCheckFloat(L, 2);
        const float c = LuaCheckFloat(L, 3);
        widget->SetEffectParams(a, b, c, LuaCheckFloat(L, 4));
    }
    return 0;
}

int ImageWidgetLuaProxy::EnableEffectParams(lua_State* L)
{
    if (cImageWidget* widget = Live(L))
        widget->EnableEffectParams(LuaCheckBoolean(L, 1));
    return 0;
}

int ImageWidgetLuaProxy::SetUVScale(lua_State* L)
{
    return SetPair(L, Live(L), &cImageWidget::SetUVScale);
}
