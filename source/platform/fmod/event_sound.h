#pragma once
// The sound an event plays, loaded with its bank: a short sound (five seconds or less) decoded whole, a longer
// one checked and then streamed from its file by every instance that plays it.

#include "platform/fmod/sound_file.h"

#include <memory>
#include <string>

namespace fmodlayer
{

struct SampleData;

struct EventSound
{
    std::string path;
    SoundFormat format;
    // Null for a sound streamed from its file.
    std::shared_ptr<const SampleData> whole;
    bool loop = false;
    float volume = 1.0f;

    double Seconds() const { return double(format.frames) / double(format.rate); }
};

constexpr double kMaxWholeSoundSeconds = 5.0;

// The sound file on disk, checked and, when short, decoded; false with the reason when it is refused.
bool LoadEventSound(const std::string& diskPath, EventSound& out, std::string& error);

} // namespace fmodlayer
