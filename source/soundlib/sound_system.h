#pragma once
// The game's one owner of the FMOD Studio system: it starts the system, loads and unloads banks, creates event
// instances by name (through the event remaps), and keeps what the scripts steer: bus filters, VCA volumes,
// snapshots, one reverb snapshot, persistent sounds, global parameters, the listener and the output device.
// Without a successful Init every operation does nothing and answers its absent value. Main thread only.

#include "platform/fmod/fmod_common.h"
#include "util/string_hash.h"

#include <map>
#include <string>
#include <vector>

namespace FMOD
{
class DSP;
class System;
namespace Studio
{
class System;
class Bank;
class EventInstance;
} // namespace Studio
} // namespace FMOD

namespace zarn
{
struct Vector3;
}

class cSoundSystem
{
public:
    // Set before Init (the "audiodebug" launch option) to start the Studio system with live editing.
    static bool sLiveEditing;

    cSoundSystem();
    ~cSoundSystem();
    cSoundSystem(const cSoundSystem&) = delete;
    cSoundSystem& operator=(const cSoundSystem&) = delete;

    // True at once when the system already runs; the root folder is kept either way.
    bool Init(const char* rootPath);
    // Null when the path resolves to no file on disk or the bank does not load; the caller owns the bank
    // and gives it back through UnloadBank.
    FMOD::Studio::Bank* LoadBank(const char* virtualPath);
    void UnloadBank(FMOD::Studio::Bank* bank);
    void Update();
    // Null without a system or when asking fails.
    FMOD::System* GetCoreSystem();
    // True for FMOD_OK; anything else is logged with the context and gives false.
    bool CheckResult(FMOD_RESULT result, const char* context);

    // "event:/" + the remapped name.
    FMOD_RESULT CreateEventInstance(const char* eventName, FMOD::Studio::EventInstance** instance);
    // The first failing result of the lookup and the creation; FMOD_ERR_UNINITIALIZED without a system.
    FMOD_RESULT CreateInstance(const char* prefix, const char* name, FMOD::Studio::EventInstance** instance);
    void RemapSoundEvent(const char* from, const char* to);
    const char* GetRemappedEvent(const char* name) const;

    void SetLowPassFilter(const char* bus, float cutoff);
    void SetHighPassFilter(const char* bus, float cutoff);
    void ClearDSP(const char* bus);
    void RemoveDSP(const HashedString& key);
    void ClearAllDSP();

    bool SetVCAVolume(const char* vca, float volume);
    // The out value is untouched when no VCA is found.
    bool GetVCAVolume(const char* vca, float& volume);

    void SetGlobalParameter(const char* name, float value);
    bool GetGlobalParameter(const char* name, float& value, float& finalValue);
    void LogGlobalParameters();
    // Vectors that are not finite are not passed on.
    void SetListener(const zarn::Vector3& position, const zarn::Vector3& forward, const zarn::Vector3& up);

    void SetReverbPreset(const char* snapshot);
    void TurnOffReverb();
    void StartSnapshot(const char* snapshot);
    void StopSnapshot(const char* snapshot);
    void StopAllSnapshots();

    void PlayPersistentSound(const char* id, const char* eventName);
    void StopPersistentSound(const char* id);
    void StopAllPersistentSounds();
    void SetPersistentSoundVolume(const char* id, float volume);
    void SetPersistentSoundParameter(const char* id, const char* parameter, float value);
    // The event name the identifier was played with, or null.
    const char* GetPersistentSound(const char* id) const;
    // 1 without a system, -1 for an identifier that is not held, else the FMOD playback state.
    int GetPersistentSoundPlaybackState(const char* id);

    void StopAllSounds();

    bool GetDebugVisualize3DSound() const { return mDebugVisualize3DSound; }
    void SetDebugVisualize3DSound(bool enabled) { mDebugVisualize3DSound = enabled; }

    // Parallel lists of the drivers whose information could be read; a failed driver leaves a gap.
    void GetOutputDevices(std::vector<int>& indices, std::vector<std::string>& names);
    // -1 is the system default (driver 0), followed through later device-list changes.
    bool SelectOutputDevice(int driver);

    bool IsInitialized() const { return mSystem != nullptr; }
    const std::string& GetRootPath() const { return mRootPath; }
    bool IsFollowingDefaultOutput() const { return mFollowDefaultOutput; }
    FMOD::Studio::System* GetStudioSystem() const { return mSystem; }

private:
    struct PersistentSound
    {
        std::string eventName;
        FMOD::Studio::EventInstance* instance;
    };

    static FMOD_RESULT OnDeviceListChanged(FMOD::System* system, FMOD_SYSTEM_CALLBACK_TYPE type, void* data1,
                                           void* data2, void* userData);
    void SetFilter(const char* bus, const char* suffix, FMOD_DSP_TYPE type, float cutoff);
    void DetachAndRelease(FMOD::DSP* dsp);

    FMOD::Studio::System* mSystem = nullptr;
    std::map<HashedString, FMOD::DSP*> mFilters;
    std::map<std::string, std::string> mEventRemaps;
    std::string mRootPath;
    FMOD::Studio::EventInstance* mReverbSnapshot = nullptr;
    std::map<HashedString, FMOD::Studio::EventInstance*> mSnapshots;
    std::map<std::string, PersistentSound> mPersistentSounds;
    bool mDebugVisualize3DSound = false;
    bool mFollowDefaultOutput = false;
};
