#pragma once
// The Lua class "Audio" and its one object, the global "TheAudio", over the game's sound system (which may be
// absent: then every method does nothing and gives its absent result, so scripts never test for sound).
// Scripts cannot make further objects. The proxy goes with the Lua state; the sound system stays.

#include "simlib/lunar.h"

#include <lua.hpp>

class cSoundSystem;

class cSoundLuaProxy
{
public:
    static const char sClassName[];
    static const Lunar<cSoundLuaProxy>::RegType sMethods[];

    // Registers "Audio" and sets "TheAudio" to a proxy of the sound system, or of none.
    static void RegisterTheAudio(lua_State* L, cSoundSystem* soundSystem);

    explicit cSoundLuaProxy(cSoundSystem* soundSystem) : mSoundSystem(soundSystem) {}
    ~cSoundLuaProxy();
    cSoundLuaProxy(const cSoundLuaProxy&) = delete;
    cSoundLuaProxy& operator=(const cSoundLuaProxy&) = delete;

    cSoundSystem* GetSoundSystem() const { return mSoundSystem; }

    int StopAllSounds(lua_State* L);
    int ClearDSP(lua_State* L);
    int ClearAllDSP(lua_State* L);
    int SetListener(lua_State* L);
    int SetSoundVolume(lua_State* L);
    int GetSoundVolume(lua_State* L);
    int SetHighPassFilter(lua_State* L);
    int SetLowPassFilter(lua_State* L);
    int SetReverbPreset(lua_State* L);
    int TurnOffReverb(lua_State* L);
    int StartFMODSnapshot(lua_State* L);
    int StopFMODSnapshot(lua_State* L);
    int StopAllFMODSnapshots(lua_State* L);
    int RemapSoundEvent(lua_State* L);
    int PlayPersistentSound(lua_State* L);
    int SetPersistentSoundVolume(lua_State* L);
    int SetPersistentSoundParameter(lua_State* L);
    int StopPersistentSound(lua_State* L);
    int GetPersistentSound(lua_State* L);
    int GetPersistentSoundPlaybackState(lua_State* L);
    int SetGlobalParameter(lua_State* L);
    int GetGlobalParameter(lua_State* L);
    int LogGlobalParameters(lua_State* L);
    int SetDebugVisualize3DSound(lua_State* L);
    int GetOutputDevices(lua_State* L);
    int SelectOutputDeviceById(lua_State* L);

private:
    cSoundSystem* mSoundSystem;
};
