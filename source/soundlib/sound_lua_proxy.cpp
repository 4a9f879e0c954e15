/*
 * Exposes the sound system to Lua as the global TheAudio. RegisterTheAudio registers the class
 * from sMethods and creates the proxy; script calls then arrive at the methods, which read
 * arguments from the Lua stack, forward them to mSoundSystem and return the number of results
 * pushed. Key arguments go through RefuseNil first, so that a nil constant gives a telling
 * message. The device list takes a longer path through a protected call, because it holds C++
 * containers while Lua allocates.
 */
#include "soundlib/sound_lua_proxy.h"

#include "mathlib/vector.h"
#include "simlib/lua_args.h"
#include "soundlib/sound_system.h"
#include "util/logger.h"

#include <limits>
#include <string>
#include <vector>

const char cSoundLuaProxy::sClassName[] = "Audio";

// The Lua name is the C++ method name turned into a string, so renaming a method here also renames
// it for scripts.
#define AUDIO_METHOD(name) {#name, &cSoundLuaProxy::name, nullptr}
const Lunar<cSoundLuaProxy>::RegType cSoundLuaProxy::sMethods[] = {
    AUDIO_METHOD(StopAllSounds),
    AUDIO_METHOD(ClearDSP),
    AUDIO_METHOD(ClearAllDSP),
    AUDIO_METHOD(SetListener),
    AUDIO_METHOD(SetSoundVolume),
    AUDIO_METHOD(GetSoundVolume),
    AUDIO_METHOD(SetHighPassFilter),
    AUDIO_METHOD(SetLowPassFilter),
    AUDIO_METHOD(SetReverbPreset),
    AUDIO_METHOD(TurnOffReverb),
    AUDIO_METHOD(StartFMODSnapshot),
    AUDIO_METHOD(StopFMODSnapshot),
    AUDIO_METHOD(StopAllFMODSnapshots),
    AUDIO_METHOD(RemapSoundEvent),
    AUDIO_METHOD(PlayPersistentSound),
    AUDIO_METHOD(SetPersistentSoundVolume),
    AUDIO_METHOD(SetPersistentSoundParameter),
    AUDIO_METHOD(StopPersistentSound),
    AUDIO_METHOD(GetPersistentSound),
    AUDIO_METHOD(GetPersistentSoundPlaybackState),
    AUDIO_METHOD(SetGlobalParameter),
    AUDIO_METHOD(GetGlobalParameter),
    AUDIO_METHOD(LogGlobalParameters),
    AUDIO_METHOD(SetDebugVisualize3DSound),
    AUDIO_METHOD(GetOutputDevices),
    AUDIO_METHOD(SelectOutputDeviceById),
    {nullptr, nullptr, nullptr},
};
#undef AUDIO_METHOD

namespace
{

// These texts name the script table to look in, since a nil key usually comes from a misspelled or
// absent constant there.
constexpr char kNilPersistentId[] = "Got nil persistent sound id. Is it missing from audioid?";
constexpr char kNilEventName[] = "Got nil event name. Is it missing from fmodtable?";
constexpr char kNilParameterName[] = "Got nil parameter name. Is it missing from fmodtable?";

// The nil test of a key argument, before its string check (a missing argument is left to that check). The
// object was taken off the stack, so the script's own count of the argument is one more.
void RefuseNil(lua_State* L, int index, const char* message)
{
    // A missing argument has type LUA_TNONE rather than LUA_TNIL, so it passes through here.
    if (lua_type(L, index) == LUA_TNIL)
        luaL_argerror(L, index + 1, message);
}

float CheckFloat(lua_State* L, int index)
{
    return static_cast<float>(luaL_checknumber(L, index));
}

} // namespace

void cSoundLuaProxy::RegisterTheAudio(lua_State* L, cSoundSystem* soundSystem)
{
    Lunar<cSoundLuaProxy>::Register(L);
    // The pushed object is on top of the stack, where lua_setglobal takes it.
    Lunar<cSoundLuaProxy>::Push(L, new cSoundLuaProxy(soundSystem));
    lua_setglobal(L, "TheAudio");
}

