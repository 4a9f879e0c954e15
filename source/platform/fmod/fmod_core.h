#pragma once
// The core system of the sound layer: the mixer settings, the output drivers, channel groups and DSP
// filters, user streams, and the output itself: once the Studio system is initialised, a mixer plays through
// SDL's audio device (audio_output.h) what the Studio system and the user streams give it. Owned by the
// Studio system, which creates it.
//
// DSPs stay objects until the core system goes: a released DSP answers FMOD_ERR_INVALID_HANDLE. A DSP still
// attached to a channel group refuses release with FMOD_ERR_DSP_INUSE.

#include "platform/fmod/fmod_common.h"

#include <memory>
#include <string>
#include <vector>

namespace fmodlayer
{
class AudioOutput;
class Mixer;
class StreamThread;
} // namespace fmodlayer

namespace FMOD
{

class Channel;
class DSP;
class Sound;
class System;

class ChannelControl
{
public:
    // Index 0 is the head of the chain; at most the chain's length.
    FMOD_RESULT addDSP(int index, DSP* dsp);
    FMOD_RESULT removeDSP(DSP* dsp);
    FMOD_RESULT getNumDSPs(int* count) const;
    FMOD_RESULT getDSP(int index, DSP** dsp) const;
    // How loud the group is heard: its volume with distance attenuation, as of the last update.
    FMOD_RESULT getAudibility(float* audibility) const;

    void SetAudibility(float audibility) { mAudibility = audibility; }
    // Detaches every DSP (the group is going away).
    void DetachAll();

protected:
    ChannelControl() = default;
    ~ChannelControl();

private:
    std::vector<DSP*> mDSPs;
    float mAudibility = 1.0f;
};

class ChannelGroup : public ChannelControl
{
public:
    ChannelGroup() = default;
    ~ChannelGroup() = default;
    ChannelGroup(const ChannelGroup&) = delete;
    ChannelGroup& operator=(const ChannelGroup&) = delete;
};

class DSP
{
public:
    FMOD_RESULT getType(FMOD_DSP_TYPE* type) const;
    FMOD_RESULT setParameterFloat(int index, float value);
    FMOD_RESULT getParameterFloat(int index, float* value, char* valueText, int valueTextLength) const;
    FMOD_RESULT setUserData(void* userData);
    FMOD_RESULT getUserData(void** userData) const;
    FMOD_RESULT release();

    bool IsReleased() const { return mReleased; }
    ChannelControl* GetAttachedTo() const { return mAttachedTo; }

private:
    friend class System;
    friend class ChannelControl;
    explicit DSP(FMOD_DSP_TYPE type);

    FMOD_DSP_TYPE mType;
    // Parameter 0 of both filter kinds is the cutoff in Hz.
    float mCutoff;
    void* mUserData = nullptr;
    ChannelControl* mAttachedTo = nullptr;
    bool mReleased = false;
};

class System
{
public:
    System();
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    FMOD_RESULT setSoftwareFormat(int sampleRate, FMOD_SPEAKERMODE speakerMode, int numRawSpeakers);
    FMOD_RESULT setStreamBufferSize(unsigned int size, FMOD_TIMEUNIT unit);
    FMOD_RESULT setUserData(void* userData);
    FMOD_RESULT getUserData(void** userData) const;
    FMOD_RESULT setCallback(FMOD_SYSTEM_CALLBACK callback, FMOD_SYSTEM_CALLBACK_TYPE mask);
    FMOD_RESULT getNumDrivers(int* count) const;
    // Any of the out pointers may be null; the name is cut to nameLength - 1 characters.
    FMOD_RESULT getDriverInfo(int id, char* name, int nameLength, FMOD_GUID* guid, int* systemRate,
                              FMOD_SPEAKERMODE* speakerMode, int* speakerModeChannels) const;
    FMOD_RESULT setDriver(int driver);
    FMOD_RESULT getDriver(int* driver) const;
    FMOD_RESULT createDSPByType(FMOD_DSP_TYPE type, DSP** dsp);
    // User streams only: mode must hold FMOD_OPENUSER and FMOD_CREATESTREAM, and info a PCM float format,
    // 1 to 32 channels, a frequency and a buffer size in range and a read callback. The name is not used.
    FMOD_RESULT createSound(const char* name, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* info, Sound** sound);
    // The channel group is not used (the master group mixes everything).
    FMOD_RESULT playSound(Sound* sound, ChannelGroup* group, bool paused, Channel** channel);

    int GetSampleRate() const { return mSampleRate; }
    // Opens the output and starts mixing with that many voices (the Studio system's initialisation).
    void StartOutput(int voices);
    // Null until the output started.
    fmodlayer::Mixer* GetMixer() const { return mMixer.get(); }
    fmodlayer::StreamThread* GetStreamThread() const { return mStreams.get(); }
    // The rate the mix plays at; the software format's rate until the output started.
    int GetOutputRate() const;
    // Stereo frames mixed so far.
    uint64_t GetMixedFrames() const;
    // Main thread: lets the mixer have what waited and takes back the voices of channels that ended.
    void Pump();
    // A new driver list: the selected driver falls back to 0 when it is gone, and the device-list callback
    // runs when it was asked for.
    void ChangeDrivers(std::vector<std::string> drivers);
    // Stops every channel that plays the sound (it is being released).
    void StopChannelsOf(Sound& sound);
    // Channels played from now on keep every sample their stream gave them, for tests to read back.
    void SetRecordReads(bool record) { mRecordReads = record; }

private:
    int mSampleRate = 48000;
    FMOD_SPEAKERMODE mSpeakerMode = FMOD_SPEAKERMODE_DEFAULT;
    unsigned int mStreamBufferSize = 16384;
    void* mUserData = nullptr;
    FMOD_SYSTEM_CALLBACK mCallback = nullptr;
    FMOD_SYSTEM_CALLBACK_TYPE mCallbackMask = 0;
    std::vector<std::string> mDrivers;
    int mDriver = 0;
    bool mRecordReads = false;
    std::vector<std::unique_ptr<DSP>> mDSPs;
    std::vector<std::unique_ptr<Sound>> mSounds;
    std::vector<std::unique_ptr<Channel>> mChannels;
    // The destructor ends the output first, then the stream thread, before anything they read goes.
    std::unique_ptr<fmodlayer::Mixer> mMixer;
    std::unique_ptr<fmodlayer::StreamThread> mStreams;
    std::unique_ptr<fmodlayer::AudioOutput> mOutput;
};

} // namespace FMOD
