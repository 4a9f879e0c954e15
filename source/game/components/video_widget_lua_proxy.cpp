/*
 * Carries Lua calls over to a cVideoWidget. A binding asks Live for the widget and, when that is
 * null, returns no values, which a script sees as nil; the anchor setters leave that case to their
 * shared helper. Otherwise it reads the arguments, calls the widget and returns the number of
 * values pushed. A live widget that has no video node still answers, with false, zero or no
 * effect, so scripts can tell the two cases apart by nil.
 */
#include "game/components/video_widget_lua_proxy.h"

#include "game/components/anchor_lua_args.h"
#include "simlib/lua_args.h"
#include "simlib/scene_look.h"

#include <algorithm>
#include <cstdint>

// Pairs each name a script can call with the member that serves it; the row of nulls ends the
// list.
const Lunar<VideoWidgetLuaProxy>::RegType VideoWidgetLuaProxy::sMethods[] = {
    {"SetVAnchor", &VideoWidgetLuaProxy::SetVAnchor, nullptr},
    {"SetHAnchor", &VideoWidgetLuaProxy::SetHAnchor, nullptr},
    {"SetSize", &VideoWidgetLuaProxy::SetSize, nullptr},
    {"GetSize", &VideoWidgetLuaProxy::GetSize, nullptr},
    {"SetMultColor", &VideoWidgetLuaProxy::SetMultColor, nullptr},
    {"SetAddColor", &VideoWidgetLuaProxy::SetAddColor, nullptr},
    {"SetHue", &VideoWidgetLuaProxy::SetHue, nullptr},
    {"SetBrightness", &VideoWidgetLuaProxy::SetBrightness, nullptr},
    {"SetSaturation", &VideoWidgetLuaProxy::SetSaturation, nullptr},
    {"IsDone", &VideoWidgetLuaProxy::IsDone, nullptr},
    {"SetBlendTexture", &VideoWidgetLuaProxy::SetBlendTexture, nullptr},
    {"SetBlendFactorAndThreshold", &VideoWidgetLuaProxy::SetBlendFactorAndThreshold, nullptr},
    {"SetBufferedFrames", &VideoWidgetLuaProxy::SetBufferedFrames, nullptr},
    {"LoadMovie", &VideoWidgetLuaProxy::LoadMovie, nullptr},
    {"PlayMovie", &VideoWidgetLuaProxy::PlayMovie, nullptr},
    {"StopMovie", &VideoWidgetLuaProxy::StopMovie, nullptr},
    {"PauseMovie", &VideoWidgetLuaProxy::PauseMovie, nullptr},
    {"GetDuration", &VideoWidgetLuaProxy::GetDuration, nullptr},
    {"IsPlaying", &VideoWidgetLuaProxy::IsPlaying, nullptr},
    {"IsPaused", &VideoWidgetLuaProxy::IsPaused, nullptr},
    {nullptr, nullptr, nullptr},
};

namespace
{

// Four required numbers r, g, b, a in 0..1, as the colour's bytes.
uint32_t CheckColor(lua_State* L)
{
    // Read into locals one by one because C++ does not fix the order in which function arguments
    // are evaluated. This way the leftmost bad argument is the one reported.
    const float r = LuaCheckFloat(L, 1);
    const float g = LuaCheckFloat(L, 2);
    const float b = LuaCheckFloat(L, 3);
    const float a = LuaCheckFloat(L, 4);
    return PackColorBytes(ColorFromFloats(r, g, b, a));
}

} // namespace

void VideoWidgetLuaProxy::RegisterLuaClass(lua_State* L)
{
    RegisterComponentLuaClass<VideoWidgetLuaProxy>(L);
}

// The member pointer selects the vertical setter. The null check on the widget is left to the
// helper, whose return value is the result count.
int VideoWidgetLuaProxy::SetVAnchor(lua_State* L)
{
    return SetAnchorFromLua(L, Live(L), &cVideoWidget::SetVAnchor);
}

int VideoWidgetLuaProxy::SetHAnchor(lua_State* L)
{
    return SetAnchorFromLua(L, Live(L), &cVideoWidget::SetHAnchor);
}

int VideoWidgetLuaProxy::SetSize(lua_State* L)
{
    cVideoWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    const float width = LuaCheckFloat(L, 1);
    const float height = LuaCheckFloat(L, 2);
    widget->SetSize(width, height);
    return 0;
}

