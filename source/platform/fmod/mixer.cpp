/*
 * Mixes a fixed set of voices, each playing a decoded sample or a stream, into interleaved stereo
 * float output. The control side keeps a record per voice and sends commands through a queue,
 * which Render empties in order before it mixes a block. Changed settings wait in the records
 * until Pump sends them, so Pump has to be called regularly. Records own the sounds while the
 * audio side's voices hold raw pointers, and a count of processed commands decides when a stopped
 * voice's sound is let go.
 */
#include "platform/fmod/mixer.h"

#include "platform/fmod/stream_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fmodlayer
{

namespace
{

// Positions and steps are 32.32 fixed point: whole source frames in the high 32 bits, the fraction
// in the low 32. Multiplying the low half by kFractionScale gives the fraction as a float, so
// 0x80000000 becomes 0.5.
constexpr uint64_t kFixedOne = uint64_t(1) << 32;
constexpr float kFractionScale = 1.0f / 4294967296.0f;
// A step above this many source frames per output frame is taken as this: a voice cannot skip further.
constexpr double kMaxStep = 64.0;

// One output frame from a source frame (a) and the next (b), `fraction` of the way to it, at the two gains; a
// stereo source heard as one channel is downmixed first.
inline void AddFrame(float* into, float a0, float a1, float b0, float b1, float fraction, bool downmix, float left,
                     float right)
{
    a0 += (b0 - a0) * fraction;
    a1 += (b1 - a1) * fraction;
    if (downmix)
        a0 = a1 = 0.5f * (a0 + a1);
    into[0] += a0 * left;
    into[1] += a1 * right;
}

} // namespace

// mRecords (control side) and mVoices (audio side) have the same size and share indices, so a
// voice number means the same slot in both. A request for zero or fewer voices still gives one.
Mixer::Mixer(int outputRate, int voices)
    : mOutputRate(outputRate), mRecords(size_t(std::max(voices, 1))), mQueue(kQueueCommands),
      mVoices(size_t(std::max(voices, 1)))
{
    for (size_t i = 0; i < mRecords.size(); ++i)
        mFreeVoices.push_back(int(i));
}

Mixer::~Mixer() = default;

// Reserves the slot that has been free longest, since Stop returns slots at the back; -1 when all
// are in use.
int Mixer::TakeVoice()
{
    if (mFreeVoices.empty())
        return -1;
    const int voice = mFreeVoices.front();
    mFreeVoices.pop_front();
    mRecords[size_t(voice)].used = true;
    ++mVoicesInUse;
    return voice;
}

uint64_t Mixer::FixedStep(double step) const
{
    // Written as a negated comparison so that NaN also gives 0, as negative steps do. A step of
    // 1.5 becomes 0x180000000, and anything above 64 is cut to 64 before the conversion.
    if (!(step > 0.0))
        return 0;
    return uint64_t(std::min(step, kMaxStep) * double(kFixedOne));
}

MixCommand Mixer::Describe(MixCommand::Kind kind, int voice, const VoiceSettings& settings) const
{
    MixCommand command;
    command.kind = kind;
    command.voice = voice;
    command.left = settings.left;
    command.right = settings.right;
    command.step = FixedStep(settings.step);
    command.paused = settings.paused;
    return command;
}

void Mixer::Enqueue(const MixCommand& command)
{
    ++mEnqueued;
    // Once something waits, later commands must wait behind it even if the queue has room again;
    // otherwise a Stop could overtake the Play it belongs to. Waiting commands are counted in
    // mEnqueued here, so Pump must not count them again.
    if (!mWaiting.empty() || !mQueue.Push(command))
        mWaiting.push_back(command);
}

int Mixer::PlaySample(std::shared_ptr<const SampleData> sample, uint64_t frame, bool loop, bool downmix,
                      const VoiceSettings& settings)
{
    if (sample == nullptr)
        return -1;
    MixCommand command = Describe(MixCommand::Play, -1, settings);
    // The command carries a raw pointer; the shared pointer moved into the voice's record keeps
    // the sample alive.
    command.sample = sample.get();
    command.frame = frame;
    command.loop = loop;
    command.downmix = downmix;
    return Play(command, settings, std::move(sample), nullptr);
}

int Mixer::PlayStream(std::shared_ptr<StreamBuffer> stream, bool downmix, const VoiceSettings& settings)
{
    if (stream == nullptr)
        return -1;
    MixCommand command = Describe(MixCommand::Play, -1, settings);
    command.stream = stream.get();
    command.downmix = downmix;
    return Play(command, settings, nullptr, std::move(stream));
}

int Mixer::Play(MixCommand command, const VoiceSettings& settings, std::shared_ptr<const SampleData> sample,
                std::shared_ptr<StreamBuffer> stream)
{
    const int voice = TakeVoice();
    // With no free slot nothing has been queued yet, and the sound's reference is dropped on
    // return.
    if (voice < 0)
        return -1;
    VoiceRecord& record = mRecords[size_t(voice)];
    command.voice = voice;
    record.sample = std::move(sample);
    record.stream = std::move(stream);
    // Wanted and sent start out equal because the Play command already carries these settings; the
    // next Pump then has no Change to send.
    record.wanted = record.sent = settings;
    Enqueue(command);
    return voice;
}

void Mixer::Set(int voice, const VoiceSettings& settings)
{
    // Nothing is queued here: several calls between two Pumps cost one Change command, with the
    // last settings.
    if (voice >= 0 && size_t(voice) < mRecords.size() && mRecords[size_t(voice)].used)
        mRecords[size_t(voice)].wanted = settings;
}

void Mixer::Seek(int voice, uint64_t frame)
{
    if (voice < 0 || size_t(voice) >= mRecords.size() || !mRecords[size_t(voice)].used)
        return;
    MixCommand command;
    command.kind = MixCommand::Seek;
    command.voice = voice;
    command.frame = frame;
    Enqueue(command);
}

void Mixer::Stop(int voice)
{
    if (voice < 0 || size_t(voice) >= mRecords.size() || !mRecords[size_t(voice)].used)
        return;
    MixCommand command;
    command.kind = MixCommand::Stop;
    command.voice = voice;
    Enqueue(command);
    VoiceRecord& record = mRecords[size_t(voice)];
    // The reference moves to the retired list, tagged with the Stop's sequence number. If Play was
    // command 1 and this Stop is command 2, Pump keeps the entry until the processed count reaches
    // 2.
    if (record.sample != nullptr)
        mRetired.push_back(Retired{std::move(record.sample), mEnqueued});
    if (record.stream != nullptr)
        mRetired.push_back(Retired{std::move(record.stream), mEnqueued});
    record = VoiceRecord();
    mFreeVoices.push_back(voice);
    --mVoicesInUse;
}

void Mixer::Pump()
{
    while (!mWaiting.empty() && mQueue.Push(mWaiting.front()))
        mWaiting.pop_front();
    // Changes go out after the backlog is gone, since one that passed a waiting Play would be
    // wiped when that Play resets the voice. If the queue fills midway, the remaining records
    // still differ from what was sent and are tried again at the next Pump.
    if (mWaiting.empty())
        for (size_t voice = 0; voice < mRecords.size(); ++voice)
        {
            VoiceRecord& record = mRecords[voice];
            if (!record.used || record.wanted == record.sent)
                continue;
            if (!mQueue.Push(Describe(MixCommand::Change, int(voice), record.wanted)))
                break;
            ++mEnqueued;
            record.sent = record.wanted;
        }
    const uint64_t processed = mProcessed.load(std::memory_order_acquire);
    mRetired.erase(std::remove_if(mRetired.begin(), mRetired.end(),
                                  [processed](const Retired& retired) { return retired.sequence <= processed; }),
                   mRetired.end());
}

// --- audio thread ---

void Mixer::Apply(const MixCommand& command)
{
    if (command.voice < 0 || size_t(command.voice) >= mVoices.size())
        return;
    Voice& voice = mVoices[size_t(command.voice)];
    switch (command.kind)
    {
    case MixCommand::Play:
        voice = Voice();
        voice.sample = command.sample;
        voice.stream = command.stream;
        // A stream's position is relative to its first unconsumed frame, so it starts at 0 and the
        // command's frame applies to samples alone. Seek ignores streams for the same reason.
        voice.position = command.sample != nullptr ? command.frame << 32 : 0;
        voice.loop = command.loop;
        voice.downmix = command.downmix;
        voice.active = true;
        voice.step = command.step;
        voice.paused = command.paused;
        // A voice starts at its gains (the sound's own attack is its onset), a held one silent.
        voice.targetLeft = command.left;
        voice.targetRight = command.right;
        voice.left = command.paused ? 0.0f : command.left;
        voice.right = command.paused ? 0.0f : command.right;
        break;
    case MixCommand::Change:
        voice.targetLeft = command.left;
        voice.targetRight = command.right;
        voice.step = command.step;
        voice.paused = command.paused;
        break;
    case MixCommand::Seek:
        if (voice.sample != nullptr)
            voice.position = command.frame << 32;
        break;
    case MixCommand::Stop:
        // The voice is not dropped here: MixVoice first fades it to zero over the next block, then
        // clears it.
        voice.stopping = true;
        break;
    }
}

void Mixer::Render(float* out, size_t frames)
{
    // Voices add into the buffer, so it must start at zero.
    std::memset(out, 0, frames * 2 * sizeof(float));
    MixCommand command;
    uint64_t applied = 0;
    while (mQueue.Pop(command))
    {
        Apply(command);
        ++applied;
    }
    if (applied != 0)
        mProcessed.fetch_add(applied, std::memory_order_release);
    // A block of zero frames still applies commands but mixes nothing, which keeps the gain ramps
    // from dividing by zero.
    if (frames != 0)
        for (Voice& voice : mVoices)
            if (voice.active)
                MixVoice(voice, out, frames);
    // Clamped after all voices are summed, so loud voices may cancel each other before the limit
    // applies.
    for (size_t i = 0; i < frames * 2; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
    mMixedFrames.fetch_add(frames, std::memory_order_release);
}

void Mixer::MixVoice(Voice& voice, float* out, size_t frames)
{
    // The stream's own flags are read directly each block, so a cut or pause made there works
    // without a queued command.
    const bool cut = voice.stream != nullptr && voice.stream->cut.load(std::memory_order_acquire);
    const bool held = voice.paused || (voice.stream != nullptr && voice.stream->paused.load(std::memory_order_acquire));
    const bool silent = voice.stopping || cut || held;
    const float targetLeft = silent ? 0.0f : voice.targetLeft;
    const float targetRight = silent ? 0.0f : voice.targetRight;
    bool finished = false;
    // A held voice that has faded out keeps its place and costs nothing.
    if (!(held && voice.left == 0.0f && voice.right == 0.0f))
    {
        // Gains move linearly across the block to avoid clicks: from 0 to 0.5 over 500 frames is
        // 0.001 per frame. A stopped, cut or held voice ramps to zero in the same way.
        const float dl = (targetLeft - voice.left) / float(frames);
        const float dr = (targetRight - voice.right) / float(frames);
        finished = voice.sample != nullptr ? MixSample(voice, out, frames, voice.left, voice.right, dl, dr)
                                           : MixStream(voice, out, frames, voice.left, voice.right, dl, dr);
        // Stored exactly rather than from the running sum, so rounding does not build up and a
        // faded voice compares equal to 0.0f above.
        voice.left = targetLeft;
        voice.right = targetRight;
    }
    if (voice.stopping || cut || finished)
        voice = Voice();
}

bool Mixer::MixSample(Voice& voice, float* out, size_t frames, float left, float right, float dl, float dr)
{
    const SampleData& sample = *voice.sample;
    const uint64_t count = sample.frames;
    if (count == 0)
        return true;
    const float* data = sample.samples.data();
    const bool stereo = sample.channels == 2;
    const bool downmix = voice.downmix && stereo;
    // At a step of exactly one, frames are taken as they are and any fraction left in the position
    // is ignored.
    const bool interpolate = voice.step != kFixedOne;
    uint64_t position = voice.position;
    for (size_t i = 0; i < frames; ++i, left += dl, right += dr)
    {
        uint64_t index = position >> 32;
        if (index >= count)
        {
            if (!voice.loop)
                return true;
            // Wraps the whole part and keeps the fraction, so a loop stays in phase: in a
            // 100-frame sample, position 101.25 becomes 1.25.
            index %= count;
            position = (index << 32) | (position & 0xFFFFFFFFu);
        }
        const float a0 = stereo ? data[index * 2] : data[index];
        const float a1 = stereo ? data[index * 2 + 1] : a0;
        // Past the last frame of a sample that does not loop, the next frame stays zero, so
        // interpolation there runs towards silence.
        float b0 = 0.0f;
        float b1 = 0.0f;
        float fraction = 0.0f;
        if (interpolate)
        {
            fraction = float(position & 0xFFFFFFFFu) * kFractionScale;
            uint64_t next = index + 1;
            if (next >= count && voice.loop)
                next = 0;
            if (next < count)
            {
                b0 = stereo ? data[next * 2] : data[next];
                b1 = stereo ? data[next * 2 + 1] : b0;
            }
        }
        AddFrame(out + i * 2, a0, a1, b0, b1, fraction, downmix, left, right);
        position += voice.step;
    }
    voice.position = position;
    return false;
}

bool Mixer::MixStream(Voice& voice, float* out, size_t frames, float left, float right, float dl, float dr)
{
    StreamBuffer& stream = *voice.stream;
    const uint64_t base = stream.Consumed();
    const uint64_t available = stream.Written() - base;
    const bool ended = stream.Ended();
    const bool stereo = stream.Channels() == 2;
    const bool downmix = voice.downmix && stereo;
    const bool interpolate = voice.step != kFixedOne;
    uint64_t position = voice.position;
    bool finished = false;
    for (size_t i = 0; i < frames; ++i, left += dl, right += dr)
    {
        const uint64_t index = position >> 32;
        // Interpolating needs the frame after this one, unless none will come.
        const bool need = interpolate && !ended;
        if (index >= available || (need && index + 1 >= available))
        {
            // An ended stream is done; one that is late holds its place, silent, until its frames come.
            finished = ended && index >= available;
            break;
        }
        const float* a = stream.Frame(base + index);
        const float a0 = a[0];
        const float a1 = stereo ? a[1] : a0;
        float b0 = 0.0f;
        float b1 = 0.0f;
        float fraction = 0.0f;
        if (interpolate)
        {
            fraction = float(position & 0xFFFFFFFFu) * kFractionScale;
            if (index + 1 < available)
            {
                const float* b = stream.Frame(base + index + 1);
                b0 = b[0];
                b1 = stereo ? b[1] : b0;
            }
        }
        AddFrame(out + i * 2, a0, a1, b0, b1, fraction, downmix, left, right);
        position += voice.step;
    }
    // Frames passed are handed back to the stream and the position becomes relative to the new
    // start. A large step can pass the end of what is available: at 101.5 with 100 available, 100
    // are consumed and 1.5 remains to be skipped once more frames come.
    const uint64_t whole = std::min(position >> 32, available);
    stream.Consume(whole);
    voice.position = position - (whole << 32);
    return finished;
}

} // namespace fmodlayer
