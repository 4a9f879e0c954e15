/*
 * Answers script calls on an entity's graphics options by finding the game behind the component,
 * then sending a system event, switching a render pass or pushing a query result. Each script
 * method first makes sure the component is still there, through Live or Game, and returns no
 * results when it is gone; arguments are read only after that. Some queries ask the window manager
 * or post processor at the time of the call, while others check their arguments and push a fixed
 * answer. The small-textures mode is static, so all proxies share it and it outlives each of them.
 */
#include "gamelib/graphics_options_lua_proxy.h"

#include "gamelib/game.h"
#include "gamelib/light_buffer.h"
#include "gamelib/post_processor.h"
#include "gamelib/wall_stencil_buffer.h"
#include "gamelib/window_manager.h"
#include "simlib/entity.h"
#include "simlib/lua_args.h"
#include "simlib/simulation.h"
#include "systemlib/settings_registry.h"

#include <cstdio>

namespace
{

// GetRefreshRate answers with this for every mode, and GetFullscreenDisplayRefreshRate falls back
// to it when there is no window manager.
constexpr int32_t kFixedRefreshRate = 60;
// Includes the terminating null, so a display name keeps at most 255 bytes.
constexpr size_t kDisplayNameBytes = 256;

} // namespace

// Pairs the name a script calls with the method that runs. The row of nulls ends the list, so new
// methods go above it.
const Lunar<GraphicsOptionsLuaProxy>::RegType GraphicsOptionsLuaProxy::sMethods[] = {
    {"ToggleFullScreen", &GraphicsOptionsLuaProxy::ToggleFullScreen, nullptr},
    {"SetFullScreen", &GraphicsOptionsLuaProxy::SetFullScreen, nullptr},
    {"SetDisplayMode", &GraphicsOptionsLuaProxy::SetDisplayMode, nullptr},
    {"SetBloomEnabled", &GraphicsOptionsLuaProxy::SetBloomEnabled, nullptr},
    {"SetRimLightingEnabled", &GraphicsOptionsLuaProxy::SetRimLightingEnabled, nullptr},
    {"SetShadowsEnabled", &GraphicsOptionsLuaProxy::SetShadowsEnabled, nullptr},
    {"EnableStencil", &GraphicsOptionsLuaProxy::EnableStencil, nullptr},
    {"DisableStencil", &GraphicsOptionsLuaProxy::DisableStencil, nullptr},
    {"EnableLightMapComponent", &GraphicsOptionsLuaProxy::EnableLightMapComponent, nullptr},
    {"DisableLightMapComponent", &GraphicsOptionsLuaProxy::DisableLightMapComponent, nullptr},
    {"IsSmallTexturesMode", &GraphicsOptionsLuaProxy::IsSmallTexturesMode, nullptr},
    {"SetSmallTexturesMode", &GraphicsOptionsLuaProxy::SetSmallTexturesMode, nullptr},
    {"IsFullScreen", &GraphicsOptionsLuaProxy::IsFullScreen, nullptr},
    {"IsFullScreenEnabled", &GraphicsOptionsLuaProxy::IsFullScreenEnabled, nullptr},
    {"IsBloomEnabled", &GraphicsOptionsLuaProxy::IsBloomEnabled, nullptr},
    {"GetNumDisplays", &GraphicsOptionsLuaProxy::GetNumDisplays, nullptr},
    {"GetDisplayName", &GraphicsOptionsLuaProxy::GetDisplayName, nullptr},
    {"GetNumRefreshRates", &GraphicsOptionsLuaProxy::GetNumRefreshRates, nullptr},
    {"GetRefreshRate", &GraphicsOptionsLuaProxy::GetRefreshRate, nullptr},
    {"GetNumDisplayModes", &GraphicsOptionsLuaProxy::GetNumDisplayModes, nullptr},
    {"GetDisplayMode", &GraphicsOptionsLuaProxy::GetDisplayMode, nullptr},
    {"GetFullscreenDisplayID", &GraphicsOptionsLuaProxy::GetFullscreenDisplayID, nullptr},
    {"GetFullscreenDisplayRefreshRate", &GraphicsOptionsLuaProxy::GetFullscreenDisplayRefreshRate, nullptr},
    {"GetCurrentDisplayModeID", &GraphicsOptionsLuaProxy::GetCurrentDisplayModeID, nullptr},
    {nullptr, nullptr, nullptr},
};

