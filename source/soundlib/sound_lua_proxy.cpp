#include "soundlib/sound_lua_proxy.h"

#include "util/logger.h"

const char cSoundLuaProxy::sClassName[] = "Audio";

const Lunar<cSoundLuaProxy>::RegType cSoundLuaProxy::sMethods[] = {
    {nullptr, nullptr, nullptr},
};

void cSoundLuaProxy::RegisterTheAudio(lua_State* L, cSoundSystem* soundSystem)
{
    Lunar<cSoundLuaProxy>::Register(L);
    Lunar<cSoundLuaProxy>::Push(L, new cSoundLuaProxy(soundSystem));
    lua_setglobal(L, "TheAudio");
}

cSoundLuaProxy::~cSoundLuaProxy()
{
    LogPrintf(LogLevel_Normal, LogChannel_Network, "~cSoundLuaProxy()");
}
