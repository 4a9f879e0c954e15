#pragma once
// The Lua class "Audio" and its one object, the global "TheAudio", over the game's sound system (which may be
// absent). Scripts cannot make further objects. The proxy goes with the Lua state; the sound system stays.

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

private:
    cSoundSystem* mSoundSystem;
};
