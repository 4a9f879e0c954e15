/*
 * Turns script calls into calls on cPostProcessorComponent. RegisterLuaClass publishes the names
 * in sMethods; a call by one of them arrives here with the Lua stack, asks Live for the component,
 * reads its arguments and forwards them. Setters of one number, getters and argument-free switches
 * differ just in the member function they call, so they share SetNumber, PushNumber and Run; the
 * methods with other arguments are written out. When Live gives null the arguments are not read
 * and nothing is returned.
 */
#include "game/components/post_processor_lua_proxy.h"

#include "simlib/lua_args.h"

#include <lua.hpp>

// Pairs the name a script uses with the method that serves it, so changing a string here breaks
// scripts while renaming a method does not. The entry of nulls marks the end and must stay last.
const Lunar<PostProcessorLuaProxy>::RegType PostProcessorLuaProxy::sMethods[] = {
    {"SetEffectTime", &PostProcessorLuaProxy::SetEffectTime, nullptr},
    {"SetColorCubeLerp", &PostProcessorLuaProxy::SetColorCubeLerp, nullptr},
    {"SetColorCubeData", &PostProcessorLuaProxy::SetColorCubeData, nullptr},
    {"SetExposure", &PostProcessorLuaProxy::SetExposure, nullptr},
    {"SetPostProcessingEnabled", &PostProcessorLuaProxy::SetPostProcessingEnabled, nullptr},
    {"SetBloomScale", &PostProcessorLuaProxy::SetBloomScale, nullptr},
    {"SetShadowSoftness", &PostProcessorLuaProxy::SetShadowSoftness, nullptr},
    {"SetBlurStrength", &PostProcessorLuaProxy::SetBlurStrength, nullptr},
    {"SetRadialBlurStrength", &PostProcessorLuaProxy::SetRadialBlurStrength, nullptr},
    {"SetRadialBlurRadius", &PostProcessorLuaProxy::SetRadialBlurRadius, nullptr},
    {"GetBlurStrength", &PostProcessorLuaProxy::GetBlurStrength, nullptr},
    {"GetRadialBlurStrength", &PostProcessorLuaProxy::GetRadialBlurStrength, nullptr},
    {"GetRadialBlurRadius", &PostProcessorLuaProxy::GetRadialBlurRadius, nullptr},
    {"EnableBlur", &PostProcessorLuaProxy::EnableBlur, nullptr},
    {"EnableRadialBlur", &PostProcessorLuaProxy::EnableRadialBlur, nullptr},
    {"DisableBlur", &PostProcessorLuaProxy::DisableBlur, nullptr},
    {"SetBlurBlend", &PostProcessorLuaProxy::SetBlurBlend, nullptr},
    {"GetBlurBlend", &PostProcessorLuaProxy::GetBlurBlend, nullptr},
    {nullptr, nullptr, nullptr},
};

void PostProcessorLuaProxy::RegisterLuaClass(lua_State* L)
{
    RegisterComponentLuaClass<PostProcessorLuaProxy>(L);
}

namespace
{

using Setter = void (cPostProcessorComponent::*)(float);
using Getter = float (cPostProcessorComponent::*)() const;
using Action = void (cPostProcessorComponent::*)();

// Returns 0 because a Lua C function returns the number of results it pushed. The value is read
// inside the null test, so a proxy without a component ignores a wrong or missing argument too.
int SetNumber(lua_State* L, cPostProcessorComponent* post, Setter set)
{
    if (post != nullptr)
    {
        const float value = LuaCheckFloat(L, 1);
        (post->*set)(value);
    }
    return 0;
}

// Without a component nothing is pushed, and a script that assigns the result gets nil. With a
// component but no post processor the script gets the number 0 instead, since the component's
// getters fall back to it.
int PushNumber(lua_State* L, const cPostProcessorComponent* post, Getter get)
{
    if (post == nullptr)
        return 0;
    lua_pushnumber(L, lua_Number((post->*get)()));
    return 1;
}

// Takes no lua_State, since these calls neither read arguments nor push results.
int Run(cPostProcessorComponent* post, Action action)
{
    if (post != nullptr)
        (post->*action)();
    return 0;
}

} // namespace

