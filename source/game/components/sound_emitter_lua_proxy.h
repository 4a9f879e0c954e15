#pragma once
// The scripts' "SoundEmitter" class: Entity.AddSoundEmitter gives the proxy of the entity's SoundEmitter
// component, whose methods play, stop and adjust the entity's sounds.

#include "game/components/sound_emitter_component.h"
#include "simlib/component_lua_class.h"
#include "simlib/lunar.h"

inline constexpr char kSoundEmitterLuaName[] = "SoundEmitter";

class SoundEmitterLuaProxy final : public ComponentLuaProxyOf<cSoundEmitterComponent, kSoundEmitterLuaName>
{
public:
    static const Lunar<SoundEmitterLuaProxy>::RegType sMethods[];

    explicit SoundEmitterLuaProxy(cSoundEmitterComponent* component) : ComponentLuaProxyOf(component) {}

    // Registers the class (no constructor) and the adder "AddSoundEmitter" of the "Entity" class, which must
    // exist already.
    static void RegisterLuaClass(lua_State* L);

    int KillSound(lua_State* L);
    int KillAllNamedSounds(lua_State* L);
    int KillAutoStopSounds(lua_State* L);
    int PlaySound(lua_State* L);
    int PlaySoundWithParams(lua_State* L);
    int GetTimelinePosition(lua_State* L);
    int SetTimelinePosition(lua_State* L);
    int SetParameter(lua_State* L);
    int SetVolume(lua_State* L);
    int OverrideVolumeMultiplier(lua_State* L);
    int SetPitchMultiplier(lua_State* L);
    int IsPlayingSound(lua_State* L);
    int SetMute(lua_State* L);
    int GetEntity(lua_State* L);
};