// Written by SetSmallTexturesMode alone.
bool GraphicsOptionsLuaProxy::sSmallTexturesMode = false;

void GraphicsOptionsLuaProxy::RegisterLuaClass(lua_State* L)
{
    RegisterComponentLuaClass<GraphicsOptionsLuaProxy>(L);
}

// Null has two meanings, which stale tells apart. With stale true the component is gone; with
// stale false it is alive but has no entity, simulation or game of the right type. Queries need
// the difference: the first returns nothing to the script, the second a fallback such as false or
// -1.
cGame* GraphicsOptionsLuaProxy::Game(lua_State* L, bool& stale) const
{
    const cGraphicsOptionsComponent* component = Live(L);
    stale = component == nullptr;
    if (stale)
        return nullptr;
    const cEntity* entity = component->GetEntity();
    cSimulation* simulation = entity != nullptr ? entity->GetSimulation() : nullptr;
    // A simulation run by some other kind of game gives null here and is handled like one without
    // a game.
    return simulation != nullptr ? dynamic_cast<cGame*>(simulation->GetSimulationGame()) : nullptr;
}

// The result speaks of the proxy, not of the event: it is true even when no game or dispatcher was
// there to take the event. The setters ignore it because they have already checked Live.
bool GraphicsOptionsLuaProxy::DispatchBool(lua_State* L, int32_t type, bool value)
{
    bool stale = false;
    cGame* game = Game(L, stale);
    if (game != nullptr && game->GetSystemEventDispatcher() != nullptr)
        game->GetSystemEventDispatcher()->Dispatch(BoolSystemEvent(type, value));
    return !stale;
}

int GraphicsOptionsLuaProxy::ToggleFullScreen(lua_State* L)
{
    bool stale = false;
    cGame* game = Game(L, stale);
    if (game == nullptr || game->GetWindowManager() == nullptr || game->GetSystemEventDispatcher() == nullptr)
        return 0;
    // The event carries the wanted state, the opposite of the current one: true when windowed,
    // false when full screen. The window itself is not touched here.
    game->GetSystemEventDispatcher()->Dispatch(
        BoolSystemEvent(SystemEvent_FullscreenChanged, !game->GetWindowManager()->IsFullscreen()));
    return 0;
}

int GraphicsOptionsLuaProxy::SetFullScreen(lua_State* L)
{
    // Comes before the argument is looked at, so a call on a stale proxy ends here whatever was
    // passed. The other setters keep the same order.
    if (Live(L) == nullptr)
        return 0;
    const bool value = LuaCheckBoolean(L, 1);
    DispatchBool(L, SystemEvent_FullscreenChanged, value);
    return 0;
}

int GraphicsOptionsLuaProxy::SetDisplayMode(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    // The display mode follows the window; the arguments are only checked.
    luaL_checknumber(L, 1);
    // luaL_checknumber raises a Lua error for anything that is neither a number nor a numeric
    // string, so a malformed call still fails in the script although a correct one changes
    // nothing.
    luaL_checknumber(L, 2);
    LuaCheckBoolean(L, 3);
    return 0;
}

// Only announces the choice. IsBloomEnabled reads the post processor, so its answer changes when
// the post processor does, not by this call alone.
int GraphicsOptionsLuaProxy::SetBloomEnabled(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    const bool value = LuaCheckBoolean(L, 1);
    DispatchBool(L, SystemEvent_BloomChanged, value);
    return 0;
}

