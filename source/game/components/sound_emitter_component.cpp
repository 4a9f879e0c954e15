/*
 * Starts FMOD Studio events for an entity and keeps them at its position while they play.
 * PlaySound files its event under a name, through which later calls reach it; PlaySoundWithParams
 * starts events that are only listed. Both go through StartInstance, and both may note the
 * instance for KillAutoStopSounds and the destructor to fade out. PostUpdate drops what has ended
 * and moves the rest. On the host mActiveNames records names apart from FMOD, so that
 * IsPlayingSound can answer without sound. OnAddedToEntity must run first, as it sets
 * mHasSoundSystem and creates that set.
 */
#include "game/components/sound_emitter_component.h"

#include "networklib/network_manager.h"
#include "platform/fmod/fmod_core.h"
#include "platform/fmod/fmod_studio.h"
#include "simlib/entity.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "soundlib/sound_system.h"
#include "util/logger.h"

#include <algorithm>
#include <cmath>

namespace
{

// Below this FMOD hears nothing of the sound: the emitter lets it go and stops following it.
constexpr float kInaudible = 1.1920929e-7f;
// The game state in which named sounds are neither started nor adjusted on this machine;
// PlaySoundWithParams does not ask for it.
constexpr uint32_t kGameStateWithoutLocalNamedSounds = 2;

// A sound in FMOD_STUDIO_PLAYBACK_STOPPING is still fading out and does not count as gone, so its
// fade can still follow the entity.
bool IsGone(FMOD_STUDIO_PLAYBACK_STATE state)
{
    return state == FMOD_STUDIO_PLAYBACK_STOPPED;
}

} // namespace

cSoundEmitterComponent::~cSoundEmitterComponent()
{
    mActiveNames.reset();
    if (!mHasSoundSystem)
        return;
    // Named sounds and unflagged unnamed sounds play on until they end; auto-stop sounds fade out now.
    for (FMOD::Studio::EventInstance* instance : mAutoStopInstances)
        instance->stop(FMOD_STUDIO_STOP_ALLOWFADEOUT);
    for (FMOD::Studio::EventInstance* instance : mInstances)
        instance->release();
    for (auto& entry : mNamedSounds)
        entry.second->release();
}

cSoundSystem* cSoundEmitterComponent::GetSoundSystem() const
{
    const cEntity* entity = GetEntity();
    const cSimulation* simulation = entity != nullptr ? entity->GetSimulation() : nullptr;
    const cSimulationGame* game = simulation != nullptr ? simulation->GetSimulationGame() : nullptr;
    return game != nullptr ? game->GetSoundSystem() : nullptr;
}

bool cSoundEmitterComponent::IsLocalPlayAllowed() const
{
    const cEntity* entity = GetEntity();
    const cSimulation* simulation = entity != nullptr ? entity->GetSimulation() : nullptr;
    const cSimulationGame* game = simulation != nullptr ? simulation->GetSimulationGame() : nullptr;
    return game == nullptr || game->GetState() != kGameStateWithoutLocalNamedSounds;
}

void cSoundEmitterComponent::OnAddedToEntity()
{
    // Kept from here on as the test for whether this machine plays sound; PlaySound, KillSound and
    // PostUpdate read the flag instead of asking the game again.
    mHasSoundSystem = GetSoundSystem() != nullptr;
    const cEntity* entity = GetEntity();
    const cSimulation* simulation = entity != nullptr ? entity->GetSimulation() : nullptr;
    const cSimulationGame* game = simulation != nullptr ? simulation->GetSimulationGame() : nullptr;
    const cNetworkManager* network = game != nullptr ? game->GetNetworkManager() : nullptr;
    // Without a network manager the game is offline, and offline this machine is the host.
    const bool host = network == nullptr || network->IsHost();
    // Only the host gets the set. A set that exists already is kept, so adding the component again
    // loses no names.
    if (host && mActiveNames == nullptr)
        mActiveNames = std::make_unique<std::set<uint32_t>>();
}

