#pragma once
// The scripts' "GraphicsOptions" class: Entity:AddGraphicsOptions() gives the proxy of the entity's
// GraphicsOptions component, whose methods switch the display, bloom, rim lighting, shadows, the wall
// stencil, the light map components and the small-textures mode, and answer the display queries. Switches
// that other parts react to go out as system events; the rest reach the game object's passes directly.

#include "game/components/graphics_options_component.h"
#include "simlib/component_lua_class.h"
#include "simlib/lunar.h"

class cGame;

inline constexpr char kGraphicsOptionsLuaName[] = "GraphicsOptions";

class GraphicsOptionsLuaProxy final : public ComponentLuaProxyOf<cGraphicsOptionsComponent, kGraphicsOptionsLuaName>
{
public:
    static const Lunar<GraphicsOptionsLuaProxy>::RegType sMethods[];

    explicit GraphicsOptionsLuaProxy(cGraphicsOptionsComponent* component) : ComponentLuaProxyOf(component) {}

    // Registers the class (no constructor) and the adder "AddGraphicsOptions" of the "Entity" class, which
    // must exist already.
    static void RegisterLuaClass(lua_State* L);
    // The process-wide small-textures mode, false at start.
    static bool IsSmallTexturesModeOn() { return sSmallTexturesMode; }

    int ToggleFullScreen(lua_State* L);
    int SetFullScreen(lua_State* L);
    int SetDisplayMode(lua_State* L);
    int SetBloomEnabled(lua_State* L);
    int SetRimLightingEnabled(lua_State* L);
    int SetShadowsEnabled(lua_State* L);
    int EnableStencil(lua_State* L);
    int DisableStencil(lua_State* L);
    int EnableLightMapComponent(lua_State* L);
    int DisableLightMapComponent(lua_State* L);
    int IsSmallTexturesMode(lua_State* L);
    int SetSmallTexturesMode(lua_State* L);
    int IsFullScreen(lua_State* L);
    int IsFullScreenEnabled(lua_State* L);
    int IsBloomEnabled(lua_State* L);
    int GetNumDisplays(lua_State* L);
    int GetDisplayName(lua_State* L);
    int GetNumRefreshRates(lua_State* L);
    int GetRefreshRate(lua_State* L);
    int GetNumDisplayModes(lua_State* L);
    int GetDisplayMode(lua_State* L);
    int GetFullscreenDisplayID(lua_State* L);
    int GetFullscreenDisplayRefreshRate(lua_State* L);
    int GetCurrentDisplayModeID(lua_State* L);

private:
    // The component's game object, or null after the stale report (or for a simulation without a game).
    cGame* Game(lua_State* L, bool& stale) const;
    // Sends the system event with the value when there is a game object; false for a stale proxy.
    bool DispatchBool(lua_State* L, int32_t type, bool value);

    static bool sSmallTexturesMode;
};
