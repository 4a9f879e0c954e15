#include "platform/fmod/audio_output.h"

#include "platform/fmod/mixer.h"
#include "zarn_sys/log_print.h"

#include <chrono>

namespace fmodlayer
{

namespace
{

// About 11 ms at 48 kHz: a footstep starts within the frame it is asked for, and closing the device (which
// waits two buffers' time) is quick.
constexpr Uint16 kDeviceFrames = 512;
// How often a lost device is looked for again while none opens.
constexpr std::chrono::seconds kReopenInterval(1);

} // namespace

AudioOutput::AudioOutput(int wantedRate) : mRate(wantedRate)
{
    mAudioInitialised = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!mAudioInitialised)
    {
        zarn::LogPrint("[FMOD] No audio output (%s): the sound is mixed but not heard\n", SDL_GetError());
        return;
    }
    if (!OpenDevice(true))
        zarn::LogPrint("[FMOD] No audio device opens (%s, driver %s): the sound is mixed but not heard\n",
                       SDL_GetError(), SDL_GetCurrentAudioDriver() != nullptr ? SDL_GetCurrentAudioDriver() : "none");
}

AudioOutput::~AudioOutput()
{
    if (mDevice != 0)
        SDL_CloseAudioDevice(mDevice);
    StopClock();
    if (mAudioInitialised)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioOutput::OpenDevice(bool takeDevicesRate)
{
    SDL_AudioSpec wanted{};
    wanted.freq = mRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = kDeviceFrames;
    wanted.callback = &AudioOutput::Callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // The mixer mixes at the rate it was made for: a device opened in place of a lost one converts to its own.
    const int changes = takeDevicesRate ? SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE
                                        : SDL_AUDIO_ALLOW_SAMPLES_CHANGE;
    mDevice = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, changes);
    if (mDevice == 0)
        return false;
    mRate = obtained.freq;
    mBlockFrames = obtained.samples;
    return true;
}

void AudioOutput::Start(Mixer& mixer)
{
    mMixer = &mixer;
    if (mDevice != 0)
    {
        SDL_PauseAudioDevice(mDevice, 0);
        return;
    }
    StartClock();
}

void AudioOutput::KeepPlaying()
{
    if (mMixer == nullptr || !mAudioInitialised)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (mDevice != 0)
    {
        // SDL goes on calling a lost device's callback, into nothing: only its status tells.
        if (SDL_GetAudioDeviceStatus(mDevice) != SDL_AUDIO_STOPPED)
            return;
        zarn::LogPrint("[FMOD] The audio device was lost: the sound goes to the default device\n");
        SDL_CloseAudioDevice(mDevice);
        mDevice = 0;
        mLost = true;
        StartClock();
    }
    // A default device that is lost as soon as it opens is not opened again at every update.
    if (!mLost || now - mLastReopen < kReopenInterval)
        return;
    mLastReopen = now;
    if (!OpenDevice(false))
        return;
    mLost = false;
    // One renderer at a time: the clock stops before the device plays.
    StopClock();
    SDL_PauseAudioDevice(mDevice, 0);
    zarn::LogPrint("[FMOD] The sound plays on the default device again\n");
}

void SDLCALL AudioOutput::Callback(void* userData, Uint8* stream, int length)
{
    AudioOutput& output = *static_cast<AudioOutput*>(userData);
    output.mMixer->Render(reinterpret_cast<float*>(stream), size_t(length) / (2 * sizeof(float)));
}

void AudioOutput::StartClock()
{
    if (mClock.joinable())
        return;
    mStopClock = false;
    mClockBlock.assign(mBlockFrames * 2, 0.0f);
    mClock = std::thread(&AudioOutput::RunClock, this);
}

void AudioOutput::StopClock()
{
    if (!mClock.joinable())
        return;
    mStopClock = true;
    mClock.join();
}

void AudioOutput::RunClock()
{
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(mBlockFrames) / double(mRate)));
    auto next = Clock::now();
    while (!mStopClock.load())
    {
        mMixer->Render(mClockBlock.data(), mBlockFrames);
        next += period;
        const auto now = Clock::now();
        // After a stall the clock starts afresh rather than rendering the time it lost in a burst.
        if (next < now - period * 4)
            next = now;
        std::this_thread::sleep_until(next);
    }
}

} // namespace fmodlayer
