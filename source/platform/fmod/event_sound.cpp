/*
 * Loads an event's sound file by opening it as Vorbis first, then choosing between decoding it
 * into memory and leaving it to be streamed.
 */
#include "platform/fmod/event_sound.h"

#include "platform/fmod/mixer.h"

#include <cstdio>
#include <vector>

namespace fmodlayer
{

namespace
{

// A short sound's file is read whole before it is decoded; one larger than this is streamed whatever it says
// its length is.
constexpr long kMaxWholeSoundFile = 8L * 1024 * 1024;

// False also covers a file over the size limit, which its caller takes as a reason to stream, not
// as an error.
bool ReadSoundBytes(const std::string& path, std::vector<unsigned char>& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    bool read = std::fseek(file, 0, SEEK_END) == 0;
    const long size = read ? std::ftell(file) : -1;
    read = size >= 0 && size <= kMaxWholeSoundFile && std::fseek(file, 0, SEEK_SET) == 0;
    if (read)
    {
        bytes.resize(size_t(size));
        read = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    return read;
}

} // namespace

bool LoadEventSound(const std::string& diskPath, EventSound& out, std::string& error)
{
    out.path = diskPath;
    // A null `whole` means streaming, so one left from an earlier load must go.
    out.whole.reset();
    VorbisReader reader;
    if (!reader.OpenFile(diskPath, error))
        return false;
    out.format = reader.Format();
    std::vector<unsigned char> bytes;
    if (out.Seconds() > kMaxWholeSoundSeconds || !ReadSoundBytes(diskPath, bytes))
        return true;
    auto sample = std::make_shared<SampleData>();
    if (!DecodeSound(bytes.data(), bytes.size(), *sample, error))
        return false;
    // The decoded count replaces the one the reader gave, so Seconds() matches the samples held.
    out.format.frames = sample->frames;
    out.whole = std::move(sample);
    return true;
}

} // namespace fmodlayer