// A live widget without a video node gives 0, 0; nil comes back only when there is no live widget.
int VideoWidgetLuaProxy::GetSize(lua_State* L)
{
    cVideoWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    float width = 0.0f;
    float height = 0.0f;
    widget->GetSize(width, height);
    lua_pushnumber(L, width);
    lua_pushnumber(L, height);
    return 2;
}

// All four components must be given, as alpha has no default. They are read only once the widget
// is known to be live.
int VideoWidgetLuaProxy::SetMultColor(lua_State* L)
{
    cVideoWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    widget->SetMultColor(CheckColor(L));
    return 0;
}

int VideoWidgetLuaProxy::SetAddColor(lua_State* L)
{
    cVideoWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    widget->SetAddColor(CheckColor(L));
    return 0;
}

int VideoWidgetLuaProxy::SetHue(lua_State* L)
{
    cVideoWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    widget->SetHue(LuaCheckFloat(L, 1));
    return 0;
}

int VideoWidgetLuaProxy::SetBrightness(lua_State* L)
{
    cVideoWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    widget->SetBrightness(LuaCheckFloat(L, 1));
    return 0;
}

int VideoWidgetLuaProxy::SetSaturation(lua_State* L)
{
    cVideoWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    widget->SetSaturation(LuaCheckFloat(L, 1));
    return 0;
}

// True only in the done state. A movie that was stopped, or a widget without a node, gives false.
int VideoWidgetLuaProxy::IsDone(lua_State* L)
{
    cVideoWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    lua_pushboolean(L, widget->IsDone());
    return 1;
}

int VideoWidgetLuaProxy::SetBlendTexture(lua_State* L)
{
    cVideoWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    const char* name = luaL_checkstring(L, 1);
    // The widget's false becomes a Lua error on argument 1, and luaL_argerror does not return. A
    // widget without a video node also answers false, so there the error comes up whatever the
    // name. LoadMovie, by contrast, hands its false to the script.
    if (!widget->SetBlendTexture(name))
        return luaL_argerror(L, 1, "Invalid texture");
    return 0;
}

int VideoWidgetLuaProxy::SetBlendFactorAndThreshold(lua_State* L)
{
    cVideoWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    const float factor = LuaCheckFloat(L, 1);
    const float threshold = LuaCheckFloat(L, 2);
    widget->SetBlendFactorAndThreshold(factor, threshold);
    return 0;
}

int VideoWidgetLuaProxy::SetBufferedFrames(lua_State* L)
{
    cVideoWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    const lua_Integer frames = luaL_checkinteger(L, 1);
    // Clamped before narrowing, so 3000000000 becomes 2147483647 where a bare cast would give
    // -1294967296.
    widget->SetBufferedFrames(int32_t(std::clamp<lua_Integer>(frames, INT32_MIN, INT32_MAX)));
    // The script gets back the number it passed in, before clamping.
    lua_pushinteger(L, frames);
    return 1;
}

// Failure is an ordinary false result, so a script has to test it; only a bad name argument raises
// an error.
int VideoWidgetLuaProxy::LoadMovie(lua_State* L)
{
    cVideoWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    lua_pushboolean(L, widget->LoadMovie(luaL_checkstring(L, 1)));
    return 1;
}

int VideoWidgetLuaProxy::PlayMovie(lua_State* L)
{
    cVideoWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    // Looping has to be asked for: without an argument the movie is played with loop off.
    widget->PlayMovie(LuaOptBoolean(L, 1, false));
    return 0;
}

int VideoWidgetLuaProxy::StopMovie(lua_State* L)
{
    cVideoWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    widget->StopMovie();
    return 0;
}

int VideoWidgetLuaProxy::PauseMovie(lua_State* L)
{
    cVideoWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    widget->PauseMovie();
    return 0;
}

// Zero when the widget has no video node. The 64-bit value goes out as a Lua integer, not as a
// float, so large durations stay exact.
int VideoWidgetLuaProxy::GetDuration(lua_State* L)
{
    cVideoWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    lua_pushinteger(L, lua_Integer(widget->GetDuration()));
    return 1;
}

int VideoWidgetLuaProxy::IsPlaying(lua_State* L)
{
    cVideoWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    lua_pushboolean(L, widget->IsPlaying());
    return 1;
}

// Not the opposite of IsPlaying: for a stopped or finished movie both are false.
int VideoWidgetLuaProxy::IsPaused(lua_State* L)
{
    cVideoWidget* widget = Live(L);
    if (widget == nullptr)
        return 0;
    lua_pushboolean(L, widget->IsPaused());
    return 1;
}
