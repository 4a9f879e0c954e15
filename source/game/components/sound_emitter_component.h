#pragma once
// An entity's own sounds: FMOD events that play at the entity's position and follow it while they last.
// Unnamed plays are fire and forget (a parameterless event plays at most once per emitter per update
// period); a named play is unique per emitter and can later be stopped, re-timed, re-parameterised or
// re-levelled. Auto-stop sounds can be stopped together and end with the emitter. Instances come from the
// game's sound system, so its event remaps apply.
//
// Without a sound system nothing plays, but on the host (or offline) the names of the named sounds started
// are remembered, so IsPlayingSound keeps answering. FMOD destroys a sound once it ends; its handle then
// makes the next call fail, which the post-update takes as "ended" and so lets the sound go.

#include "simlib/component.h"
#include "util/string_hash.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class cSoundSystem;

namespace FMOD
{
namespace Studio
{
class EventInstance;
}
} // namespace FMOD

class cSoundEmitterComponent : public cComponent
{
public:
    ZARN_COMPONENT_TYPE("SoundEmitter", 0xEEA70EFFu)

    static constexpr int kPitchMultipliers = 4;

    cSoundEmitterComponent() = default;
    ~cSoundEmitterComponent() override;

    void OnAddedToEntity() override;
    void PausedUpdate(float dt) override;
    void PostUpdate() override;

    void PlaySound(const HashedString& name, const char* eventName, float volume, bool autoStop);
    // parameters may be null.
    void PlaySoundWithParams(const char* eventName, const std::map<std::string, float>* parameters, float volume,
                             bool autoStop);
    FMOD::Studio::EventInstance* GetNamedSound(const HashedString& name) const;
    // Milliseconds, or -1 when the name is not playing or FMOD fails.
    int GetTimelinePosition(const HashedString& name) const;
    void SetTimelinePosition(const HashedString& name, int milliseconds);
    void SetParameter(const HashedString& name, const char* parameter, float value);
    void SetVolume(const HashedString& name, float volume);
    void OverrideVolumeMultiplier(float multiplier) { mVolumeMultiplier = multiplier; }
    // index 0..3.
    void SetPitchMultiplier(int index, float multiplier);
    void SetMute(bool mute);
    bool IsPlayingSound(const HashedString& name) const;
    void KillSound(const HashedString& name);
    void KillAllNamedSounds();
    void KillAutoStopSounds();

    bool IsMuted() const { return mMuted; }
    float GetVolumeMultiplier() const { return mVolumeMultiplier; }
    bool HasActiveNames() const { return mActiveNames != nullptr; }
    size_t GetFollowedSoundCount() const { return mInstances.size(); }
    size_t GetNamedSoundCount() const { return mNamedSounds.size(); }
    size_t GetAutoStopSoundCount() const { return mAutoStopInstances.size(); }

private:
    cSoundSystem* GetSoundSystem() const;
    // Game state 2 keeps named sounds and their changes from FMOD.
    bool IsLocalPlayAllowed() const;
    float GetPitch() const;
    // Null on failure, after the warning.
    FMOD::Studio::EventInstance* StartInstance(const char* eventName, float volume,
                                               const std::map<std::string, float>* parameters);
    void Set3DAttributes(FMOD::Studio::EventInstance* instance) const;
    void ReportDebug3DSound(FMOD::Studio::EventInstance* instance, const char* eventName) const;
    void ForgetAutoStop(FMOD::Studio::EventInstance* instance);

    std::vector<FMOD::Studio::EventInstance*> mInstances;
    std::vector<FMOD::Studio::EventInstance*> mAutoStopInstances;
    std::vector<std::string> mPlayedThisUpdate;
    std::map<HashedString, FMOD::Studio::EventInstance*> mNamedSounds;
    bool mHasSoundSystem = false;
    bool mMuted = false;
    std::unique_ptr<std::set<uint32_t>> mActiveNames;
    float mVolumeMultiplier = 1.0f;
    float mPitchMultipliers[kPitchMultipliers] = {1.0f, 1.0f, 1.0f, 1.0f};
};
