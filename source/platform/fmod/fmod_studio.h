#pragma once
// The Studio system of the sound layer: banks loaded from their text descriptions (bank_description.h) with
// their events, snapshots, buses, VCAs and global parameters; event instances; the listener; the per-frame
// update. What plays is mixed for real (the event's sound, its volume and pitch, 3D roll-off and pan from listener
// 0, bus and VCA volumes, mute and pause, snapshots); the state the calls report advances only on update(),
// which is also when what changed reaches the mixer.
//
// Banks, buses, VCAs and event descriptions stay objects for the life of the Studio system that gave them:
// after their bank is unloaded they answer FMOD_ERR_INVALID_HANDLE instead of touching freed memory. Event
// instances are handles, as FMOD's are: an instance that was released is destroyed by the update() that finds
// it stopped, and from then on its handle answers FMOD_ERR_INVALID_HANDLE (never reaching freed memory); a
// slot is reused under a new handle. Unloading a bank destroys the instances of its events. release() frees
// everything, after which no handle of the system may be used.
//
// An instance starts out stopped; start() makes it starting, the next update() playing; a fade-out stop makes
// it stopping, the next update() stopped; an immediate stop stops it at once. An event with a length stops by
// itself once its timeline passes the length; an event without length whose sound does not loop lasts as long
// as its sound; snapshots and other events without length play until stopped. The timeline runs at the
// instance's pitch, as its sound does (at pitch 0.5 a one-shot lasts twice its sound's length); that of a
// paused instance, or of one on a paused bus, stands still.

#include "platform/fmod/bus_levels.h"
#include "platform/fmod/fmod_common.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace fmodlayer
{
struct VoiceSettings;
struct BankDescription;
struct EventDescriptionData;
struct EventSound;
struct ParameterDescriptionData;
struct InstanceState;
class InstanceTable;
} // namespace fmodlayer

namespace FMOD
{

class ChannelGroup;
class System;

namespace Studio
{

class System;
class Bank;
class EventInstance;

class Bus
{
public:
    // Asks for the bus's channel group, which exists from the next flushCommands() or update().
    FMOD_RESULT lockChannelGroup();
    // FMOD_ERR_STUDIO_NOT_LOADED until the group exists.
    FMOD_RESULT getChannelGroup(ChannelGroup** group) const;
    // Stops every instance of the events that play on this bus or on a bus below it (snapshots play on none).
    FMOD_RESULT stopAllEvents(FMOD_STUDIO_STOP_MODE mode);
    FMOD_RESULT getPath(char* path, int size, int* retrieved) const;
    // Volume 0 or more, finite; it counts for the events on this bus and on the buses below it, as do mute
    // and pause.
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float* volume, float* finalVolume = nullptr) const;
    FMOD_RESULT setMute(bool mute);
    FMOD_RESULT getMute(bool* mute) const;
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* paused) const;

    bool IsChannelGroupLocked() const { return mLockRequested; }

private:
    friend class Bank;
    friend class System;
    Bus(Bank* owner, std::string path);

    Bank* mOwner;
    std::string mPath;
    float mVolume = 1.0f;
    bool mMute = false;
    bool mPaused = false;
    bool mLockRequested = false;
    std::unique_ptr<ChannelGroup> mChannelGroup;
};

class VCA
{
public:
    // Volume 0 or more, finite.
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float* volume, float* finalVolume = nullptr) const;

private:
    friend class Bank;
    VCA(Bank* owner, std::string path, const std::vector<std::string>* buses)
        : mOwner(owner), mPath(std::move(path)), mBuses(buses)
    {
    }

    Bank* mOwner;
    std::string mPath;
    // The buses it turns up or down, from its bank's description.
    const std::vector<std::string>* mBuses;
    float mVolume = 1.0f;

    friend class System;
};

class EventDescription
{
public:
    FMOD_RESULT createInstance(EventInstance** instance);
    FMOD_RESULT is3D(bool* is3D) const;
    FMOD_RESULT isSnapshot(bool* isSnapshot) const;
    FMOD_RESULT getSoundSize(float* size) const;
    FMOD_RESULT getMinMaxDistance(float* minimum, float* maximum) const;
    // Milliseconds; 0 for an event that plays until stopped.
    FMOD_RESULT getLength(int* length) const;
    FMOD_RESULT getPath(char* path, int size, int* retrieved) const;

