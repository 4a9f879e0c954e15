#include "platform/fmod/fmod_sound.h"

#include <chrono>
#include <vector>

namespace FMOD
{

Sound::Sound(System& system, const FMOD_CREATESOUNDEXINFO& info)
    : mSystem(system), mChannels(info.numchannels), mFrequency(info.defaultfrequency),
      mDecodeFrames(info.decodebuffersize), mRead(info.pcmreadcallback), mSetPosition(info.pcmsetposcallback),
      mUserData(info.userdata)
{
}

FMOD_RESULT Sound::getUserData(void** userData) const
{
    if (mReleased)
        return FMOD_ERR_INVALID_HANDLE;
    if (userData == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *userData = mUserData;
    return FMOD_OK;
}

FMOD_RESULT Sound::release()
{
    if (mReleased)
        return FMOD_ERR_INVALID_HANDLE;
    mSystem.StopChannelsOf(*this);
    mReleased = true;
    return FMOD_OK;
}

Channel::Channel(Sound& sound, bool paused, bool record) : mSound(sound), mPaused(paused), mRecord(record)
{
    mThread = std::thread(&Channel::Pull, this);
}

Channel::~Channel()
{
    stop();
}

void Channel::Pull()
{
    using Clock = std::chrono::steady_clock;
    const unsigned int frames = mSound.mDecodeFrames;
    std::vector<float> buffer(size_t(frames) * size_t(mSound.mChannels));
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(frames) / mSound.mFrequency));
    std::unique_lock<std::mutex> lock(mLock);
    auto next = Clock::now();
    for (;;)
    {
        if (mPaused)
        {
            mWake.wait(lock, [this] { return mEnded || !mPaused; });
            next = Clock::now();
        }
        if (mEnded)
            return;
        if (Clock::now() < next)
        {
            mWake.wait_until(lock, next, [this] { return mEnded || mPaused; });
            continue;
        }
        // The callback runs without the lock, so that the main thread can ask about the channel meanwhile;
        // stop() waits for it by joining this thread.
        lock.unlock();
        const FMOD_RESULT result = mSound.mRead(reinterpret_cast<FMOD_SOUND*>(&mSound), buffer.data(),
                                                unsigned(buffer.size() * sizeof(float)));
        lock.lock();
        ++mReads;
        if (result != FMOD_OK)
        {
            mEnded = true;
            return;
        }
        mFramesRead += frames;
        if (mRecord)
            mRecorded.insert(mRecorded.end(), buffer.begin(), buffer.end());
        next += period;
    }
}

FMOD_RESULT Channel::setPriority(int priority)
{
    if (priority < 0 || priority > 256)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(mLock);
    if (mEnded)
        return FMOD_ERR_INVALID_HANDLE;
    mPriority = priority;
    return FMOD_OK;
}

FMOD_RESULT Channel::getPriority(int* priority) const
{
    if (priority == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(mLock);
    if (mEnded)
        return FMOD_ERR_INVALID_HANDLE;
    *priority = mPriority;
    return FMOD_OK;
}

FMOD_RESULT Channel::setPaused(bool paused)
{
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mEnded)
            return FMOD_ERR_INVALID_HANDLE;
        mPaused = paused;
    }
    mWake.notify_all();
    return FMOD_OK;
}

FMOD_RESULT Channel::getPaused(bool* paused) const
{
    if (paused == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(mLock);
    if (mEnded)
        return FMOD_ERR_INVALID_HANDLE;
    *paused = mPaused;
    return FMOD_OK;
}

FMOD_RESULT Channel::stop()
{
    bool wasPlaying = false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        wasPlaying = !mEnded;
        mEnded = true;
    }
    mWake.notify_all();
    // A read callback that stops its own channel cannot wait for itself.
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id())
        mThread.join();
    return wasPlaying ? FMOD_OK : FMOD_ERR_INVALID_HANDLE;
}

FMOD_RESULT Channel::isPlaying(bool* playing) const
{
    if (playing == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(mLock);
    *playing = !mEnded;
    return mEnded ? FMOD_ERR_INVALID_HANDLE : FMOD_OK;
}

FMOD_RESULT Channel::getPosition(unsigned int* position, FMOD_TIMEUNIT unit) const
{
    if (position == nullptr || (unit != FMOD_TIMEUNIT_MS && unit != FMOD_TIMEUNIT_PCM))
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(mLock);
    if (mEnded)
        return FMOD_ERR_INVALID_HANDLE;
    const uint64_t value = unit == FMOD_TIMEUNIT_PCM ? mFramesRead : mFramesRead * 1000 / uint64_t(mSound.mFrequency);
    *position = unsigned(value);
    return FMOD_OK;
}

FMOD_RESULT Channel::getCurrentSound(Sound** sound) const
{
    if (sound == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(mLock);
    *sound = mEnded ? nullptr : &mSound;
    return mEnded ? FMOD_ERR_INVALID_HANDLE : FMOD_OK;
}

uint64_t Channel::GetReadCount() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mReads;
}

std::vector<float> Channel::GetRecordedSamples() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mRecorded;
}

} // namespace FMOD
