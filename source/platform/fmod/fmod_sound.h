#pragma once
// User stream sounds and the channels that play them. A playing channel's stream is pulled by a thread of its
// own at the stream's rate: every decodebuffersize / defaultfrequency seconds the PCM read callback fills one
// buffer, which the silent output counts as played. A channel's position is the sample frames read so far.
// A read callback that fails ends the channel. Sounds and channels stay objects until the core system goes;
// released or stopped ones answer FMOD_ERR_INVALID_HANDLE.

#include "platform/fmod/fmod_core.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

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
    // Ends the channel; returns once no read of its stream runs any more.
    FMOD_RESULT stop();
    FMOD_RESULT isPlaying(bool* playing) const;
    // Sample frames read so far (FMOD_TIMEUNIT_PCM) or the same in milliseconds (FMOD_TIMEUNIT_MS).
    FMOD_RESULT getPosition(unsigned int* position, FMOD_TIMEUNIT unit) const;
    FMOD_RESULT getCurrentSound(Sound** sound) const;

    // Reads made so far, for tests.
    uint64_t GetReadCount() const;
    // Every sample read so far, when the system recorded reads as the channel was made; empty otherwise.
    std::vector<float> GetRecordedSamples() const;

private:
    friend class System;
    Channel(Sound& sound, bool paused, bool record);
    void Pull();

    Sound& mSound;
    mutable std::mutex mLock;
    std::condition_variable mWake;
    bool mPaused;
    bool mEnded = false;
    int mPriority = 128;
    uint64_t mFramesRead = 0;
    uint64_t mReads = 0;
    bool mRecord;
    std::vector<float> mRecorded;
    std::thread mThread;
};

} // namespace FMOD
