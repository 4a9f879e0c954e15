/*
 * Plays user streams: a sound holds the caller's read callback and format, and a channel joins it
 * to a mixer voice through a shared stream buffer. The stream thread runs UserStreamJob::Fill(),
 * which writes what the callback gives into the buffer, while the mixer plays from it. Ending is
 * signalled across threads by atomic flags, which HasEnded() reads. The voice is handed back on
 * the main thread by Reap(), so a channel can have ended some time before its voice is free.
 */
#include "platform/fmod/fmod_sound.h"

#include "platform/fmod/mixer.h"
#include "platform/fmod/stream_thread.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace fmodlayer
{

// A user stream on the stream thread: the sound's read callback, one buffer of its decode size at a time,
// while the stream's buffer has room for one and the channel is not paused.
class UserStreamJob : public StreamJob
{
public:
    UserStreamJob(FMOD::Sound& sound, std::shared_ptr<StreamBuffer> buffer, bool record)
        : StreamJob(std::move(buffer)), mSound(sound),
          mScratch(size_t(sound.GetDecodeFrames()) * size_t(sound.GetChannels())), mRecord(record)
    {
    }

    // Reads whole decode buffers only, and tests the pause before each one, so a pause set during
    // a callback takes effect after that buffer is written.
    void Fill() override
    {
        StreamBuffer& buffer = Buffer();
        const size_t frames = mSound.GetDecodeFrames();
        while (!IsCancelled() && !buffer.Ended() && !buffer.paused.load(std::memory_order_acquire) &&
               buffer.Room() >= frames)
        {
            const FMOD_RESULT result = mSound.Read(mScratch.data(), unsigned(mScratch.size() * sizeof(float)));
            {
                // Guards the counter and the recording against Reads() and Recorded() on other
                // threads. The callback above runs outside the lock, so it may ask its own channel
                // for the read count without a deadlock.
                std::lock_guard<std::mutex> lock(mRecordLock);
                ++mReads;
                if (mRecord && result == FMOD_OK)
                    mRecorded.insert(mRecorded.end(), mScratch.begin(), mScratch.end());
            }
            if (result != FMOD_OK)
            {
                // This flag is what makes HasEnded() true after a failed read; the voice is given
                // back later by Reap().
                mFailed.store(true, std::memory_order_release);
                buffer.cut.store(true, std::memory_order_release);
                buffer.End();
                return;
            }
            buffer.Write(mScratch.data(), mSound.GetChannels(), frames);
        }
    }

    bool Failed() const { return mFailed.load(std::memory_order_acquire); }
    uint64_t Reads() const
    {
        std::lock_guard<std::mutex> lock(mRecordLock);
        return mReads;
    }
    std::vector<float> Recorded() const
    {
        std::lock_guard<std::mutex> lock(mRecordLock);
        return mRecorded;
    }

private:
    FMOD::Sound& mSound;
    std::vector<float> mScratch;
    const bool mRecord;
    mutable std::mutex mRecordLock;
    uint64_t mReads = 0;
    std::vector<float> mRecorded;
    std::atomic<bool> mFailed{false};
};

} // namespace fmodlayer

namespace FMOD
{

namespace
{

// Room for three of the stream's reads and at least a quarter of a second: a read comes well before the
// mixer has played what is left.
size_t UserStreamFrames(const Sound& sound)
{
    // At 48000 Hz with reads of 1024 frames this is max(3072, 12000) = 12000 frames; with reads of
    // 8192 frames it is 24576.
    return std::max<size_t>(size_t(sound.GetDecodeFrames()) * 3, size_t(sound.GetFrequency() / 4));
}

} // namespace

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
    // The channels end while the sound still counts as live, so a read in progress can still call
    // getUserData() with success.
    mSystem.StopChannelsOf(*this);
    mReleased = true;
    return FMOD_OK;
}

FMOD_RESULT Sound::Read(float* samples, unsigned int bytes)
{
    return mRead(reinterpret_cast<FMOD_SOUND*>(this), samples, bytes);
}

// The system's output must have started, since the mixer and the stream thread are used here
// without a null test.
Channel::Channel(System& system, Sound& sound, bool paused, bool record) : mSystem(system), mSound(sound)
{
    fmodlayer::Mixer& mixer = *system.GetMixer();
    auto buffer =
        std::make_shared<fmodlayer::StreamBuffer>(sound.GetChannels(), sound.GetFrequency(), UserStreamFrames(sound));
    // Paused before the stream thread sees it: a channel made paused is never read before its unpause.
    buffer->paused.store(paused);
    mJob = std::make_shared<fmodlayer::UserStreamJob>(sound, buffer, record);
    fmodlayer::VoiceSettings settings;
    // The step is in source frames per output frame: a 24000 Hz stream on a 48000 Hz output
    // advances by 0.5.
    settings.step = double(sound.GetFrequency()) / double(mixer.OutputRate());
    mVoice = mixer.PlayStream(buffer, false, settings);
    system.GetStreamThread()->Add(mJob);
}