// Four independent factors share the pitch: with 1, 1.5, 1 and 0.5 the result is 0.75. One factor
// of 0 makes the whole 0.
float cSoundEmitterComponent::GetPitch() const
{
    return mPitchMultipliers[0] * mPitchMultipliers[1] * mPitchMultipliers[2] * mPitchMultipliers[3];
}

void cSoundEmitterComponent::Set3DAttributes(FMOD::Studio::EventInstance* instance) const
{
    const cEntity* entity = GetEntity();
    if (entity == nullptr)
        return;
    const zarn::Vector3& p = entity->GetCachedWorldPosition();
    // A position that is not a number is not passed on: the sound keeps the last good one.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        return;
    // Position, velocity, forward and up, in that order. The velocity is zero, so the entity's
    // movement causes no Doppler shift. FMOD wants forward and up of unit length and at right
    // angles, as z and y are here.
    const FMOD_3D_ATTRIBUTES attributes{{p.x, p.y, p.z}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    instance->set3DAttributes(&attributes);
}

FMOD::Studio::EventInstance* cSoundEmitterComponent::StartInstance(const char* eventName, float volume,
                                                                   const std::map<std::string, float>* parameters)
{
    cSoundSystem* sound = GetSoundSystem();
    if (sound == nullptr)
        return nullptr;
    FMOD::Studio::EventInstance* instance = nullptr;
    const FMOD_RESULT result = sound->CreateEventInstance(eventName, &instance);
    if (result != FMOD_OK)
    {
        LogPrintf(LogLevel_Warning, LogChannel_Audio, "[FMOD] Error: Can't play event %s: %s", eventName,
                  FMOD_ErrorString(result));
        return nullptr;
    }
    if (instance == nullptr)
        return nullptr;
    // Position, volume, pitch and parameters are set before the start, so the sound does not begin
    // with default values. The volume is scaled: 0.5 with a multiplier of 0.8 gives 0.4.
    Set3DAttributes(instance);
    instance->setVolume(volume * mVolumeMultiplier);
    instance->setPitch(GetPitch());
    if (parameters != nullptr)
        for (const auto& parameter : *parameters)
            instance->setParameterByName(parameter.first.c_str(), parameter.second, false);
    // FMOD destroys a released instance once it is stopped, so the start comes before the release.
    instance->start();
    // FMOD destroys the instance once it ends; the emitter follows it until then.
    instance->release();
    if (sound->GetDebugVisualize3DSound())
        ReportDebug3DSound(instance, eventName);
    return instance;
}

namespace
{

struct Debug3DSoundReport
{
    double guid;
    zarn::Vector3 position;
    const char* eventName;
    int length;
    float soundSize;
    float minDistance;
    float maxDistance;
};

// Leaves the scripts' report function and its table on the stack. Run in a protected call: Lua running out of
// memory here unwinds to that call, never past the emitter's callers (a named sound still to be entered, a
// script's parameters still to be freed).
int PushDebug3DSoundReport(lua_State* L)
{
    const auto* report = static_cast<const Debug3DSoundReport*>(lua_touserdata(L, 1));
    lua_getglobal(L, "OnDebugVisualize3DSound");
    // Room for the nine named fields set below, with no array part. Each lua_setfield pops the
    // value just pushed, so the table is back on top and stands at index -2 again after the next
    // push.
    lua_createtable(L, 0, 9);
    lua_pushnumber(L, report->guid);
    lua_setfield(L, -2, "entityguid");
    lua_pushnumber(L, report->position.x);
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, report->position.y);
    lua_setfield(L, -2, "y");
    lua_pushnumber(L, report->position.z);
    lua_setfield(L, -2, "z");
    lua_pushstring(L, report->eventName);
    lua_setfield(L, -2, "eventname");
    lua_pushinteger(L, report->length);
    lua_setfield(L, -2, "length");
    lua_pushnumber(L, report->soundSize);
    lua_setfield(L, -2, "soundsize");
    lua_pushnumber(L, report->minDistance);
    lua_setfield(L, -2, "mindist");
    lua_pushnumber(L, report->maxDistance);
    lua_setfield(L, -2, "maxdist");
    return 2;
}

} // namespace