cSoundLuaProxy::~cSoundLuaProxy()
{
    LogPrintf(LogLevel_Normal, LogChannel_Network, "~cSoundLuaProxy()");
}

int cSoundLuaProxy::StopAllSounds(lua_State* /*L*/)
{
    if (mSoundSystem != nullptr)
    {
        mSoundSystem->StopAllSounds();
        // Stopping all sounds also clears the DSP effects, so scripts need no separate ClearAllDSP
        // call.
        mSoundSystem->ClearAllDSP();
    }
    return 0;
}

int cSoundLuaProxy::ClearDSP(lua_State* L)
{
    // Arguments are checked before the null test, so a wrong call raises its Lua error even when
    // there is no sound system. Most setters below keep this order.
    const char* bus = luaL_checkstring(L, 1);
    if (mSoundSystem != nullptr)
        mSoundSystem->ClearDSP(bus);
    return 0;
}

int cSoundLuaProxy::ClearAllDSP(lua_State* /*L*/)
{
    if (mSoundSystem != nullptr)
        mSoundSystem->ClearAllDSP();
    return 0;
}

int cSoundLuaProxy::SetListener(lua_State* L)
{
    // Here the null test comes first, so without a sound system the nine arguments are not checked
    // at all.
    if (mSoundSystem == nullptr)
        return 0;
    // Script arguments 1 to 3, 4 to 6 and 7 to 9 become the three vectors, in that order.
    float v[9];
    for (int i = 0; i < 9; ++i)
        v[i] = CheckFloat(L, i + 1);
    mSoundSystem->SetListener(zarn::Vector3(v[0], v[1], v[2]), zarn::Vector3(v[3], v[4], v[5]),
                              zarn::Vector3(v[6], v[7], v[8]));
    return 0;
}

int cSoundLuaProxy::SetSoundVolume(lua_State* L)
{
    const char* vca = luaL_checkstring(L, 1);
    const float volume = CheckFloat(L, 2);
    if (mSoundSystem != nullptr)
        mSoundSystem->SetVCAVolume(vca, volume);
    return 0;
}

int cSoundLuaProxy::GetSoundVolume(lua_State* L)
{
    const char* vca = luaL_checkstring(L, 1);
    // Without a sound system the script gets 0, still a number it can calculate with.
    float volume = 0.0f;
    if (mSoundSystem != nullptr)
        mSoundSystem->GetVCAVolume(vca, volume);
    lua_pushnumber(L, volume);
    return 1;
}

int cSoundLuaProxy::SetHighPassFilter(lua_State* L)
{
    const char* bus = luaL_checkstring(L, 1);
    const float cutoff = CheckFloat(L, 2);
    if (mSoundSystem != nullptr)
        mSoundSystem->SetHighPassFilter(bus, cutoff);
    return 0;
}

int cSoundLuaProxy::SetLowPassFilter(lua_State* L)
{
    const char* bus = luaL_checkstring(L, 1);
    const float cutoff = CheckFloat(L, 2);
    if (mSoundSystem != nullptr)
        mSoundSystem->SetLowPassFilter(bus, cutoff);
    return 0;
}

int cSoundLuaProxy::SetReverbPreset(lua_State* L)
{
    const char* snapshot = luaL_checkstring(L, 1);
    if (mSoundSystem != nullptr)
        mSoundSystem->SetReverbPreset(snapshot);
    return 0;
}

int cSoundLuaProxy::TurnOffReverb(lua_State* /*L*/)
{
    if (mSoundSystem != nullptr)
        mSoundSystem->TurnOffReverb();
    return 0;
}

int cSoundLuaProxy::StartFMODSnapshot(lua_State* L)
{
    const char* snapshot = luaL_checkstring(L, 1);
    if (mSoundSystem != nullptr)
        mSoundSystem->StartSnapshot(snapshot);
    return 0;
}

int cSoundLuaProxy::StopFMODSnapshot(lua_State* L)
{
    const char* snapshot = luaL_checkstring(L, 1);
    if (mSoundSystem != nullptr)
        mSoundSystem->StopSnapshot(snapshot);
    return 0;
}

