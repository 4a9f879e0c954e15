#pragma once
// Where the mix goes: SDL's audio device (float stereo at the rate asked for, or the device's own), whose
// callback renders the mixer. Where no device opens, a clock of the layer's own renders the mix at the same
// pace into nothing, so that streams and their positions go on as they would be heard. SDL_AUDIODRIVER picks
// SDL's driver as usual ("dummy" plays nothing; "disk" writes the samples to SDL_DISKAUDIOFILE). A device that
// is lost while it plays (unplugged) is given up for the default device, looked for once a second while none
// opens, the clock rendering meanwhile.

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

namespace fmodlayer
{

class Mixer;

class AudioOutput
{
public:
    // Opens the device; Rate() is then the rate to mix at.
    explicit AudioOutput(int wantedRate);
    // Stops the rendering (the mixer is not called once this returns) and closes the device.
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    int Rate() const { return mRate; }
    bool HasDevice() const { return mDevice != 0; }
    // Starts calling the mixer, which must outlive the output.
    void Start(Mixer& mixer);
    // Main thread, once an update: replaces a device that was lost.
    void KeepPlaying();

private:
    static void SDLCALL Callback(void* userData, Uint8* stream, int length);
    // The default device, paused; at the device's own rate when asked, else at the rate mixed at.
    bool OpenDevice(bool takeDevicesRate);
    void StartClock();
    void StopClock();
    void RunClock();

    int mRate;
    size_t mBlockFrames = 512;
    bool mAudioInitialised = false;
    SDL_AudioDeviceID mDevice = 0;
    Mixer* mMixer = nullptr;
    // The device was lost and none has opened since.
    bool mLost = false;
    std::chrono::steady_clock::time_point mLastReopen;
    std::atomic<bool> mStopClock{false};
    std::vector<float> mClockBlock;
    std::thread mClock;
};

} // namespace fmodlayer