int GraphicsOptionsLuaProxy::SetRimLightingEnabled(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    const bool value = LuaCheckBoolean(L, 1);
    DispatchBool(L, SystemEvent_RimLightingChanged, value);
    return 0;
}

int GraphicsOptionsLuaProxy::SetShadowsEnabled(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    const bool value = LuaCheckBoolean(L, 1);
    DispatchBool(L, SystemEvent_ShadowsChanged, value);
    return 0;
}

// Works on the buffer at once, without an event. Stale is not examined because a missing
// component, game or buffer all end the same way: no change and no results.
int GraphicsOptionsLuaProxy::EnableStencil(lua_State* L)
{
    bool stale = false;
    cGame* game = Game(L, stale);
    if (game != nullptr && game->GetWallStencilBuffer() != nullptr)
        game->GetWallStencilBuffer()->Enable();
    return 0;
}

int GraphicsOptionsLuaProxy::DisableStencil(lua_State* L)
{
    bool stale = false;
    cGame* game = Game(L, stale);
    if (game != nullptr && game->GetWallStencilBuffer() != nullptr)
        game->GetWallStencilBuffer()->Disable();
    return 0;
}

// Follows the pattern of EnableStencil, with the light buffer as the target; without one the call
// does nothing.
int GraphicsOptionsLuaProxy::EnableLightMapComponent(lua_State* L)
{
    bool stale = false;
    cGame* game = Game(L, stale);
    if (game != nullptr && game->GetLightBuffer() != nullptr)
        game->GetLightBuffer()->EnableLightMapComponent();
    return 0;
}

int GraphicsOptionsLuaProxy::DisableLightMapComponent(lua_State* L)
{
    bool stale = false;
    cGame* game = Game(L, stale);
    if (game != nullptr && game->GetLightBuffer() != nullptr)
        game->GetLightBuffer()->DisableLightMapComponent();
    return 0;
}

int GraphicsOptionsLuaProxy::IsSmallTexturesMode(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    lua_pushboolean(L, sSmallTexturesMode ? 1 : 0);
    return 1;
}

// Without a registry or client ini the mode still changes for the running process, but the choice
// is not recorded.
int GraphicsOptionsLuaProxy::SetSmallTexturesMode(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    const bool value = LuaCheckBoolean(L, 1);
    // SetValue changes the ini object in memory; no file is written here.
    CSimpleIniA* ini = gSettingsRegistry != nullptr ? gSettingsRegistry->GetClientIni() : nullptr;
    if (ini != nullptr)
        ini->SetValue("GRAPHICS", "use_small_textures", value ? "true" : "false");
    sSmallTexturesMode = value;
    return 0;
}

int GraphicsOptionsLuaProxy::IsFullScreen(lua_State* L)
{
    bool stale = false;
    cGame* game = Game(L, stale);
    // A stale component returns no value, which a script reads as nil, while a live one without a
    // window manager answers false.
    if (stale)
        return 0;
    const WindowManager* windows = game != nullptr ? game->GetWindowManager() : nullptr;
    lua_pushboolean(L, windows != nullptr && windows->IsFullscreen() ? 1 : 0);
    return 1;
}

// True for every live component, without asking the window manager; the current state comes from
// IsFullScreen.
int GraphicsOptionsLuaProxy::IsFullScreenEnabled(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    lua_pushboolean(L, 1);
    return 1;
}

int GraphicsOptionsLuaProxy::IsBloomEnabled(lua_State* L)
{
    bool stale = false;
    cGame* game = Game(L, stale);
    if (stale)
        return 0;
    // A missing post processor reads as bloom being off.
    const PostProcessor* post = game != nullptr ? game->GetPostProcessor() : nullptr;
    lua_pushboolean(L, post != nullptr && post->IsBloomEnabled() ? 1 : 0);
    return 1;
}