void cSoundEmitterComponent::ReportDebug3DSound(FMOD::Studio::EventInstance* instance, const char* eventName) const
{
    FMOD::Studio::EventDescription* description = nullptr;
    bool is3D = false;
    if (instance->getDescription(&description) != FMOD_OK || description == nullptr ||
        description->is3D(&is3D) != FMOD_OK || !is3D)
        return;
    Debug3DSoundReport report{};
    report.eventName = eventName;
    description->getSoundSize(&report.soundSize);
    description->getMinMaxDistance(&report.minDistance, &report.maxDistance);
    description->getLength(&report.length);

    const cEntity* entity = GetEntity();
    cSimulation* simulation = entity != nullptr ? entity->GetSimulation() : nullptr;
    lua_State* L = simulation != nullptr ? simulation->GetLuaState() : nullptr;
    if (L == nullptr)
        return;
    report.guid = double(entity->GetGUID());
    report.position = entity->GetCachedWorldPosition();
    // The report travels as a light userdata, a bare pointer into this stack frame; that holds
    // because lua_pcall returns before the frame ends. The two results asked for are the function
    // and its table, left on the stack for CallLua below.
    lua_pushcfunction(L, &PushDebug3DSoundReport);
    lua_pushlightuserdata(L, &report);
    if (lua_pcall(L, 1, 2, 0) != LUA_OK)
    {
        LogPrintf(LogLevel_Warning, LogChannel_Audio, "[FMOD] The report of the 3D sound %s is lost: %s", eventName,
                  lua_isstring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_pop(L, 1);
        return;
    }
    simulation->CallLua(1, 0);
}

void cSoundEmitterComponent::ForgetAutoStop(FMOD::Studio::EventInstance* instance)
{
    mAutoStopInstances.erase(std::remove(mAutoStopInstances.begin(), mAutoStopInstances.end(), instance),
                             mAutoStopInstances.end());
}

void cSoundEmitterComponent::PlaySound(const HashedString& name, const char* eventName, float volume, bool autoStop)
{
    if (mMuted)
        return;
    // The name is recorded before the checks for sound and game state, so the host knows of it
    // even where nothing is heard.
    if (mActiveNames != nullptr)
        mActiveNames->insert(name.GetHash());
    if (!mHasSoundSystem || !IsLocalPlayAllowed())
        return;
    // A name stands for one sound at a time: a second call while it plays neither restarts it nor
    // changes its volume.
    if (mNamedSounds.count(name) != 0)
        return;
    FMOD::Studio::EventInstance* instance = StartInstance(eventName, volume, nullptr);
    if (instance == nullptr)
        return;
    mNamedSounds[name] = instance;
    if (autoStop)
        mAutoStopInstances.push_back(instance);
}

void cSoundEmitterComponent::PlaySoundWithParams(const char* eventName, const std::map<std::string, float>* parameters,
                                                 float volume, bool autoStop)
{
    if (mMuted)
        return;
    if (parameters == nullptr || parameters->empty())
    {
        // A parameterless unnamed event plays once per emitter per update period.
        for (auto it = mPlayedThisUpdate.rbegin(); it != mPlayedThisUpdate.rend(); ++it)
            if (*it == eventName)
                return;
        // Noted before the sound system is asked for, and cleared by PostUpdate: of two calls with
        // one event name between updates, the second returns above. Calls with parameters are not
        // limited. An empty map is treated as none.
        mPlayedThisUpdate.emplace_back(eventName);
        parameters = nullptr;
    }
    if (!mHasSoundSystem)
        return;
    FMOD::Studio::EventInstance* instance = StartInstance(eventName, volume, parameters);
    if (instance == nullptr)
        return;
    mInstances.push_back(instance);
    if (autoStop)
        mAutoStopInstances.push_back(instance);
}

FMOD::Studio::EventInstance* cSoundEmitterComponent::GetNamedSound(const HashedString& name) const
{
    const auto found = mNamedSounds.find(name);
    return found != mNamedSounds.end() ? found->second : nullptr;
}

int cSoundEmitterComponent::GetTimelinePosition(const HashedString& name) const
{
    FMOD::Studio::EventInstance* instance = GetNamedSound(name);
    if (instance == nullptr)
        return -1;
    // -1 stands for an unknown name and for a failed FMOD call alike; a real position is 0 or
    // more.
    int position = -1;
    const FMOD_RESULT result = instance->getTimelinePosition(&position);
    if (result != FMOD_OK)
    {
        LogPrintf(LogLevel_Warning, LogChannel_Audio, "[FMOD] Error: Can't get timeline position on %s: %s",
                  name.GetDebugString(), FMOD_ErrorString(result));
        return -1;
    }
    return position;
}

void cSoundEmitterComponent::SetTimelinePosition(const HashedString& name, int milliseconds)
{
    FMOD::Studio::EventInstance* instance = GetNamedSound(name);
    if (instance == nullptr)
        return;
    const FMOD_RESULT result = instance->setTimelinePosition(milliseconds);
    if (result != FMOD_OK)
        LogPrintf(LogLevel_Warning, LogChannel_Audio, "[FMOD] Error: Can't change timeline position on %s: %s",
                  name.GetDebugString(), FMOD_ErrorString(result));
}

void cSoundEmitterComponent::SetParameter(const HashedString& name, const char* parameter, float value)
{
    if (mMuted || !mHasSoundSystem || !IsLocalPlayAllowed())
        return;
    if (FMOD::Studio::EventInstance* instance = GetNamedSound(name))
        instance->setParameterByName(parameter, value, false);
}

void cSoundEmitterComponent::SetVolume(const HashedString& name, float volume)
{
    if (mMuted || !mHasSoundSystem || !IsLocalPlayAllowed())
        return;
    // Scaled as in StartInstance, so a caller gives PlaySound and SetVolume the same unscaled
    // volume.
    if (FMOD::Studio::EventInstance* instance = GetNamedSound(name))
        instance->setVolume(volume * mVolumeMultiplier);
}

// Only stores the factor for GetPitch, which StartInstance reads; a sound already playing is not
// touched here. An index outside the array is ignored.
void cSoundEmitterComponent::SetPitchMultiplier(int index, float multiplier)
{
    if (index >= 0 && index < kPitchMultipliers)
        mPitchMultipliers[index] = multiplier;
}

void cSoundEmitterComponent::SetMute(bool mute)
{
    if (mute == mMuted)
        return;
    // Must come before mMuted is set, since KillAllNamedSounds returns at once when muted. Unnamed
    // sounds are not stopped, and unmuting does not bring the named ones back.
    if (mute)
        KillAllNamedSounds();
    mMuted = mute;
}

bool cSoundEmitterComponent::IsPlayingSound(const HashedString& name) const
{
    if (mMuted)
        return false;
    // Where there is sound the map decides, and PostUpdate takes an entry out when its sound ends.
    // Otherwise the host's set decides, where a name stays until it is killed, as nothing plays
    // there that could end. Without either the answer is false.
    if (mHasSoundSystem)
        return mNamedSounds.count(name) != 0;
    return mActiveNames != nullptr && mActiveNames->count(name.GetHash()) != 0;
}

void cSoundEmitterComponent::KillSound(const HashedString& name)
{
    if (mMuted)
        return;
    if (mActiveNames != nullptr)
        mActiveNames->erase(name.GetHash());
    if (!mHasSoundSystem)
        return;
    const auto found = mNamedSounds.find(name);
    if (found == mNamedSounds.end())
        return;
    // Fades out, unlike KillAllNamedSounds, which cuts off at once. The entry goes now, so the
    // name can be played again during the fade.
    found->second->stop(FMOD_STUDIO_STOP_ALLOWFADEOUT);
    ForgetAutoStop(found->second);
    found->second->release();
    mNamedSounds.erase(found);
}

void cSoundEmitterComponent::KillAllNamedSounds()
{
    if (mMuted)
        return;
    if (mActiveNames != nullptr)
        mActiveNames->clear();
    if (!mHasSoundSystem || mNamedSounds.empty())
        return;
    for (auto& entry : mNamedSounds)
    {
        entry.second->stop(FMOD_STUDIO_STOP_IMMEDIATE);
        entry.second->release();
    }
    mNamedSounds.clear();
}

void cSoundEmitterComponent::KillAutoStopSounds()
{
    // The stopped instances stay in mInstances or mNamedSounds until PostUpdate lets them go, so
    // their fade can still follow the entity.
    for (FMOD::Studio::EventInstance* instance : mAutoStopInstances)
        instance->stop(FMOD_STUDIO_STOP_ALLOWFADEOUT);
    mAutoStopInstances.clear();
}

void cSoundEmitterComponent::PausedUpdate(float /*dt*/)
{
    PostUpdate();
}

void cSoundEmitterComponent::PostUpdate()
{
    mPlayedThisUpdate.clear();
    if (!mHasSoundSystem || (mInstances.empty() && mNamedSounds.empty()))
        return;

    // Packs the kept instances to the front in their order: with three of which the second has
    // ended, the third moves into slot 1 and the list is cut to two.
    size_t kept = 0;
    for (size_t i = 0; i < mInstances.size(); ++i)
    {
        FMOD::Studio::EventInstance* instance = mInstances[i];
        FMOD_STUDIO_PLAYBACK_STATE state = FMOD_STUDIO_PLAYBACK_STOPPED;
        FMOD_RESULT last = instance->getPlaybackState(&state);
        // Begins above the limit, so a sound that is still starting, or has no channel group, is
        // not taken for inaudible.
        float audibility = 1.0f;
        if (last == FMOD_OK && state != FMOD_STUDIO_PLAYBACK_STOPPED && state != FMOD_STUDIO_PLAYBACK_STARTING)
        {
            FMOD::ChannelGroup* group = nullptr;
            last = instance->getChannelGroup(&group);
            if (last == FMOD_OK && group != nullptr)
                last = group->getAudibility(&audibility);
        }
        if (last != FMOD_OK || IsGone(state) || audibility < kInaudible)
        {
            // An inaudible sound is not stopped: it goes on in FMOD until it ends, no longer following. A
            // failed call means FMOD destroyed it already: its handle is not used again.
            ForgetAutoStop(instance);
            if (last == FMOD_OK)
                instance->release();
            continue;
        }
        Set3DAttributes(instance);
        mInstances[kept++] = instance;
    }
    mInstances.resize(kept);

    // Named sounds are not tested for audibility: one out of earshot stays in the map, where its
    // name still reaches it, and goes on following the entity until it can be heard again.
    for (auto it = mNamedSounds.begin(); it != mNamedSounds.end();)
    {
        FMOD_STUDIO_PLAYBACK_STATE state = FMOD_STUDIO_PLAYBACK_STOPPED;
        const FMOD_RESULT result = it->second->getPlaybackState(&state);
        if (result != FMOD_OK || IsGone(state))
        {
            ForgetAutoStop(it->second);
            if (result == FMOD_OK)
                it->second->release();
            it = mNamedSounds.erase(it);
            continue;
        }
        Set3DAttributes(it->second);
        ++it;
    }
}