    const fmodlayer::EventDescriptionData& GetData() const { return *mData; }
    bool IsLoaded() const;
    // The sound it plays; null for an event that plays nothing (or whose sound was refused, or whose bank was
    // unloaded).
    const fmodlayer::EventSound* GetSound() const { return mSound.get(); }
    // Seconds; 0 for an event that plays until stopped.
    float GetLengthSeconds() const { return mLengthSeconds; }

private:
    friend class Bank;
    friend class System;
    EventDescription(Bank* owner, const fmodlayer::EventDescriptionData* data, bool snapshot,
                     std::shared_ptr<const fmodlayer::EventSound> sound);

    Bank* mOwner;
    const fmodlayer::EventDescriptionData* mData;
    bool mSnapshot;
    std::shared_ptr<const fmodlayer::EventSound> mSound;
    float mLengthSeconds;
    // Its bus's level, as gathered by the update of that count.
    uint64_t mLevelUpdate = 0;
    fmodlayer::BusLevels::Level mLevel;
};

// Never constructed: a pointer of this type is a handle that the Studio system resolves on every call.
class EventInstance
{
public:
    EventInstance() = delete;

    FMOD_RESULT start();
    FMOD_RESULT stop(FMOD_STUDIO_STOP_MODE mode);
    // The instance is destroyed once it is stopped (at the next update() that finds it so).
    FMOD_RESULT release();
    FMOD_RESULT getPlaybackState(FMOD_STUDIO_PLAYBACK_STATE* state) const;
    FMOD_RESULT getDescription(EventDescription** description) const;
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float* volume, float* finalVolume = nullptr) const;
    FMOD_RESULT setPitch(float pitch);
    FMOD_RESULT getPitch(float* pitch, float* finalPitch = nullptr) const;
    // FMOD_ERR_EVENT_NOTFOUND for a name the event does not have.
    FMOD_RESULT setParameterByName(const char* name, float value, bool ignoreSeekSpeed = false);
    FMOD_RESULT getParameterByName(const char* name, float* value, float* finalValue = nullptr) const;
    FMOD_RESULT set3DAttributes(const FMOD_3D_ATTRIBUTES* attributes);
    FMOD_RESULT get3DAttributes(FMOD_3D_ATTRIBUTES* attributes) const;
    // FMOD_ERR_STUDIO_NOT_LOADED unless the instance is playing or stopping.
    FMOD_RESULT getChannelGroup(ChannelGroup** group) const;
    FMOD_RESULT getTimelinePosition(int* position) const;
    FMOD_RESULT setTimelinePosition(int position);
    // A paused instance is held where it is, silent, until unpaused.
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* paused) const;
    bool isValid() const;
};

class Bank
{
public:
    ~Bank();
    FMOD_RESULT getVCACount(int* count) const;
    FMOD_RESULT getBusCount(int* count) const;
    FMOD_RESULT getEventCount(int* count) const;
    FMOD_RESULT getStringCount(int* count) const;
    // Fills up to capacity entries; count receives how many were written.
    FMOD_RESULT getBusList(Bus** array, int capacity, int* count) const;
    FMOD_RESULT unload();
    bool isValid() const { return mLoaded; }

private:
    friend class System;
    friend class Bus;
    friend class EventDescription;
    // Loads the sounds its events name; a sound that is refused is logged and its event plays nothing.
    Bank(System* owner, std::string diskPath, std::unique_ptr<fmodlayer::BankDescription> description);

    System* mOwner;
    std::string mDiskPath;
    std::unique_ptr<fmodlayer::BankDescription> mDescription;
    std::vector<std::unique_ptr<Bus>> mBuses;
    std::vector<std::unique_ptr<VCA>> mVCAs;
    // Snapshots described as events, so that one description type serves both.
    std::vector<fmodlayer::EventDescriptionData> mSnapshotData;
    std::vector<std::unique_ptr<EventDescription>> mEvents;
    bool mLoaded = true;
};

class System
{
public:
    // headerVersion must be FMOD_VERSION.
    static FMOD_RESULT create(System** system, unsigned int headerVersion = FMOD_VERSION);

