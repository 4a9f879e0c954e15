#pragma once
// The sound layer's mixer: a fixed set of voices, each playing a sound decoded whole or a stream, summed into
// the stereo output that the audio device plays.
//
// Two threads use it. The main thread starts, changes and stops voices; those calls only queue commands. The
// audio thread calls Render(), which takes the queued commands and mixes; it takes no lock and allocates
// nothing. Commands cross by a bounded queue: what finds it full waits on the main thread's side and goes at the
// next Pump(), in order. A voice's settings go once per Pump() at most, and only when they changed. What a voice
// plays (a sound's samples, a stream's buffer) is kept alive by the main thread until the mixer has taken the
// command that stopped it.
//
// A voice moves through its sound by `step` source frames per output frame (the sound's rate over the output's,
// times the pitch), interpolating between frames. Gains change over one rendered block, so that starting,
// stopping, pausing and turning make no click; a stopped or paused voice fades out within the block.

#include "platform/fmod/spsc_queue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace fmodlayer
{

class StreamBuffer;

// A sound decoded whole: interleaved frames of one or two channels.
struct SampleData
{
    std::vector<float> samples;
    int channels = 1;
    int rate = 48000;
    uint64_t frames = 0;
};

// What a playing voice is told: its gains on the left and right output channels, the source frames it moves on
// per output frame, and whether it is held where it is.
struct VoiceSettings
{
    float left = 1.0f;
    float right = 1.0f;
    double step = 1.0;
    bool paused = false;

    bool operator==(const VoiceSettings&) const = default;
};

// One command for the audio thread; plain data.
struct MixCommand
{
    enum Kind : uint8_t
    {
        Play,
        Change,
        Seek,
        Stop,
    };
    Kind kind = Change;
    bool loop = false;
    bool downmix = false;
    bool paused = false;
    int32_t voice = 0;
    float left = 0.0f;
    float right = 0.0f;
    uint64_t step = 0; // 32.32 fixed point
    uint64_t frame = 0;
    const SampleData* sample = nullptr;
    StreamBuffer* stream = nullptr;
};

class Mixer
{
public:
    static constexpr size_t kQueueCommands = 4096;

    Mixer(int outputRate, int voices);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    int OutputRate() const { return mOutputRate; }

    // --- main thread ---
    // A voice that plays the sound from `frame` on, or -1 when every voice is taken. `downmix`: a stereo sound
    // is heard as one channel, panned by the gains (3D sounds).
    int PlaySample(std::shared_ptr<const SampleData> sample, uint64_t frame, bool loop, bool downmix,
                   const VoiceSettings& settings);
    int PlayStream(std::shared_ptr<StreamBuffer> stream, bool downmix, const VoiceSettings& settings);
    void Set(int voice, const VoiceSettings& settings);
    // Sounds decoded whole only; a stream is started again where it is to be.
    void Seek(int voice, uint64_t frame);
    // The voice fades out and is free at once for the caller to use again.
    void Stop(int voice);
    // Queues what waited for room and the settings that changed, and lets go of what the mixer no longer plays.
    void Pump();
    int VoicesInUse() const { return mVoicesInUse; }
    // What the main thread still holds for voices the mixer may play (for tests).
    size_t HeldSources() const { return mRetired.size(); }

    // --- the audio thread ---
    // Writes `frames` stereo frames of the mix.
    void Render(float* out, size_t frames);

    // --- any thread ---
    uint64_t MixedFrames() const { return mMixedFrames.load(std::memory_order_acquire); }

private:
    struct VoiceRecord
    {
        bool used = false;
        std::shared_ptr<const SampleData> sample;
        std::shared_ptr<StreamBuffer> stream;
        VoiceSettings wanted;
        VoiceSettings sent;
    };
    struct Retired
    {
        std::shared_ptr<const void> source;
        uint64_t sequence;
    };
    struct Voice
    {
        const SampleData* sample = nullptr;
        StreamBuffer* stream = nullptr;
        uint64_t position = 0;
        uint64_t step = uint64_t(1) << 32;
        float left = 0.0f;
        float right = 0.0f;
        float targetLeft = 0.0f;
        float targetRight = 0.0f;
        bool active = false;
        bool loop = false;
        bool downmix = false;
        bool paused = false;
        bool stopping = false;
    };

    int TakeVoice();
    int Play(MixCommand command, const VoiceSettings& settings, std::shared_ptr<const SampleData> sample,
             std::shared_ptr<StreamBuffer> stream);
    void Enqueue(const MixCommand& command);
    MixCommand Describe(MixCommand::Kind kind, int voice, const VoiceSettings& settings) const;
    uint64_t FixedStep(double step) const;

    void Apply(const MixCommand& command);
    void MixVoice(Voice& voice, float* out, size_t frames);
    bool MixSample(Voice& voice, float* out, size_t frames, float left, float right, float dl, float dr);
    bool MixStream(Voice& voice, float* out, size_t frames, float left, float right, float dl, float dr);

    const int mOutputRate;
    // Main thread.
    std::vector<VoiceRecord> mRecords;
    // Oldest freed first, so that a voice fading out is not taken over at once.
    std::deque<int> mFreeVoices;
    int mVoicesInUse = 0;
    std::deque<MixCommand> mWaiting;
    std::vector<Retired> mRetired;
    uint64_t mEnqueued = 0;
    // Shared.
    SpscQueue<MixCommand> mQueue;
    std::atomic<uint64_t> mProcessed{0};
    std::atomic<uint64_t> mMixedFrames{0};
    // Audio thread.
    std::vector<Voice> mVoices;
};

} // namespace fmodlayer
