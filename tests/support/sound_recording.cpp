/*
 * Loads raw float stereo audio and measures stretches of it: where sound starts, how loud it is,
 * and the pitch of a tone. Positions count frames, not samples, so the index FirstSoundFrame
 * returns can be passed on as the start of another measure. The level and tone measures cut their
 * window at the recording's end and give zero when no frame is left.
 */
#include "support/sound_recording.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace zarntest
{

SoundRecording ReadSoundRecording(const std::filesystem::path& path, int rate)
{
    SoundRecording recording;
    recording.rate = rate;
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The integer division drops a trailing partial frame: 20 bytes hold two whole 8-byte frames,
    // so four samples are kept and the last 4 bytes are ignored.
    recording.samples.resize(bytes.size() / (2 * sizeof(float)) * 2);
    std::memcpy(recording.samples.data(), bytes.data(), recording.samples.size() * sizeof(float));
    return recording;
}

size_t FirstSoundFrame(const SoundRecording& recording, size_t from, float threshold)
{
    for (size_t frame = from; frame < recording.Frames(); ++frame)
        if (std::fabs(recording.At(frame, 0)) > threshold || std::fabs(recording.At(frame, 1)) > threshold)
            return frame;
    return recording.Frames();
}

double RmsLevel(const SoundRecording& recording, int channel, size_t from, size_t frames)
{
    const size_t end = std::min(recording.Frames(), from + frames);
    double sum = 0.0;
    for (size_t frame = from; frame < end; ++frame)
        sum += double(recording.At(frame, channel)) * double(recording.At(frame, channel));
    return end > from ? std::sqrt(sum / double(end - from)) : 0.0;
}

float PeakLevel(const SoundRecording& recording, size_t from, size_t frames)
{
    const size_t end = std::min(recording.Frames(), from + frames);
    float peak = 0.0f;
    for (size_t frame = from; frame < end; ++frame)
        peak = std::max({peak, std::fabs(recording.At(frame, 0)), std::fabs(recording.At(frame, 1))});
    return peak;
}

double ToneFrequency(const SoundRecording& recording, int channel, size_t from, size_t frames)
{
    const size_t end = std::min(recording.Frames(), from + frames);
    // Rising crossings at frames 100, 200 and 300 of a 48000 Hz recording are two periods over 200
    // frames: 2 * 48000 / 200 = 480 Hz.
    size_t first = 0;
    size_t last = 0;
    size_t crossings = 0;
    // Starts one frame in, since each step also reads the frame before it.
    for (size_t frame = from + 1; frame < end; ++frame)
        if (recording.At(frame - 1, channel) < 0.0f && recording.At(frame, channel) >= 0.0f)
        {
            if (crossings == 0)
                first = frame;
            last = frame;
            ++crossings;
        }
    // Whole periods between the first rising crossing and the last.
    return crossings > 1 ? double(crossings - 1) * double(recording.rate) / double(last - first) : 0.0;
}

} // namespace zarntest