    FMOD_RESULT getCoreSystem(FMOD::System** coreSystem) const;
    FMOD_RESULT initialize(int maxChannels, FMOD_STUDIO_INITFLAGS studioFlags, FMOD_INITFLAGS flags,
                           void* extraDriverData);
    FMOD_RESULT update();
    FMOD_RESULT flushCommands();
    // Loading the same disk path again while it is loaded gives FMOD_ERR_EVENT_ALREADY_LOADED.
    FMOD_RESULT loadBankFile(const char* fileName, FMOD_STUDIO_LOAD_BANK_FLAGS flags, Bank** bank);
    FMOD_RESULT getBankCount(int* count) const;
    FMOD_RESULT getBankList(Bank** array, int capacity, int* count) const;
    // Events and snapshots by path ("event:/...", "snapshot:/..."), in any loaded bank.
    FMOD_RESULT getEvent(const char* path, EventDescription** description) const;
    FMOD_RESULT getBus(const char* path, Bus** bus) const;
    FMOD_RESULT getVCA(const char* path, VCA** vca) const;
    // Global parameters of the loaded banks; values are kept inside the parameter's range.
    FMOD_RESULT setParameterByName(const char* name, float value, bool ignoreSeekSpeed = false);
    FMOD_RESULT getParameterByName(const char* name, float* value, float* finalValue = nullptr) const;
    FMOD_RESULT getParameterDescriptionList(FMOD_STUDIO_PARAMETER_DESCRIPTION* array, int capacity, int* count) const;
    FMOD_RESULT setListenerAttributes(int listener, const FMOD_3D_ATTRIBUTES* attributes,
                                      const FMOD_VECTOR* attenuationPosition = nullptr);
    FMOD_RESULT getListenerAttributes(int listener, FMOD_3D_ATTRIBUTES* attributes,
                                      FMOD_VECTOR* attenuationPosition = nullptr) const;
    // Unloads every bank and frees the system; the pointer is gone afterwards.
    FMOD_RESULT release();

    bool IsInitialized() const { return mInitialized; }
    bool IsLiveUpdateEnabled() const { return mLiveUpdate; }
    uint64_t GetUpdateCount() const { return mUpdateCount; }
    // Instances not yet destroyed.
    int GetLiveInstanceCount() const;
    // Whether the instance has a voice with frames ready to play: a sound decoded whole always has, a stream
    // once its first frames are decoded (for tests).
    bool IsSoundBuffered(const EventInstance* instance) const;

private:
    friend class Bank;
    friend class Bus;
    friend class EventDescription;
    friend class EventInstance;

    struct GlobalParameter
    {
        const Bank* bank;
        const fmodlayer::ParameterDescriptionData* description;
        float value;
    };

    System();
    ~System();

    // The live instance behind the handle and its system, or null for a stale or foreign handle.
    static fmodlayer::InstanceState* Resolve(const EventInstance* handle, System** owner = nullptr);
    FMOD_RESULT CreateInstance(EventDescription* description, EventInstance** instance);
    void DestroyInstance(fmodlayer::InstanceState& instance);
    void BankUnloaded(const Bank* bank);
    void StopBusEvents(const std::string& busPath, FMOD_STUDIO_STOP_MODE mode);
    GlobalParameter* FindParameter(const char* name);
    void FlushLocks();
    void Journal(const fmodlayer::InstanceState& instance, const char* state);
    // What the buses, VCAs and playing snapshots make of every bus, for this update.
    void GatherBusLevels();
    const fmodlayer::BusLevels::Level& LevelOf(EventDescription& description);
    // Brings the instance's voice in line with its state: started, told its gains, moved, stopped.
    void MixInstance(fmodlayer::InstanceState& instance, bool held);
    void StartVoice(fmodlayer::InstanceState& instance, const fmodlayer::EventSound& sound, bool downmix,
                    const fmodlayer::VoiceSettings& settings);
    void StopVoice(fmodlayer::InstanceState& instance);

    std::unique_ptr<FMOD::System> mCoreSystem;
    // Loaded and unloaded banks alike, so a stale handle is still an object that can say so.
    std::vector<std::unique_ptr<Bank>> mBanks;
    std::unique_ptr<fmodlayer::InstanceTable> mInstances;
    std::vector<GlobalParameter> mParameters;
    FMOD_3D_ATTRIBUTES mListener;
    fmodlayer::BusLevels mLevels;
    std::chrono::steady_clock::time_point mLastUpdate;
    bool mHasUpdated = false;
    std::FILE* mJournal = nullptr;
    std::string mJournalPath;
    uint8_t mIndex = 0;
    bool mInitialized = false;
    bool mLiveUpdate = false;
    uint64_t mUpdateCount = 0;
};

} // namespace Studio
} // namespace FMOD
