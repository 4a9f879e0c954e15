/*
 * Each binding follows one path: Live(L) gives the component or null, and on null the method
 * returns no results before it reads an argument. With a live component the arguments are checked
 * and converted first, then passed on, so a Lua error raised by a check leaves the sounds as they
 * were. The object is already off the stack, so script arguments start at index 1. The method
 * table ties the names scripts use to these functions.
 */
#include "game/components/sound_emitter_lua_proxy.h"

#include "simlib/lua_args.h"

#include <map>
#include <string>

// The macro makes the Lua name from the method's own identifier, so renaming a method also renames
// it for scripts.
#define EMITTER_METHOD(name) {#name, &SoundEmitterLuaProxy::name, nullptr}
// The table carries no count, so the entry of nulls marks its end and must stay last.
const Lunar<SoundEmitterLuaProxy>::RegType SoundEmitterLuaProxy::sMethods[] = {
    EMITTER_METHOD(KillSound),
    EMITTER_METHOD(KillAllNamedSounds),
    EMITTER_METHOD(KillAutoStopSounds),
    EMITTER_METHOD(PlaySound),
    EMITTER_METHOD(PlaySoundWithParams),
    EMITTER_METHOD(GetTimelinePosition),
    EMITTER_METHOD(SetTimelinePosition),
    EMITTER_METHOD(SetParameter),
    EMITTER_METHOD(SetVolume),
    EMITTER_METHOD(OverrideVolumeMultiplier),
    EMITTER_METHOD(SetPitchMultiplier),
    EMITTER_METHOD(IsPlayingSound),
    EMITTER_METHOD(SetMute),
    EMITTER_METHOD(GetEntity),
    {nullptr, nullptr, nullptr},
};
#undef EMITTER_METHOD

namespace
{

// Raises a Lua error unless the argument is a string or a number; Lua turns a number into its
// text, so 12 names the same sound as "12".
HashedString CheckName(lua_State* L, int index)
{
    return HashedString(luaL_checkstring(L, index));
}

// An absent or nil argument gives the default, while another value that can't be read as a number
// raises an error instead of falling back.
float OptNumber(lua_State* L, int index, float defaultValue)
{
    return static_cast<float>(luaL_optnumber(L, index, defaultValue));
}

} // namespace

void SoundEmitterLuaProxy::RegisterLuaClass(lua_State* L)
{
    RegisterComponentLuaClass<SoundEmitterLuaProxy>(L);
}

int SoundEmitterLuaProxy::KillSound(lua_State* L)
{
    cSoundEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    emitter->KillSound(CheckName(L, 1));
    return 0;
}

int SoundEmitterLuaProxy::KillAllNamedSounds(lua_State* L)
{
    if (cSoundEmitterComponent* emitter = Live(L))
        emitter->KillAllNamedSounds();
    return 0;
}

int SoundEmitterLuaProxy::KillAutoStopSounds(lua_State* L)
{
    if (cSoundEmitterComponent* emitter = Live(L))
        emitter->KillAutoStopSounds();
    return 0;
}

int SoundEmitterLuaProxy::PlaySound(lua_State* L)
{
    cSoundEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    // Scripts give the event first and the name second, the reverse of the component's order. An
    // empty name selects the unnamed play, which goes through PlaySoundWithParams with null
    // parameters.
    const char* eventName = luaL_checkstring(L, 1);
    const char* soundName = luaL_optstring(L, 2, "");
    const float volume = OptNumber(L, 3, 1.0f);
    const bool autoStop = LuaOptBoolean(L, 4, false);
    // The fifth argument is accepted and has no effect.
    if (soundName[0] != '\0')
        emitter->PlaySound(HashedString(soundName), eventName, volume, autoStop);
    else
        emitter->PlaySoundWithParams(eventName, nullptr, volume, autoStop);
    return 0;
}

