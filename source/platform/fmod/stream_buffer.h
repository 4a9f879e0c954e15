#pragma once
// The sample frames of one stream on their way from the stream thread, which decodes or reads them, to the
// mixer, which plays them: a ring of a fixed number of frames with one writer and one reader and no lock. The
// frames consumed so far are the stream's played position. Either side may look at the flags; only the stream
// thread writes frames and ends the stream, only the mixer consumes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace fmodlayer
{

class StreamBuffer
{
public:
    // One or two channels; room for at least `frames` frames (a power of two).
    StreamBuffer(int channels, int rate, size_t frames);
    StreamBuffer(const StreamBuffer&) = delete;
    StreamBuffer& operator=(const StreamBuffer&) = delete;

    int Channels() const { return mChannels; }
    int Rate() const { return mRate; }
    size_t Capacity() const { return mMask + 1; }

    // Writer: frames that fit now.
    size_t Room() const;
    // Writer: appends `frames` frames of `sourceChannels` interleaved channels (at most Room()); a source with
    // more channels than the buffer keeps its first ones.
    void Write(const float* source, int sourceChannels, size_t frames);
    // Writer: nothing follows what was written.
    void End() { mEnded.store(true, std::memory_order_release); }

    // Reader: frames written so far (those up to it may be read).
    uint64_t Written() const { return mWritten.load(std::memory_order_acquire); }
    uint64_t Consumed() const { return mConsumed.load(std::memory_order_acquire); }
    // Reader: the frame of that index (Consumed() <= index < Written()).
    const float* Frame(uint64_t index) const { return &mFrames[size_t(index & mMask) * size_t(mChannels)]; }
    void Consume(uint64_t frames)
    {
        mConsumed.store(mConsumed.load(std::memory_order_relaxed) + frames, std::memory_order_release);
    }
    bool Ended() const { return mEnded.load(std::memory_order_acquire); }

    // Set by the owner: the stream is to fall silent now, not after what is buffered.
    std::atomic<bool> cut{false};
    // Set by the owner: a paused stream is neither read nor played.
    std::atomic<bool> paused{false};

private:
    int mChannels;
    int mRate;
    size_t mMask = 0;
    std::unique_ptr<float[]> mFrames;
    alignas(64) std::atomic<uint64_t> mWritten{0};
    alignas(64) std::atomic<uint64_t> mConsumed{0};
    std::atomic<bool> mEnded{false};
};

} // namespace fmodlayer