Channel::~Channel() = default;

bool Channel::HasEnded() const
{
    return mStopped.load(std::memory_order_acquire) || mJob->Failed();
}

// Does its work once: mVoice becomes -1, so later calls do nothing. A channel that is still
// playing is left alone.
void Channel::Reap()
{
    if (mVoice >= 0 && HasEnded())
    {
        mSystem.GetMixer()->Stop(mVoice);
        mVoice = -1;
        mSystem.GetStreamThread()->Cancel(*mJob, false);
    }
}

FMOD_RESULT Channel::setPriority(int priority)
{
    if (priority < 0 || priority > 256)
        return FMOD_ERR_INVALID_PARAM;
    if (HasEnded())
        return FMOD_ERR_INVALID_HANDLE;
    mPriority = priority;
    return FMOD_OK;
}

FMOD_RESULT Channel::getPriority(int* priority) const
{
    if (priority == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    if (HasEnded())
        return FMOD_ERR_INVALID_HANDLE;
    *priority = mPriority;
    return FMOD_OK;
}

FMOD_RESULT Channel::setPaused(bool paused)
{
    if (HasEnded())
        return FMOD_ERR_INVALID_HANDLE;
    mJob->Buffer().paused.store(paused, std::memory_order_release);
    return FMOD_OK;
}

FMOD_RESULT Channel::getPaused(bool* paused) const
{
    if (paused == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    if (HasEnded())
        return FMOD_ERR_INVALID_HANDLE;
    *paused = mJob->Buffer().paused.load(std::memory_order_acquire);
    return FMOD_OK;
}

// Sets the flag first, so other calls already answer FMOD_ERR_INVALID_HANDLE while the read is
// being cancelled. Stopping a channel that had ended repeats the clean-up but reports the invalid
// handle.
FMOD_RESULT Channel::stop()
{
    const bool wasPlaying = !HasEnded();
    mStopped.store(true, std::memory_order_release);
    mJob->Buffer().cut.store(true, std::memory_order_release);
    fmodlayer::StreamThread& streams = *mSystem.GetStreamThread();
    streams.Cancel(*mJob, true);
    // A read callback that stops its own channel runs on the stream thread; the voice is taken back by the
    // main thread's next pump.
    if (!streams.IsCurrentThread())
        Reap();
    return wasPlaying ? FMOD_OK : FMOD_ERR_INVALID_HANDLE;
}

FMOD_RESULT Channel::isPlaying(bool* playing) const
{
    if (playing == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    // Read once, so the out value and the result agree even if the stream thread fails a read in
    // between.
    const bool ended = HasEnded();
    *playing = !ended;
    return ended ? FMOD_ERR_INVALID_HANDLE : FMOD_OK;
}

FMOD_RESULT Channel::getPosition(unsigned int* position, FMOD_TIMEUNIT unit) const
{
    if (position == nullptr || (unit != FMOD_TIMEUNIT_MS && unit != FMOD_TIMEUNIT_PCM))
        return FMOD_ERR_INVALID_PARAM;
    if (HasEnded())
        return FMOD_ERR_INVALID_HANDLE;
    // Counts frames at the stream's own rate: 24000 frames played of a 48000 Hz stream are 500 ms.
    // The product is formed in 64 bits before it is narrowed.
    const uint64_t played = mJob->Buffer().Consumed();
    const uint64_t value = unit == FMOD_TIMEUNIT_PCM ? played : played * 1000 / uint64_t(mSound.GetFrequency());
    *position = unsigned(value);
    return FMOD_OK;
}

FMOD_RESULT Channel::getCurrentSound(Sound** sound) const
{
    if (sound == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    const bool ended = HasEnded();
    *sound = ended ? nullptr : &mSound;
    return ended ? FMOD_ERR_INVALID_HANDLE : FMOD_OK;
}

uint64_t Channel::GetReadCount() const
{
    return mJob->Reads();
}

std::vector<float> Channel::GetRecordedSamples() const
{
    return mJob->Recorded();
}

} // namespace FMOD
