#pragma once
// What SDL's "disk" audio driver wrote (SDL_DISKAUDIOFILE): the layer's float stereo frames as the device
// played them, read back, and the measures the sound tests take of them.

#include <cstddef>
#include <filesystem>
#include <vector>

namespace zarntest
{

struct SoundRecording
{
    std::vector<float> samples; // interleaved left, right
    int rate = 48000;

    size_t Frames() const { return samples.size() / 2; }
    float At(size_t frame, int channel) const { return samples[frame * 2 + size_t(channel)]; }
};

// The file as float stereo frames; empty when it cannot be read.
SoundRecording ReadSoundRecording(const std::filesystem::path& path, int rate = 48000);

// The first frame from `from` on with a sample louder than `threshold` on either channel; Frames() for none.
size_t FirstSoundFrame(const SoundRecording& recording, size_t from = 0, float threshold = 1e-4f);
// The root mean square of one channel over [from, from + frames) (cut at the recording's end).
double RmsLevel(const SoundRecording& recording, int channel, size_t from, size_t frames);
// The loudest sample of either channel over [from, from + frames).
float PeakLevel(const SoundRecording& recording, size_t from, size_t frames);
// The frequency of a tone on one channel over [from, from + frames), from its rising zero crossings.
double ToneFrequency(const SoundRecording& recording, int channel, size_t from, size_t frames);

} // namespace zarntest
