/*
 * Sizes the ring and does the writer's half of it, over two frame counters that only grow and are
 * masked into slots.
 */
#include "platform/fmod/stream_buffer.h"

#include <algorithm>

namespace fmodlayer
{

StreamBuffer::StreamBuffer(int channels, int rate, size_t frames) : mChannels(std::clamp(channels, 1, 2)), mRate(rate)
{
    size_t size = 1;
    while (size < frames)
        size <<= 1;
    // A power of two lets a mask replace the modulo: 3000 frames become 4096, mask 4095.
    mMask = size - 1;
    mFrames = std::make_unique<float[]>(size * size_t(mChannels));
}

size_t StreamBuffer::Room() const
{
    const uint64_t used = mWritten.load(std::memory_order_relaxed) - mConsumed.load(std::memory_order_acquire);
    return Capacity() - size_t(used);
}

void StreamBuffer::Write(const float* source, int sourceChannels, size_t frames)
{
    const uint64_t written = mWritten.load(std::memory_order_relaxed);
    const size_t kept = size_t(std::min(sourceChannels, mChannels));
    for (size_t frame = 0; frame < frames; ++frame)
    {
        float* into = &mFrames[size_t((written + frame) & mMask) * size_t(mChannels)];
        const float* from = source + frame * size_t(sourceChannels);
        for (size_t channel = 0; channel < kept; ++channel)
            into[channel] = from[channel];
    }
    // Published after the copy, so a reader that sees the new count also sees the frames.
    mWritten.store(written + frames, std::memory_order_release);
}

} // namespace fmodlayer
