#pragma once
// The scripts' "PostProcessor" class: Entity.AddPostProcessor gives the proxy of the entity's PostProcessor
// component, whose eighteen methods set and read the game's post-processing.

#include "game/components/post_processor_component.h"
#include "simlib/component_lua_class.h"
#include "simlib/lunar.h"

inline constexpr char kPostProcessorLuaName[] = "PostProcessor";

class PostProcessorLuaProxy final : public ComponentLuaProxyOf<cPostProcessorComponent, kPostProcessorLuaName>
{
public:
    static const Lunar<PostProcessorLuaProxy>::RegType sMethods[];

    explicit PostProcessorLuaProxy(cPostProcessorComponent* component) : ComponentLuaProxyOf(component) {}

    // Registers the class (no constructor) and the adder "AddPostProcessor" of the "Entity" class, which must
    // exist already.
    static void RegisterLuaClass(lua_State* L);

    int SetEffectTime(lua_State* L);
    int SetColorCubeLerp(lua_State* L);
    int SetColorCubeData(lua_State* L);
    int SetExposure(lua_State* L);
    int SetPostProcessingEnabled(lua_State* L);
    int SetBloomScale(lua_State* L);
    int SetShadowSoftness(lua_State* L);
    int SetBlurStrength(lua_State* L);
    int SetRadialBlurStrength(lua_State* L);
    int SetRadialBlurRadius(lua_State* L);
    int GetBlurStrength(lua_State* L);
    int GetRadialBlurStrength(lua_State* L);
    int GetRadialBlurRadius(lua_State* L);
    int EnableBlur(lua_State* L);
    int EnableRadialBlur(lua_State* L);
    int DisableBlur(lua_State* L);
    int SetBlurBlend(lua_State* L);
    int GetBlurBlend(lua_State* L);
};