int SoundEmitterLuaProxy::PlaySoundWithParams(lua_State* L)
{
    cSoundEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    // The checks that can raise come before the map below is built: a Lua error may leave by
    // longjmp, which would skip the map's destructor.
    const char* eventName = luaL_checkstring(L, 1);
    // Anything but a table, nil included, counts as no parameters and is not an error.
    const bool hasTable = lua_istable(L, 2);
    const float volume = OptNumber(L, 3, 1.0f);
    const bool autoStop = LuaOptBoolean(L, 4, false);
    if (!hasTable)
    {
        emitter->PlaySoundWithParams(eventName, nullptr, volume, autoStop);
        return 0;
    }
    // Entries other than a name with a number are no parameters and are passed over; nothing here raises.
    {
        std::map<std::string, float> parameters;
        // The nil key starts the traversal; lua_next replaces the key on top with the next key and
        // its value.
        lua_pushnil(L);
        while (lua_next(L, 2) != 0)
        {
            // The types are tested, not converted: lua_tostring on a number key would change it in
            // place and confuse lua_next. From {wet = 0.5, [1] = 2, mode = "3"} only wet = 0.5 is
            // taken.
            if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TNUMBER)
                parameters[lua_tostring(L, -2)] = static_cast<float>(lua_tonumber(L, -1));
            // Drops the value and keeps the key, which the next lua_next needs. The last lua_next
            // pops that key too, so the stack ends balanced.
            lua_pop(L, 1);
        }
        emitter->PlaySoundWithParams(eventName, &parameters, volume, autoStop);
    }
    return 0;
}

int SoundEmitterLuaProxy::GetTimelinePosition(lua_State* L)
{
    cSoundEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    // A name that isn't playing gives the script -1, whereas a missing component gives no value at
    // all.
    lua_pushinteger(L, emitter->GetTimelinePosition(CheckName(L, 1)));
    return 1;
}

int SoundEmitterLuaProxy::SetTimelinePosition(lua_State* L)
{
    cSoundEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    const HashedString name = CheckName(L, 1);
    const lua_Integer milliseconds = luaL_checkinteger(L, 2);
    emitter->SetTimelinePosition(name, static_cast<int>(milliseconds));
    return 0;
}

int SoundEmitterLuaProxy::SetParameter(lua_State* L)
{
    cSoundEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    const HashedString name = CheckName(L, 1);
    const char* parameter = luaL_checkstring(L, 2);
    const float value = static_cast<float>(luaL_checknumber(L, 3));
    emitter->SetParameter(name, parameter, value);
    return 0;
}

int SoundEmitterLuaProxy::SetVolume(lua_State* L)
{
    cSoundEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    const HashedString name = CheckName(L, 1);
    const float volume = static_cast<float>(luaL_checknumber(L, 2));
    emitter->SetVolume(name, volume);
    return 0;
}

int SoundEmitterLuaProxy::OverrideVolumeMultiplier(lua_State* L)
{
    cSoundEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    emitter->OverrideVolumeMultiplier(static_cast<float>(luaL_checknumber(L, 1)));
    return 0;
}

int SoundEmitterLuaProxy::SetPitchMultiplier(lua_State* L)
{
    cSoundEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    const lua_Integer id = luaL_checkinteger(L, 1);
    const float multiplier = static_cast<float>(luaL_checknumber(L, 2));
    // Argument 2 as the script counts it: the object was taken off the stack.
    luaL_argcheck(L, id >= 1 && id <= cSoundEmitterComponent::kPitchMultipliers, 2, "Invalid PitchMult id.");
    // Script ids 1 to 4 become indices 0 to 3. The range was tested on the full lua_Integer, so a
    // huge id can't wrap into range through the cast to int.
    emitter->SetPitchMultiplier(static_cast<int>(id - 1), multiplier);
    return 0;
}

int SoundEmitterLuaProxy::IsPlayingSound(lua_State* L)
{
    cSoundEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    lua_pushboolean(L, emitter->IsPlayingSound(CheckName(L, 1)) ? 1 : 0);
    return 1;
}

int SoundEmitterLuaProxy::SetMute(lua_State* L)
{
    cSoundEmitterComponent* emitter = Live(L);
    if (emitter == nullptr)
        return 0;
    emitter->SetMute(LuaCheckBoolean(L, 1));
    return 0;
}

int SoundEmitterLuaProxy::GetEntity(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    // The script's entity object is looked up by GUID in the global Ents table; without such a
    // table the result is nil.
    lua_getglobal(L, "Ents");
    if (!lua_istable(L, -1))
    {
        lua_pushnil(L);
        return 1;
    }
    // The raw read bypasses metamethods and gives nil for a GUID with no entry. Returning 1 hands
    // over only the top value, so the Ents table beneath it needs no pop.
    lua_rawgeti(L, -1, lua_Integer(GetEntityGUID()));
    return 1;
}