int cSoundLuaProxy::StopAllFMODSnapshots(lua_State* /*L*/)
{
    if (mSoundSystem != nullptr)
        mSoundSystem->StopAllSnapshots();
    return 0;
}

int cSoundLuaProxy::RemapSoundEvent(lua_State* L)
{
    // The lengths let the comparison cover whole Lua strings, which may contain zero bytes.
    size_t fromLength = 0;
    size_t toLength = 0;
    const char* from = luaL_checklstring(L, 1, &fromLength);
    const char* to = luaL_checklstring(L, 2, &toLength);
    // A remap onto itself would only hide an earlier remap of the name.
    if (mSoundSystem != nullptr && std::string(from, fromLength) != std::string(to, toLength))
        mSoundSystem->RemapSoundEvent(from, to);
    return 0;
}

int cSoundLuaProxy::PlayPersistentSound(lua_State* L)
{
    // Both nil tests run before either string check, so a nil event name is reported even if the
    // id has the wrong type.
    RefuseNil(L, 1, kNilPersistentId);
    RefuseNil(L, 2, kNilEventName);
    const char* id = luaL_checkstring(L, 1);
    const char* eventName = luaL_checkstring(L, 2);
    if (mSoundSystem != nullptr)
        mSoundSystem->PlayPersistentSound(id, eventName);
    return 0;
}

int cSoundLuaProxy::SetPersistentSoundVolume(lua_State* L)
{
    RefuseNil(L, 1, kNilPersistentId);
    const char* id = luaL_checkstring(L, 1);
    const float volume = CheckFloat(L, 2);
    if (mSoundSystem != nullptr)
        mSoundSystem->SetPersistentSoundVolume(id, volume);
    return 0;
}

int cSoundLuaProxy::SetPersistentSoundParameter(lua_State* L)
{
    RefuseNil(L, 1, kNilPersistentId);
    RefuseNil(L, 2, kNilParameterName);
    const char* id = luaL_checkstring(L, 1);
    const char* parameter = luaL_checkstring(L, 2);
    const float value = CheckFloat(L, 3);
    if (mSoundSystem != nullptr)
        mSoundSystem->SetPersistentSoundParameter(id, parameter, value);
    return 0;
}

int cSoundLuaProxy::StopPersistentSound(lua_State* L)
{
    // Unlike in the other persistent sound methods, a nil or missing id is no error here: it stops
    // all persistent sounds. A script that passes a nil id by mistake therefore silences them all.
    if (lua_isnoneornil(L, 1))
    {
        if (mSoundSystem != nullptr)
            mSoundSystem->StopAllPersistentSounds();
        return 0;
    }
    const char* id = luaL_checkstring(L, 1);
    if (mSoundSystem != nullptr)
        mSoundSystem->StopPersistentSound(id);
    return 0;
}

int cSoundLuaProxy::GetPersistentSound(lua_State* L)
{
    RefuseNil(L, 1, kNilPersistentId);
    const char* id = luaL_checkstring(L, 1);
    // A null name, from the sound system or for want of one, reaches the script as nil.
    const char* eventName = mSoundSystem != nullptr ? mSoundSystem->GetPersistentSound(id) : nullptr;
    if (eventName != nullptr)
        lua_pushstring(L, eventName);
    else
        lua_pushnil(L);
    return 1;
}

int cSoundLuaProxy::GetPersistentSoundPlaybackState(lua_State* L)
{
    RefuseNil(L, 1, kNilPersistentId);
    const char* id = luaL_checkstring(L, 1);
    // -1 is the state given when there is no sound system.
    lua_pushinteger(L, mSoundSystem != nullptr ? mSoundSystem->GetPersistentSoundPlaybackState(id) : -1);
    return 1;
}

int cSoundLuaProxy::SetGlobalParameter(lua_State* L)
{
    RefuseNil(L, 1, kNilParameterName);
    const char* name = luaL_checkstring(L, 1);
    const float value = CheckFloat(L, 2);
    if (mSoundSystem != nullptr)
        mSoundSystem->SetGlobalParameter(name, value);
    return 0;
}

