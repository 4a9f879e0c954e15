#pragma once
// The sound files the layer plays: Ogg Vorbis, read through libvorbisfile from a file on disk or from bytes in
// memory. A file is refused, with the reason, unless every page of it is whole and good, in sequence, of one
// stream that ends with its last page (so a file cut short is told apart from a short sound), and that stream
// is Vorbis of one or two channels at 8 to 192 kHz with sound in it. A packet that cannot be decoded stops the
// read with its reason.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace fmodlayer
{

struct SampleData;

struct SoundFormat
{
    int channels = 0;
    int rate = 0;
    uint64_t frames = 0;
};

constexpr int kMinSoundRate = 8000;
constexpr int kMaxSoundRate = 192000;

class VorbisReader
{
public:
    VorbisReader();
    ~VorbisReader();
    VorbisReader(const VorbisReader&) = delete;
    VorbisReader& operator=(const VorbisReader&) = delete;

    // Every page is read once before the file is opened.
    bool OpenFile(const std::string& path, std::string& error);
    // The bytes stay the caller's and must outlive the reader.
    bool OpenMemory(const void* data, size_t size, std::string& error);
    const SoundFormat& Format() const { return mFormat; }

    // Up to `frames` interleaved frames: how many came, 0 at the end of the sound, -1 (with the reason) for
    // a packet that cannot be decoded.
    long Read(float* out, size_t frames, std::string& error);
    bool Seek(uint64_t frame, std::string& error);

private:
    struct State;
    bool Open(std::string& error);

    std::unique_ptr<State> mState;
    SoundFormat mFormat;
};

// The whole of a sound held in memory, decoded.
bool DecodeSound(const void* data, size_t size, SampleData& out, std::string& error);

} // namespace fmodlayer