int GraphicsOptionsLuaProxy::GetNumDisplays(lua_State* L)
{
    bool stale = false;
    cGame* game = Game(L, stale);
    if (stale)
        return 0;
    const WindowManager* windows = game != nullptr ? game->GetWindowManager() : nullptr;
    // -1 stands for a missing window manager, so a script can tell it from a count of zero.
    lua_pushinteger(L, windows != nullptr ? windows->GetNumDisplays() : -1);
    return 1;
}

// Without a game or window manager the script gets an empty string, not nil. The display number is
// passed on as given, so what an unknown display yields is up to the window manager.
int GraphicsOptionsLuaProxy::GetDisplayName(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    const int32_t display = LuaCheckInt32(L, 1);
    bool stale = false;
    cGame* game = Game(L, stale);
    char name[kDisplayNameBytes] = "";
    if (game != nullptr && game->GetWindowManager() != nullptr)
    {
        // The text is copied out so that no string object is alive while Lua may raise.
        const std::string text = game->GetWindowManager()->GetDisplayName(display);
        // snprintf cuts to fit and still terminates: a 300-byte name keeps its first 255 bytes.
        std::snprintf(name, sizeof(name), "%s", text.c_str());
    }
    // Lua makes its own copy of the text, so the local buffer may go away on return.
    lua_pushstring(L, name);
    return 1;
}

// The fixed count of 1 goes with GetRefreshRate: a script that loops over the rates of a mode
// finds a single entry, 60.
int GraphicsOptionsLuaProxy::GetNumRefreshRates(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    luaL_checknumber(L, 1);
    luaL_checknumber(L, 2);
    luaL_checknumber(L, 3);
    lua_pushinteger(L, 1);
    return 1;
}

// Takes one argument more than GetNumRefreshRates. All four must be numbers, but their values do
// not affect the answer.
int GraphicsOptionsLuaProxy::GetRefreshRate(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    luaL_checknumber(L, 1);
    luaL_checknumber(L, 2);
    luaL_checknumber(L, 3);
    luaL_checknumber(L, 4);
    lua_pushinteger(L, kFixedRefreshRate);
    return 1;
}

int GraphicsOptionsLuaProxy::GetNumDisplayModes(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    const int32_t display = LuaCheckInt32(L, 1);
    bool stale = false;
    cGame* game = Game(L, stale);
    const WindowManager* windows = game != nullptr ? game->GetWindowManager() : nullptr;
    // Uses the same -1 as GetNumDisplays when there is no window manager to ask.
    lua_pushinteger(L, windows != nullptr ? windows->GetNumDisplayModes(display) : -1);
    return 1;
}

int GraphicsOptionsLuaProxy::GetDisplayMode(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    luaL_checknumber(L, 1);
    luaL_checknumber(L, 2);
    // Display modes are not enumerated in this build: a mode reads as zeros.
    lua_pushinteger(L, 0);
    // All three results are pushed so that a script unpacking them gets numbers rather than nil.
    lua_pushinteger(L, 0);
    lua_pushinteger(L, 0);
    return 3;
}

// Answers 0 for every live component, wherever the window is.
int GraphicsOptionsLuaProxy::GetFullscreenDisplayID(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    lua_pushinteger(L, 0);
    return 1;
}

int GraphicsOptionsLuaProxy::GetFullscreenDisplayRefreshRate(lua_State* L)
{
    bool stale = false;
    cGame* game = Game(L, stale);
    if (stale)
        return 0;
    const WindowManager* windows = game != nullptr ? game->GetWindowManager() : nullptr;
    // Falls back to a usable rate rather than the -1 of the count queries, and so agrees with
    // GetRefreshRate.
    lua_pushinteger(L, windows != nullptr ? windows->GetFullscreenDisplayRefreshRate() : kFixedRefreshRate);
    return 1;
}

// The argument has to be a number, but the answer is 0 for each value.
int GraphicsOptionsLuaProxy::GetCurrentDisplayModeID(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    luaL_checknumber(L, 1);
    lua_pushinteger(L, 0);
    return 1;
}
