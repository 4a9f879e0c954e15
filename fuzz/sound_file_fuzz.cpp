// The sound layer's Ogg Vorbis reader on arbitrary bytes, by the paths it plays files by: the whole decode of a
// short sound, and a stream's reading in pieces with a seek and a return to its start (as a loop makes). It
// refuses with a reason or gives what it says it holds, never reads out of bounds, never holds more than its
// limits. Each input is also tried with its pages' checksums made good, so that what a mutation changed inside
// a page reaches the decoder instead of stopping at the page check.

#include "platform/fmod/mixer.h"
#include "platform/fmod/sound_file.h"

#include <ogg/ogg.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr size_t kPiece = 1000;
// Far more than any seed holds: what a stream may give for one input before the target stops reading it.
constexpr size_t kMostFrames = size_t(1) << 20;

bool FormatIsPlayable(const fmodlayer::SoundFormat& format)
{
    return format.channels >= 1 && format.channels <= 2 && format.rate >= fmodlayer::kMinSoundRate &&
           format.rate <= fmodlayer::kMaxSoundRate && format.frames > 0;
}

// A stream's reads: false when one fails (which is allowed, with a reason).
bool ReadPieces(fmodlayer::VorbisReader& reader, size_t most)
{
    std::vector<float> piece(kPiece * size_t(reader.Format().channels));
    std::string error;
    for (size_t done = 0; done < most;)
    {
        const long got = reader.Read(piece.data(), kPiece, error);
        if (got < 0)
        {
            if (error.empty())
                std::abort();
            return false;
        }
        if (got == 0)
            break;
        if (size_t(got) > kPiece)
            std::abort();
        done += size_t(got);
    }
    return true;
}

// The bytes with the checksum of every page that parses (from the start, page after page) set right.
std::vector<unsigned char> WithGoodChecksums(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> bytes(data, data + size);
    for (size_t at = 0; at + 27 <= bytes.size() && std::memcmp(bytes.data() + at, "OggS", 4) == 0;)
    {
        const size_t segments = bytes[at + 26];
        if (at + 27 + segments > bytes.size())
            break;
        size_t body = 0;
        for (size_t s = 0; s < segments; ++s)
            body += bytes[at + 27 + s];
        if (at + 27 + segments + body > bytes.size())
            break;
        ogg_page page{bytes.data() + at, long(27 + segments), bytes.data() + at + 27 + segments, long(body)};
        ogg_page_checksum_set(&page);
        at += 27 + segments + body;
    }
    return bytes;
}

void Play(const uint8_t* data, size_t size)
{
    fmodlayer::SampleData whole;
    std::string error;
    if (fmodlayer::DecodeSound(data, size, whole, error))
    {
        if (whole.channels < 1 || whole.channels > 2 || whole.frames == 0 ||
            whole.samples.size() != whole.frames * uint64_t(whole.channels))
            std::abort();
    }
    else if (error.empty())
        std::abort();

    fmodlayer::VorbisReader reader;
    error.clear();
    if (!reader.OpenMemory(data, size, error))
    {
        if (error.empty())
            std::abort();
        return;
    }
    const fmodlayer::SoundFormat format = reader.Format();
    if (!FormatIsPlayable(format))
        std::abort();
    if (!ReadPieces(reader, kMostFrames))
        return;
    if (reader.Seek(format.frames / 2, error))
        ReadPieces(reader, kPiece * 4);
    else if (error.empty())
        std::abort();
    error.clear();
    if (reader.Seek(0, error))
        ReadPieces(reader, kPiece * 4);
    else if (error.empty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Play(data, size);
    const std::vector<unsigned char> mended = WithGoodChecksums(data, size);
    Play(mended.data(), mended.size());
    return 0;
}
