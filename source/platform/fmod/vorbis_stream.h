#pragma once
// A long sound played from its file: the stream thread decodes it into the stream's buffer from the frame it
// starts at, and over again from the start when it loops. A file that no longer opens as it did when its bank
// loaded, or a packet that cannot be decoded, ends the stream with its reason.

#include "platform/fmod/sound_file.h"
#include "platform/fmod/stream_thread.h"

#include <atomic>
#include <string>
#include <vector>

namespace fmodlayer
{

class VorbisStreamJob : public StreamJob
{
public:
    // The buffer holds half a second of the sound.
    VorbisStreamJob(std::string path, const SoundFormat& format, uint64_t startFrame, bool loop);

    void Fill() override;
    // Whether a fault ended the stream; its reason once it did.
    bool Failed() const { return mFailed.load(std::memory_order_acquire); }
    const std::string& Failure() const { return mFailure; }
    const std::string& Path() const { return mPath; }

private:
    void Fail(const std::string& reason);

    const std::string mPath;
    const SoundFormat mFormat;
    const uint64_t mStartFrame;
    const bool mLoop;
    bool mOpened = false;
    VorbisReader mReader;
    std::vector<float> mChunk;
    std::string mFailure;
    std::atomic<bool> mFailed{false};
};

} // namespace fmodlayer
