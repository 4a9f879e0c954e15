// The Lua classes every new Lua state of the game's simulation gets, in their fixed order: the component
// classes with their adders on "Entity" first, then the game's services, the network, audio, "Random" and
// the raw ImGui bindings.

#include "gamelib/dkh_sim.h"
#include "gamelib/game.h"
#include "gamelib/graphics_options_lua_proxy.h"
#include "gamelib/model_lua_proxy.h"
#include "gamelib/raw_imgui_lua_proxy.h"
#include "gameservicelib/game_service_lua.h"
#include "gameservicelib/system_service_lua.h"
#include "networklib/network_data_lua_proxies.h"
#include "networklib/network_event_lua_proxy.h"
#include "networklib/network_lua_proxy.h"
#include "soundlib/sound_lua_proxy.h"

#include "game/components/account_manager_lua_proxy.h"
#include "game/components/anim_state_lua_proxy.h"
#include "game/components/debug_render_lua_proxy.h"
#include "game/components/follower_lua_proxy.h"
#include "game/components/graphics_options_component.h"
#include "game/components/hitbox_lua_proxy.h"
#include "game/components/image_widget_lua_proxy.h"
#include "game/components/label_lua_proxy.h"
#include "game/components/light_lua_proxy.h"
#include "game/components/map_layer_manager_lua_proxy.h"
#include "game/components/map_lua_proxy.h"
#include "game/components/network_component_lua_proxy.h"
#include "game/components/nine_slice_lua_proxy.h"
#include "game/components/particle_emitter_lua_proxy.h"
#include "game/components/physics_lua_proxy.h"
#include "game/components/post_processor_lua_proxy.h"
#include "game/components/radial_progress_lua_proxy.h"
#include "game/components/sound_emitter_lua_proxy.h"
#include "game/components/text_widget_lua_proxy.h"
#include "game/components/transform_lua_proxy.h"
#include "game/components/twitch_options_lua_proxy.h"
#include "game/components/ui_transform_lua_proxy.h"
#include "game/components/video_widget_lua_proxy.h"
#include "simlib/component_lua_class.h"
#include "simlib/random_lua_proxy.h"

#include <lua.hpp>

// Hands the Lua state to each script class in turn. The component proxies need nothing but the
// state, while RegisterServiceLua, called last, also passes along the objects that its interfaces
// work on: the services, this simulation, the sound system and the game. This order is separate
// from the pool order in RegisterComponentTypes; the network component, for example, is second
// here and seventh there. A new component type that scripts are to use needs an entry in both
// places.
void DKHSim::RegisterLua()
{
    // Leaving early without a state means that RegisterServiceLua is called with a non-null L.
    lua_State* L = GetLuaState();
    if (L == nullptr)
        return;
    TransformLuaProxy::RegisterLuaClass(L);
    RegisterNetworkComponentLua(L);
    UITransformLuaProxy::RegisterLuaClass(L);
    SoundEmitterLuaProxy::RegisterLuaClass(L);
    AnimStateLuaProxy::RegisterLuaClass(L);
    ModelLuaProxy::RegisterLuaClass(L);
    PhysicsLuaProxy::RegisterLuaClass(L);
    LightLuaProxy::RegisterLuaClass(L);
    MapLuaProxy::RegisterLuaClass(L);
    LabelLuaProxy::RegisterLuaClass(L);
    FollowerLuaProxy::RegisterLuaClass(L);
    DebugRenderLuaProxy::RegisterLuaClass(L);
    PostProcessorLuaProxy::RegisterLuaClass(L);
    ImageWidgetLuaProxy::RegisterLuaClass(L);
    VideoWidgetLuaProxy::RegisterLuaClass(L);
    TextWidgetLuaProxy::RegisterLuaClass(L);
    GraphicsOptionsLuaProxy::RegisterLuaClass(L);
    TwitchOptionsLuaProxy::RegisterLuaClass(L);
    AccountManagerLuaProxy::RegisterLuaClass(L);
    MapLayerManagerLuaProxy::RegisterLuaClass(L);
    HitBoxLuaProxy::RegisterLuaClass(L);
    NineSliceLuaProxy::RegisterLuaClass(L);
    ParticleEmitterLuaProxy::RegisterLuaClass(L);
    RadialProgressLuaProxy::RegisterLuaClass(L);
    RegisterServiceLua(L);
}

// The services can come to hold references into L, which OnLuaStateClosing makes them drop before
// the state closes.
void DKHSim::RegisterServiceLua(lua_State* L)
{
    cSimulationGame* game = GetSimulationGame();
    // A simulation without a game has no services: their globals stay nil.
    if (DuskHollowSystemService* systemService = game->GetSystemService())
        RegisterSystemServiceLua(systemService, L);
    // Each service is tested separately, so a missing one does not keep the other from scripts.
    if (DuskHollowGameService* gameService = game->GetGameService())
        RegisterGameServiceLua(gameService, L);
    // The network interfaces ask the network manager at every call, so they exist with or without one.
    RegisterNetworkProxyLua(L, this);
    RegisterNetworkEventProxyLua(L, this);
    // Registered whatever GetSoundSystem returns; cGame creates no sound system when the command
    // line turns sound off.
    cSoundLuaProxy::RegisterTheAudio(L, game->GetSoundSystem());
    RegisterNetworkPlayerDataLuaProxyLua(L);
    RegisterNetworkWorldDataLuaProxyLua(L);
    RandomLuaProxy::RegisterLuaClass(L);
    // The cast gives null for a game that is not a cGame, and the bindings are registered all the
    // same.
    RegisterRawImguiLua(L, dynamic_cast<cGame*>(game));
}
