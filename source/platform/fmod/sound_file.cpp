/*
 * Opens Ogg Vorbis from disk or memory and turns it into interleaved floats. Both openers make a
 * fresh State and end in Open(), which checks the signature, walks the pages, hands the source to
 * vorbisfile through the static callbacks and fills the format. A failure in there drops the
 * State, after which Read() and Seek() refuse. The callbacks serve both kinds of source and choose
 * by whether a disk file is set. DecodeSound() runs a local reader over memory, chunk by chunk,
 * until the sound ends.
 */
#include "platform/fmod/sound_file.h"

#include "platform/fmod/mixer.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace fmodlayer
{

namespace
{

constexpr size_t kScanChunk = 64 * 1024;
// A sound decoded whole holds at most this many samples: 20 s of stereo at the highest rate.
constexpr size_t kMaxDecodedSamples = size_t(kMaxSoundRate) * 2 * 20;
// Caps the first reservation at 1,048,576 floats, so that a false length in a file cannot claim a
// huge block before anything is decoded.
constexpr size_t kReservedSamples = size_t(1) << 20;
constexpr size_t kChunkFrames = 4096;

const char* VorbisFailure(int code)
{
    switch (code)
    {
    case OV_EREAD:
        return "the file cannot be read";
    case OV_ENOTVORBIS:
        return "it holds no Vorbis sound";
    case OV_EVERSION:
        return "it is of a Vorbis version this layer does not read";
    case OV_EBADHEADER:
        return "its Vorbis headers are damaged";
    case OV_HOLE:
        return "a page of it is missing or damaged";
    case OV_EBADLINK:
    case OV_EBADPACKET:
        return "a packet of it is damaged";
    default:
        return "it cannot be decoded";
    }
}

} // namespace

// Must stay at one address while open, since vorbisfile keeps a pointer to it as the data source
// of the callbacks. Either `disk` or `bytes` is the source; for bytes, `at` stays within 0 to
// `size`.
struct VorbisReader::State
{
    OggVorbis_File file{};
    bool open = false;
    std::FILE* disk = nullptr;
    const unsigned char* bytes = nullptr;
    size_t size = 0;
    size_t at = 0;

    ~State()
    {
        // Only a finished open is cleared here, as ov_open_callbacks cleans up after its own
        // failure. The close callback it was given is null, so the disk file is left for this
        // destructor to close.
        if (open)
            ov_clear(&file);
        if (disk != nullptr)
            std::fclose(disk);
    }

    static size_t ReadBytes(void* into, size_t size, size_t count, void* source)
    {
        State& state = *static_cast<State*>(source);
        const size_t wanted = size * count;
        if (size == 0 || count == 0)
            return 0;
        if (state.disk != nullptr)
            return std::fread(into, 1, wanted, state.disk) / size;
        const size_t given = std::min(wanted, state.size - state.at);
        if (given == 0)
            return 0;
        std::memcpy(into, state.bytes + state.at, given);
        state.at += given;
        return given / size;
    }

    static int SeekBytes(void* source, ogg_int64_t offset, int whence)
    {
        State& state = *static_cast<State*>(source);
        if (state.disk != nullptr)
            return fseeko(state.disk, off_t(offset), whence);
        const ogg_int64_t base = whence == SEEK_SET   ? 0
                                 : whence == SEEK_CUR ? ogg_int64_t(state.at)
                                                      : ogg_int64_t(state.size);
        // The end itself is a valid place, since vorbisfile seeks there to learn the length.
        // Refusing what lies outside keeps the subtraction in ReadBytes() from wrapping: of 100
        // bytes, 100 is accepted and 101 gives -1.
        const ogg_int64_t target = base + offset;
        if (target < 0 || target > ogg_int64_t(state.size))
            return -1;
        state.at = size_t(target);
        return 0;
    }

    static long TellBytes(void* source)
    {
        State& state = *static_cast<State*>(source);
        return state.disk != nullptr ? long(ftello(state.disk)) : long(state.at);
    }

    // Every page of the file read once, from its start: each whole, its checksum good, in sequence, of one
    // stream, the last one marked as the stream's end. The file is read from its start again afterwards.
    bool CheckPages(std::string& error)
    {
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        bool first = true;
        bool ended = false;
        long serial = 0;
        long sequence = 0;
        bool good = true;
        for (bool more = true; good && more;)
        {
            char* into = ogg_sync_buffer(&sync, long(kScanChunk));
            const size_t got = into != nullptr ? ReadBytes(into, 1, kScanChunk, this) : 0;
            more = got != 0;
            ogg_sync_wrote(&sync, long(got));
            ogg_page page;
            // Pageseek gives the page's size when one is whole, 0 when it needs more bytes, and a
            // negative count when it had to skip bytes, so junk between pages counts as damage
            // too.
            for (long found; good && (found = ogg_sync_pageseek(&sync, &page)) != 0;)
            {
                if (found < 0)
                {
                    error = "a page of it is damaged";
                    good = false;
                }
                else if (ended || (!first && ogg_page_serialno(&page) != serial))
                {
                    error = "it chains several streams";
                    good = false;
                }
                else if (!first && ogg_page_pageno(&page) != sequence + 1)
                {
                    error = "a page of it is missing";
                    good = false;
                }
                if (!good)
                    break;
                // The first page sets the serial and sequence that later ones are held to. After
                // pages 0 and 1, a page 3 is refused because 2 was due.
                serial = ogg_page_serialno(&page);
                sequence = ogg_page_pageno(&page);
                ended = ogg_page_eos(&page) != 0;
                first = false;
            }
        }
        // Taken before ogg_sync_clear() zeroes the counters. Bytes beyond the last returned page
        // mean that a page began and never completed.
        const bool partial = sync.fill > sync.returned;
        ogg_sync_clear(&sync);
        if (good && partial)
        {
            error = "it does not end with a whole page: the file is cut short";
            good = false;
        }
        if (good && !ended)
        {
            error = "its last page does not end the stream: the file is cut short";
            good = false;
        }
        return good && SeekBytes(this, 0, SEEK_SET) == 0;
    }
};

VorbisReader::VorbisReader() = default;

// Defined here, where State is complete, because destroying the unique_ptr needs the full type.
VorbisReader::~VorbisReader() = default;

bool VorbisReader::OpenFile(const std::string& path, std::string& error)
{
    mState = std::make_unique<State>();
    mState->disk = std::fopen(path.c_str(), "rb");
    if (mState->disk == nullptr)
    {
        // errno is read before the reset below, whose cleanup could change it.
        error = errno == ENOENT ? "there is no such file" : "the file cannot be opened";
        mState.reset();
        return false;
    }
    return Open(error);
}

bool VorbisReader::OpenMemory(const void* data, size_t size, std::string& error)
{
    mState = std::make_unique<State>();
    mState->bytes = static_cast<const unsigned char*>(data);
    // Null data counts as no bytes, so Open() refuses it at the signature.
    mState->size = data != nullptr ? size : 0;
    return Open(error);
}

bool VorbisReader::Open(std::string& error)
{
    mFormat = SoundFormat();
    State& state = *mState;
    // The checks sit in a lambda so that each refusal leaves through one place, where the
    // half-opened State is dropped.
    const bool opened = [&]
    {
        unsigned char magic[4] = {};
        if (State::ReadBytes(magic, 1, 4, &state) != 4 || std::memcmp(magic, "OggS", 4) != 0)
        {
            error = "it is not an Ogg file";
            return false;
        }
        if (State::SeekBytes(&state, 0, SEEK_SET) != 0)
        {
            error = "the file cannot be read";
            return false;
        }
        if (!state.CheckPages(error))
            return false;
        const ov_callbacks callbacks{&State::ReadBytes, &State::SeekBytes, nullptr, &State::TellBytes};
        const int result = ov_open_callbacks(&state, &state.file, nullptr, 0, callbacks);
        if (result != 0)
        {
            error = VorbisFailure(result);
            return false;
        }
        // Set before the checks below, so that a refusal there still has ov_clear() run when the
        // State goes.
        state.open = true;
        if (ov_streams(&state.file) != 1)
        {
            error = "it chains several Vorbis streams";
            return false;
        }
        const vorbis_info* info = ov_info(&state.file, 0);
        const ogg_int64_t frames = ov_pcm_total(&state.file, 0);
        if (info == nullptr || frames < 0)
        {
            error = "its length cannot be read";
            return false;
        }
        if (info->channels < 1 || info->channels > 2)
        {
            error = "it has " + std::to_string(info->channels) + " channels, and one or two are played";
            return false;
        }
        if (info->rate < kMinSoundRate || info->rate > kMaxSoundRate)
        {
            error = "its rate of " + std::to_string(info->rate) + " Hz is outside 8000 to 192000 Hz";
            return false;
        }
        if (frames == 0)
        {
            error = "it holds no sound";
            return false;
        }
        mFormat = SoundFormat{info->channels, int(info->rate), uint64_t(frames)};
        return true;
    }();
    if (!opened)
        mState.reset();
    return opened;
}

long VorbisReader::Read(float* out, size_t frames, std::string& error)
{
    if (mState == nullptr || !mState->open)
    {
        error = "the sound is not open";
        return -1;
    }
    const size_t channels = size_t(mFormat.channels);
    size_t done = 0;
    while (done < frames)
    {
        float** planes = nullptr;
        int link = 0;
        // vorbisfile may give fewer frames than asked, so the loop goes on until the request is
        // met or the sound ends. The cap of 4096 also keeps the count within an int.
        const long got = ov_read_float(&mState->file, &planes, int(std::min<size_t>(frames - done, 4096)), &link);
        if (got == 0)
            break;
        if (got < 0)
        {
            // Frames already written by this call are not reported once a packet fails.
            error = VorbisFailure(int(got));
            return -1;
        }
        // Each plane holds one channel and belongs to vorbisfile, so it is copied out before the
        // next call reuses it. In stereo with 100 frames done, frame 2 of the second channel lands
        // at (100 + 2) * 2 + 1 = 205.
        for (long frame = 0; frame < got; ++frame)
            for (size_t channel = 0; channel < channels; ++channel)
                out[(done + size_t(frame)) * channels + channel] = planes[channel][frame];
        done += size_t(got);
    }
    return long(done);
}

bool VorbisReader::Seek(uint64_t frame, std::string& error)
{
    // A frame equal to the length is accepted; the next Read() then gives 0.
    if (mState == nullptr || !mState->open || frame > mFormat.frames)
    {
        error = "the sound has no such position";
        return false;
    }
    const int result = ov_pcm_seek(&mState->file, ogg_int64_t(frame));
    if (result != 0)
    {
        error = VorbisFailure(result);
        return false;
    }
    return true;
}

bool DecodeSound(const void* data, size_t size, SampleData& out, std::string& error)
{
    out = SampleData();
    VorbisReader reader;
    if (!reader.OpenMemory(data, size, error))
        return false;
    const SoundFormat& format = reader.Format();
    const size_t channels = size_t(format.channels);
    // What the file claims is only a guess at the room needed; what is kept is what decodes.
    std::vector<float> decoded;
    decoded.reserve(size_t(std::min<uint64_t>(format.frames * channels, kReservedSamples)));
    std::vector<float> chunk(kChunkFrames * channels);
    for (;;)
    {
        const long got = reader.Read(chunk.data(), kChunkFrames, error);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        // Tested before the insert, so the limit is never passed. It counts samples, not time:
        // 7,680,000 of them last 20 s in stereo at 192 kHz, but 80 s at 48 kHz.
        if (decoded.size() + size_t(got) * channels > kMaxDecodedSamples)
        {
            error = "it is too long to be decoded whole";
            return false;
        }
        decoded.insert(decoded.end(), chunk.begin(), chunk.begin() + got * long(channels));
    }
    if (decoded.empty())
    {
        error = "it holds no sound";
        return false;
    }
    // Counted before the move below empties the vector.
    out.frames = decoded.size() / channels;
    out.samples = std::move(decoded);
    out.channels = format.channels;
    out.rate = format.rate;
    return true;
}

} // namespace fmodlayer
