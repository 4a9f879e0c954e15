#pragma once
// User stream sounds and the channels that play them. A playing channel's stream is read ahead, a buffer of
// decodebuffersize frames at a time, by the layer's stream thread (the read callback runs there), into a
// buffer of a fraction of a second that the mixer plays at the stream's own rate, resampled to the output's.
// A channel's position is the sample frames played so far. A paused channel is neither read nor played. A read
// callback that fails ends the channel. Sounds and channels stay objects until the core system goes; released
// or stopped ones answer FMOD_ERR_INVALID_HANDLE.

#include "platform/fmod/fmod_core.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace fmodlayer
{
class UserStreamJob;
}

namespace FMOD
{

class Sound
{
public:
    FMOD_RESULT getUserData(void** userData) const;
    // Stops the channels that play the sound (waiting for a read in progress) before it goes.
    FMOD_RESULT release();

    bool IsReleased() const { return mReleased; }
    int GetChannels() const { return mChannels; }
    int GetFrequency() const { return mFrequency; }
    unsigned int GetDecodeFrames() const { return mDecodeFrames; }
    FMOD_SOUND_PCMSETPOS_CALLBACK GetSetPositionCallback() const { return mSetPosition; }
    FMOD_RESULT Read(float* samples, unsigned int bytes);

private:
    friend class System;
    friend class Channel;
    Sound(System& system, const FMOD_CREATESOUNDEXINFO& info);

    System& mSystem;
    int mChannels;
    int mFrequency;
    unsigned int mDecodeFrames;
    FMOD_SOUND_PCMREAD_CALLBACK mRead;
    FMOD_SOUND_PCMSETPOS_CALLBACK mSetPosition;
    void* mUserData;
    bool mReleased = false;
};

class Channel : public ChannelControl
{
public:
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    FMOD_RESULT setPriority(int priority);
    FMOD_RESULT getPriority(int* priority) const;
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* paused) const;
    // Ends the channel at once; returns once no read of its stream runs any more.
    FMOD_RESULT stop();
    FMOD_RESULT isPlaying(bool* playing) const;
    // Sample frames played so far (FMOD_TIMEUNIT_PCM) or the same in milliseconds (FMOD_TIMEUNIT_MS).
    FMOD_RESULT getPosition(unsigned int* position, FMOD_TIMEUNIT unit) const;
    FMOD_RESULT getCurrentSound(Sound** sound) const;

    // Reads made so far, for tests.
    uint64_t GetReadCount() const;
    // Every sample read so far, when the system recorded reads as the channel was made; empty otherwise.
    std::vector<float> GetRecordedSamples() const;
    // Main thread: gives the channel's voice back once the channel ended.
    void Reap();

private:
    friend class System;
    Channel(System& system, Sound& sound, bool paused, bool record);
    bool HasEnded() const;

    System& mSystem;
    Sound& mSound;
    std::shared_ptr<fmodlayer::UserStreamJob> mJob;
    int mVoice = -1;
    int mPriority = 128;
    std::atomic<bool> mStopped{false};
};

} // namespace FMOD