int cSoundLuaProxy::GetGlobalParameter(lua_State* L)
{
    RefuseNil(L, 1, kNilParameterName);
    const char* name = luaL_checkstring(L, 1);
    // Returns no values, so a script that assigns the results gets nil for both. A failed lookup
    // below gives two zeros instead, which lets a script tell the cases apart.
    if (mSoundSystem == nullptr)
        return 0;
    float value = 0.0f;
    float finalValue = 0.0f;
    if (!mSoundSystem->GetGlobalParameter(name, value, finalValue))
        value = finalValue = 0.0f;
    lua_pushnumber(L, value);
    lua_pushnumber(L, finalValue);
    return 2;
}

int cSoundLuaProxy::LogGlobalParameters(lua_State* /*L*/)
{
    if (mSoundSystem != nullptr)
        mSoundSystem->LogGlobalParameters();
    return 0;
}

int cSoundLuaProxy::SetDebugVisualize3DSound(lua_State* L)
{
    // The argument is read inside the condition, so a wrong type raises an error only when there
    // is a sound system.
    if (mSoundSystem != nullptr)
        mSoundSystem->SetDebugVisualize3DSound(LuaCheckBoolean(L, 1));
    return 0;
}

namespace
{

// Parallel lists: entry i of both describes the same device.
struct OutputDeviceList
{
    std::vector<int> indices;
    std::vector<std::string> names;
};

// Builds the table inside a protected call: a memory error while Lua makes it unwinds to that call, not past
// the C++ list it is made from.
int PushOutputDeviceTable(lua_State* L)
{
    // The pointer refers to the caller's local list, which stays alive for as long as the
    // protected call runs.
    const auto* list = static_cast<const OutputDeviceList*>(lua_touserdata(L, 1));
    const int count = static_cast<int>(list->indices.size());
    lua_createtable(L, count, 0);
    for (int i = 0; i < count; ++i)
    {
        lua_createtable(L, 0, 2);
        lua_pushinteger(L, list->indices[static_cast<size_t>(i)]);
        // lua_setfield pops the value, so the device's table is on top again for the next field.
        lua_setfield(L, -2, "id");
        const std::string& name = list->names[static_cast<size_t>(i)];
        lua_pushlstring(L, name.data(), name.size());
        lua_setfield(L, -2, "name");
        // Lua arrays count from 1, so device 0 of the list goes to slot 1. This pops the device's
        // table and leaves the outer one on top.
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

} // namespace

int cSoundLuaProxy::GetOutputDevices(lua_State* L)
{
    if (mSoundSystem == nullptr)
        return 0;
    // Declared outside the block so that it outlives the list. lua_error may leave by a long jump,
    // which would skip the list's destructor if raised inside the block.
    int status = LUA_OK;
    {
        OutputDeviceList list;
        mSoundSystem->GetOutputDevices(list.indices, list.names);
        // Makes both lists equally long, as the table builder indexes them together: with 3
        // indices and 2 names, the third device gets an empty name.
        list.names.resize(list.indices.size());
        lua_pushcfunction(L, &PushOutputDeviceTable);
        lua_pushlightuserdata(L, &list);
        // One argument in, one result out: the stack top is then either the finished table or the
        // error value that lua_error raises again.
        status = lua_pcall(L, 1, 1, 0);
    }
    // The list is gone: an error can be raised again from here.
    if (status != LUA_OK)
        return lua_error(L);
    return 1;
}

int cSoundLuaProxy::SelectOutputDeviceById(lua_State* L)
{
    const lua_Integer driver = luaL_checkinteger(L, 1);
    if (mSoundSystem == nullptr)
        return 0;
    // An index no device can have is refused; cut to an int, 4294967295 would read as -1, the default.
    const bool fits = driver >= std::numeric_limits<int>::min() && driver <= std::numeric_limits<int>::max();
    // The range test comes first, so 2147483648, one past the largest 32-bit int, gives false
    // without the sound system being asked.
    lua_pushboolean(L, fits && mSoundSystem->SelectOutputDevice(static_cast<int>(driver)) ? 1 : 0);
    return 1;
}