int PostProcessorLuaProxy::SetEffectTime(lua_State* L)
{
    return SetNumber(L, Live(L), &cPostProcessorComponent::SetEffectTime);
}

int PostProcessorLuaProxy::SetColorCubeLerp(lua_State* L)
{
    if (cPostProcessorComponent* post = Live(L))
    {
        const int32_t which = LuaCheckInt32(L, 1);
        const float value = LuaCheckFloat(L, 2);
        post->SetColorCubeLerp(which, value);
    }
    return 0;
}

int PostProcessorLuaProxy::SetColorCubeData(lua_State* L)
{
    if (cPostProcessorComponent* post = Live(L))
    {
        const int32_t index = LuaCheckInt32(L, 1);
        // luaL_checkstring raises a Lua error for a value that is neither string nor number. All
        // three arguments are read before the component is called, so such an error changes
        // nothing. The pointers belong to Lua and hold while the strings stay on the stack, which
        // covers this call.
        const char* source = luaL_checkstring(L, 2);
        const char* destination = luaL_checkstring(L, 3);
        post->SetColorCubeData(index, source, destination);
    }
    return 0;
}

int PostProcessorLuaProxy::SetExposure(lua_State* L)
{
    if (cPostProcessorComponent* post = Live(L))
    {
        const float a = LuaCheckFloat(L, 1);
        const float b = LuaCheckFloat(L, 2);
        post->SetExposure(a, b);
    }
    return 0;
}

// Written out because SetNumber reads a float and this one needs a boolean.
int PostProcessorLuaProxy::SetPostProcessingEnabled(lua_State* L)
{
    if (cPostProcessorComponent* post = Live(L))
        post->SetPostProcessingEnabled(LuaCheckBoolean(L, 1));
    return 0;
}

int PostProcessorLuaProxy::SetBloomScale(lua_State* L)
{
    return SetNumber(L, Live(L), &cPostProcessorComponent::SetBloomScale);
}

int PostProcessorLuaProxy::SetShadowSoftness(lua_State* L)
{
    return SetNumber(L, Live(L), &cPostProcessorComponent::SetShadowSoftness);
}

int PostProcessorLuaProxy::SetBlurStrength(lua_State* L)
{
    return SetNumber(L, Live(L), &cPostProcessorComponent::SetBlurStrength);
}

int PostProcessorLuaProxy::SetRadialBlurStrength(lua_State* L)
{
    return SetNumber(L, Live(L), &cPostProcessorComponent::SetRadialBlurStrength);
}

int PostProcessorLuaProxy::SetRadialBlurRadius(lua_State* L)
{
    return SetNumber(L, Live(L), &cPostProcessorComponent::SetRadialBlurRadius);
}

int PostProcessorLuaProxy::GetBlurStrength(lua_State* L)
{
    return PushNumber(L, Live(L), &cPostProcessorComponent::GetBlurStrength);
}

int PostProcessorLuaProxy::GetRadialBlurStrength(lua_State* L)
{
    return PushNumber(L, Live(L), &cPostProcessorComponent::GetRadialBlurStrength);
}

int PostProcessorLuaProxy::GetRadialBlurRadius(lua_State* L)
{
    return PushNumber(L, Live(L), &cPostProcessorComponent::GetRadialBlurRadius);
}

int PostProcessorLuaProxy::EnableBlur(lua_State* L)
{
    return Run(Live(L), &cPostProcessorComponent::EnableBlur);
}

int PostProcessorLuaProxy::EnableRadialBlur(lua_State* L)
{
    return Run(Live(L), &cPostProcessorComponent::EnableRadialBlur);
}

int PostProcessorLuaProxy::DisableBlur(lua_State* L)
{
    return Run(Live(L), &cPostProcessorComponent::DisableBlur);
}

int PostProcessorLuaProxy::SetBlurBlend(lua_State* L)
{
    return SetNumber(L, Live(L), &cPostProcessorComponent::SetBlurBlend);
}

int PostProcessorLuaProxy::GetBlurBlend(lua_State* L)
{
    return PushNumber(L, Live(L), &cPostProcessorComponent::GetBlurBlend);
}
