/*
 * Binds script calls to the label component: each method gets the component from Live, does
 * nothing if it is null, and otherwise checks its arguments and forwards them. No method returns a
 * value to the script. Both colour setters share one reader, which takes three channels and makes
 * the colour opaque.
 */
#include "game/components/label_lua_proxy.h"

#include "simlib/lua_args.h"
#include "simlib/scene_look.h"

const Lunar<LabelLuaProxy>::RegType LabelLuaProxy::sMethods[] = {
    {"Enable", &LabelLuaProxy::Enable, nullptr},
    {"SetText", &LabelLuaProxy::SetText, nullptr},
    {"SetFont", &LabelLuaProxy::SetFont, nullptr},
    {"SetFontSize", &LabelLuaProxy::SetFontSize, nullptr},
    {"SetUIOffset", &LabelLuaProxy::SetUIOffset, nullptr},
    {"SetWorldOffset", &LabelLuaProxy::SetWorldOffset, nullptr},
    {"SetColor", &LabelLuaProxy::SetColor, nullptr},
    {"SetOutlineColor", &LabelLuaProxy::SetOutlineColor, nullptr},
    {nullptr, nullptr, nullptr},
};

namespace
{

// r, g, b in 0..1 with alpha 1, as bytes R, G, B, A.
uint32_t CheckOpaqueColor(lua_State* L)
{
    // Separate locals fix the order of the checks, so the first bad channel is the one reported.
    const float r = LuaCheckFloat(L, 1);
    const float g = LuaCheckFloat(L, 2);
    const float b = LuaCheckFloat(L, 3);
    // For example 1, 0, 0 gives the bytes 255, 0, 0, 255.
    return PackColorBytes(ColorFromFloats(r, g, b, 1.0f));
}

} // namespace

void LabelLuaProxy::RegisterLuaClass(lua_State* L)
{
    RegisterComponentLuaClass<LabelLuaProxy>(L);
}

int LabelLuaProxy::Enable(lua_State* L)
{
    // Only a real true shows the label: nil, a missing argument or the number 1 hides it without
    // raising an error, though Lua would count 1 as true.
    if (cLabelComponent* label = Live(L))
        label->Enable(lua_isboolean(L, 1) && lua_toboolean(L, 1));
    return 0;
}

int LabelLuaProxy::SetText(lua_State* L)
{
    if (cLabelComponent* label = Live(L))
        label->SetText(luaL_checkstring(L, 1));
    return 0;
}

int LabelLuaProxy::SetFont(lua_State* L)
{
    if (cLabelComponent* label = Live(L))
        label->SetFont(luaL_checkstring(L, 1));
    return 0;
}

int LabelLuaProxy::SetFontSize(lua_State* L)
{
    if (cLabelComponent* label = Live(L))
        label->SetFontSize(LuaCheckFloat(L, 1));
    return 0;
}

// The offsets are taken and have no effect, as scripts have always seen them.
int LabelLuaProxy::SetUIOffset(lua_State* L)
{
    if (Live(L) != nullptr)
        LuaCheckVec3(L, 1);
    return 0;
}

int LabelLuaProxy::SetWorldOffset(lua_State* L)
{
    // The vector is read only for its argument check; the result is dropped.
    if (Live(L) != nullptr)
        LuaCheckVec3(L, 1);
    return 0;
}

int LabelLuaProxy::SetColor(lua_State* L)
{
    if (cLabelComponent* label = Live(L))
        label->SetColor(CheckOpaqueColor(L));
    return 0;
}

int LabelLuaProxy::SetOutlineColor(lua_State* L)
{
    if (cLabelComponent* label = Live(L))
        label->SetOutlineColor(CheckOpaqueColor(L));
    return 0;
}
