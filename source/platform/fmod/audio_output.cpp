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

} // namespace

AudioOutput::AudioOutput(int wantedRate) : mRate(wantedRate)
{
    mAudioInitialised = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!mAudioInitialised)
    {
        zarn::LogPrint("[FMOD] No audio output (%s): the sound is mixed but not heard\n", SDL_GetError());
        return;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = wantedRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = kDeviceFrames;
    wanted.callback = &AudioOutput::Callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    mDevice = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained,
                                  SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (mDevice == 0)
    {
        zarn::LogPrint("[FMOD] No audio device opens (%s, driver %s): the sound is mixed but not heard\n",
                       SDL_GetError(), SDL_GetCurrentAudioDriver() != nullptr ? SDL_GetCurrentAudioDriver() : "none");
        return;
    }
    mRate = obtained.freq;
    mBlockFrames = obtained.samples;
}

AudioOutput::~AudioOutput()
{
    if (mDevice != 0)
        SDL_CloseAudioDevice(mDevice);
    if (mClock.joinable())
    {
        mStopClock = true;
        mClock.join();
    }
    if (mAudioInitialised)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOutput::Start(Mixer& mixer)
{
    mMixer = &mixer;
    if (mDevice != 0)
    {
        SDL_PauseAudioDevice(mDevice, 0);
        return;
    }
    mClockBlock.assign(mBlockFrames * 2, 0.0f);
    mClock = std::thread(&AudioOutput::RunClock, this);
}

void SDLCALL AudioOutput::Callback(void* userData, Uint8* stream, int length)
{
    AudioOutput& output = *static_cast<AudioOutput*>(userData);
    output.mMixer->Render(reinterpret_cast<float*>(stream), size_t(length) / (2 * sizeof(float)));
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
